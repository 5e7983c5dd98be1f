/*
 * Chooses for each date property between UTC text and the record layer's own form, and stamps
 * records as they are inserted or updated. Both conversions ask dateFields(), so a date is read
 * back in the form it was written in.
 */
#include "Services/Storage/VLRecord.h"

#include "kit/core/Iso8601.h"

const QStringList& VLRecord::defaultDateFields() {
    static const QStringList fields = {QStringLiteral("createdAt"), QStringLiteral("updatedAt")};
    return fields;
}

const QStringList& VLRecord::dateFields() const {
    // Has to come before the test below: a subclass fills _dateFields in this call, from a const
    // method, which is why that member is mutable.
    setupDateFields();
    return _dateFields ? *_dateFields : defaultDateFields();
}

kit::SqlValue VLRecord::columnValueForDate(const QString& property, const QDateTime& value) const {
    if (dateFields().contains(property))
        return dateText(value);
    return kit::Record::columnValueForDate(property, value);
}

QDateTime VLRecord::dateForColumnValue(const QString& property, const kit::SqlValue& value) const {
    if (dateFields().contains(property))
        return dateFromText(value.toText());
    return kit::Record::dateForColumnValue(property, value);
}

QString VLRecord::dateText(const QDateTime& date) {
    return kit::Iso8601::formatUtc(date);
}

QDateTime VLRecord::dateFromText(const QString& text) {
    return kit::Iso8601::parse(text).value_or(QDateTime());
}

kit::RecordColumn VLRecord::createdAtColumn() {
    return kit::field(QStringLiteral("createdAt"), &VLRecord::createdAt, &VLRecord::setCreatedAt);
}

kit::RecordColumn VLRecord::updatedAtColumn() {
    return kit::field(QStringLiteral("updatedAt"), &VLRecord::updatedAt, &VLRecord::setUpdatedAt);
}

bool VLRecord::willInsert() {
    m_createdAt = QDateTime::currentDateTimeUtc();
    // Copied instead of asking the clock again, so both stamps of a new record are identical.
    m_updatedAt = m_createdAt;
    return true;
}

bool VLRecord::willUpdate() {
    m_updatedAt = QDateTime::currentDateTimeUtc();
    return true;
}
