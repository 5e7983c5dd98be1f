/*
 * Gives an absent value an explicit null entry, so its key is not lost.
 */
#include "Utilities/VLHelper.h"

QVariant vl_nullMarker() {
    return QVariant::fromValue(nullptr);
}

void vl_setValueIfNotNil(QVariantMap& dictionary, const QVariant& value, const QString& key) {
    dictionary.insert(key, value.isValid() && !value.isNull() ? value : vl_nullMarker());
}
