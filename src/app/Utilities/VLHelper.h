#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// The null marker a dictionary holds for "no value": a null pointer, which becomes a JSON
/// null when the dictionary is sent.
QVariant vl_nullMarker();

/// Stores `value` under `key`, or the null marker when there is no value (an invalid
/// QVariant or a null pointer); the key is always present afterwards.
void vl_setValueIfNotNil(QVariantMap& dictionary, const QVariant& value, const QString& key);

template <class T>
void vl_setValueIfNotNil(QVariantMap& dictionary, const std::optional<T>& value,
                         const QString& key) {
    vl_setValueIfNotNil(dictionary, value ? QVariant::fromValue(*value) : QVariant(), key);
}
