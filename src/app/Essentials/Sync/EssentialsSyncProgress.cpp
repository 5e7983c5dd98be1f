/*
 * Keeps the progress of the initial catalogue pass in a single database row. The caller passes the
 * database handle, so a store can be part of a transaction the caller has open, and every failure
 * to read falls back to a pass not begun.
 */
#include "Essentials/Sync/EssentialsSyncProgress.h"

#include "Services/Storage/VLRecord.h"

#include "kit/store/Database.h"

// One row (identifier 1) of the table made by the schema's version-3 step.

EssentialsSyncProgress EssentialsSyncProgress::load(kit::Database& db) {
    const auto result =
        db.query("SELECT releaseDate, complete FROM EssentialsSyncProgress WHERE identifier = 1");
    EssentialsSyncProgress progress;
    if (!result.ok || result.rows.empty())
        return progress;
    const kit::SqlRow& row = result.rows.front();
    const QDateTime reached = VLRecord::dateFromText(row.at(0).toText());
    // A NULL or unreadable date leaves `reached` empty, while `complete` is still taken from the
    // row.
    if (reached.isValid())
        progress.reached = reached;
    progress.complete = row.at(1).toInteger() != 0;
    return progress;
}

bool EssentialsSyncProgress::store(kit::Database& db, const EssentialsSyncProgress& progress) {
    const kit::SqlValue reached =
        progress.reached ? kit::SqlValue(VLRecord::dateText(*progress.reached)) : kit::SqlValue();
    return db.execute("INSERT OR REPLACE INTO EssentialsSyncProgress "
                      "(identifier, releaseDate, complete) VALUES (1, ?, ?)",
                      {reached, progress.complete});
}

bool EssentialsSyncProgress::clear(kit::Database& db) {
    return db.execute("DELETE FROM EssentialsSyncProgress");
}
