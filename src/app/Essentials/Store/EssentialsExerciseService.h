#pragma once

#include "Essentials/Store/WriteCaching.h"

#include "kit/core/MemoryCache.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/Record.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class CacheInvalidationDelegate;
class EssentialsExercise;
class EssentialsExerciseColumn;

/// The store of exercise rows and their columns. Caches rows ("exercise_<id>") and each
/// routine's row list ("routine_<routine id>"), both emptied on the kit's low-memory notice.
/// Saves and deletes tell the routine store (its invalidation delegate) that the routine is
/// stale. Main thread only.
class EssentialsExerciseService {
public:
    using Exercises = QList<std::shared_ptr<EssentialsExercise>>;
    using Columns = QList<std::shared_ptr<EssentialsExerciseColumn>>;

    /// The composition root's store.
    static EssentialsExerciseService& shared();

    EssentialsExerciseService();
    ~EssentialsExerciseService();
    EssentialsExerciseService(const EssentialsExerciseService&) = delete;
    EssentialsExerciseService& operator=(const EssentialsExerciseService&) = delete;

    /// Held weakly: the routine store sets and clears it.
    CacheInvalidationDelegate* invalidationDelegate() const { return m_delegate; }
    void setInvalidationDelegate(CacheInvalidationDelegate* delegate) { m_delegate = delegate; }

    /// The routine's rows in position order, each with its columns; cached (an empty list
    /// too). Empty for no identifier.
    Exercises exercisesWithRoutineIdentifier(const std::optional<QString>& routineIdentifier);
    /// The row's stored columns in position order; never cached.
    Columns exerciseColumnsWithExerciseIdentifier(const QString& exerciseIdentifier);
    /// The cached row, else the stored one with its columns (cached when found).
    std::shared_ptr<EssentialsExercise>
    exerciseWithIdentifier(const std::optional<QString>& identifier);
    /// The stored column; never cached.
    std::shared_ptr<EssentialsExerciseColumn>
    exerciseColumnWithIdentifier(const std::optional<QString>& identifier);

    /// Merge and save; the row, its routine's list and the parents leave the caches, and the
    /// saved row is cached on success (not with WriteCaching::Skip).
    kit::RecordSaveResult saveExercise(const std::shared_ptr<EssentialsExercise>& exercise,
                                       WriteCaching caching = WriteCaching::Cache);
    /// Merge and save of a column (set its row identifier and position first).
    kit::RecordSaveResult
    saveExerciseColumn(const std::shared_ptr<EssentialsExerciseColumn>& column);

    /// Deletes the routine's stored rows that `exercises` does not list; false when a delete
    /// failed (the loop stops there).
    bool removeOrphanedExercises(const Exercises& exercises, const QString& routineIdentifier);
    /// Numbers `columns` (row identifier, positions 0..n-1), then deletes the row's stored
    /// columns that they do not list; false when a delete failed.
    bool removeOrphanedExerciseColumns(const Columns& columns, const QString& exerciseIdentifier);

    kit::RecordSaveResult deleteExercise(const std::shared_ptr<EssentialsExercise>& exercise);
    kit::RecordSaveResult
    deleteExerciseColumn(const std::shared_ptr<EssentialsExerciseColumn>& column);

    /// Cache operations, also used by the save and delete paths.
    std::shared_ptr<EssentialsExercise> cachedExerciseForIdentifier(const QString& identifier);
    std::optional<Exercises> cachedExercisesForRoutineIdentifier(const QString& routineIdentifier);
    void cacheExercise(const std::shared_ptr<EssentialsExercise>& exercise);
    void cacheExercises(const Exercises& exercises,
                        const std::optional<QString>& routineIdentifier);
    void invalidateCacheForExercise(const EssentialsExercise& exercise);
    void invalidateCacheForExercisesWithRoutineIdentifier(const QString& routineIdentifier);
    void invalidateCacheForExerciseIdentifier(const QString& exerciseIdentifier);
    /// Empties both caches (the low-memory observer).
    void memoryWarning();

    static QString cacheKeyForExerciseIdentifier(const QString& identifier);
    static QString cacheKeyForRoutineIdentifier(const QString& routineIdentifier);
    static QSet<QString> identifiersForExercises(const Exercises& exercises);
    static QSet<QString> identifiersForExerciseColumns(const Columns& columns);

private:
    kit::MemoryCache<std::shared_ptr<EssentialsExercise>> m_cache;
    kit::MemoryCache<Exercises> m_listCache;
    CacheInvalidationDelegate* m_delegate = nullptr;
    kit::Observation m_lowMemory;
};
