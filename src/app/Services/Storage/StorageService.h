#pragma once

#include "kit/store/Database.h"

#include <QString>

#include <functional>

/// Opens the app's database and brings its schema to the current version. The app opens it
/// through the composition root's instance; the service holds no state, so a test that
/// has no root (one of the database alone) makes its own.
class StorageService {
public:
    /// The database file's name in the Documents folder.
    static const QString DatabaseFileName;
    /// The schema version that `open` brings the file to.
    static constexpr int CurrentSchemaVersion = 4;

    /// Called when a migration statement fails: logs the database's error and rolls the
    /// migration's transaction back.
    using FailureHandler = std::function<void(kit::Database& db)>;

    /// Opens (creating when missing) Documents/"vortelane.sqlite3" and migrates it before
    /// returning. A migration that fails leaves the file as it was; start-up goes on.
    void open();
    /// The same for a database file at `path`.
    void openDatabaseAtPath(const QString& path);

    /// The migration steps. Each is given the schema version (raised in place when the
    /// step runs), the failure handler and the count of failed statements so far, and
    /// returns that count. A step runs only when its version is not reached yet and nothing
    /// failed before it; it stops at its first failing statement.
    int createSchemaV1(kit::Database& db, int& schemaVersion, const FailureHandler& failedAt,
                       int currentPos);
    int createSchemaV2(kit::Database& db, int& schemaVersion, const FailureHandler& failedAt,
                       int currentPos);
    int createSchemaV3(kit::Database& db, int& schemaVersion, const FailureHandler& failedAt,
                       int currentPos);
    int createSchemaV4(kit::Database& db, int& schemaVersion, const FailureHandler& failedAt,
                       int currentPos);

private:
    void migrate(kit::Database& db, int userVersion);
    /// A step of one statement that brings the schema to `stepVersion`.
    int oneStatementStep(kit::Database& db, int& schemaVersion, int stepVersion, kit::Sql statement,
                         const FailureHandler& failedAt, int currentPos);
};
