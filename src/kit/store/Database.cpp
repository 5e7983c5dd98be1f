/*
 * Runs SQL on one SQLite connection and keeps compiled statements for reuse. Statement calls fetch
 * a cached statement, then pass through run, which binds, steps, hands rows to a callback and
 * resets the statement for its next use. Transaction control and setting the user version go
 * through runText instead, which caches nothing. Failures are logged here and returned as false, a
 * null statement or a result that is not ok. Cached statements and the connection's last error are
 * shared state, and no lock is taken here, so calls must not overlap.
 */
#include "kit/store/Database.h"

#include "kit/core/Log.h"

#include <QVarLengthArray>

#include <sqlite3.h>

namespace kit {

// Takes over an open connection: the destructor closes it, so the caller must not.
Database::Database(sqlite3* db) : m_db(db) {}

Database::~Database() {
    // Statements go before the connection: sqlite3_close_v2 keeps a connection alive for as long
    // as a statement on it is unfinalized.
    for (auto& [sql, statement] : m_constantStatements)
        sqlite3_finalize(statement);
    for (auto* statement : std::as_const(m_builtStatements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

int Database::lastErrorCode() const {
    // The extended code tells causes apart: a broken UNIQUE constraint gives 2067, where the
    // primary code is only 19 (2067 & 0xff).
    return sqlite3_extended_errcode(m_db);
}

QString Database::lastErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Must be called before any further SQLite call on this connection, which could replace the code
// and message read here. The SQL is logged with its placeholders, without the bound values.
void Database::logFailure(const char* what, const char* sql) const {
    Log::error(QStringLiteral("Database %1 failed (%2: %3): %4")
                   .arg(QLatin1String(what))
                   .arg(lastErrorCode())
                   .arg(lastErrorMessage(), QString::fromUtf8(sql)));
}

sqlite3_stmt* Database::cachedStatement(const char* sql) {
    if (auto it = m_constantStatements.find(sql); it != m_constantStatements.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled, as the tail pointer is not asked for. The
    // persistent flag tells SQLite that the statement will be kept for long.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        logFailure("prepare", sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_constantStatements.emplace(sql, statement);
    return statement;
}

// Serves SQL put together at run time, looked up by its content. Entries stay until the
// destructor, so each different text that compiles keeps one more statement.
sqlite3_stmt* Database::preparedStatement(const QByteArray& sql) {
    if (auto it = m_builtStatements.constFind(sql); it != m_builtStatements.constEnd())
        return *it;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK) {
        logFailure("prepare", sql.constData());
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_builtStatements.insert(sql, statement);
    return statement;
}

/// Binds `value`; a text's UTF-8 form goes to `utf8`, which must outlive the statement's steps
/// (the file keeps its text as UTF-8: bound as such, SQLite converts nothing).
static bool bindValue(sqlite3_stmt* statement, int index, const SqlValue& value, QByteArray& utf8) {
    switch (value.type()) {
    case SqlValue::Type::Null:
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case SqlValue::Type::Integer:
        return sqlite3_bind_int64(statement, index, value.integer()) == SQLITE_OK;
    case SqlValue::Type::Real:
        return sqlite3_bind_double(statement, index, value.real()) == SQLITE_OK;
    case SqlValue::Type::Text:
        utf8 = value.text().toUtf8();
        return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()),
                                 SQLITE_STATIC) == SQLITE_OK;
    case SqlValue::Type::Blob:
        // sqlite3_bind_blob binds NULL when given a null pointer; a zero-length zeroblob keeps an
        // empty blob distinct from NULL.
        if (value.blob().isEmpty())
            return sqlite3_bind_zeroblob(statement, index, 0) == SQLITE_OK;
        // Bound in place, so the arguments must stay alive and unchanged until the statement is
        // reset.
        return sqlite3_bind_blob(statement, index, value.blob().constData(),
                                 int(value.blob().size()), SQLITE_STATIC) == SQLITE_OK;
    }
    return false;
}

SqlValue Database::columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<qint64>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // Asked after sqlite3_column_text, because that call may convert the value and so change
        // its byte count.
        const int bytes = sqlite3_column_bytes(statement, column);
        return SqlValue(QString::fromUtf8(text, bytes));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        // SQLite returns a null pointer for an empty blob; the empty but non-null array keeps it
        // apart from a null one. Other blobs are copied, since SQLite's buffer lasts only until
        // the next step or reset.
        return SqlValue(bytes > 0 ? QByteArray(data, bytes) : QByteArray(""));
    }
    default:
        return {};
    }
}

// The statement must not be null. The callback must not run the same SQL through the cache, as it
// would get this very statement in the middle of its steps.
bool Database::run(sqlite3_stmt* statement, const SqlArguments& arguments,
                   const std::function<void(sqlite3_stmt*)>& onRow) {
    const char* sql = sqlite3_sql(statement);
    if (m_logsStatements || Log::store().isDebugEnabled())
        Log::store().write(Log::Level::Debug, QString::fromUtf8(sql));
    // SQLite reads an unbound parameter as NULL without complaint, so a mismatch is refused before
    // anything runs: "a = ? AND b = ?" with one argument compares 2 with 1 and fails.
    if (int(arguments.size()) != sqlite3_bind_parameter_count(statement)) {
        Log::error(QStringLiteral("Database statement expects %1 arguments, got %2: %3")
                       .arg(sqlite3_bind_parameter_count(statement))
                       .arg(arguments.size())
                       .arg(QString::fromUtf8(sql)));
        return false;
    }
    // SQLite reads the bound texts in place until the statement is reset.
    QVarLengthArray<QByteArray, 16> texts(qsizetype(arguments.size()));
    for (int i = 0; i < int(arguments.size()); ++i) {
        // SQLite numbers parameters from 1, the arguments count from 0.
        if (!bindValue(statement, i + 1, arguments[size_t(i)], texts[i])) {
            logFailure("bind", sql);
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            return false;
        }
    }
    int rc;
    // A statement without rows reaches SQLITE_DONE on its first step. An error can come after some
    // rows were already handed over.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (onRow)
            onRow(statement);
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        logFailure("statement", sql);
    // The reset ends the execution, so the statement holds no read open and can be bound again.
    // Clearing the bindings drops the pointers into the texts, which die on return.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

bool Database::execute(Sql sql, const SqlArguments& arguments) {
    auto* statement = cachedStatement(sql.text());
    return statement && run(statement, arguments);
}

SqlResult Database::query(Sql sql, const SqlArguments& arguments) {
    SqlResult result;
    auto* statement = cachedStatement(sql.text());
    if (!statement)
        return result;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        result.columns.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    result.ok = run(statement, arguments, [&](sqlite3_stmt* s) {
        SqlRow row;
        row.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            row.push_back(columnValue(s, i));
        result.rows.push_back(std::move(row));
    });
    // A failure midway leaves no partial rows; the column names stay.
    if (!result.ok)
        result.rows.clear();
    return result;
}

bool Database::queryEach(Sql sql, const SqlArguments& arguments,
                         const std::function<void(const SqlRow& row)>& onRow) {
    auto* statement = cachedStatement(sql.text());
    if (!statement)
        return false;
    const int count = sqlite3_column_count(statement);
    // One row is reused for the whole result, so a callback that keeps values must copy them.
    // Unlike query, rows delivered before a failure are not taken back.
    SqlRow row(static_cast<std::size_t>(count));
    return run(statement, arguments, [&](sqlite3_stmt* s) {
        for (int i = 0; i < count; ++i)
            row[std::size_t(i)] = columnValue(s, i);
        onRow(row);
    });
}

bool Database::runText(const char* sql) {
    if (m_logsStatements || Log::store().isDebugEnabled())
        Log::store().write(Log::Level::Debug, QString::fromUtf8(sql));
    // sqlite3_exec runs every statement in the text, separated by semicolons, and takes no
    // arguments.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        logFailure("statement", sql);
        return false;
    }
    return true;
}

bool Database::beginTransaction() {
    return runText("BEGIN");
}

bool Database::commit() {
    // A commit can fail with the transaction still open, for instance when the database is busy.
    // No end is reported then, and the caller can commit again or roll back.
    if (!runText("COMMIT")) {
        // SQLite may have rolled the transaction back on its own after an error: what it
        // wrote is gone, so its notices and records go too.
        if (!inTransaction() && m_transactionEnded)
            m_transactionEnded(false);
        return false;
    }
    if (m_transactionEnded)
        m_transactionEnded(true);
    return true;
}

bool Database::rollback() {
    // Dropping what the transaction wrote matters even when SQLite already rolled back
    // on its own after an error.
    const bool ok = !inTransaction() || runText("ROLLBACK");
    if (m_transactionEnded)
        m_transactionEnded(false);
    return ok;
}

bool Database::inTransaction() const {
    // SQLite turns autocommit off at BEGIN and on again when the transaction ends, including when
    // it rolls back by itself.
    return sqlite3_get_autocommit(m_db) == 0;
}

int Database::userVersion() {
    const auto result = query("PRAGMA user_version");
    // A failed read gives 0, the same as a new database whose version was never set.
    return result.ok && !result.rows.empty() ? int(result.rows.front().front().toInteger()) : 0;
}

bool Database::setUserVersion(int version) {
    // A pragma takes no bound value; the number is ours, not outside input.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    return runText(sql.constData());
}

QStringList Database::tableColumns(const QString& table) {
    QStringList columns;
    auto* statement = cachedStatement("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    if (statement)
        run(statement, {SqlValue(table)},
            [&](sqlite3_stmt* s) { columns.append(columnValue(s, 0).toText()); });
    return columns;
}

} // namespace kit
