/*
 * Wraps one QSettings object behind a mutex that the reads, writes, syncs and file switches take,
 * so none of them meets a half-replaced store. The first write after construction or after a
 * switch goes through prepareWrite(), which sets up the folder and file before QSettings gets the
 * value. m_private remembers that this was done for the current file.
 */
#include "kit/core/UserDefaults.h"

#include "kit/core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kit {

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

namespace {

/// The settings file is the user's own: it exists with mode 0600 before QSettings first
/// writes it, and QSettings keeps the mode of the file it replaces.
void makePrivate(const QSettings& settings) {
    const QString path = settings.fileName();
    if (path.isEmpty())
        return;
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    PrivateFiles::makeFile(path);
}

} // namespace

UserDefaults::UserDefaults() : m_settings(std::make_unique<QSettings>()) {}
UserDefaults::~UserDefaults() = default;

void UserDefaults::setStorageFile(const QString& path) {
    std::lock_guard lock(m_mutex);
    // Pending changes go to the old file before its QSettings object is replaced.
    m_settings->sync();
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The new file has not been prepared, so the next write must do it.
    m_private = false;
}

QVariant UserDefaults::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
    std::lock_guard lock(m_mutex);
    // Both look-ups share one lock, so the key cannot change in between. A stored false is
    // returned as false even when `fallback` is true.
    return m_settings->contains(key) ? m_settings->value(key).toBool() : fallback;
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    prepareWrite();
    m_settings->setValue(key, value);
}

// The caller must hold m_mutex, which guards m_private as well.
void UserDefaults::prepareWrite() {
    if (m_private)
        return;
    makePrivate(*m_settings);
    m_private = true;
}

void UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

} // namespace kit
