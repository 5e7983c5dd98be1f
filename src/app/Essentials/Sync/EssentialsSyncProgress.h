#pragma once

#include <QDateTime>

#include <optional>

namespace kit {
class Database;
} // namespace kit

/// How far the initial pass of the catalogue sync has come. The initial pass pages through
/// the catalogue from the newest release to the oldest; a kill, a quit or a failed page can
/// stop it anywhere, so it keeps its own progress in the database, written in the transaction
/// of every page it stores, and goes on from there at the next start until it has reached the
/// end of the catalogue.
///
/// No progress stored (a new database, or one from a build that kept none) reads as a pass
/// that has not begun: it runs from the newest release to the end once, its pages merging
/// with what is stored.
struct EssentialsSyncProgress {
    /// The earliest release date among the classes the pass has stored; none before its first
    /// stored class. The pass goes on with the classes released before it.
    std::optional<QDateTime> reached;
    /// Whether the pass has reached the end of the catalogue.
    bool complete = false;

    /// The stored progress (a pass not begun when none is stored or the table cannot be read).
    static EssentialsSyncProgress load(kit::Database& db);
    /// Replaces the stored progress; false when it could not be written.
    static bool store(kit::Database& db, const EssentialsSyncProgress& progress);
    /// Forgets the stored progress: the next initial pass begins at the newest release.
    static bool clear(kit::Database& db);
};
