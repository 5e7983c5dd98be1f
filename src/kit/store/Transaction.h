#pragma once

namespace kit {

class Database;

/// A scoped transaction: begins when made, commits when told, and rolls back when it leaves
/// scope otherwise (an early return, a failed step, an exception). Use it inside a database
/// block, on the block's Database:
///
///     RecordStore::inDatabase([&](Database& db) {
///         Transaction transaction(db);
///         ok = transaction.isActive() && db.execute(...) && transaction.commit();
///     });
class Transaction {
public:
    explicit Transaction(Database& db);
    /// Rolls back unless committed, or unless the transaction has ended already (a step
    /// that rolled it back itself).
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Whether the transaction began and has not been committed.
    bool isActive() const { return m_active; }
    /// Commits; false when it is not active or the commit failed (then it rolls back when it
    /// leaves scope).
    bool commit();

private:
    Database& m_db;
    bool m_active = false;
};

} // namespace kit
