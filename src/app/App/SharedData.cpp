/*
 * A key-value store whose methods each hold the one mutex for a single map operation. A contains()
 * followed by setValue() is therefore not atomic.
 */
#include "App/SharedData.h"

#include "App/AppRoot.h"

SharedData& SharedData::shared() {
    return AppRoot::current().service<SharedData>();
}

QVariantMap SharedData::data() const {
    std::lock_guard lock(m_mutex);
    return m_data;
}

// An absent key gives an invalid QVariant; contains() tells it from a stored invalid one.
QVariant SharedData::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_data.value(key);
}

bool SharedData::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_data.contains(key);
}

void SharedData::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    m_data.insert(key, value);
}

void SharedData::removeValue(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_data.remove(key);
}
