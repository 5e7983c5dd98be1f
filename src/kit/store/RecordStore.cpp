/*
 * Keeps record objects in step with the rows of an SQLite database. A load, query or write takes
 * the store's lock, binds the record class to its table and runs prepared statements; rows become
 * objects through a weak table of live ones, so a key held by somebody leads back to the same
 * object. A stored record remembers the column forms of its row, and a save writes just those that
 * differ. Notices wait for an open transaction to commit, then go to a notification batch or the
 * main thread. Opening or closing a database raises a generation number that outdates the
 * bindings.
 */
#include "kit/store/RecordStore.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/PrivateFiles.h"

#include <QHash>
#include <QSet>

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <random>

namespace kit {

/// What a record class knows of its table in the open database. Guarded by the store's
/// lock; thrown away when another database is opened.
struct RecordClass::Binding {
    // Compared with the store's generation by bind(); a mismatch means that everything below
    // belongs to a database opened earlier.
    quint64 generation = 0;
    bool ok = false;
    /// Declared column indexes that the table has, in declared order; a record's column
    /// forms are indexed by position in this list.
    std::vector<int> bound;
    // A position in `bound`, not a declared index. With title, url and id declared and no url in
    // the table, `bound` is {0, 2}, so id has declared index 2 but key position 1.
    int keyPosition = -1;
    QByteArray columnList;
    // The statement pointers here belong to one open database. Resetting the binding drops them
    // without finalizing them.
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* selectByKey = nullptr;
    sqlite3_stmt* remove = nullptr;
    // Keyed by the set of changed columns: bit p stands for the column at position p of `bound`.
    QHash<quint64, sqlite3_stmt*> updates;
    // Keyed by the kind of query and the address of its SQL fragment, not the fragment's text.
    std::map<std::pair<int, const char*>, sqlite3_stmt*> queries;
    /// The live objects by key, held weakly; expired entries are swept as the table grows.
    QHash<QString, std::weak_ptr<Record>> live;
    // Size of `live` at which remember() next sweeps it.
    qsizetype sweepAt = 64;
};

RecordClass::RecordClass(QString table, QString keyColumn, Factory factory,
                         std::vector<RecordColumn> columns)
    : m_table(std::move(table)), m_keyColumn(std::move(keyColumn)), m_factory(factory),
      m_columns(std::move(columns)), m_binding(std::make_unique<Binding>()) {
    for (int i = 0; i < int(m_columns.size()); ++i)
        if (m_columns[size_t(i)].name == m_keyColumn)
            m_keyIndex = i;
    Q_ASSERT_X(m_keyIndex >= 0, "RecordClass", "the key column must be declared");
    // An update describes its changed columns in one 64-bit mask, so a column at position 64 or
    // above would have no bit.
    Q_ASSERT_X(m_columns.size() <= 64, "RecordClass", "at most 64 columns");
}

// Defined here because destroying the unique_ptr needs the complete Binding, which the header only
// declares.
RecordClass::~RecordClass() = default;

SqlValue Record::columnValueForDate(const QString&, const QDateTime& value) const {
    // Milliseconds survive as the fraction: 1500 ms after the epoch is stored as 1.5.
    return SqlValue(double(value.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Record::dateForColumnValue(const QString&, const SqlValue& value) const {
    bool ok = value.type() == SqlValue::Type::Integer || value.type() == SqlValue::Type::Real;
    double seconds = value.toReal();
    // Text holding a number is read as seconds as well, so " 12.5 " gives 12500 ms. Text that does
    // not parse, a NULL or a blob gives an invalid date.
    if (value.type() == SqlValue::Type::Text)
        seconds = value.text().trimmed().toDouble(&ok);
    if (!ok)
        return {};
    // Rounded instead of cut off, since a product that lands just below a whole millisecond would
    // otherwise lose that millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

RecordSaveResult Record::save() {
    return RecordStore::save(*this);
}

RecordSaveResult Record::deleteRecord() {
    return RecordStore::deleteRecord(*this);
}

QString Record::primaryKey() const {
    const auto& cls = recordClass();
    return cls.columns()[size_t(cls.keyIndex())].get(*this).toText();
}

namespace {

// The values index the name table in noticeName() and the arrays of ClassBatch, so a change in
// order or number must be made in all of them. AnyChange is posted beside the other three and is
// not itself a kind of write.
enum Change { Insert = 0, Update = 1, Delete = 2, AnyChange = 3 };

const QString& noticeName(int change) {
    static const std::array<QString, 4> names = {RecordInsertNotification, RecordUpdateNotification,
                                                 RecordDeleteNotification,
                                                 RecordAnyChangeNotification};
    return names[size_t(change)];
}

struct Notice {
    const RecordClass* cls;
    Change change;
    std::shared_ptr<Record> record;
};

/// A record's state before the open transaction first wrote it.
struct Touched {
    // A strong reference: the object stays alive until the transaction ends, so that a rollback
    // can restore it.
    std::shared_ptr<Record> record;
    bool stored;
    bool deleted;
    std::vector<SqlValue> values;
};

struct ClassBatch {
    const RecordClass* cls;
    std::array<RecordSet, 4> sets;
    // Raw pointers are enough to spot duplicates, because `sets` holds a shared pointer to each
    // record in here and its address cannot be reused meanwhile.
    std::array<QSet<const Record*>, 4> seen;

    void add(int change, const std::shared_ptr<Record>& record) {
        QSet<const Record*>& known = seen[size_t(change)];
        const qsizetype before = known.size();
        known.insert(record.get());
        if (known.size() != before)
            sets[size_t(change)].append(record);
    }
};

struct State {
    // Recursive, because a database block or a record's hook runs with the lock held and may load
    // or save records on the same thread.
    std::recursive_mutex lock;
    std::unique_ptr<Database> db;
    quint64 generation = 0;
    // Counts nested database blocks; only when it is back at 0 is a transaction left open treated
    // as forgotten.
    int blockDepth = 0;
    /// Notices and records of the open transaction.
    std::vector<Notice> held;
    std::vector<Touched> touched;

    // Guards the two batch fields below. A dispatch can happen with `lock` already held, so code
    // holding `batchLock` must not go on to take `lock`.
    std::mutex batchLock;
    int batchDepth = 0;
    std::vector<ClassBatch> batch;
};

State& state() {
    static State s;
    return s;
}

QByteArray quoted(const QString& name) {
    return '"' + name.toUtf8() + '"';
}

void post(const RecordClass* cls, int change, RecordSet records) {
    QVariantMap info;
    info.insert(RecordInstanceSetKey, QVariant::fromValue(std::move(records)));
    NotificationCenter::defaultCenter().postOnMain(
        Notification{noticeName(change), cls->noticeObject(), info});
}

/// Hands a notice to the open batch, or posts it (then AnyChange) on the main thread.
void dispatch(const Notice& notice) {
    auto& s = state();
    {
        std::lock_guard lock(s.batchLock);
        if (s.batchDepth > 0) {
            auto it = std::find_if(s.batch.begin(), s.batch.end(),
                                   [&](const ClassBatch& b) { return b.cls == notice.cls; });
            // Classes keep the order of their first notice, which is also the order in which the
            // batch posts them.
            if (it == s.batch.end())
                it = s.batch.insert(s.batch.end(), ClassBatch{notice.cls, {}, {}});
            it->add(notice.change, notice.record);
            // Duplicates are dropped per kind: a record inserted and then updated in one batch is
            // in the Insert, Update and AnyChange sets, once in each.
            it->add(AnyChange, notice.record);
            return;
        }
    }
    // Reached with the batch lock released, so posting does not hold up other threads that begin
    // or end a batch.
    post(notice.cls, notice.change, {notice.record});
    post(notice.cls, AnyChange, {notice.record});
}

} // namespace

// Private helpers with access to the store's friends.
struct RecordStoreAccess {
    static std::shared_ptr<Record> liveRecord(RecordClass::Binding& b, const QString& key) {
        auto it = b.live.find(key);
        if (it == b.live.end())
            return nullptr;
        if (auto record = it->lock())
            return record;
        // The last owner let go of the object; the stale entry goes now, and the caller reads the
        // row again.
        b.live.erase(it);
        return nullptr;
    }

    static void forget(RecordClass::Binding& b, Record& record) {
        if (!record.m_live)
            return;
        auto it = b.live.find(record.m_liveKey);
        if (it != b.live.end()) {
            auto held = it->lock();
            // Another object may have taken over this key since. Its entry has to stay, or a later
            // load would create a second object for the key.
            if (!held || held.get() == &record)
                b.live.erase(it);
        }
        record.m_live = false;
        record.m_liveKey.clear();
    }

    static void remember(RecordClass::Binding& b, const std::shared_ptr<Record>& record,
                         const QString& key) {
        if (record->m_live && record->m_liveKey == key)
            return;
        // A record whose key changed must lose its old entry first, or a load by the old key would
        // still find it.
        forget(b, *record);
        // Replaces an entry that another object had under this key.
        b.live.insert(key, record);
        record->m_live = true;
        record->m_liveKey = key;
        if (b.live.size() >= b.sweepAt) {
            b.live.removeIf([](const auto& entry) { return entry.value().expired(); });
            // Doubling keeps sweeps rare as the table grows: if 50 of 64 entries are still alive,
            // the next sweep comes at 100; if 20 are, it comes at 64 again.
            b.sweepAt = std::max<qsizetype>(64, b.live.size() * 2);
        }
    }

    static std::vector<SqlValue> values(const RecordClass& cls, const RecordClass::Binding& b,
                                        const Record& record) {
        // One value per bound column and in that order, the same order as the column list of the
        // SQL, so the result can serve directly as the insert's arguments.
        std::vector<SqlValue> out;
        out.reserve(b.bound.size());
        for (int index : b.bound)
            out.push_back(cls.m_columns[size_t(index)].get(record));
        return out;
    }

    /// A stored record from a row; `positions` maps row columns to bound positions.
    static std::shared_ptr<Record> materialize(const RecordClass& cls, RecordClass::Binding& b,
                                               const SqlRow& row, const std::vector<int>& positions,
                                               int keyColumn) {
        const QString key = row[size_t(keyColumn)].toText();
        // A live object wins over the row just read: its values are left alone, so a query does
        // not overwrite changes that are not saved yet.
        if (auto live = liveRecord(b, key))
            return live;
        auto record = cls.m_factory();
        // A position of -1 marks a result column that is not a stored column of this class; it is
        // skipped.
        for (size_t i = 0; i < positions.size(); ++i)
            if (positions[i] >= 0)
                cls.m_columns[size_t(b.bound[size_t(positions[i])])].set(*record, row[i]);
        record->m_stored = true;
        // Taken back from the getters, not copied from the row, so that a column stored in another
        // form does not look changed. A date stored as the text "12.5" is remembered as the real
        // 12.5 under the default conversions, and a save straight after loading finds nothing to
        // write.
        record->m_storedValues = values(cls, b, *record);
        remember(b, record, key);
        return record;
    }

    /// The live object with this key, or the stored row read in full; null when there is
    /// none. `ok` is false when the statement failed.
    static std::shared_ptr<Record> loadStored(const RecordClass& cls, RecordClass::Binding& b,
                                              const QString& key, bool& ok) {
        ok = true;
        if (auto live = liveRecord(b, key))
            return live;
        // Stays empty when no row matches. That is no failure: the result is null with `ok` still
        // true.
        std::optional<SqlRow> row;
        ok = state().db->run(b.selectByKey, {SqlValue(key)}, [&](sqlite3_stmt* statement) {
            SqlRow values;
            values.reserve(b.bound.size());
            for (int i = 0; i < int(b.bound.size()); ++i)
                values.push_back(Database::columnValue(statement, i));
            row = std::move(values);
        });
        if (!ok || !row)
            return nullptr;
        std::vector<int> positions(b.bound.size());
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = int(i);
        return materialize(cls, b, *row, positions, b.keyPosition);
    }

    static RecordClass::Binding* bind(const RecordClass& cls) {
        auto& s = state();
        auto& b = *cls.m_binding;
        // A failed binding is remembered too: its error is logged once, and later calls get null
        // until another database is opened or this one is closed.
        if (b.generation == s.generation)
            return b.ok ? &b : nullptr;
        b = RecordClass::Binding{};
        b.generation = s.generation;
        // The columns are read once per generation. A schema builder that uses a class before it
        // has finished that class's table leaves it bound to the columns present at that moment.
        const QStringList columns = s.db->tableColumns(cls.m_table);
        if (columns.isEmpty()) {
            Log::error(QStringLiteral("Record class %1 has no table").arg(cls.m_table));
            return nullptr;
        }
        for (int i = 0; i < int(cls.m_columns.size()); ++i) {
            const QString& name = cls.m_columns[size_t(i)].name;
            if (!columns.contains(name)) {
                Log::warning(QStringLiteral("Table %1 has no column %2; it is not stored")
                                 .arg(cls.m_table, name));
                continue;
            }
            if (i == cls.m_keyIndex)
                b.keyPosition = int(b.bound.size());
            b.bound.push_back(i);
        }
        if (b.keyPosition < 0) {
            Log::error(
                QStringLiteral("Table %1 has no key column %2").arg(cls.m_table, cls.m_keyColumn));
            return nullptr;
        }
        QByteArrayList names;
        for (int index : b.bound)
            names.append(quoted(cls.m_columns[size_t(index)].name));
        b.columnList = names.join(", ");
        const QByteArray table = quoted(cls.m_table);
        const QByteArray key = quoted(cls.m_keyColumn);
        // The list starts with one mark because the key column is bound by now. Three bound
        // columns give "?, ?, ?".
        QByteArray placeholders = "?";
        for (size_t i = 1; i < b.bound.size(); ++i)
            placeholders += ", ?";
        b.insert = s.db->preparedStatement("INSERT INTO " + table + " (" + b.columnList +
                                           ") VALUES (" + placeholders + ")");
        b.selectByKey = s.db->preparedStatement("SELECT " + b.columnList + " FROM " + table +
                                                " WHERE " + key + " = ?");
        b.remove = s.db->preparedStatement("DELETE FROM " + table + " WHERE " + key + " = ?");
        b.ok = b.insert && b.selectByKey && b.remove;
        return b.ok ? &b : nullptr;
    }

    static sqlite3_stmt* updateStatement(const RecordClass& cls, RecordClass::Binding& b,
                                         quint64 mask) {
        if (auto it = b.updates.constFind(mask); it != b.updates.constEnd())
            return *it;
        QByteArrayList sets;
        // Walks the bits upwards, so the marks follow the order in which save() collects its
        // arguments. For bound columns id, title and url, mask 6 (binary 110) gives SET "title" =
        // ?, "url" = ? WHERE "id" = ?, with the key as the last argument.
        for (size_t p = 0; p < b.bound.size(); ++p)
            if (mask & (quint64(1) << p))
                sets.append(quoted(cls.m_columns[size_t(b.bound[p])].name) + " = ?");
        auto* statement = state().db->preparedStatement("UPDATE " + quoted(cls.m_table) + " SET " +
                                                        sets.join(", ") + " WHERE " +
                                                        quoted(cls.m_keyColumn) + " = ?");
        if (statement)
            b.updates.insert(mask, statement);
        return statement;
    }

    /// Keeps a record's state from before the open transaction first wrote it.
    static void touch(const std::shared_ptr<Record>& record) {
        auto& s = state();
        // Just the first write in a transaction is kept: a later one would record values that the
        // transaction itself wrote, and a rollback must go back past those.
        if (!s.db->inTransaction() || record->m_touched)
            return;
        record->m_touched = true;
        s.touched.push_back(
            Touched{record, record->m_stored, record->m_deleted, record->m_storedValues});
    }

    /// Queues a notice: held by an open transaction, else returned for dispatch.
    static std::optional<Notice> notice(const RecordClass& cls, Change change,
                                        std::shared_ptr<Record> record) {
        auto& s = state();
        Notice n{&cls, change, std::move(record)};
        if (s.db->inTransaction()) {
            s.held.push_back(std::move(n));
            return std::nullopt;
        }
        return n;
    }

    static void transactionEnded(bool committed) {
        auto& s = state();
        // Both lists are moved out and emptied before anything is dispatched, so that notices or
        // records added from here on belong to the next transaction.
        auto held = std::move(s.held);
        auto touched = std::move(s.touched);
        s.held.clear();
        s.touched.clear();
        for (auto& t : touched)
            t.record->m_touched = false;
        if (committed) {
            for (const auto& n : held)
                dispatch(n);
            return;
        }
        // The file no longer has what these records were written with: restore what the
        // layer knew of their rows and forget the objects, so the next load reads the file.
        for (auto& t : touched) {
            Record& r = *t.record;
            r.m_stored = t.stored;
            r.m_deleted = t.deleted;
            r.m_storedValues = std::move(t.values);
            auto& b = *r.recordClass().m_binding;
            // With another generation the live table belongs to a different database, and the same
            // key there may stand for another object; then only the record's own marks are
            // cleared.
            if (b.generation == s.generation)
                forget(b, r);
            r.m_live = false;
            r.m_liveKey.clear();
        }
    }

    static RecordSaveResult save(Record& record, std::optional<Notice>& out) {
        auto& s = state();
        const RecordClass& cls = record.recordClass();
        if (!s.db) {
            Log::error(QStringLiteral("No database open to save a %1").arg(cls.m_table));
            return RecordSaveResult::Failed;
        }
        // The live table and the notices need shared ownership, which a record on the stack or in
        // a unique_ptr cannot give.
        auto self = record.weak_from_this().lock();
        if (!self) {
            Log::error(QStringLiteral("A %1 record not held by a shared pointer cannot be saved")
                           .arg(cls.m_table));
            return RecordSaveResult::Failed;
        }
        if (record.m_deleted) {
            Log::warning(QStringLiteral("A deleted %1 record is not saved again").arg(cls.m_table));
            return RecordSaveResult::Failed;
        }
        auto* b = bind(cls);
        if (!b)
            return RecordSaveResult::Failed;
        const auto keyPos = size_t(b->keyPosition);
        const RecordColumn& keyColumn = cls.m_columns[size_t(cls.m_keyIndex)];
        Database& db = *s.db;

        if (!record.m_stored) {
            if (!record.willInsert())
                return RecordSaveResult::Refused;
            // The qualified name is needed: the new variable `values` already hides the function
            // of that name in its own initializer. The values are read after the hook, which may
            // still have filled in some, the key included.
            auto values = RecordStoreAccess::values(cls, *b, record);
            if (values[keyPos].toText().isEmpty()) {
                keyColumn.set(record, SqlValue(RecordStore::newRandomKey()));
                // Read back through the getter, since the class may give the key a column form of
                // its own. If the setter did not take the key, it is still empty here and the save
                // fails below.
                values[keyPos] = keyColumn.get(record);
            }
            const QString key = values[keyPos].toText();
            if (key.isEmpty()) {
                Log::error(QStringLiteral("A %1 record has no key").arg(cls.m_table));
                return RecordSaveResult::Failed;
            }
            // Must come before the fields change. For a new record it keeps "not stored", so that
            // after a rollback the next save inserts it again instead of updating a row that is
            // gone.
            touch(self);
            if (!db.run(b->insert, values))
                return RecordSaveResult::Failed;
            record.m_stored = true;
            record.m_storedValues = std::move(values);
            remember(*b, self, key);
            out = notice(cls, Insert, self);
            return RecordSaveResult::Succeeded;
        }

        // Unchanged while every column reads as stored; the first that does not decides.
        bool changed = false;
        // Looks for a first difference before the hook is called, so an unchanged record costs no
        // hook and no statement.
        for (size_t p = 0; p < b->bound.size() && !changed; ++p)
            changed = !(cls.m_columns[size_t(b->bound[p])].get(record) == record.m_storedValues[p]);
        if (!changed)
            return RecordSaveResult::NoChanges;
        if (!record.willUpdate())
            return RecordSaveResult::Refused;
        // Read again because the hook may have changed values, for example a modification date.
        auto values = RecordStoreAccess::values(cls, *b, record);
        quint64 mask = 0;
        SqlArguments arguments;
        for (size_t p = 0; p < values.size(); ++p) {
            if (!(values[p] == record.m_storedValues[p])) {
                mask |= quint64(1) << p;
                arguments.push_back(values[p]);
            }
        }
        // The hook may also have put the changed values back, which leaves nothing to write.
        if (!mask)
            return RecordSaveResult::NoChanges;
        // The row is found by the key it was stored with. When the key itself changes from "a" to
        // "b", the statement sets "b" where the key is "a".
        arguments.push_back(record.m_storedValues[keyPos]);
        auto* statement = updateStatement(cls, *b, mask);
        if (!statement)
            return RecordSaveResult::Failed;
        touch(self);
        if (!db.run(statement, arguments))
            return RecordSaveResult::Failed;
        // A statement that matches no row still runs without error. The row has gone by some other
        // way, and the remembered values are left as they were.
        if (sqlite3_changes(db.handle()) == 0) {
            Log::error(QStringLiteral("A stored %1 record has no row to update").arg(cls.m_table));
            return RecordSaveResult::Failed;
        }
        const QString key = values[keyPos].toText();
        record.m_storedValues = std::move(values);
        // Moves the live entry if the key changed; with the same key it does nothing.
        remember(*b, self, key);
        out = notice(cls, Update, self);
        return RecordSaveResult::Succeeded;
    }

    static RecordSaveResult remove(Record& record, std::optional<Notice>& out) {
        auto& s = state();
        const RecordClass& cls = record.recordClass();
        if (record.m_deleted)
            return RecordSaveResult::NoChanges;
        if (!s.db) {
            Log::error(QStringLiteral("No database open to delete a %1").arg(cls.m_table));
            return RecordSaveResult::Failed;
        }
        auto self = record.weak_from_this().lock();
        auto* b = bind(cls);
        if (!self || !b)
            return RecordSaveResult::Failed;
        // A stored record is deleted by the key its row has, even if the object was given another
        // key that is not saved yet. A record never stored can only offer its current key.
        const SqlValue key = record.m_stored ? record.m_storedValues[size_t(b->keyPosition)]
                                             : cls.m_columns[size_t(cls.m_keyIndex)].get(record);
        touch(self);
        if (!s.db->run(b->remove, {key}))
            return RecordSaveResult::Failed;
        const bool removedRow = sqlite3_changes(s.db->handle()) > 0;
        const bool wasStored = record.m_stored;
        // Set even when no row was removed, so an object deleted before its first save cannot be
        // saved afterwards either. Inside a transaction, touch() has kept the earlier flags for a
        // rollback.
        record.m_deleted = true;
        record.m_stored = false;
        forget(*b, record);
        // A record taken as stored still counts as deleted, with a notice, when its row was
        // already missing; NoChanges is for a record that had neither.
        if (!removedRow && !wasStored)
            return RecordSaveResult::NoChanges;
        out = notice(cls, Delete, self);
        return RecordSaveResult::Succeeded;
    }
};

bool RecordStore::open(const QString& path, const SchemaBuilder& builder) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    // The former database is closed first, so when opening fails no database is open at all.
    close();
    // The file holds the user's data: mode 0600 before SQLite opens it. SQLite gives its
    // journal and WAL files the mode of the database file; older ones are restricted too.
    PrivateFiles::makeFile(path);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        PrivateFiles::restrictIfPresent(path + QLatin1String(suffix));
    sqlite3* handle = nullptr;
    // Every use of the connection happens under the store's lock, so SQLite's own lock
    // around each call of its interface would only be taken again: the connection goes
    // without it.
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Log::error(
            QStringLiteral("Cannot open the database (%1: %2)")
                .arg(rc)
                .arg(QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc))));
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close_v2(handle);
        return false;
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, BusyTimeoutMilliseconds);
    s.db.reset(new Database(handle));
    s.db->m_transactionEnded = &RecordStoreAccess::transactionEnded;
    ++s.generation;
    if (builder) {
        // Counts the builder as a block, so an inDatabase() call made from within it does not roll
        // back the transaction that the builder still has open.
        ++s.blockDepth;
        builder(*s.db, s.db->userVersion());
        --s.blockDepth;
        if (s.db->inTransaction()) {
            Log::error(QStringLiteral("The schema builder left a transaction open"));
            s.db->rollback();
        }
    }
    return true;
}

void RecordStore::close() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    // Runs before the generation is raised, while the bindings still match the database being
    // closed.
    if (s.db && s.db->inTransaction())
        s.db->rollback();
    s.db.reset();
    s.held.clear();
    for (auto& t : s.touched)
        t.record->m_touched = false;
    s.touched.clear();
    // Reopening the same file also gives a new generation: the next use of a class starts with an
    // empty live table, so objects loaded before are not handed out again.
    ++s.generation;
}

bool RecordStore::isOpen() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    return s.db != nullptr;
}

bool RecordStore::inDatabase(const std::function<void(Database&)>& block) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    if (!s.db) {
        Log::error(QStringLiteral("No database open for a database block"));
        return false;
    }
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        // Being a destructor, it also restores the depth when the block throws.
        ~Depth() { --depth; }
    };
    {
        Depth depth(s.blockDepth);
        block(*s.db);
    }
    // Only the outermost block checks, so an inner block may leave a transaction for the outer one
    // to finish. The test of `s.db` covers a block that closed the store. The method still returns
    // true after this rollback: the result tells whether the block ran.
    if (s.blockDepth == 0 && s.db && s.db->inTransaction()) {
        Log::error(QStringLiteral("A database block left its transaction open; rolled back"));
        s.db->rollback();
    }
    return true;
}

void RecordStore::beginNotificationBatch() {
    auto& s = state();
    std::lock_guard lock(s.batchLock);
    ++s.batchDepth;
}

void RecordStore::endNotificationBatch(bool notify) {
    auto& s = state();
    std::vector<ClassBatch> content;
    {
        std::lock_guard lock(s.batchLock);
        if (s.batchDepth == 0) {
            Log::warning(QStringLiteral("A notification batch was ended without being begun"));
            return;
        }
        // Only the end of the outermost batch posts or drops the notices; the `notify` given to an
        // inner end has no effect.
        if (--s.batchDepth > 0)
            return;
        // Taken out under the lock and posted after it is released, so a batch begun meanwhile
        // starts empty.
        content.swap(s.batch);
    }
    if (!notify)
        return;
    for (auto& cb : content)
        for (int change : {Insert, Update, Delete, AnyChange})
            if (!cb.sets[size_t(change)].isEmpty())
                post(cb.cls, change, std::move(cb.sets[size_t(change)]));
}

std::shared_ptr<Record> RecordStore::loadRecord(const RecordClass& cls, const QString& key,
                                                bool create) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    if (!s.db) {
        Log::error(QStringLiteral("No database open to load a %1").arg(cls.m_table));
        return nullptr;
    }
    auto* b = RecordStoreAccess::bind(cls);
    if (!b)
        return nullptr;
    // The new object is not put in the live table, having no key yet; save() gives it a random one
    // unless a key is set before.
    if (key.isEmpty())
        return create ? cls.m_factory() : nullptr;
    // A live object that was made here and never saved is no stored record: only
    // load-or-create hands it out.
    if (!create) {
        const auto live = RecordStoreAccess::liveRecord(*b, key);
        if (live && !live->isStored())
            return nullptr;
    }
    bool ok = false;
    if (auto record = RecordStoreAccess::loadStored(cls, *b, key, ok))
        return record;
    if (!ok || !create)
        return nullptr;
    auto record = cls.m_factory();
    cls.m_columns[size_t(cls.m_keyIndex)].set(*record, SqlValue(key));
    // Remembered although it has no row, so a second load-or-create with this key returns the same
    // object, not a rival that would fail to insert.
    RecordStoreAccess::remember(*b, record, key);
    return record;
}

RecordSet RecordStore::select(const RecordClass& cls, Query kind, const char* fragment,
                              const SqlArguments& args) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    if (!s.db) {
        Log::error(QStringLiteral("No database open to query %1").arg(cls.m_table));
        return {};
    }
    auto* b = RecordStoreAccess::bind(cls);
    if (!b)
        return {};
    // Because the fragment counts by address, it must be a string that keeps its address and text
    // while the database is open, such as a literal. Equal text at two addresses is merely
    // prepared twice.
    const auto cacheKey = std::make_pair(int(kind), fragment);
    sqlite3_stmt* statement = nullptr;
    if (auto it = b->queries.find(cacheKey); it != b->queries.end()) {
        statement = it->second;
    } else {
        QByteArray sql = "SELECT " + b->columnList + " FROM " + quoted(cls.m_table);
        switch (kind) {
        case Query::All:
            break;
        case Query::Where:
            sql += QByteArray(" WHERE ") + fragment;
            break;
        case Query::OrderBy:
            sql += QByteArray(" ORDER BY ") + fragment;
            break;
        case Query::First:
            sql += QByteArray(" ORDER BY ") + fragment + " LIMIT 1";
            break;
        }
        statement = s.db->preparedStatement(sql);
        if (!statement)
            return {};
        b->queries.emplace(cacheKey, statement);
    }
    // Rows are collected before any object is made, so factories and setters run after the
    // statement has finished, and a statement that fails midway yields no records.
    std::vector<SqlRow> rows;
    const int count = int(b->bound.size());
    if (!s.db->run(statement, args, [&](sqlite3_stmt* st) {
            SqlRow row;
            row.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                row.push_back(Database::columnValue(st, i));
            rows.push_back(std::move(row));
        }))
        return {};
    std::vector<int> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        positions[size_t(i)] = i;
    RecordSet out;
    out.reserve(qsizetype(rows.size()));
    for (const auto& row : rows)
        out.append(RecordStoreAccess::materialize(cls, *b, row, positions, b->keyPosition));
    return out;
}

RecordSet RecordStore::recordsFromQuery(Database& db, const RecordClass& cls, Sql sql,
                                        const SqlArguments& args) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto* b = RecordStoreAccess::bind(cls);
    if (!b)
        return {};
    const SqlResult result = db.query(sql, args);
    if (!result.ok)
        return {};
    // For bound columns id, title and url, a result with url, id and rank gives positions {2, 0,
    // -1} and key column 1. Title is not selected, so the result is not complete.
    std::vector<int> positions(size_t(result.columns.size()), -1);
    std::vector<bool> selected(b->bound.size(), false);
    int keyColumn = -1;
    for (int c = 0; c < int(result.columns.size()); ++c) {
        for (size_t p = 0; p < b->bound.size(); ++p) {
            if (cls.m_columns[size_t(b->bound[p])].name == result.columns[c]) {
                positions[size_t(c)] = int(p);
                selected[p] = true;
                if (int(p) == b->keyPosition)
                    keyColumn = c;
            }
        }
    }
    if (keyColumn < 0) {
        Log::error(QStringLiteral("A query for %1 records must select the key column %2")
                       .arg(cls.m_table, cls.m_keyColumn));
        return {};
    }
    // A row without every stored column would leave a live object with made-up values for
    // the rest (seen by every later load, and taken as the stored form): read those records
    // in full by their key.
    const bool complete = std::all_of(selected.begin(), selected.end(), [](bool s) { return s; });
    RecordSet out;
    for (const auto& row : result.rows) {
        if (complete) {
            out.append(RecordStoreAccess::materialize(cls, *b, row, positions, keyColumn));
            continue;
        }
        // A row whose key finds no stored record, or whose read fails, is left out, so the list
        // can be shorter than the result. A join that repeats a key gives the same object more
        // than once.
        bool ok = false;
        if (auto record =
                RecordStoreAccess::loadStored(cls, *b, row[size_t(keyColumn)].toText(), ok))
            out.append(std::move(record));
    }
    return out;
}

namespace {

/// Runs a write under the lock, then hands its notice on once the lock is released (or,
/// inside a database block, while the block still holds it).
template <class Write> RecordSaveResult writeAndNotify(Record& record, Write write) {
    std::optional<Notice> notice;
    RecordSaveResult result;
    {
        std::lock_guard lock(state().lock);
        result = write(record, notice);
    }
    // Empty when nothing was written, or when the notice is held by an open transaction and
    // transactionEnded() will deal with it.
    if (notice)
        dispatch(*notice);
    return result;
}

} // namespace

RecordSaveResult RecordStore::save(Record& record) {
    return writeAndNotify(record, &RecordStoreAccess::save);
}

RecordSaveResult RecordStore::deleteRecord(Record& record) {
    return writeAndNotify(record, &RecordStoreAccess::remove);
}

QString RecordStore::newRandomKey() {
    // Keys come in order from a block of 2^20 that starts at a random place, a new block
    // once one is used up: the rows of one save then sit side by side in the key's index
    // instead of each on a page of its own, which a commit would write out.
    constexpr quint64 BlockMask = (quint64(1) << 20) - 1;
    static std::mutex mutex;
    static quint64 next = 0;
    const std::lock_guard lock(mutex);
    // True on the first call, where `next` is 0, and whenever the last key of a block has been
    // handed out.
    if ((next & BlockMask) == 0) {
        quint64 start = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&start), sizeof start) != 1) {
            std::mt19937_64 engine{(quint64(std::random_device{}()) << 32) ^
                                   std::random_device{}()};
            start = engine();
        }
        // Clearing the top bit keeps the key within a signed 64-bit integer, and clearing the low
        // 20 bits puts the block on a boundary. A start of 0x300005 gives keys 0x300001 to
        // 0x3FFFFF, which is 1,048,575 of them; then `next` is 0x400000, its low bits are zero and
        // a new block is drawn.
        next = (start & 0x7FFFFFFFFFFFFFFFull & ~BlockMask) + 1; // never 0
    }
    return QString::number(next++);
}

} // namespace kit
