/*
 * Runs StorageService against real SQLite files in a temporary folder and checks the schema, the
 * migration log, the stored rows and the file permissions it leaves. A typical test prepares a
 * file at some schema version through RawFile, opens it with the service while a LogCapture
 * listens, closes the store, then reads the file again through RawFile. The open connection
 * belongs to RecordStore, whose functions are static, so it outlives the StorageService temporary
 * and has to be closed before RawFile looks at the result. The schema version is SQLite's
 * user_version, and each later migration test starts one step further on. The documents root and
 * the umask are shared state too, and the tests that change them put them back.
 */
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"

#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using kit::Log;
using kit::RecordStore;

namespace {

/// The permission bits of a file or folder; -1 when it is not there.
int mode(const QString& path) {
    struct stat info {};
    // encodeName turns the path into the bytes the file system uses, which stat needs for names
    // outside ASCII.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits that stat mixes in, so a folder reported as 040755
    // compares equal to 0755.
    return int(info.st_mode & 07777);
}

/// A umask that leaves files readable by everyone, as many desktops set it.
struct OpenUmask {
    // umask sets the new mask and returns the old one in a single call, so the member can be
    // initialised from it. With 022 a file asked for as 0666 is created as 0644 and a folder asked
    // for as 0777 as 0755.
    OpenUmask() : previous(::umask(022)) {}
    // The mask belongs to the whole process. Restoring it here also covers a failed check, which
    // returns from the test early.
    ~OpenUmask() { ::umask(previous); }
    mode_t previous;
};

/// Direct access to a database file, past the record layer.
class RawFile {
public:
    // The create flag lets a test build a file from nothing before the service sees it.
    explicit RawFile(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    // Tests scope their RawFile in a block so that this runs before the service opens the same
    // file.
    ~RawFile() { sqlite3_close_v2(m_db); }
    // Runs several statements separated by semicolons and stops at the first that fails. Without
    // an explicit transaction each statement commits by itself, so those before a failure stay in
    // the file.
    bool exec(const QString& sql) {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Gives one string per result row, its cells joined by a bar: identifier 7 with purchased 0
    // becomes "7|0". A statement that does not compile gives a single row with the SQLite message,
    // so the comparison that fails shows the cause. Cells holding a bar themselves could not be
    // split again, which the schema queries here do not produce.
    QStringList rows(const QString& sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        // Only the first statement in the text is compiled. On failure st stays null, so the early
        // return has nothing to finalize.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_db))};
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            // The type is asked before the text, because sqlite3_column_text may convert the value
            // in place. SQL NULL becomes the word NULL, which keeps it apart from an empty text.
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells.append(sqlite3_column_type(st, i) == SQLITE_NULL
                                 ? QStringLiteral("NULL")
                                 : QString::fromUtf8(
                                       reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            out.append(cells.join(QLatin1Char('|')));
        }
        // A statement left unfinalized would keep the connection alive even after
        // sqlite3_close_v2.
        sqlite3_finalize(st);
        return out;
    }
    // Gives the first row with all its cells, or a null string when there are no rows.
    QString one(const QString& sql) { return rows(sql).value(0); }

private:
    sqlite3* m_db = nullptr;
};

// The schema as the storage format gives it: every table with its columns in order
// ("name type", then NN for NOT NULL, PK, and a default), and every index.
const QList<QPair<QString, QString>> ExpectedTables = {
    {"Account",
     "identifier TEXT PK, account TEXT NN, encryptedAuthenticationToken BLOB, customerIdentifier "
     "TEXT NN, firstName TEXT, middleName TEXT, lastName TEXT, dob REAL, city TEXT, state TEXT, "
     "postCode TEXT, country TEXT, gender TEXT, email TEXT, photoURL TEXT, createdAt TEXT NN, "
     "updatedAt TEXT NN, serverCreatedAt TEXT NN, serverUpdatedAt TEXT NN"},
    {"Subscription",
     "identifier TEXT PK, status TEXT NN, expiry TEXT NN, serverTime TEXT NN, price INTEGER NN, "
     "currency TEXT, userPrice INTEGER NN, userCurrency TEXT, userCurrencySymbol TEXT, "
     "pauseMonthsLeft INTEGER NN, createdAt TEXT NN"},
    {"SubscriptionCheck", "identifier TEXT PK, time TEXT NN, result TEXT NN"},
    {"SubscriptionNotice", "identifier TEXT PK, time TEXT NN, type TEXT NN"},
    {"Program",
     "identifier TEXT PK, ordinal INTEGER NN, name TEXT NN, masterTemplate TEXT NN, templateKey "
     "TEXT NN, customerTemplateIdentifier TEXT NN, unlockTitle TEXT, unlockBody TEXT, "
     "unlockArtwork TEXT, unlockVideo TEXT"},
    {"EssentialsClassSummary",
     "identifier TEXT PK, title TEXT NN, releaseDate TEXT NN, artworkURL TEXT, programIdentifier "
     "TEXT NN, createdAt TEXT NN, updatedAt TEXT NN, serverCreatedAt TEXT NN, serverUpdatedAt "
     "TEXT NN"},
    {"EssentialsClass",
     "identifier TEXT PK, complete BOOL NN, title TEXT NN, status TEXT NN, releaseDate TEXT NN, "
     "programIdentifier TEXT NN, playlistIdentifier TEXT, playlistMode TEXT, totalTimeSeconds "
     "INTEGER NN, artworkURL TEXT, createdAt TEXT NN, updatedAt TEXT NN, serverCreatedAt TEXT NN, "
     "serverUpdatedAt TEXT NN, purchased INTEGER NN DEFAULT 0"},
    {"EssentialsRoutine",
     "identifier TEXT PK, classIdentifier TEXT NN, position INTEGER NN, title TEXT NN, "
     "longDescription TEXT, shortDescription TEXT, totalTimeSeconds INTEGER NN, videoURL TEXT, "
     "createdAt TEXT NN, updatedAt TEXT NN"},
    {"EssentialsExercise",
     "identifier TEXT PK, classIdentifier TEXT NN, routineIdentifier TEXT NN, position INTEGER "
     "NN, shade TEXT, divider INTEGER NN, createdAt TEXT NN, updatedAt TEXT NN"},
    {"EssentialsExerciseColumn",
     "identifier TEXT PK, exerciseIdentifier TEXT NN, position INTEGER NN, value TEXT, createdAt "
     "TEXT NN, updatedAt TEXT NN"},
    {"EssentialsGuide",
     "identifier TEXT PK, title TEXT, body TEXT, artworkURL TEXT, videoURL TEXT, createdAt TEXT "
     "NN, updatedAt TEXT NN"},
    {"Playlist",
     "identifier TEXT PK, title TEXT, mode TEXT NN, artworkURL TEXT, createdAt TEXT NN, "
     "updatedAt TEXT NN"},
    {"PlaylistTrack",
     "pk TEXT PK, playlistIdentifier TEXT NN, trackIdentifier TEXT NN, position INTEGER NN, "
     "createdAt TEXT NN, updatedAt TEXT NN"},
    {"Track",
     "identifier TEXT PK, title TEXT, artist TEXT, durationSeconds INTEGER NN, bpm INTEGER NN, "
     "playCount INTEGER NN, likesCount INTEGER NN, genre TEXT, category TEXT, audioURL TEXT, "
     "bytes INTEGER NN DEFAULT 0, createdAt TEXT NN, updatedAt TEXT NN"},
    {"Download",
     "identifier TEXT PK, url TEXT NN, session TEXT NN, bytes INTEGER NN DEFAULT 0, error "
     "INTEGER NN, errorCode INTEGER NN, createdAt TEXT NN, updatedAt TEXT NN"},
    // Version 3: how far the catalogue sync's initial pass has come, one row.
    {"EssentialsSyncProgress", "identifier INTEGER PK, releaseDate TEXT, complete INTEGER NN"},
};

// The order matters, as the whole list is compared with names that SQLite sorts by byte value.
// Capitals come before the underscore and the underscore before small letters, so
// EssentialsExerciseColumn_ precedes EssentialsExercise_, and account_ follows both. A new index
// has to be entered at its sorted place.
const QStringList ExpectedIndexes = {
    "EssentialsExerciseColumn_exerciseIdentifier ON EssentialsExerciseColumn "
    "(exerciseIdentifier)",
    "EssentialsExercise_routineIdentifier ON EssentialsExercise (routineIdentifier)",
    "EssentialsExercise_routineIdentifier_position ON EssentialsExercise (routineIdentifier, "
    "position)",
    "EssentialsRoutine_classIdentifier ON EssentialsRoutine (classIdentifier)",
    "EssentialsRoutine_classIdentifier_position ON EssentialsRoutine (classIdentifier, position)",
    "account_customerIdentifer ON Account (account, customerIdentifier) UNIQUE",
    "essentials_class_summary_programIdentifier ON EssentialsClassSummary (programIdentifier)",
    "essentials_class_summary_releasedate ON EssentialsClassSummary (releaseDate)",
    // Version 4: the latest server update time without a scan of the catalogue.
    "essentials_class_summary_serverupdatedat ON EssentialsClassSummary (serverUpdatedAt)",
    "playlisttrack_playlistIdentifier ON PlaylistTrack (playlistIdentifier, position)",
    "playlisttrack_trackIdentifier ON PlaylistTrack (trackIdentifier)",
    "subscriptioncheck_time ON SubscriptionCheck (time)",
    "subscriptionnotice_time ON SubscriptionNotice (time)",
};

// Builds the text form used in ExpectedTables from what SQLite reports about the columns, in
// declared order. The row "purchased|INTEGER|1|0|0" becomes "purchased INTEGER NN DEFAULT 0". A
// table that does not exist has no columns and gives an empty string, which matches no entry.
QString describeTable(RawFile& file, const QString& table) {
    QStringList columns;
    for (const QString& row :
         file.rows(QStringLiteral("SELECT name, type, \"notnull\", pk, dflt_value FROM "
                                  "pragma_table_info('%1') ORDER BY cid")
                       .arg(table))) {
        const QStringList c = row.split(QLatin1Char('|'));
        QString text = c[0] + QLatin1Char(' ') + c[1];
        // SQLite does not report a TEXT primary key as NOT NULL unless it is declared so, which is
        // why the expected identifiers read "TEXT PK" without NN.
        if (c[2] == QLatin1String("1"))
            text += QStringLiteral(" NN");
        // The pk cell holds the column's place in the primary key, counted from 1, and 0 for other
        // columns. Comparing with 1 is enough for single-column keys; further columns of a
        // compound key would go unmarked.
        if (c[3] == QLatin1String("1"))
            text += QStringLiteral(" PK");
        // The cell is SQL text: a default of 0 arrives as "0", and a column without a default
        // arrives as the word NULL that rows() puts in.
        if (c[4] != QLatin1String("NULL"))
            text += QStringLiteral(" DEFAULT ") + c[4];
        columns.append(text);
    }
    return columns.join(QStringLiteral(", "));
}

// Describes each named index as "name ON table (columns)", with UNIQUE added where it applies. The
// indexes SQLite makes itself for primary keys and unique constraints are left out; their names
// start with sqlite_autoindex. That is why the unique triple of PlaylistTrack needs a check of its
// own.
QStringList describeIndexes(RawFile& file) {
    QStringList out;
    for (const QString& row :
         file.rows(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                                  "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name"))) {
        const QStringList c = row.split(QLatin1Char('|'));
        // seqno is the column's position within the index. The order is part of the contract,
        // since an index on (classIdentifier, position) serves other queries than one on
        // (position, classIdentifier).
        const QStringList columns = file.rows(
            QStringLiteral("SELECT name FROM pragma_index_info('%1') ORDER BY seqno").arg(c[0]));
        // Uniqueness is listed per table, not per index, so the table name selects the list and
        // the index name picks the row.
        const bool unique =
            file.one(
                QStringLiteral("SELECT \"unique\" FROM pragma_index_list('%1') WHERE name = '%2'")
                    .arg(c[1], c[0])) == QLatin1String("1");
        out.append(QStringLiteral("%1 ON %2 (%3)%4")
                       .arg(c[0], c[1], columns.join(QStringLiteral(", ")),
                            unique ? QStringLiteral(" UNIQUE") : QString()));
    }
    return out;
}

// Keeps the logged order, so comparing the result checks both which steps ran and their sequence.
QStringList migrationLines(const LogCapture& capture) {
    return capture.texts(Log::Level::Information).filter(QStringLiteral("Migrating"));
}

} // namespace

// QtTest runs init and cleanup around each test function, and around each data row of those with a
// _data function, so no case sees a file left by another.
class TestStorageService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newFileGetsEveryStep();
    void fileAtVersionOneGetsTheLaterSteps();
    void fileAtVersionTwoKeepsItsRowsReadable();
    void fileAtVersionThreeGetsTheUpdateTimeIndex();
    void fileAtCurrentVersionIsLeftAlone();
    void failingStatementLeavesTheFileAsItWas_data();
    void failingStatementLeavesTheFileAsItWas();
    void openUsesTheDocumentsFolder();
    void memberDataIsPrivateToTheUser_data();
    void memberDataIsPrivateToTheUser();

private:
    // Valid only between init and cleanup, while m_dir is set.
    QString path() const { return m_dir->filePath(StorageService::DatabaseFileName); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failed check here makes QtTest skip the test function, so the tests can use m_dir without
// asking.
void TestStorageService::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A failed check leaves a test before its own close call, so the store is closed here as well.
// This comes before the folder is deleted, so that no connection is open on a removed file. After
// a test that closed the store itself, this is a second close.
void TestStorageService::cleanup() {
    RecordStore::close();
    m_dir.reset();
}

// No file exists yet, so SQLite reports version 0 and the whole chain from 1 to 4 has to run.
void TestStorageService::newFileGetsEveryStep() {
    LogCapture capture;
    StorageService().openDatabaseAtPath(path());
    QCOMPARE(migrationLines(capture),
             QStringList({"Migrating to schema version: 1", "Migrating to schema version: 2",
                          "Migrating to schema version: 3", "Migrating to schema version: 4"}));
    QVERIFY(capture.texts(Log::Level::Error).isEmpty());
    RecordStore::close();

    RawFile file(path());
    QCOMPARE(file.one(QStringLiteral("PRAGMA user_version")), QStringLiteral("4"));
    QStringList tables = file.rows(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    QStringList expectedNames;
    for (const auto& [name, columns] : ExpectedTables) {
        expectedNames.append(name);
        QCOMPARE(describeTable(file, name), columns);
    }
    // The loop looks only at expected tables; this comparison also catches an extra one.
    QCOMPARE(tables, expectedNames); // created in this order
    QCOMPARE(describeIndexes(file), ExpectedIndexes);
    // The join table's unique triple.
    QCOMPARE(file.one(QStringLiteral(
                 "SELECT group_concat(name) FROM (SELECT ii.name FROM "
                 "pragma_index_list('PlaylistTrack') il, pragma_index_info(il.name) ii WHERE "
                 "il.origin = 'u' ORDER BY ii.seqno)")),
             QStringLiteral("playlistIdentifier,trackIdentifier,position"));
}

// Holds just the two tables that the later steps alter: step 2 adds the purchased column to the
// classes, and step 4 indexes the summaries. The missing tables would reveal a wrongly repeated
// step 1.
void TestStorageService::fileAtVersionOneGetsTheLaterSteps() {
    {
        // A file as an earlier build left it: the version-1 class table, one class row.
        RawFile file(path());
        QVERIFY(file.exec(QStringLiteral(
            "CREATE TABLE EssentialsClass (identifier TEXT PRIMARY KEY, complete BOOL NOT NULL, "
            "title TEXT NOT NULL, status TEXT NOT NULL, releaseDate TEXT NOT NULL, "
            "programIdentifier TEXT NOT NULL, playlistIdentifier TEXT, playlistMode TEXT, "
            "totalTimeSeconds INTEGER NOT NULL, artworkURL TEXT, createdAt TEXT NOT NULL, "
            "updatedAt TEXT NOT NULL, serverCreatedAt TEXT NOT NULL, "
            "serverUpdatedAt TEXT NOT NULL);"
            "INSERT INTO EssentialsClass VALUES ('7', 1, 'Class', 'published', "
            "'2014-12-01T09:05:00Z', '3', NULL, NULL, 2700, NULL, '2014-12-01T09:05:00Z', "
            "'2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z');"
            "CREATE TABLE EssentialsClassSummary (identifier TEXT PRIMARY KEY, title TEXT NOT "
            "NULL, releaseDate TEXT NOT NULL, artworkURL TEXT, programIdentifier TEXT NOT NULL, "
            "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL, serverCreatedAt TEXT NOT NULL, "
            "serverUpdatedAt TEXT NOT NULL);"
            "PRAGMA user_version = 1;")));
    }
    // Created after the file is prepared and before the open, so it hears the migration under
    // test. The tests that build their file with the service itself rely on this to keep the first
    // run's lines out.
    LogCapture capture;
    StorageService().openDatabaseAtPath(path());
    QCOMPARE(migrationLines(capture),
             QStringList({"Migrating to schema version: 2", "Migrating to schema version: 3",
                          "Migrating to schema version: 4"}));
    RecordStore::close();

    RawFile file(path());
    QCOMPARE(file.one(QStringLiteral("PRAGMA user_version")), QStringLiteral("4"));
    // The row was stored before the column existed, so the 0 comes from the column's default.
    QCOMPARE(file.one(QStringLiteral("SELECT identifier, purchased FROM EssentialsClass")),
             QStringLiteral("7|0"));
    QCOMPARE(file.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")),
             QStringList({"EssentialsClass", "EssentialsClassSummary",
                          "EssentialsSyncProgress"})); // step 1 did not run
}

// The starting file is made by a full migration and then set back: the progress table is dropped
// and the version lowered to 2. The index of step 4 stays in the file, so that step also has to
// succeed where its index already exists.
void TestStorageService::fileAtVersionTwoKeepsItsRowsReadable() {
    // A file as the previous build left it: version 2, one stored summary.
    StorageService().openDatabaseAtPath(path());
    RecordStore::close();
    {
        RawFile file(path());
        QVERIFY(file.exec(QStringLiteral(
            "DROP TABLE EssentialsSyncProgress;"
            "INSERT INTO EssentialsClassSummary VALUES ('7', 'Class', '2014-12-01T09:05:00Z', "
            "NULL, "
            "'3', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', "
            "'2014-12-02T09:05:00Z');"
            "PRAGMA user_version = 2;")));
    }
    LogCapture capture;
    StorageService().openDatabaseAtPath(path());
    QCOMPARE(migrationLines(capture),
             QStringList({"Migrating to schema version: 3", "Migrating to schema version: 4"}));
    QVERIFY(capture.texts(Log::Level::Error).isEmpty());
    const auto stored = RecordStore::load<EssentialsClassSummary>(QStringLiteral("7"));
    QVERIFY(stored);
    // Only the server update time is on 2 December, the other dates being on the 1st, so a mix-up
    // of columns would show.
    QCOMPARE(stored->serverUpdatedAt(), QDateTime(QDate(2014, 12, 2), QTime(9, 5), Qt::UTC));
    RecordStore::close();

    RawFile file(path());
    QCOMPARE(file.one(QStringLiteral("PRAGMA user_version")), QStringLiteral("4"));
    // Takes the last entry by position, so a table added to ExpectedTables after
    // EssentialsSyncProgress means this line must change.
    QCOMPARE(describeTable(file, QStringLiteral("EssentialsSyncProgress")),
             ExpectedTables.last().second);
    QCOMPARE(file.one(QStringLiteral("SELECT count(*) FROM EssentialsSyncProgress")),
             QStringLiteral("0")); // no progress: the sync counts its initial pass as not begun
}

void TestStorageService::fileAtVersionThreeGetsTheUpdateTimeIndex() {
    // A file as the previous build left it: version 3, without the index, two summaries.
    StorageService().openDatabaseAtPath(path());
    RecordStore::close();
    {
        RawFile file(path());
        // Class 8 has the older release date, 1 November, but the newer server update, 5 December
        // against the 2nd. Sorting by the wrong one of these two dates would therefore return
        // class 7.
        QVERIFY(file.exec(QStringLiteral(
            "DROP INDEX essentials_class_summary_serverupdatedat;"
            "INSERT INTO EssentialsClassSummary VALUES ('7', 'Class', '2014-12-01T09:05:00Z', "
            "NULL, '3', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', "
            "'2014-12-02T09:05:00Z');"
            "INSERT INTO EssentialsClassSummary VALUES ('8', 'Class', '2014-11-01T09:05:00Z', "
            "NULL, '3', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', '2014-12-01T09:05:00Z', "
            "'2014-12-05T09:05:00Z');"
            "PRAGMA user_version = 3;")));
    }
    LogCapture capture;
    StorageService().openDatabaseAtPath(path());
    QCOMPARE(migrationLines(capture), QStringList{"Migrating to schema version: 4"});
    QVERIFY(capture.texts(Log::Level::Error).isEmpty());
    const auto latest = RecordStore::firstOrderedBy<EssentialsClassSummary>("serverUpdatedAt DESC");
    QVERIFY(latest);
    QCOMPARE(latest->identifier(), QStringLiteral("8"));
    RecordStore::close();

    // The newest update time is read from the index: no scan, no sort of the catalogue.
    RawFile file(path());
    QCOMPARE(file.one(QStringLiteral("PRAGMA user_version")), QStringLiteral("4"));
    // With the index SQLite can start at its end and stop after one row. Without it the plan would
    // name a temporary B-tree used for sorting.
    const QString plan = file.rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM "
                                                  "EssentialsClassSummary ORDER BY "
                                                  "serverUpdatedAt DESC LIMIT 1"))
                             .join(QLatin1Char('\n'));
    // The plan text is given as the failure message, as its wording is what a maintainer needs to
    // see.
    QVERIFY2(plan.contains(QStringLiteral("essentials_class_summary_serverupdatedat")),
             qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
}

// Compares the file byte by byte around a second open. This is stricter than looking at the
// version: even a write that sets the same value again can alter the file's header.
void TestStorageService::fileAtCurrentVersionIsLeftAlone() {
    StorageService().openDatabaseAtPath(path());
    RecordStore::close();
    QByteArray before;
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    LogCapture capture;
    StorageService().openDatabaseAtPath(path());
    RecordStore::close();
    QVERIFY(migrationLines(capture).isEmpty());
    QVERIFY(capture.texts(Log::Level::Error).isEmpty());
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Each row prepares a file whose next step must fail: the table to create exists, the column to
// add exists, or the column to index is missing. The tables column lists what must remain, which
// is exactly what the setup made.
void TestStorageService::failingStatementLeavesTheFileAsItWas_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("version 0 with an Account table")
        << "CREATE TABLE Account (identifier TEXT PRIMARY KEY)" << 0
        << QStringList{"Migrating to schema version: 1"} << QStringList{"Account"};
    QTest::newRow("version 1 whose classes already have purchased")
        << "CREATE TABLE EssentialsClass (identifier TEXT PRIMARY KEY, purchased INTEGER)" << 1
        << QStringList{"Migrating to schema version: 2"} << QStringList{"EssentialsClass"};
    QTest::newRow("version 2 with a progress table")
        << "CREATE TABLE EssentialsSyncProgress (x)" << 2
        << QStringList{"Migrating to schema version: 3"} << QStringList{"EssentialsSyncProgress"};
    // The table has no serverUpdatedAt column, so the index of step 4 cannot be built.
    QTest::newRow("version 3 whose summaries lack a column")
        << "CREATE TABLE EssentialsClassSummary (identifier TEXT PRIMARY KEY)" << 3
        << QStringList{"Migrating to schema version: 4"} << QStringList{"EssentialsClassSummary"};
}

void TestStorageService::failingStatementLeavesTheFileAsItWas() {
    QFETCH(QString, setup);
    QFETCH(int, version);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, tables);
    {
        RawFile file(path());
        QVERIFY(file.exec(setup));
        QVERIFY(file.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
    }
    for (int start = 0; start < 2; ++start) { // every start tries again, and fails again
        LogCapture capture;
        StorageService().openDatabaseAtPath(path());
        // Each data row expects a single line, so the steps after the failed one must not be
        // tried. From version 1 with a failing step 2, no line for version 3 may appear.
        QCOMPARE(migrationLines(capture), logged);
        QVERIFY(capture.texts(Log::Level::Error)
                    .filter(QStringLiteral("Database migration failed (1: "))
                    .size() == 1);
        // Start-up goes on; records of missing tables fail.
        QVERIFY(RecordStore::isOpen());
        RecordStore::close();
        RawFile file(path());
        // An unchanged version is what makes the next start try the same step again.
        QCOMPARE(file.one(QStringLiteral("PRAGMA user_version")), QString::number(version));
        QCOMPARE(file.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")),
                 tables);
        // Catches indexes that a partly applied step would leave behind. The index SQLite makes
        // for the TEXT primary key in the setup is not counted.
        QCOMPARE(file.one(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                         "'index' AND name NOT LIKE 'sqlite_autoindex%'")),
                 QStringLiteral("0"));
    }
}

void TestStorageService::openUsesTheDocumentsFolder() {
    const QString documents = m_dir->filePath(QStringLiteral("Documents"));
    VortelaneUtility::setDocumentsRoot(documents); // not there yet: open creates it
    StorageService().open();
    // Reset straight after the open and before the first check, since a failing check returns and
    // would leave the root set for the tests that follow.
    VortelaneUtility::setDocumentsRoot(QString());
    RecordStore::close();
    // The name is spelt out instead of taken from DatabaseFileName, so the test pins the name on
    // disk.
    const QString file = documents + QStringLiteral("/vortelane.sqlite3");
    QVERIFY(QFile::exists(file));
    QCOMPARE(RawFile(file).one(QStringLiteral("PRAGMA user_version")), QStringLiteral("4"));
}

void TestStorageService::memberDataIsPrivateToTheUser_data() {
    QTest::addColumn<bool>("existing"); // folder and file left readable by an older version
    QTest::newRow("new") << false;
    QTest::newRow("existing") << true;
}

// Covers both a folder and file the service creates under an open umask and ones that already
// exist with wider permissions, which it has to tighten.
void TestStorageService::memberDataIsPrivateToTheUser() {
    QFETCH(bool, existing);
    OpenUmask umask;
    const QString documents = m_dir->filePath(QStringLiteral("Documents"));
    const QString file = documents + QStringLiteral("/vortelane.sqlite3");
    if (existing) {
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(RawFile(file).exec(QStringLiteral("CREATE TABLE old (x)")));
        // These two checks confirm the starting point. If the folder and file were private
        // already, the later checks would prove nothing for this case.
        QCOMPARE(mode(documents), 0755);
        QCOMPARE(mode(file), 0644);
    }
    VortelaneUtility::setDocumentsRoot(documents);
    StorageService().open();
    VortelaneUtility::setDocumentsRoot(QString());
    QVERIFY(RecordStore::isOpen());
    QCOMPARE(mode(documents), 0700);
    QCOMPARE(mode(file), 0600);

    // The journal of a write in progress is as private as the database.
    RecordStore::inDatabase([&](kit::Database& db) {
        // The files beside the database may vanish once a transaction ends, so they are examined
        // between the insert and the commit.
        QVERIFY(db.beginTransaction());
        QVERIFY(db.execute("CREATE TABLE scratch (x)"));
        QVERIFY(db.execute("INSERT INTO scratch VALUES (1)"));
        // The pattern takes in whichever side files SQLite's journal mode uses, such as those
        // ending in -journal, -wal or -shm.
        const QStringList journals =
            QDir(documents).entryList({QStringLiteral("vortelane.sqlite3-*")}, QDir::Files);
        // With an empty list the loop below would check nothing and still pass. A failed check in
        // here returns from the lambda only, and the test function carries on after it.
        QVERIFY(!journals.isEmpty());
        for (const QString& journal : journals)
            QCOMPARE(mode(documents + QLatin1Char('/') + journal), 0600);
        QVERIFY(db.commit());
    });
    RecordStore::close();
    QCOMPARE(mode(file), 0600);
}

// Supplies main with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStorageService)
#include "tst_storageservice.moc"
