/*
 * Opens the SQLite database file and carries its schema from the version the file records up to
 * version 4. open() finds the folder and passes the full path to openDatabaseAtPath(), which hands
 * the record store a callback into migrate(). There the steps run in ascending order inside one
 * transaction, passing along the version reached and the count of failures. The new version number
 * is written after the last step and before the commit, so the tables and the number change
 * together or not at all.
 */
#include "Services/Storage/StorageService.h"

#include "Utilities/VortelaneUtility.h"
#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

#include <QDir>

#include <array>

// The name is the link to the data already on disk: under another name open() would use a
// different file and leave the existing one unread.
const QString StorageService::DatabaseFileName = QStringLiteral("vortelane.sqlite3");

namespace {

// Schema version 1: fifteen tables and twelve indexes, in this order. Tables have no
// IF NOT EXISTS clause, so a table that is already there fails the step.
constexpr std::array<kit::Sql, 27> SchemaV1 = {
    "CREATE TABLE Account (identifier TEXT PRIMARY KEY, account TEXT NOT NULL, "
    "encryptedAuthenticationToken BLOB, customerIdentifier TEXT NOT NULL, firstName TEXT, "
    "middleName TEXT, lastName TEXT, dob REAL, city TEXT, state TEXT, postCode TEXT, "
    "country TEXT, gender TEXT, email TEXT, photoURL TEXT, createdAt TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL, serverCreatedAt TEXT NOT NULL, serverUpdatedAt TEXT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS account_customerIdentifer ON Account "
    "(account, customerIdentifier)",
    "CREATE TABLE Subscription (identifier TEXT PRIMARY KEY, status TEXT NOT NULL, "
    "expiry TEXT NOT NULL, serverTime TEXT NOT NULL, price INTEGER NOT NULL, currency TEXT, "
    "userPrice INTEGER NOT NULL, userCurrency TEXT, userCurrencySymbol TEXT, "
    "pauseMonthsLeft INTEGER NOT NULL, createdAt TEXT NOT NULL)",
    "CREATE TABLE SubscriptionCheck (identifier TEXT PRIMARY KEY, time TEXT NOT NULL, "
    "result TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS subscriptioncheck_time ON SubscriptionCheck (time)",
    "CREATE TABLE SubscriptionNotice (identifier TEXT PRIMARY KEY, time TEXT NOT NULL, "
    "type TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS subscriptionnotice_time ON SubscriptionNotice (time)",
    "CREATE TABLE Program (identifier TEXT PRIMARY KEY, ordinal INTEGER NOT NULL, "
    "name TEXT NOT NULL, masterTemplate TEXT NOT NULL, templateKey TEXT NOT NULL, "
    "customerTemplateIdentifier TEXT NOT NULL, unlockTitle TEXT, unlockBody TEXT, "
    "unlockArtwork TEXT, unlockVideo TEXT)",
    "CREATE TABLE EssentialsClassSummary (identifier TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "releaseDate TEXT NOT NULL, artworkURL TEXT, programIdentifier TEXT NOT NULL, "
    "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL, serverCreatedAt TEXT NOT NULL, "
    "serverUpdatedAt TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS essentials_class_summary_releasedate ON "
    "EssentialsClassSummary (releaseDate)",
    "CREATE INDEX IF NOT EXISTS essentials_class_summary_programIdentifier ON "
    "EssentialsClassSummary (programIdentifier)",
    "CREATE TABLE EssentialsClass (identifier TEXT PRIMARY KEY, complete BOOL NOT NULL, "
    "title TEXT NOT NULL, status TEXT NOT NULL, releaseDate TEXT NOT NULL, "
    "programIdentifier TEXT NOT NULL, playlistIdentifier TEXT, playlistMode TEXT, "
    "totalTimeSeconds INTEGER NOT NULL, artworkURL TEXT, createdAt TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL, serverCreatedAt TEXT NOT NULL, serverUpdatedAt TEXT NOT NULL)",
    "CREATE TABLE EssentialsRoutine (identifier TEXT PRIMARY KEY, classIdentifier TEXT NOT NULL, "
    "position INTEGER NOT NULL, title TEXT NOT NULL, longDescription TEXT, "
    "shortDescription TEXT, totalTimeSeconds INTEGER NOT NULL, videoURL TEXT, "
    "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS EssentialsRoutine_classIdentifier ON EssentialsRoutine "
    "(classIdentifier)",
    "CREATE INDEX IF NOT EXISTS EssentialsRoutine_classIdentifier_position ON "
    "EssentialsRoutine (classIdentifier, position)",
    "CREATE TABLE EssentialsExercise (identifier TEXT PRIMARY KEY, "
    "classIdentifier TEXT NOT NULL, routineIdentifier TEXT NOT NULL, position INTEGER NOT NULL, "
    "shade TEXT, divider INTEGER NOT NULL, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS EssentialsExercise_routineIdentifier ON EssentialsExercise "
    "(routineIdentifier)",
    "CREATE INDEX IF NOT EXISTS EssentialsExercise_routineIdentifier_position ON "
    "EssentialsExercise (routineIdentifier, position)",
    "CREATE TABLE EssentialsExerciseColumn (identifier TEXT PRIMARY KEY, "
    "exerciseIdentifier TEXT NOT NULL, position INTEGER NOT NULL, value TEXT, "
    "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS EssentialsExerciseColumn_exerciseIdentifier ON "
    "EssentialsExerciseColumn (exerciseIdentifier)",
    "CREATE TABLE EssentialsGuide (identifier TEXT PRIMARY KEY, title TEXT, body TEXT, "
    "artworkURL TEXT, videoURL TEXT, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE TABLE Playlist (identifier TEXT PRIMARY KEY, title TEXT, mode TEXT NOT NULL, "
    "artworkURL TEXT, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE TABLE PlaylistTrack (pk TEXT PRIMARY KEY, playlistIdentifier TEXT NOT NULL, "
    "trackIdentifier TEXT NOT NULL, position INTEGER NOT NULL, createdAt TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL, UNIQUE (playlistIdentifier, trackIdentifier, position))",
    "CREATE INDEX IF NOT EXISTS playlisttrack_playlistIdentifier ON PlaylistTrack "
    "(playlistIdentifier, position)",
    "CREATE INDEX IF NOT EXISTS playlisttrack_trackIdentifier ON PlaylistTrack "
    "(trackIdentifier)",
    "CREATE TABLE Track (identifier TEXT PRIMARY KEY, title TEXT, artist TEXT, "
    "durationSeconds INTEGER NOT NULL, bpm INTEGER NOT NULL, playCount INTEGER NOT NULL, "
    "likesCount INTEGER NOT NULL, genre TEXT, category TEXT, audioURL TEXT, "
    "bytes INTEGER NOT NULL DEFAULT 0, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
    "CREATE TABLE Download (identifier TEXT PRIMARY KEY, url TEXT NOT NULL, "
    "session TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0, error INTEGER NOT NULL, "
    "errorCode INTEGER NOT NULL, createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)",
};

// Schema version 2: classes learn whether the member bought them.
constexpr kit::Sql SchemaV2 =
    "ALTER TABLE EssentialsClass ADD COLUMN purchased INTEGER NOT NULL DEFAULT 0";

// Schema version 3: the catalogue sync keeps how far its initial pass has come (one row).
constexpr kit::Sql SchemaV3 =
    "CREATE TABLE EssentialsSyncProgress (identifier INTEGER PRIMARY KEY CHECK (identifier = 1), "
    "releaseDate TEXT, complete INTEGER NOT NULL)";

// Schema version 4: the update-mode sync asks for the latest server update time of every page;
// an index answers it without reading the whole catalogue.
constexpr kit::Sql SchemaV4 = "CREATE INDEX IF NOT EXISTS essentials_class_summary_serverupdatedat "
                              "ON EssentialsClassSummary (serverUpdatedAt)";

// A step calls this only once it has decided to run, so skipped versions leave no line in the log.
// The line marks the start of a step, not its success.
void logMigration(int version) {
    kit::Log::information(QStringLiteral("Migrating to schema version: %1").arg(version));
}

} // namespace

void StorageService::open() {
    const auto documents = VortelaneUtility::applicationDocumentsDirectory();
    // Without a folder open() ends here: no store is opened, and as nothing is returned, the log
    // line is the only sign of it.
    if (!documents) {
        kit::Log::error(QStringLiteral("No Documents folder for the database"));
        return;
    }
    // The folder has to exist before the store is opened, because SQLite creates a missing
    // database file but not a missing directory.
    VortelaneUtility::createDirectoryPathIfMissing(*documents);
    // The app's data folder holds member details: the user's own.
    kit::PrivateFiles::makeFolder(documents->toLocalFile());
    // toLocalFile() gives a plain path and filePath() adds the separator, so /home/u/Documents
    // becomes /home/u/Documents/vortelane.sqlite3.
    openDatabaseAtPath(QDir(documents->toLocalFile()).filePath(DatabaseFileName));
}

// The version handed to the callback is the starting point for migrate(). The callback holds a
// bare pointer to this service, which must therefore be alive whenever the store calls it.
void StorageService::openDatabaseAtPath(const QString& path) {
    kit::RecordStore::open(path, [this](kit::Database& db, int version) { migrate(db, version); });
}

// Runs the four steps and then stores the version reached. A file at version 2 skips steps 1 and
// 2, runs 3 and 4 and is stored as version 4; a file already at 4 runs no step, and its version is
// not written again.
void StorageService::migrate(kit::Database& db, int userVersion) {
    db.setLogsStatements(false);
    const FailureHandler failedAt = [](kit::Database& database) {
        // The error code and message are read before the rollback, since the rollback is a
        // database operation itself and could replace them.
        kit::Log::error(QStringLiteral("Database migration failed (%1: %2)")
                            .arg(database.lastErrorCode())
                            .arg(database.lastErrorMessage()));
        database.rollback();
    };
    // SQLite undoes CREATE and ALTER statements like other writes, so with one transaction around
    // all steps a failure in step 3 also takes back the tables made by step 1.
    kit::Transaction transaction(db);
    // No step may run without an open transaction: each statement would then take effect by
    // itself, and a later failure would leave half a schema behind.
    if (!transaction.isActive()) {
        failedAt(db);
        return;
    }
    // The steps raise this copy, while userVersion keeps the file's own number for the comparison
    // at the end.
    int version = userVersion;
    // The order matters: step 2 alters EssentialsClass and step 4 indexes EssentialsClassSummary,
    // both created by step 1. Each result is fed into the next call, so the first failure makes
    // the later steps return at once.
    int failures = createSchemaV1(db, version, failedAt, 0);
    failures = createSchemaV2(db, version, failedAt, failures);
    failures = createSchemaV3(db, version, failedAt, failures);
    failures = createSchemaV4(db, version, failedAt, failures);
    // After a failure the local version can be ahead of the file. If step 3 fails on a new file,
    // version is 2 while the rollback has put the file back to 0; returning here keeps that 2 from
    // being stored.
    if (failures > 0)
        return; // rolled back; the next start tries again from the file's version
    // The version goes into the same transaction, so the file is never migrated under an
    // older version number.
    if ((version != userVersion && !db.setUserVersion(version)) || !transaction.commit())
        failedAt(db);
}

// Returns currentPos unchanged when the step is skipped or succeeds, and one more when a statement
// fails. Starting from 0, the chain of steps can thus only end with 0 or 1.
int StorageService::createSchemaV1(kit::Database& db, int& schemaVersion,
                                   const FailureHandler& failedAt, int currentPos) {
    if (schemaVersion >= 1 || currentPos > 0)
        return currentPos;
    logMigration(1);
    // The array order counts, because an index needs its table first: account_customerIdentifer,
    // for example, comes right after Account.
    for (const kit::Sql statement : SchemaV1) {
        if (!db.execute(statement)) {
            // The handler has already rolled back, so the loop must be left: further statements
            // would run outside the transaction and stay in the file.
            failedAt(db);
            return currentPos + 1;
        }
    }
    // Reached only when all 27 statements have succeeded.
    schemaVersion = 1;
    return currentPos;
}

// SQLite accepts a new NOT NULL column only with a default that is not null; classes stored before
// this step read as 0, not purchased.
int StorageService::createSchemaV2(kit::Database& db, int& schemaVersion,
                                   const FailureHandler& failedAt, int currentPos) {
    return oneStatementStep(db, schemaVersion, 2, SchemaV2, failedAt, currentPos);
}

// The key and its CHECK together hold the table to one row: a second row with identifier 1 breaks
// the primary key, and one with another number breaks the check.
int StorageService::createSchemaV3(kit::Database& db, int& schemaVersion,
                                   const FailureHandler& failedAt, int currentPos) {
    return oneStatementStep(db, schemaVersion, 3, SchemaV3, failedAt, currentPos);
}

// The indexed column is TEXT and sorts by characters, which for dates written like
// 2014-12-01T09:05:00Z is also their order in time.
int StorageService::createSchemaV4(kit::Database& db, int& schemaVersion,
                                   const FailureHandler& failedAt, int currentPos) {
    return oneStatementStep(db, schemaVersion, 4, SchemaV4, failedAt, currentPos);
}

// Follows the same contract as createSchemaV1. With stepVersion 3, schemaVersion 2 and currentPos
// 0 the statement runs and schemaVersion becomes 3; with currentPos 1 nothing runs and 1 is
// returned.
int StorageService::oneStatementStep(kit::Database& db, int& schemaVersion, int stepVersion,
                                     kit::Sql statement, const FailureHandler& failedAt,
                                     int currentPos) {
    // The comparison is >= so that a file with a higher number, even one above 4, passes through
    // untouched.
    if (schemaVersion >= stepVersion || currentPos > 0)
        return currentPos;
    logMigration(stepVersion);
    if (!db.execute(statement)) {
        failedAt(db);
        return currentPos + 1;
    }
    // Raised through the reference for the next step and migrate() to see; a failed statement
    // returns earlier and leaves it alone.
    schemaVersion = stepVersion;
    return currentPos;
}
