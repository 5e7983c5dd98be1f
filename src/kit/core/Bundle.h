#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace kit {

/// The app bundle: resources by name and type, and the Info values fixed at build time.
/// Code reads resources through it and never by path. The resource folder (relative to the
/// program's folder), the environment variable that may replace it and the Info values are
/// handed in by the app's build.
class Bundle {
public:
    static Bundle& main();

    /// The folder the resources are read from: the one the app's environment variable names,
    /// otherwise the one the build placed relative to the program's folder (tests point it
    /// at a fixture bundle). Empty before the application exists.
    QString resourceRoot() const;
    void setResourceRoot(const QString& dir);
    /// Back to the built-in resources and Info values.
    void reset();

    /// The path of resource `name` with extension `type` (no dot; may be empty), searched at
    /// the root and then in its first-level folders; nothing when there is none.
    std::optional<QString> pathForResource(const QString& name, const QString& type) const;
    /// The bytes of that resource; nothing when it is missing or cannot be read.
    std::optional<QByteArray> dataForResource(const QString& name, const QString& type) const;

    /// Info values: the ones the app's build hands in (kit/BundleInfo.h, generated), among
    /// them "CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleVersion" and
    /// "CFBundleIdentifier". Empty when unknown.
    QString infoValue(const QString& key) const;
    void setInfoValue(const QString& key, const QString& value); ///< for tests
    QString bundleIdentifier() const { return infoValue(QStringLiteral("CFBundleIdentifier")); }

private:
    Bundle();
    mutable std::mutex m_mutex;
    mutable QString m_root; ///< found on first use, once the application exists
    QHash<QString, QString> m_info;
};

} // namespace kit
