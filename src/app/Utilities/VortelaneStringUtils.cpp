/*
 * Both emptiness tests trim first, so text of only spaces counts as empty.
 */
#include "Utilities/VortelaneStringUtils.h"

QString vl_trim(const QString& text) {
    return text.trimmed();
}

bool vl_isEmpty(const QString& text) {
    return vl_trim(text).isEmpty();
}

bool vl_isNotEmpty(const QString& text) {
    return !vl_isEmpty(text);
}
