#pragma once

#include "Essentials/Store/WriteCaching.h"

#include "Essentials/Store/CacheInvalidationDelegate.h"

#include "kit/core/MemoryCache.h"
#include "kit/store/Record.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class EssentialsExerciseService;
class EssentialsGuideService;
class EssentialsRoutine;

/// The store of routines, with a cache under "routine_<id>". It is the exercise store's
/// invalidation delegate and tells its own delegate (the class store) when a routine
/// changes. Main thread only.
class EssentialsRoutineService : public CacheInvalidationDelegate {
public:
    using Routines = QList<std::shared_ptr<EssentialsRoutine>>;

    /// The composition root's store.
    static EssentialsRoutineService& shared();

    /// Becomes `exercises`' invalidation delegate; both stores must outlive this one.
    EssentialsRoutineService(EssentialsExerciseService& exercises, EssentialsGuideService& guides);
    ~EssentialsRoutineService() override;
    EssentialsRoutineService(const EssentialsRoutineService&) = delete;
    EssentialsRoutineService& operator=(const EssentialsRoutineService&) = delete;

    /// Held weakly: the class store sets and clears it.
    CacheInvalidationDelegate* invalidationDelegate() const { return m_delegate; }
    void setInvalidationDelegate(CacheInvalidationDelegate* delegate) { m_delegate = delegate; }

    /// The class's stored routines in position order, each with its exercises and guide;
    /// neither reads nor fills the routine cache.
    Routines routinesWithClassIdentifier(const QString& classIdentifier);
    /// The cached routine, else the stored one with its guide (no exercises), cached when
    /// found.
    std::shared_ptr<EssentialsRoutine>
    routineWithIdentifier(const std::optional<QString>& identifier);
    /// Merge and save; the routine and its class leave the caches, and the saved routine is
    /// cached on success (with WriteCaching::Skip: neither the stored routine it looks up nor
    /// the saved one is cached).
    kit::RecordSaveResult saveRoutine(const std::shared_ptr<EssentialsRoutine>& routine,
                                      WriteCaching caching = WriteCaching::Cache);
    /// Deletes the class's stored routines that `routines` does not list (their exercises and
    /// guides stay); false when a delete failed (the loop stops there).
    bool removeOrphanedRoutines(const Routines& routines, const QString& classIdentifier);
    kit::RecordSaveResult deleteRoutine(const std::shared_ptr<EssentialsRoutine>& routine);

    /// CacheInvalidationDelegate: a routine identifier.
    void invalidate(const QString& identifier) override;

    std::shared_ptr<EssentialsRoutine> cachedRoutineForIdentifier(const QString& identifier);
    void cacheRoutine(const std::shared_ptr<EssentialsRoutine>& routine);
    void invalidateCacheForRoutine(const EssentialsRoutine& routine);
    void invalidateCacheForRoutineIdentifier(const QString& identifier);
    static QString cacheKeyForRoutineIdentifier(const QString& identifier);
    static QString routineGuideIdentifier(const QString& routineIdentifier);
    static QSet<QString> identifiersForRoutines(const Routines& routines);

private:
    void invalidateCache(const EssentialsRoutine& deleted);

    EssentialsExerciseService& m_exercises;
    EssentialsGuideService& m_guides;
    kit::MemoryCache<std::shared_ptr<EssentialsRoutine>> m_cache;
    CacheInvalidationDelegate* m_delegate = nullptr;
};
