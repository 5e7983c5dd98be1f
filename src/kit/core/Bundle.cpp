#include "kit/core/Bundle.h"

#include "kit/BundleInfo.h" // generated from the app's build settings

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kit {

namespace {
QHash<QString, QString> builtInInfo() {
    struct Pair {
        const char* key;
        const char* value;
    };
    static constexpr Pair pairs[] = {KIT_BUNDLE_INFO};
    QHash<QString, QString> info;
    for (const auto& [key, value] : pairs)
        info.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return info;
}

/// The folder the environment variable names, otherwise the one at a fixed place relative
/// to the program's folder (in an installed tree as in the build folder). Empty while there
/// is no application to find it from.
QString builtInRoot() {
    const QByteArray fromEnv = qgetenv(KIT_BUNDLE_RESOURCES_VARIABLE);
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(KIT_BUNDLE_RESOURCES_DIR));
}
} // namespace

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle() : m_info(builtInInfo()) {}

QString Bundle::resourceRoot() const {
    std::lock_guard lock(m_mutex);
    if (m_root.isEmpty())
        m_root = builtInRoot();
    return m_root;
}

void Bundle::setResourceRoot(const QString& dir) {
    std::lock_guard lock(m_mutex);
    m_root = dir;
}

void Bundle::reset() {
    std::lock_guard lock(m_mutex);
    m_root.clear();
    m_info = builtInInfo();
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type) const {
    // A resource name is a plain file name: anything that could leave the bundle is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')) || type.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString rootPath = resourceRoot();
    if (rootPath.isEmpty())
        return std::nullopt;
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QDir root(rootPath);
    if (QFileInfo candidate(root.filePath(file)); candidate.isFile())
        return candidate.absoluteFilePath();
    const auto folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const auto& folder : folders) {
        if (QFileInfo candidate(root.filePath(folder + QLatin1Char('/') + file));
            candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QByteArray> Bundle::dataForResource(const QString& name, const QString& type) const {
    const auto path = pathForResource(name, type);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString Bundle::infoValue(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_info.value(key);
}

void Bundle::setInfoValue(const QString& key, const QString& value) {
    std::lock_guard lock(m_mutex);
    m_info.insert(key, value);
}

} // namespace kit
