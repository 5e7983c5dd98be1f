#pragma once

#include "kit/store/Database.h"
#include "kit/store/Record.h"
#include "kit/store/RecordClass.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kit {

template <class T> using RecordList = QList<std::shared_ptr<T>>;

/// The record layer over the one SQLite database of the process.
///
/// All database work (loads, queries, saves, deletes, database blocks) runs under the
/// layer's own recursive lock, which stands in for a serial database queue: callers on any
/// thread wait for their turn, and work started from inside a database block runs at once.
///
/// Change notices (RecordInsertNotification, RecordUpdateNotification,
/// RecordDeleteNotification, then RecordAnyChangeNotification) are posted on the main
/// thread through the default NotificationCenter: before save() returns when it runs there,
/// otherwise queued. Inside a notification batch they are gathered per class and name and
/// posted when the outermost batch ends. Inside a transaction they are held until commit; a
/// rollback drops them and forgets every record the transaction wrote, so that the next
/// load reads what the file holds.
class RecordStore {
public:
    static constexpr int BusyTimeoutMilliseconds = 5000;

    /// Gets the file's `user_version` and the open database; runs under the lock. It is
    /// expected to migrate in a transaction and to write the new version inside it.
    using SchemaBuilder = std::function<void(Database& db, int userVersion)>;

    /// Opens (creating when missing) the database file, runs the builder, and forgets the
    /// bindings of every record class so that they bind again to the migrated tables.
    /// Any database open before is closed first. False when the file cannot be opened.
    /// While another connection (another process) holds the file locked, a statement waits
    /// up to BusyTimeoutMilliseconds for it before it fails.
    static bool open(const QString& path, const SchemaBuilder& builder = {});
    /// Closes the database and forgets every live record (for tests and shutdown).
    static void close();
    static bool isOpen();

    /// A synchronous database block. False (and the block not run) when no database is open.
    static bool inDatabase(const std::function<void(Database&)>& block);

    /// Notification batches; they nest, and the outermost end decides whether the gathered
    /// notices are posted (notify) or dropped. A batch is process-wide: changes made on any
    /// thread while it is open go into it.
    static void beginNotificationBatch();
    static void endNotificationBatch(bool notify);

    /// The stored record with this key (its live object when there is one); null when
    /// nothing is stored, also while an unsaved record made by loadOrCreate holds the key.
    template <class T> static std::shared_ptr<T> load(const QString& key) {
        return std::static_pointer_cast<T>(loadRecord(T::staticRecordClass(), key, false));
    }
    /// As load; when nothing is stored a new unsaved record with this key (the live object
    /// for the key from then on). Null only when the database cannot be used.
    template <class T> static std::shared_ptr<T> loadOrCreate(const QString& key) {
        return std::static_pointer_cast<T>(loadRecord(T::staticRecordClass(), key, true));
    }
    /// Every stored record of the class.
    template <class T> static RecordList<T> all() {
        return cast<T>(select(T::staticRecordClass(), Query::All, nullptr, {}));
    }
    /// The records matching a condition (the text after WHERE, which may end in ORDER BY).
    template <class T> static RecordList<T> where(Sql condition, const SqlArguments& args = {}) {
        return cast<T>(select(T::staticRecordClass(), Query::Where, condition.text(), args));
    }
    /// Every stored record in the order of an ORDER BY text.
    template <class T> static RecordList<T> allOrderedBy(Sql orderBy) {
        return cast<T>(select(T::staticRecordClass(), Query::OrderBy, orderBy.text(), {}));
    }
    /// The first stored record in the order of an ORDER BY text, or null.
    template <class T> static std::shared_ptr<T> firstOrderedBy(Sql orderBy) {
        const auto records = select(T::staticRecordClass(), Query::First, orderBy.text(), {});
        return records.isEmpty() ? nullptr : std::static_pointer_cast<T>(records.front());
    }
    /// A raw query run inside a database block, its rows turned into records of the class
    /// (the row's key column picks the live object; other columns fill a new one, and a row
    /// that lacks some of the class's columns is read in full by its key).
    template <class T>
    static RecordList<T> fromQuery(Database& db, Sql sql, const SqlArguments& args = {}) {
        return cast<T>(recordsFromQuery(db, T::staticRecordClass(), sql, args));
    }

    static RecordSaveResult save(Record& record);
    static RecordSaveResult deleteRecord(Record& record);

    /// A positive 63-bit integer in decimal, the key of a record saved without one: the next
    /// of a block of keys that starts at a random place.
    static QString newRandomKey();

private:
    enum class Query { All, Where, OrderBy, First };
    static std::shared_ptr<Record> loadRecord(const RecordClass& cls, const QString& key,
                                              bool create);
    static RecordSet select(const RecordClass& cls, Query kind, const char* fragment,
                            const SqlArguments& args);
    static RecordSet recordsFromQuery(Database& db, const RecordClass& cls, Sql sql,
                                      const SqlArguments& args);
    template <class T> static RecordList<T> cast(const RecordSet& records) {
        RecordList<T> out;
        out.reserve(records.size());
        for (const auto& r : records)
            out.append(std::static_pointer_cast<T>(r));
        return out;
    }
};

} // namespace kit
