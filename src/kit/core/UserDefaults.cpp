#include "kit/core/UserDefaults.h"

#include <QSettings>

namespace kit {

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() : m_settings(std::make_unique<QSettings>()) {}
UserDefaults::~UserDefaults() = default;

void UserDefaults::setStorageFile(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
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
    return m_settings->contains(key) ? m_settings->value(key).toBool() : fallback;
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
}

void UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

} // namespace kit
