#pragma once

#include "kit/store/SqlValue.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

namespace kit {

class RecordClass;

/// The result of a save or a delete.
enum class RecordSaveResult { Failed = 0, Refused = 1, Succeeded = 2, NoChanges = 3 };

/// Names of the change notices. Their object is the record class (`&T::staticRecordClass()`),
/// their payload holds the records concerned under RecordInstanceSetKey.
inline const QString RecordInsertNotification = QStringLiteral("RecordInsertNotification");
inline const QString RecordUpdateNotification = QStringLiteral("RecordUpdateNotification");
inline const QString RecordDeleteNotification = QStringLiteral("RecordDeleteNotification");
inline const QString RecordAnyChangeNotification = QStringLiteral("RecordAnyChangeNotification");
inline const QString RecordInstanceSetKey = QStringLiteral("RecordInstanceSetKey");

/// A stored record. Every record class derives from it (directly or through an app base),
/// declares its table and columns once in a static `RecordClass` returned by
/// `staticRecordClass()`, and lives in a std::shared_ptr. The layer keeps at most one live
/// object per class and key (held weakly); a record object has no lock of its own.
class Record : public std::enable_shared_from_this<Record> {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    virtual ~Record() = default;

    virtual const RecordClass& recordClass() const = 0;

    /// Inserts a record not stored yet (after its insert hook; a record without a key gets a
    /// random one), or writes the columns that differ from the stored row (after its update
    /// hook). NoChanges when no column differs (no hook runs); Refused when a hook answers
    /// false; Failed when a statement fails, no database is open or the record was deleted
    /// (nothing is posted and the object keeps its values).
    RecordSaveResult save();
    /// Deletes the row and forgets the live object; NoChanges for a record deleted before.
    /// A deleted record object is never saved again.
    RecordSaveResult deleteRecord();

    /// The primary key's text (derived by the key column's getter).
    QString primaryKey() const;
    bool isStored() const { return m_stored; }
    bool isDeleted() const { return m_deleted; }

    /// Column conversions of dates. The layer's own form is the number of seconds since
    /// 1970-01-01 UTC as a real; a record class overrides these to store some dates as text.
    virtual SqlValue columnValueForDate(const QString& property, const QDateTime& value) const;
    virtual QDateTime dateForColumnValue(const QString& property, const SqlValue& value) const;

protected:
    /// Hooks run before an insert and before an update that has changes; answering false
    /// refuses the save.
    virtual bool willInsert() { return true; }
    virtual bool willUpdate() { return true; }

private:
    friend class RecordStore;
    friend struct RecordStoreAccess;
    bool m_stored = false;
    bool m_deleted = false;
    bool m_live = false;
    /// Written by the open transaction: its state from before is kept for a rollback.
    bool m_touched = false;
    QString m_liveKey;
    /// The column forms of the stored row, indexed like the columns its table has.
    std::vector<SqlValue> m_storedValues;
};

/// The records of a notice (or of a query).
using RecordSet = QList<std::shared_ptr<Record>>;

/// The records that a change notice carries, as their own class.
template <class T> QList<std::shared_ptr<T>> recordsInNotice(const QVariantMap& userInfo) {
    QList<std::shared_ptr<T>> out;
    const auto records = userInfo.value(RecordInstanceSetKey).value<RecordSet>();
    for (const auto& r : records)
        if (auto t = std::dynamic_pointer_cast<T>(r))
            out.append(std::move(t));
    return out;
}

} // namespace kit

Q_DECLARE_METATYPE(kit::RecordSet)
