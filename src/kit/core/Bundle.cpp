#include "kit/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kit {

namespace {
QHash<QString, QString> builtInInfo() {
    return {
        {QStringLiteral("VL_BUILD_TYPE"), QStringLiteral(VL_INFO_BUILD_TYPE)},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral(VL_INFO_DISPLAY_NAME)},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(VL_INFO_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(VL_INFO_BUILD_NUMBER)},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral(VL_INFO_BUNDLE_IDENTIFIER)},
    };
}

QString builtInRoot() {
    const QByteArray fromEnv = qgetenv("VL_RESOURCES_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(VL_RESOURCES_DIR) : QString::fromLocal8Bit(fromEnv);
}
} // namespace

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle() : m_root(builtInRoot()), m_info(builtInInfo()) {}

QString Bundle::resourceRoot() const {
    std::lock_guard lock(m_mutex);
    return m_root;
}

void Bundle::setResourceRoot(const QString& dir) {
    std::lock_guard lock(m_mutex);
    m_root = dir;
}

void Bundle::reset() {
    std::lock_guard lock(m_mutex);
    m_root = builtInRoot();
    m_info = builtInInfo();
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type) const {
    // A resource name is a plain file name: anything that could leave the bundle is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')) || type.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QDir root(resourceRoot());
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
