#pragma once

#include "kit/store/RecordClass.h"

#include <QDateTime>
#include <QString>

/// A record type with a table of its own that the app neither writes nor reads.
class SubscriptionNotice : public kit::Record {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    /// A new upper-case UUID text, set when the row is inserted.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    /// Stored as seconds since 1970.
    QDateTime time() const { return m_time; }
    void setTime(const QDateTime& v) { m_time = v; }
    QString type() const { return m_type; }
    void setType(const QString& v) { m_type = v; }

protected:
    bool willInsert() override;

private:
    QString m_identifier;
    QDateTime m_time;
    QString m_type;
};
