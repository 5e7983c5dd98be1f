/*
 * Picks the stored form of a date by property name: the five listed names go through VLRecord's
 * date text and the rest through kit::Record, and since writing and reading test the same list, a
 * value comes back by the route it went in.
 */
#include "Services/Storage/ServerDateRecord.h"

#include "Services/Storage/VLRecord.h"

const QStringList& ServerDateRecord::dateFields() {
    static const QStringList fields = {
        QStringLiteral("dob"), QStringLiteral("createdAt"), QStringLiteral("updatedAt"),
        QStringLiteral("serverCreatedAt"), QStringLiteral("serverUpdatedAt")};
    return fields;
}

kit::SqlValue ServerDateRecord::columnValueForDate(const QString& property,
                                                   const QDateTime& value) const {
    if (dateFields().contains(property))
        return VLRecord::dateText(value);
    return kit::Record::columnValueForDate(property, value);
}

QDateTime ServerDateRecord::dateForColumnValue(const QString& property,
                                               const kit::SqlValue& value) const {
    // The name must match exactly, case included.
    if (dateFields().contains(property))
        return VLRecord::dateFromText(value.toText());
    return kit::Record::dateForColumnValue(property, value);
}
