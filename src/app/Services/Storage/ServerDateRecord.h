#pragma once

#include "kit/store/RecordClass.h"

#include <QDateTime>
#include <QStringList>

/// The records that keep the server's account-era date list ("dob", "createdAt", "updatedAt",
/// "serverCreatedAt", "serverUpdatedAt") without the stamps of VLRecord: the properties of
/// that list are stored as date text, every other date as seconds since 1970.
class ServerDateRecord : public kit::Record {
public:
    static const QStringList& dateFields();

    kit::SqlValue columnValueForDate(const QString& property,
                                     const QDateTime& value) const override;
    QDateTime dateForColumnValue(const QString& property,
                                 const kit::SqlValue& value) const override;
};
