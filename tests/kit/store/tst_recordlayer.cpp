/*
 * Tests the record store against a real SQLite file in a temporary directory, using a small record
 * class. A typical test saves notes, then compares three views of the outcome: the result that
 * save returned, the cells read back with plain SQL, and the change notices an observer gathered.
 * The store and the notification center are shared by the whole process, so the database is opened
 * before a test and closed after it, and an observer must exist before the saves it is to see.
 * Worker threads appear where locking, notice delivery and the one-live-object rule depend on the
 * calling thread.
 */
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

#include "support/LogCapture.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kit;

namespace {

/// A small record class of the tests' own, over a table with a NOT NULL column, a unique
/// index, a date stored as seconds and a column the class does not declare.
class Note : public Record {
public:
    static const RecordClass& staticRecordClass() {
        // A function-local static is built once, even when several threads arrive together, so the
        // worker tests can share it. The last field, "unknown", is the reverse of the undeclared
        // column: the class declares it but the table has no such column, and saves and loads must
        // still work. It borrows the accessors of count.
        static const RecordClass cls = RecordClass::make<Note>(
            QStringLiteral("Note"), QStringLiteral("identifier"),
            {field(QStringLiteral("identifier"), &Note::identifier, &Note::setIdentifier),
             field(QStringLiteral("title"), &Note::title, &Note::setTitle),
             field(QStringLiteral("count"), &Note::count, &Note::setCount),
             field(QStringLiteral("flag"), &Note::flag, &Note::setFlag),
             field(QStringLiteral("when"), &Note::when, &Note::setWhen),
             field(QStringLiteral("data"), &Note::data, &Note::setData),
             field(QStringLiteral("unknown"), &Note::count, &Note::setCount)});
        return cls;
    }
    const RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    // No value means NULL, which the table refuses for this column. An empty string is a value and
    // is stored as empty text, so the two must stay apart.
    std::optional<QString> title() const { return m_title; }
    void setTitle(const std::optional<QString>& v) { m_title = v; }
    qint64 count() const { return m_count; }
    void setCount(qint64 v) { m_count = v; }
    bool flag() const { return m_flag; }
    void setFlag(bool v) { m_flag = v; }
    QDateTime when() const { return m_when; }
    void setWhen(const QDateTime& v) { m_when = v; }
    QByteArray data() const { return m_data; }
    void setData(const QByteArray& v) { m_data = v; }

    // The hook counters are public so that a test can tell a save that ran a hook from one that
    // stopped before it.
    int inserts = 0;
    int updates = 0;
    // Set before a save to make either hook answer false, which turns the save into Refused.
    bool refuse = false;

protected:
    bool willInsert() override {
        ++inserts;
        return !refuse;
    }
    // Runs for a changed record that is already stored, before its row is written. A note inserted
    // with count 5 and then given a new title ends with count 1005, both in memory and in the
    // file. The addition happens once per call, so a repeated save adds it again.
    bool willUpdate() override {
        ++updates;
        m_count += 1000; // a hook's own change is written too
        return !refuse;
    }

private:
    QString m_identifier;
    std::optional<QString> m_title;
    qint64 m_count = 0;
    bool m_flag = false;
    QDateTime m_when;
    QByteArray m_data;
};

// Builds a note without saving it. Flag, date and data keep their defaults, and an empty key is
// allowed because the store then supplies one at the first save.
std::shared_ptr<Note> makeNote(const QString& key, const QString& title, qint64 count = 0) {
    auto n = std::make_shared<Note>();
    n->setIdentifier(key);
    n->setTitle(title);
    n->setCount(count);
    return n;
}

/// Collects the record notices of one class.
struct NoticeLog {
    // Holds keys as strings, not the records themselves. A log that owned records would keep them
    // alive and disturb the tests of weak holding.
    struct Entry {
        QString name;
        QStringList keys;
        bool onMain;
    };
    // The handler captures this, so the log has to stay where it was built; its mutex member
    // already prevents copying and moving.
    explicit NoticeLog(const RecordClass& cls) {
        // No notice name is given, so one handler receives the insert, update, delete and
        // any-change notices of the class in the order they are posted.
        observation = NotificationCenter::defaultCenter().addObserver(
            QString(), cls.noticeObject(), [this](const Notification& n) {
                QStringList keys;
                for (const auto& r : recordsInNotice<Record>(n.userInfo))
                    keys.append(r->primaryKey());
                // The keys are gathered before locking, so no record code runs while the mutex is
                // held.
                std::lock_guard lock(mutex);
                entries.push_back({n.name, keys, main::isMainThread()});
            });
    }
    // Leaves the entries in place, so a test can look at the names several times, for example
    // inside a transaction and again after its commit.
    QStringList names() {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const auto& e : entries)
            out.append(e.name);
        return out;
    }
    // Empties the log as it returns the entries, so a later check in the same test sees just what
    // arrived since.
    std::vector<Entry> take() {
        std::lock_guard lock(mutex);
        return std::exchange(entries, {});
    }
    // A notice posted on the wrong thread should show up as a false onMain value, not as a data
    // race with the test reading the list.
    std::mutex mutex;
    std::vector<Entry> entries;
    // Declared last and therefore destroyed first, while the mutex and the entries that the
    // handler uses still exist.
    Observation observation;
};

// Reads the first column of the first row straight from the file, past the record layer, so a test
// can tell what was stored from what a live object holds. A statement that fails or finds no row
// gives a default SqlValue.
SqlValue cell(const QString& sql) {
    SqlValue out;
    RecordStore::inDatabase([&](Database& db) {
        sqlite3_stmt* st = nullptr;
        // The UTF-8 temporary lives to the end of the full expression, which covers the prepare
        // call that reads it. The step runs only if the prepare succeeded.
        if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = Database::columnValue(st, 0);
        // Finalizing a null statement does nothing, so a failed prepare needs no branch of its
        // own. The column value has to be taken before this call, which frees the row.
        sqlite3_finalize(st);
    });
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, so no test
// sees rows left by another.
class TestRecordLayer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveInsertsThenWritesOnlyChangedColumns();
    void refusedAndFailedSavesWriteNothing();
    void failuresLogNoBoundValues();
    void liveObjectsAreUniqueAndHeldWeakly();
    void loadAnswersOnlyStoredRecords();
    void queriesBindTheirValues();
    void deleteForgetsAndNeverSavesAgain();
    void noticesArePostedBeforeSaveReturnsOnMain();
    void batchesNestAndMerge();
    void rollbackDropsNoticesAndForgetsRecords();
    void commitDeliversHeldNotices();
    void workerSavesNotifyOnMain();
    void blocksNestAndThreadsSerialise();
    void keysAndColumnForms();
    void writesWaitForAnotherConnectionsLock();
    void transactionGuardCommitsOnlyWhenTold();

private:
    // Held by pointer so that every test gets a new directory; resetting it removes the directory
    // and the database in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecordLayer::writesWaitForAnotherConnectionsLock() {
    // Another process holds the write lock for a moment: the write waits, then succeeds.
    sqlite3* other = nullptr;
    QCOMPARE(
        sqlite3_open(m_dir->filePath(QStringLiteral("test.sqlite3")).toUtf8().constData(), &other),
        SQLITE_OK);
    const auto closeOther = qScopeGuard([other] { sqlite3_close_v2(other); });
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write,
    // and the store would meet no lock at all.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock has to be released from a second thread, because this one is blocked inside the
    // insert until the lock goes. The insert therefore has to be willing to wait longer than 300
    // ms.
    std::thread releaser([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    bool written = false;
    RecordStore::inDatabase([&](Database& db) {
        written = db.execute("INSERT INTO Note (identifier, title) VALUES ('w', 'waited')");
    });
    // Joined before the checks: a failing check returns from the function, and destroying a thread
    // that is still joinable ends the program.
    releaser.join();
    QVERIFY(written);
    QCOMPARE(cell(QStringLiteral("SELECT title FROM Note WHERE identifier = 'w'")).toText(),
             QStringLiteral("waited"));
}

void TestRecordLayer::transactionGuardCommitsOnlyWhenTold() {
    const auto count = [] { return cell(QStringLiteral("SELECT COUNT(*) FROM Note")).toInteger(); };
    // Checks inside a lambda return from that lambda when they fail, not from the test function,
    // so the final count below still runs.
    RecordStore::inDatabase([&](Database& db) {
        // Committed when told.
        {
            Transaction transaction(db);
            QVERIFY(transaction.isActive());
            QVERIFY(db.execute("INSERT INTO Note (identifier, title) VALUES ('t1', 'kept')"));
            QVERIFY(transaction.commit());
            QVERIFY(!transaction.isActive());
        }
        QVERIFY(!db.inTransaction());
        // Rolled back when it leaves scope untold, also by an exception.
        {
            Transaction transaction(db);
            QVERIFY(db.execute("INSERT INTO Note (identifier, title) VALUES ('t2', 'dropped')"));
        }
        try {
            Transaction transaction(db);
            QVERIFY(db.execute("INSERT INTO Note (identifier, title) VALUES ('t3', 'thrown')"));
            // Unwinding destroys the guard before the catch block is entered, so the connection is
            // already out of the transaction when it is checked next.
            throw std::runtime_error("step failed");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!db.inTransaction());
        // A step that rolled back itself ends it: nothing is rolled back twice, and a later
        // transaction works.
        {
            Transaction transaction(db);
            QVERIFY(db.rollback());
            // The guard's transaction is gone by now, so its commit has to report failure instead
            // of claiming that something was written.
            QVERIFY(!transaction.commit());
        }
        Transaction last(db);
        QVERIFY(last.isActive());
        QVERIFY(last.commit());
    });
    // Of t1, t2 and t3 only t1 was committed; the last transaction wrote nothing.
    QCOMPARE(count(), 1);
}

void TestRecordLayer::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The new file reports version 0, and the callback creates the schema the tests rely on. It
    // has to succeed before any record is saved.
    QVERIFY(RecordStore::open(m_dir->filePath(QStringLiteral("test.sqlite3")), [](Database& db,
                                                                                  int version) {
        QCOMPARE(version, 0);
        // The column name "when" is quoted because it is an SQL keyword; the record layer has to
        // quote it too. The NOT NULL title gives the tests one way to make a write fail, and the
        // unique index below gives another.
        QVERIFY(db.execute("CREATE TABLE Note (identifier TEXT PRIMARY KEY, title TEXT NOT NULL, "
                           "count INTEGER NOT NULL DEFAULT 0, flag INTEGER NOT NULL DEFAULT 0, "
                           "\"when\" REAL, data BLOB, extra TEXT)"));
        QVERIFY(db.execute("CREATE UNIQUE INDEX note_title ON Note (title)"));
    }));
}

void TestRecordLayer::cleanup() {
    // The store lets go of the file before the directory that holds it is deleted. Some platforms
    // refuse to delete an open file.
    RecordStore::close();
    m_dir.reset();
}

void TestRecordLayer::saveInsertsThenWritesOnlyChangedColumns() {
    auto note = makeNote(QStringLiteral("a"), QStringLiteral("first"), 5);
    QCOMPARE(note->save(), RecordSaveResult::Succeeded);
    QCOMPARE(note->inserts, 1);
    QVERIFY(note->isStored());
    QCOMPARE(cell(QStringLiteral("SELECT title FROM Note WHERE identifier = 'a'")).toText(),
             QStringLiteral("first"));

    // No change: no hook, nothing written.
    QCOMPARE(note->save(), RecordSaveResult::NoChanges);
    QCOMPARE(note->updates, 0);

    // A column changed behind the layer's back stays as it is when another column is saved.
    RecordStore::inDatabase([](Database& db) {
        // The note in memory still has flag false, so a save that wrote the whole row would put 0
        // back. The value 1 found at the end shows that the column was left out of the update.
        QVERIFY(db.execute("UPDATE Note SET flag = 1, extra = 'kept' WHERE identifier = 'a'"));
    });
    note->setTitle(QStringLiteral("second"));
    QCOMPARE(note->save(), RecordSaveResult::Succeeded);
    QCOMPARE(note->updates, 1);
    QCOMPARE(note->count(), 1005);
    // Title comes from the setter, count is 5 plus the hook's 1000, and flag and extra come from
    // the direct update.
    QCOMPARE(cell(QStringLiteral("SELECT title || '/' || count || '/' || flag || '/' || extra "
                                 "FROM Note"))
                 .toText(),
             QStringLiteral("second/1005/1/kept"));
}

void TestRecordLayer::refusedAndFailedSavesWriteNothing() {
    NoticeLog log(Note::staticRecordClass());
    auto refused = makeNote(QStringLiteral("r"), QStringLiteral("r"));
    refused->refuse = true;
    QCOMPARE(refused->save(), RecordSaveResult::Refused);
    QVERIFY(!refused->isStored());

    auto untitled = std::make_shared<Note>(); // NOT NULL title missing
    untitled->setIdentifier(QStringLiteral("u"));
    untitled->setCount(3);
    QCOMPARE(untitled->save(), RecordSaveResult::Failed);
    QVERIFY(!untitled->isStored());
    QCOMPARE(untitled->count(), 3); // keeps its values

    QCOMPARE(makeNote(QStringLiteral("1"), QStringLiteral("same"))->save(),
             RecordSaveResult::Succeeded);
    auto clash = makeNote(QStringLiteral("2"), QStringLiteral("same")); // unique index
    QCOMPARE(clash->save(), RecordSaveResult::Failed);

    // An update that breaks the index fails and keeps the stored form, so it is retried.
    auto other = makeNote(QStringLiteral("3"), QStringLiteral("other"));
    QCOMPARE(other->save(), RecordSaveResult::Succeeded);
    // This title belongs to key 1, so the unique index rejects the update. The record stays stored
    // and can be saved again once its title is free.
    other->setTitle(QStringLiteral("same"));
    QCOMPARE(other->save(), RecordSaveResult::Failed);
    other->setTitle(QStringLiteral("free"));
    QCOMPARE(other->save(), RecordSaveResult::Succeeded);

    // The inner query fixes the order, since group_concat promises none on its own. Keys r, u and
    // 2 are absent because their first saves were refused or failed.
    QCOMPARE(cell(QStringLiteral("SELECT group_concat(identifier) FROM (SELECT identifier FROM "
                                 "Note ORDER BY identifier)"))
                 .toText(),
             QStringLiteral("1,3"));
    // Three saves succeeded after the log was made: the inserts of 1 and 3 and the update of 3.
    // Each posts its own notice followed by the any-change notice; the refused and failed ones
    // post none.
    QCOMPARE(log.names(), QStringList({RecordInsertNotification, RecordAnyChangeNotification,
                                       RecordInsertNotification, RecordAnyChangeNotification,
                                       RecordUpdateNotification, RecordAnyChangeNotification}));
}

void TestRecordLayer::failuresLogNoBoundValues() {
    // Has to exist before the failing statements run, or their messages would be missed.
    LogCapture capture;
    QCOMPARE(makeNote(QStringLiteral("k1"), QStringLiteral("secret-title-1"))->save(),
             RecordSaveResult::Succeeded);
    QCOMPARE(makeNote(QStringLiteral("k2"), QStringLiteral("secret-title-1"))->save(),
             RecordSaveResult::Failed);
    RecordStore::inDatabase([](Database& db) {
        db.setLogsStatements(true);
        // Fails because the title is left out. Statement logging is switched on around it, so the
        // text with its placeholder is logged while the bound key must not be.
        QVERIFY(!db.execute("INSERT INTO Note (identifier) VALUES (?)", {"secret-key-2"}));
        db.setLogsStatements(false);
    });
    const QString all = capture.lines().join(QLatin1Char('\n'));
    QVERIFY(all.contains(QLatin1String("UNIQUE constraint failed")));
    QVERIFY(all.contains(QLatin1String("INSERT INTO Note (identifier) VALUES (?)")));
    // Both bound values contain this word, so one search covers the title and the key.
    QVERIFY(!all.contains(QLatin1String("secret")));
}

void TestRecordLayer::liveObjectsAreUniqueAndHeldWeakly() {
    auto saved = makeNote(QStringLiteral("a"), QStringLiteral("A"));
    QCOMPARE(saved->save(), RecordSaveResult::Succeeded);
    QCOMPARE(RecordStore::load<Note>(QStringLiteral("a")), saved);
    QCOMPARE(RecordStore::all<Note>().value(0), saved);

    // Unsaved changes of the live object are what every holder sees.
    saved->setCount(9);
    QCOMPARE(RecordStore::load<Note>(QStringLiteral("a"))->count(), 9);

    // The test gives up its only owning pointer next. If the store owned the record as well, the
    // weak pointer would not expire.
    std::weak_ptr<Note> weak = saved;
    saved.reset();
    QVERIFY(weak.expired());
    auto fresh = RecordStore::load<Note>(QStringLiteral("a"));
    QVERIFY(fresh);
    // The unsaved 9 was lost with the old object; the row still has the 0 it was inserted with.
    QCOMPARE(fresh->count(), 0); // read again from the file
    QCOMPARE(fresh->save(), RecordSaveResult::NoChanges);

    QVERIFY(!RecordStore::load<Note>(QStringLiteral("missing")));
    auto created = RecordStore::loadOrCreate<Note>(QStringLiteral("missing"));
    QVERIFY(created);
    QVERIFY(!created->isStored());
    QCOMPARE(created->identifier(), QStringLiteral("missing"));
    // The unsaved object is already registered under its key, so a second call returns it and does
    // not make a rival with the same key.
    QCOMPARE(RecordStore::loadOrCreate<Note>(QStringLiteral("missing")), created);
    QCOMPARE(RecordStore::loadOrCreate<Note>(QStringLiteral("a")), fresh);
}

void TestRecordLayer::loadAnswersOnlyStoredRecords() {
    // A record made by load-or-create is not a stored record until it is saved.
    auto created = RecordStore::loadOrCreate<Note>(QStringLiteral("new"));
    QVERIFY(created);
    created->setTitle(QStringLiteral("draft"));
    // The object is alive and registered, but it has no row yet, so load gives null and the list
    // of all records stays empty.
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("new")));
    QVERIFY(RecordStore::all<Note>().isEmpty());
    // Load-or-create still hands out the one live object for the key.
    QCOMPARE(RecordStore::loadOrCreate<Note>(QStringLiteral("new")), created);

    QCOMPARE(created->save(), RecordSaveResult::Succeeded);
    QCOMPARE(RecordStore::load<Note>(QStringLiteral("new")), created);

    // Deleted again, it is no stored record either.
    QCOMPARE(created->deleteRecord(), RecordSaveResult::Succeeded);
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("new")));
}

void TestRecordLayer::queriesBindTheirValues() {
    // Keys 1 and 3 get count 1, and keys 0, 2 and 4 get count 0. The expected lists below follow
    // from this.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(makeNote(QString::number(i), QStringLiteral("t%1").arg(i), i % 2)->save(),
                 RecordSaveResult::Succeeded);
    auto keys = [](const RecordList<Note>& notes) {
        QStringList out;
        for (const auto& n : notes)
            out.append(n->identifier());
        return out;
    };
    // The text goes after WHERE as it stands, so it may carry an ORDER BY; by falling title, t3
    // comes before t1.
    QCOMPARE(keys(RecordStore::where<Note>("count = ? ORDER BY title DESC", {1})),
             QStringList({"3", "1"}));
    // The whole string is bound as one title, which no note has. Pasted into the statement it
    // would have matched all five rows.
    QCOMPARE(keys(RecordStore::where<Note>("title = ?", {"t1' OR '1'='1"})), QStringList());
    QCOMPARE(keys(RecordStore::allOrderedBy<Note>("count DESC, identifier")),
             QStringList({"1", "3", "0", "2", "4"}));
    QCOMPARE(RecordStore::firstOrderedBy<Note>("title DESC")->identifier(), QStringLiteral("4"));
    QCOMPARE(RecordStore::all<Note>().size(), 5);

    // A failing query gives no records.
    QVERIFY(RecordStore::where<Note>("nosuchcolumn = ?", {1}).isEmpty());

    // A raw query inside a block; a row without every column is read in full by its key.
    auto held = RecordStore::load<Note>(QStringLiteral("2"));
    RecordStore::inDatabase([&](Database& db) {
        const auto notes = RecordStore::fromQuery<Note>(
            db, "SELECT identifier, title FROM Note WHERE count = ? ORDER BY identifier", {0});
        QCOMPARE(keys(notes), QStringList({"0", "2", "4"}));
        QCOMPARE(notes[1], held);
        QCOMPARE(notes[2]->title(), std::optional<QString>(QStringLiteral("t4")));
        // Without the key column a row cannot be tied to a record, so it is left out.
        QVERIFY(RecordStore::fromQuery<Note>(db, "SELECT title FROM Note").isEmpty());

        // There is no ORDER BY here, so the expected title is worked out from whichever key comes
        // first.
        const auto odd =
            RecordStore::fromQuery<Note>(db, "SELECT identifier FROM Note WHERE count = ?", {1});
        QCOMPARE(odd.size(), 2);
        QCOMPARE(odd[0]->count(), 1);
        QCOMPARE(odd[0]->title(),
                 std::optional<QString>(QStringLiteral("t%1").arg(odd[0]->identifier())));
        QCOMPARE(RecordStore::load<Note>(odd[0]->identifier()), odd[0]);

        // Rows handed over one by one come in the query's order with their bound values; a
        // failing statement hands none over.
        QStringList streamed;
        QVERIFY(db.queryEach("SELECT identifier, title FROM Note WHERE count = ? ORDER BY "
                             "identifier DESC",
                             {0}, [&](const SqlRow& row) {
                                 streamed.append(row[0].toText() + '=' + row[1].toText());
                             }));
        QCOMPARE(streamed, QStringList({"4=t4", "2=t2", "0=t0"}));
        QVERIFY(!db.queryEach("SELECT nosuchcolumn FROM Note", {},
                              [&](const SqlRow&) { QFAIL("a row of a failed query"); }));
    });
}

void TestRecordLayer::deleteForgetsAndNeverSavesAgain() {
    NoticeLog log(Note::staticRecordClass());
    auto note = makeNote(QStringLiteral("d"), QStringLiteral("D"));
    QCOMPARE(note->save(), RecordSaveResult::Succeeded);
    QCOMPARE(note->deleteRecord(), RecordSaveResult::Succeeded);
    QVERIFY(note->isDeleted());
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("d")));
    QCOMPARE(note->deleteRecord(), RecordSaveResult::NoChanges);
    // Gives the deleted note a change to write. The save then has to fail outright, neither
    // answering NoChanges nor inserting the row again.
    note->setCount(2);
    QCOMPARE(note->save(), RecordSaveResult::Failed);
    QCOMPARE(cell(QStringLiteral("SELECT count(*) FROM Note")).toInteger(), 0);
    // The second delete and the failed save add nothing; the two pairs belong to the insert and
    // the first delete.
    QCOMPARE(log.names(), QStringList({RecordInsertNotification, RecordAnyChangeNotification,
                                       RecordDeleteNotification, RecordAnyChangeNotification}));
}

void TestRecordLayer::noticesArePostedBeforeSaveReturnsOnMain() {
    NoticeLog log(Note::staticRecordClass());
    const void* seenObject = nullptr;
    // Observes the any-change notice with no object filter, as a listener for several record
    // classes would. The object it receives then tells which class changed.
    auto any = NotificationCenter::defaultCenter().addObserver(
        RecordAnyChangeNotification, nullptr,
        [&](const Notification& n) { seenObject = n.object; });
    auto note = makeNote(QStringLiteral("n"), QStringLiteral("N"));
    QCOMPARE(note->save(), RecordSaveResult::Succeeded);
    // Events are not processed before this, so a notice that was merely queued would be missing
    // from the log.
    const auto entries = log.take(); // no event loop turn in between
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].name, RecordInsertNotification);
    QCOMPARE(entries[0].keys, QStringList{"n"});
    QVERIFY(entries[0].onMain);
    QCOMPARE(entries[1].name, RecordAnyChangeNotification);
    QCOMPARE(seenObject, Note::staticRecordClass().noticeObject());
}

void TestRecordLayer::batchesNestAndMerge() {
    NoticeLog log(Note::staticRecordClass());
    RecordStore::beginNotificationBatch();
    QCOMPARE(makeNote(QStringLiteral("1"), QStringLiteral("a"))->save(),
             RecordSaveResult::Succeeded);
    RecordStore::beginNotificationBatch();
    auto two = makeNote(QStringLiteral("2"), QStringLiteral("b"));
    QCOMPARE(two->save(), RecordSaveResult::Succeeded);
    QCOMPARE(makeNote(QStringLiteral("3"), QStringLiteral("c"))->save(),
             RecordSaveResult::Succeeded);
    RecordStore::endNotificationBatch(true); // inner end: still gathering
    two->setCount(4);
    QCOMPARE(two->save(), RecordSaveResult::Succeeded);
    // Gives any wrongly queued notice the chance to arrive before the log is checked for being
    // empty.
    QCoreApplication::processEvents();
    QVERIFY(log.names().isEmpty());
    RecordStore::endNotificationBatch(true);
    auto entries = log.take();
    // Four saves become three notices. Note 2 was inserted and updated, so it is in both lists,
    // yet it appears once in the any-change list. Notes 1 and 3 have no owner left in the test by
    // now, but their keys still arrive.
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].name, RecordInsertNotification);
    QCOMPARE(entries[0].keys, QStringList({"1", "2", "3"}));
    QCOMPARE(entries[1].name, RecordUpdateNotification);
    QCOMPARE(entries[1].keys, QStringList{"2"});
    QCOMPARE(entries[2].name, RecordAnyChangeNotification);
    QCOMPARE(entries[2].keys, QStringList({"1", "2", "3"}));

    // Ending without notify drops what was gathered.
    RecordStore::beginNotificationBatch();
    QCOMPARE(makeNote(QStringLiteral("4"), QStringLiteral("d"))->save(),
             RecordSaveResult::Succeeded);
    RecordStore::endNotificationBatch(false);
    QCoreApplication::processEvents();
    QVERIFY(log.names().isEmpty());
}

void TestRecordLayer::rollbackDropsNoticesAndForgetsRecords() {
    auto kept = makeNote(QStringLiteral("k"), QStringLiteral("kept"), 1);
    QCOMPARE(kept->save(), RecordSaveResult::Succeeded);
    // Made after the first save, so that its insert notice is not counted.
    NoticeLog log(Note::staticRecordClass());

    auto added = makeNote(QStringLiteral("new"), QStringLiteral("new"));
    // The batch is opened outside the transaction and ends after it, so the rollback has to take
    // its notices out of a batch that is still gathering.
    RecordStore::beginNotificationBatch();
    RecordStore::inDatabase([&](Database& db) {
        QVERIFY(db.beginTransaction());
        QCOMPARE(added->save(), RecordSaveResult::Succeeded);
        kept->setCount(2);
        QCOMPARE(kept->save(), RecordSaveResult::Succeeded);
        QCOMPARE(RecordStore::load<Note>(QStringLiteral("new")), added);
        QVERIFY(db.rollback());
    });
    RecordStore::endNotificationBatch(true);
    QCoreApplication::processEvents();
    QVERIFY(log.names().isEmpty());

    // Memory does not keep what the file does not have.
    QVERIFY(!added->isStored());
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("new")));
    auto reloaded = RecordStore::load<Note>(QStringLiteral("k"));
    // The test still owns kept, but its values no longer match the file, so the store has dropped
    // it and reads a new object from the row.
    QVERIFY(reloaded != kept);
    QCOMPARE(reloaded->count(), 1);

    // The rolled-back objects can be saved again and are written in full.
    QCOMPARE(added->save(), RecordSaveResult::Succeeded);
    // Rollback restores the file, not the values in memory: kept went from 2 to 1002 in the lost
    // update and still has that. This save is an update again, because the row from before the
    // transaction exists.
    QCOMPARE(kept->save(), RecordSaveResult::Succeeded);
    QCOMPARE(cell(QStringLiteral("SELECT count FROM Note WHERE identifier = 'k'")).toInteger(),
             2002); // 2, then the hook's 1000 at each of the two updates
    QCOMPARE(cell(QStringLiteral("SELECT count(*) FROM Note")).toInteger(), 2);
}

void TestRecordLayer::commitDeliversHeldNotices() {
    NoticeLog log(Note::staticRecordClass());
    RecordStore::inDatabase([&](Database& db) {
        QVERIFY(db.beginTransaction());
        QCOMPARE(makeNote(QStringLiteral("1"), QStringLiteral("a"))->save(),
                 RecordSaveResult::Succeeded);
        QVERIFY(log.names().isEmpty()); // held until commit
        QVERIFY(db.commit());
        // The notices arrive during the commit call itself, while the block is still running.
        QCOMPARE(log.names(), QStringList({RecordInsertNotification, RecordAnyChangeNotification}));
    });
    // A block that forgets to end its transaction is rolled back.
    RecordStore::inDatabase([&](Database& db) {
        QVERIFY(db.beginTransaction());
        QCOMPARE(makeNote(QStringLiteral("2"), QStringLiteral("b"))->save(),
                 RecordSaveResult::Succeeded);
    });
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("2")));

    // SQLite rolled the transaction back on its own (as after some I/O errors): the commit
    // fails, and nothing of what the transaction wrote is announced or kept, then or later.
    auto three = makeNote(QStringLiteral("3"), QStringLiteral("c"));
    RecordStore::inDatabase([&](Database& db) {
        QVERIFY(db.beginTransaction());
        QCOMPARE(three->save(), RecordSaveResult::Succeeded);
        // Sent as plain SQL, past the rollback method, so the Database object has not been told
        // that its transaction is over when commit is called.
        QVERIFY(db.execute("ROLLBACK"));
        QVERIFY(!db.commit());
    });
    QVERIFY(!three->isStored());
    QVERIFY(!RecordStore::load<Note>(QStringLiteral("3")));
    // If the notices of note 3 had merely been set aside, this commit would deliver them along
    // with those of note 4.
    RecordStore::inDatabase([&](Database& db) {
        QVERIFY(db.beginTransaction());
        QCOMPARE(makeNote(QStringLiteral("4"), QStringLiteral("d"))->save(),
                 RecordSaveResult::Succeeded);
        QVERIFY(db.commit());
    });
    QCoreApplication::processEvents();
    const auto entries = log.take();
    // One pair for note 1 and one for note 4; the rolled-back notes 2 and 3 add none.
    QCOMPARE(entries.size(), size_t(4));
    QCOMPARE(entries[2].keys, QStringList{"4"});
    QCOMPARE(entries[3].keys, QStringList{"4"});
}

void TestRecordLayer::workerSavesNotifyOnMain() {
    NoticeLog log(Note::staticRecordClass());
    // Starts at -1 so that a thread that never stored its result cannot pass for a successful
    // save.
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { result = int(makeNote(QStringLiteral("w"), QStringLiteral("W"))->save()); }));
    worker->start();
    // The main thread is blocked here and handles no events, so a save that waited for its notices
    // to be delivered there could not finish.
    QVERIFY(worker->wait(10000));
    QCOMPARE(result.load(), int(RecordSaveResult::Succeeded));
    // Handles events until the two queued notices have arrived, or fails after a timeout. A plain
    // comparison could look too early.
    QTRY_COMPARE(log.names().size(), 2);
    for (const auto& e : log.take())
        QVERIFY(e.onMain);

    // A batch ended off the main thread also posts there.
    std::unique_ptr<QThread> batcher(QThread::create([] {
        RecordStore::beginNotificationBatch();
        auto n = makeNote(QStringLiteral("x"), QStringLiteral("X"));
        n->save();
        RecordStore::endNotificationBatch(true);
    }));
    batcher->start();
    QVERIFY(batcher->wait(10000));
    QTRY_COMPARE(log.names().size(), 2);
    for (const auto& e : log.take()) {
        QVERIFY(e.onMain);
        QCOMPARE(e.keys, QStringList{"x"});
    }
}

void TestRecordLayer::blocksNestAndThreadsSerialise() {
    bool inner = false;
    RecordStore::inDatabase([&](Database&) {
        // The same thread enters the store a second time. The inner block has to run directly,
        // because waiting for the outer one to finish would block for good.
        RecordStore::inDatabase([&](Database&) { inner = true; });
        QVERIFY(inner); // ran at once
        QCOMPARE(makeNote(QStringLiteral("b"), QStringLiteral("B"))->save(),
                 RecordSaveResult::Succeeded);
    });

    RecordStore::beginNotificationBatch(); // keep the workers' notices off the event queue
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
        // The loop counter is copied, since it changes while the threads run; the success counter
        // is shared and therefore atomic.
        threads.emplace_back(QThread::create([t, &ok] {
            for (int i = 0; i < 50; ++i) {
                auto n = makeNote(QStringLiteral("t%1-%2").arg(t).arg(i),
                                  QStringLiteral("T%1-%2").arg(t).arg(i));
                // The thread still owns the note, so load must return the same object even while
                // three other threads save and load.
                if (n->save() == RecordSaveResult::Succeeded &&
                    RecordStore::load<Note>(n->identifier()) == n)
                    ++ok;
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        QVERIFY(t->wait(30000));
    RecordStore::endNotificationBatch(false);
    // Four threads with 50 notes each give 200. The table has one more row, the note saved in the
    // nested block above.
    QCOMPARE(ok.load(), 200);
    QCOMPARE(cell(QStringLiteral("SELECT count(*) FROM Note")).toInteger(), 201);
}

void TestRecordLayer::keysAndColumnForms() {
    // A record saved without a key gets a positive 63-bit one of its own.
    QSet<QString> keys;
    for (int i = 0; i < 20; ++i) {
        // The empty key asks the store to make one. Twenty different keys must come out of the
        // loop, and each has to parse as a positive whole number.
        auto n = makeNote(QString(), QStringLiteral("k%1").arg(i));
        QCOMPARE(n->save(), RecordSaveResult::Succeeded);
        bool ok = false;
        const qint64 key = n->identifier().toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(key > 0);
        keys.insert(n->identifier());
    }
    QCOMPARE(keys.size(), 20);

    // Dates outside a text list are seconds since 1970; bytes are blobs; flags 0 and 1.
    auto n = makeNote(QStringLiteral("f"), QStringLiteral("forms"));
    // This moment is 1417424700 whole seconds plus a quarter. A quarter is exact in binary, so the
    // stored REAL can be compared for equality.
    n->setWhen(QDateTime(QDate(2014, 12, 1), QTime(9, 5, 0, 250), Qt::UTC));
    n->setFlag(true);
    // The length is given because the data starts with a zero byte, which would otherwise be taken
    // as the end of the string.
    n->setData(QByteArray("\x00\x01", 2));
    QCOMPARE(n->save(), RecordSaveResult::Succeeded);
    QCOMPARE(cell(QStringLiteral("SELECT \"when\" FROM Note WHERE identifier = 'f'")),
             SqlValue(1417424700.25));
    QCOMPARE(cell(QStringLiteral("SELECT typeof(data) || flag FROM Note WHERE identifier = 'f'"))
                 .toText(),
             QStringLiteral("blob1"));
    std::weak_ptr<Note> weak = n;
    // Drops the live object so that the load below has to rebuild the values from the row.
    n.reset();
    auto back = RecordStore::load<Note>(QStringLiteral("f"));
    QCOMPARE(back->when(), QDateTime(QDate(2014, 12, 1), QTime(9, 5, 0, 250), Qt::UTC));
    QCOMPARE(back->data(), QByteArray("\x00\x01", 2));
    QVERIFY(back->flag());
    QVERIFY(!back->title().value().isEmpty());

    // Text is kept as UTF-8, whatever it holds, and read back as written; empty text is not
    // NULL.
    const QString text =
        QStringLiteral("caf\u00e9 \U0001F3CB\uFE0F ") + QChar(0) + QStringLiteral(" \u65e5\u672c");
    // The first title mixes accented, emoji and Japanese characters around an embedded zero
    // character, so binding or reading it as a zero-terminated string would cut it short. The
    // second title is empty.
    for (const QString& title : {text, QStringLiteral("")}) {
        auto t = makeNote(QStringLiteral("t"), title);
        QCOMPARE(t->save(), RecordSaveResult::Succeeded);
        // Comparing the hex form checks the stored bytes themselves, including those after the
        // zero character.
        QCOMPARE(
            cell(QStringLiteral("SELECT hex(title) FROM Note WHERE identifier = 't'")).toText(),
            QString::fromLatin1(title.toUtf8().toHex().toUpper()));
        QCOMPARE(cell(QStringLiteral("SELECT typeof(title) FROM Note WHERE identifier = 't'")),
                 SqlValue(QStringLiteral("text")));
        const auto found = RecordStore::where<Note>("title = ?", {SqlValue(title)});
        QVERIFY(found.size() == 1 && found.front() == t);
        // The row has to go before the same title is saved under t2, since titles are unique.
        QCOMPARE(t->deleteRecord(), RecordSaveResult::Succeeded);
        t.reset();
        auto stored = makeNote(QStringLiteral("t2"), title);
        QCOMPARE(stored->save(), RecordSaveResult::Succeeded);
        // With no owner left, the next load reads the title from the file and does not hand back
        // the object just saved.
        stored.reset();
        const auto read = RecordStore::load<Note>(QStringLiteral("t2"));
        QCOMPARE(read->title(), std::optional<QString>(title));
        // The title read must equal the stored form exactly; any difference would count as a
        // change and cause an update.
        QCOMPARE(read->save(), RecordSaveResult::NoChanges);
        QCOMPARE(read->deleteRecord(), RecordSaveResult::Succeeded);
    }

    // A number too large for a whole-number property reads as the nearest one it can hold.
    QCOMPARE(SqlValue(1e30).toInteger(), std::numeric_limits<qint64>::max());
    QCOMPARE(SqlValue(QStringLiteral("-1e30")).toInteger(), std::numeric_limits<qint64>::min());
    // Fractions are cut off toward zero; rounding or taking the floor would give -8.
    QCOMPARE(SqlValue(-7.9).toInteger(), -7);
}

// Supplies main with the application object that the event handling in these tests needs. The
// generated moc source is included after it because the test class is declared in this source file
// and not in a header.
QTEST_MAIN(TestRecordLayer)
#include "tst_recordlayer.moc"
