#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

namespace kit {

/// The app's user defaults: a small persistent key-value store over QSettings (an INI file).
/// The file is readable by the user alone (mode 0600). Thread-safe.
class UserDefaults {
public:
    static UserDefaults& standard();

    /// Points the store at another file (tests use one per test); the default is the
    /// platform's settings location for the app.
    void setStorageFile(const QString& path);

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    void setValue(const QString& key, const QVariant& value);
    /// Writes pending changes to the file.
    void synchronize();

private:
    UserDefaults();
    ~UserDefaults();
    /// Before the first write to the current file: it exists with mode 0600.
    void prepareWrite();
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    bool m_private = false;
};

} // namespace kit
