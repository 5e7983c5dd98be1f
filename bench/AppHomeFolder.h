// A home of the app program's own for a benchmark that starts it as a child: a copy of the
// bundle's resources whose brand is a studio ("harbour") and whose endpoint is the
// benchmark's studio server, and the environment the child runs with (its own HOME and
// runtime folder, those resources, the xcb platform and the silent audio output). The
// start-up benchmark gives its children the same environment, without the resources.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace bench {

/// The environment of a child started with its home (and everything derived from it) in
/// `home`: its own runtime folder there, the xcb platform, and none of this run's settings
/// that would point it elsewhere.
inline QProcessEnvironment childEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "VL_BENCH_SMOKE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

/// Fills `root` as above and answers the child's environment; `fail` hears what went wrong
/// (and is not expected to return).
inline QProcessEnvironment makeAppHome(const QString& root, const QString& serverHost,
                                       const std::function<void(const QString&)>& fail) {
    const QString resources = root + QStringLiteral("/resources");
    const QString source = QStringLiteral(VL_RESOURCES_DIR);
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = resources + from.mid(source.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
    const auto patch = [&](const QString& name, const std::function<void(QJsonObject&)>& change) {
        QFile file(resources + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("no ") + name + QStringLiteral(" in the bundle"));
        QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        change(o);
        file.remove();
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write ") + name);
        file.write(QJsonDocument(o).toJson());
    };
    patch(QStringLiteral("customer.json"), [](QJsonObject& o) {
        o[QStringLiteral("mobile_customer_id")] = QStringLiteral("harbour");
    });
    patch(QStringLiteral("endpoints.json"), [&serverHost](QJsonObject& o) {
        QJsonObject endpoints = o.value(QStringLiteral("endpoints")).toObject();
        QJsonObject alpha = endpoints.value(QStringLiteral("alpha")).toObject();
        alpha[QStringLiteral("host")] = serverHost;
        endpoints[QStringLiteral("alpha")] = alpha;
        o[QStringLiteral("endpoints")] = endpoints;
    });

    QProcessEnvironment environment = childEnvironment(root);
    environment.insert(QStringLiteral("VL_RESOURCES_DIR"), resources);
    environment.insert(QStringLiteral("VL_AUDIO_OUTPUT"), QStringLiteral("silent"));
    return environment;
}

} // namespace bench
