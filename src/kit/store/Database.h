#pragma once

#include "kit/store/SqlValue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kit {

/// SQL text fixed when the program is built. Statements and query fragments only take this
/// type, so SQL can never be assembled from outside input: values go in as bound `?`
/// arguments.
class Sql {
public:
    consteval Sql(const char* text) : m_text(text) {}
    const char* text() const { return m_text; }

private:
    const char* m_text;
};

using SqlArguments = std::vector<SqlValue>;
using SqlRow = std::vector<SqlValue>;

/// The rows of a query, or `ok == false` when the statement failed.
struct SqlResult {
    bool ok = false;
    QStringList columns;
    std::vector<SqlRow> rows;
};

/// The one open SQLite database. Only reachable inside a database block of `RecordStore`
/// (or the schema builder given to `RecordStore::open`), which holds the store's lock.
/// Failures are logged with the statement text, the result code and SQLite's message;
/// bound values never reach the log.
class Database {
public:
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    /// Runs one statement; false when it failed.
    bool execute(Sql sql, const SqlArguments& arguments = {});
    /// Runs one query and returns every row.
    SqlResult query(Sql sql, const SqlArguments& arguments = {});
    /// Runs one query and hands each row to `onRow` as it is read, keeping none (for a
    /// query of many rows); false when the statement failed.
    bool queryEach(Sql sql, const SqlArguments& arguments,
                   const std::function<void(const SqlRow& row)>& onRow);

    /// Transactions. Record notices of writes made inside a transaction are held until it
    /// commits; a rollback drops them and forgets the records it touched (see RecordStore).
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    /// SQLite's `user_version` (0 in a new file).
    int userVersion();
    bool setUserVersion(int version);

    /// The columns of a table in their order (empty when it does not exist).
    QStringList tableColumns(const QString& table);

    /// Echo every statement's text to the debug log (off by default; also on while the
    /// "store" area's debug detail is on, see Log::Category).
    void setLogsStatements(bool on) { m_logsStatements = on; }

    int lastErrorCode() const;
    QString lastErrorMessage() const;

    sqlite3* handle() const { return m_db; }

    /// Internal: a cached prepared statement for SQL text built by the record layer from
    /// declared table and column names.
    sqlite3_stmt* preparedStatement(const QByteArray& sql);
    /// Internal: binds, steps to the end and resets; rows go to `onRow` when given.
    bool run(sqlite3_stmt* statement, const SqlArguments& arguments,
             const std::function<void(sqlite3_stmt*)>& onRow = {});
    static SqlValue columnValue(sqlite3_stmt* statement, int column);

private:
    friend class RecordStore;
    explicit Database(sqlite3* db);
    sqlite3_stmt* cachedStatement(const char* sql);
    bool runText(const char* sql);
    void logFailure(const char* what, const char* sql) const;

    sqlite3* m_db = nullptr;
    bool m_logsStatements = false;
    std::unordered_map<const char*, sqlite3_stmt*> m_constantStatements;
    QHash<QByteArray, sqlite3_stmt*> m_builtStatements;
    std::function<void(bool committed)> m_transactionEnded;
};

} // namespace kit
