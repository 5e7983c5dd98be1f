#pragma once

#include "kit/store/RecordClass.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

/// The base of the app's stored records: stamps `createdAt` on insert and `updatedAt` on
/// insert and on every update that writes changes, and stores the properties of its date
/// list as UTC date text ("2014-12-01T09:05:00Z"); other dates go in the record layer's own
/// form (seconds since 1970).
class VLRecord : public kit::Record {
public:
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& value) { m_createdAt = value; }
    QDateTime updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime& value) { m_updatedAt = value; }

    /// Fills the date list before every conversion. A subclass with its own list overrides
    /// it and sets `_dateFields` when that is unset; this one leaves the default list.
    virtual void setupDateFields() const {}
    /// `_dateFields` when set, else `defaultDateFields`.
    const QStringList& dateFields() const;
    static const QStringList& defaultDateFields();

    kit::SqlValue columnValueForDate(const QString& property,
                                     const QDateTime& value) const override;
    QDateTime dateForColumnValue(const QString& property,
                                 const kit::SqlValue& value) const override;

    /// The stored date text: UTC, whole seconds, whatever the process's zone and locale.
    static QString dateText(const QDateTime& date);
    /// A date from stored text ("...Z" or a numeric UTC offset); invalid when not a date.
    static QDateTime dateFromText(const QString& text);

    /// The declarations of the two stamp columns, for the subclasses' column lists.
    static kit::RecordColumn createdAtColumn();
    static kit::RecordColumn updatedAtColumn();

protected:
    bool willInsert() override;
    bool willUpdate() override;

    mutable std::optional<QStringList> _dateFields;

private:
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};
