#pragma once

#include "kit/store/RecordClass.h"

#include <QDateTime>
#include <QString>

/// The outcome of one subscription fetch: one row per fetch, never read and never removed.
class SubscriptionCheck : public kit::Record {
public:
    static inline const QString ResultContacted = QStringLiteral("CONTACTED");
    static inline const QString ResultFailed = QStringLiteral("FAILED");

    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    /// A new upper-case UUID text, set when the row is inserted.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    /// When the fetch ended; stored as seconds since 1970.
    QDateTime time() const { return m_time; }
    void setTime(const QDateTime& v) { m_time = v; }
    /// ResultContacted or ResultFailed.
    QString result() const { return m_result; }
    void setResult(const QString& v) { m_result = v; }

protected:
    bool willInsert() override;

private:
    QString m_identifier;
    QDateTime m_time;
    QString m_result;
};
