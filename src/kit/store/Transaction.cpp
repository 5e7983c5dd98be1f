/*
 * Binds a transaction to a scope; a failed commit leaves m_active set, so the destructor rolls
 * back if it is still open.
 */
#include "kit/store/Transaction.h"

#include "kit/store/Database.h"

namespace kit {

Transaction::Transaction(Database& db) : m_db(db), m_active(db.beginTransaction()) {}

Transaction::~Transaction() {
    if (m_active && m_db.inTransaction())
        m_db.rollback();
}

bool Transaction::commit() {
    if (!m_active || !m_db.commit())
        return false;
    m_active = false;
    return true;
}

} // namespace kit
