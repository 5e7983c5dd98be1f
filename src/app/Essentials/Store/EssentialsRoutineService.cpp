/*
 * Manages routine rows and links the exercise store to whatever caches whole classes. It registers
 * as the exercise store's delegate, so an exercise change arrives at `invalidate`, drops the
 * cached routine and goes on to this store's own delegate with the class identifier. Single
 * routines are cached; the list for a class is queried anew each time, with exercises and guides
 * taken from their stores.
 */
#include "Essentials/Store/EssentialsRoutineService.h"

#include "App/AppRoot.h"

#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/store/RecordStore.h"

namespace {
constexpr std::size_t CacheLimit = 2048;
} // namespace

EssentialsRoutineService& EssentialsRoutineService::shared() {
    return AppRoot::current().service<EssentialsRoutineService>();
}

EssentialsRoutineService::EssentialsRoutineService(EssentialsExerciseService& exercises,
                                                   EssentialsGuideService& guides)
    : m_exercises(exercises), m_guides(guides), m_cache(CacheLimit) {
    // Replaces a delegate set earlier, so the exercise store reports to the routine store created
    // last.
    m_exercises.setInvalidationDelegate(this);
}

EssentialsRoutineService::~EssentialsRoutineService() {
    // Clears the pointer just when it is still this object: a later routine store may have
    // registered itself, and it must keep its link. Without the reset the exercise store would
    // call a destroyed object.
    if (m_exercises.invalidationDelegate() == this)
        m_exercises.setInvalidationDelegate(nullptr);
}

QString EssentialsRoutineService::cacheKeyForRoutineIdentifier(const QString& identifier) {
    return EssentialsKeys::routineKey(identifier);
}

QString EssentialsRoutineService::routineGuideIdentifier(const QString& routineIdentifier) {
    return EssentialsKeys::routineKey(routineIdentifier);
}

QSet<QString> EssentialsRoutineService::identifiersForRoutines(const Routines& routines) {
    QSet<QString> ids;
    for (const auto& r : routines)
        ids.insert(r->identifier());
    return ids;
}

EssentialsRoutineService::Routines
EssentialsRoutineService::routinesWithClassIdentifier(const QString& classIdentifier) {
    Routines routines = kit::RecordStore::where<EssentialsRoutine>(
        "classIdentifier = ? ORDER BY position ASC", {classIdentifier});
    for (const auto& routine : routines) {
        // The exercises may come from the exercise store's list cache, so the routine can share
        // those objects with other readers.
        routine->setExercises(m_exercises.exercisesWithRoutineIdentifier(routine->identifier()));
        routine->setGuide(
            m_guides.guideWithIdentifier(routineGuideIdentifier(routine->identifier())));
    }
    return routines;
}

std::shared_ptr<EssentialsRoutine>
EssentialsRoutineService::routineWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    if (auto cached = cachedRoutineForIdentifier(*identifier))
        return cached;
    auto routine = kit::RecordStore::load<EssentialsRoutine>(*identifier);
    if (routine) {
        // Attaches the guide alone; this path does not load the exercises as
        // `routinesWithClassIdentifier` does.
        routine->setGuide(
            m_guides.guideWithIdentifier(routineGuideIdentifier(routine->identifier())));
        // Also notifies the delegate about the class, so a read that misses the cache can drop a
        // cached class.
        cacheRoutine(routine);
    }
    return routine;
}

kit::RecordSaveResult
EssentialsRoutineService::saveRoutine(const std::shared_ptr<EssentialsRoutine>& routine,
                                      WriteCaching caching) {
    if (!routine)
        return kit::RecordSaveResult::Failed;
    std::shared_ptr<EssentialsRoutine> target = routine;
    // With Cache, the changes are merged onto the cached object if there is one. With Skip, the
    // row is loaded directly, because `routineWithIdentifier` would cache both the routine and its
    // guide.
    const auto stored = caching == WriteCaching::Cache
                            ? routineWithIdentifier(routine->identifier())
                            : kit::RecordStore::load<EssentialsRoutine>(routine->identifier());
    if (stored && stored != routine) {
        stored->applyServerChanges(*routine);
        target = stored;
    }
    const kit::RecordSaveResult result = target->save();
    invalidateCacheForRoutine(*routine);
    if (caching == WriteCaching::Cache && ModelHelper::successForSaveResult(result))
        cacheRoutine(target);
    return result;
}

bool EssentialsRoutineService::removeOrphanedRoutines(const Routines& routines,
                                                      const QString& classIdentifier) {
    const QSet<QString> incoming = identifiersForRoutines(routines);
    const Routines stored = kit::RecordStore::where<EssentialsRoutine>(
        "classIdentifier = ? ORDER BY position ASC", {classIdentifier});
    for (const auto& routine : stored) {
        // With routines a and b stored and just b incoming, a is deleted and b is left for the
        // caller to save.
        if (incoming.contains(routine->identifier()))
            continue;
        auto target = routineWithIdentifier(routine->identifier());
        if (!ModelHelper::successForSaveResult(deleteRoutine(target ? target : routine)))
            return false;
    }
    return true;
}

kit::RecordSaveResult
EssentialsRoutineService::deleteRoutine(const std::shared_ptr<EssentialsRoutine>& routine) {
    if (!routine)
        return kit::RecordSaveResult::Failed;
    auto target = routineWithIdentifier(routine->identifier());
    if (!target)
        target = routine;
    const kit::RecordSaveResult result = target->deleteRecord();
    // Runs after the delete, since the lookup above may have cached the routine and its guide.
    invalidateCache(*target);
    return result;
}

void EssentialsRoutineService::invalidate(const QString& identifier) {
    invalidateCacheForRoutineIdentifier(identifier);
}

std::shared_ptr<EssentialsRoutine>
EssentialsRoutineService::cachedRoutineForIdentifier(const QString& identifier) {
    return m_cache.object(cacheKeyForRoutineIdentifier(identifier)).value_or(nullptr);
}

void EssentialsRoutineService::cacheRoutine(const std::shared_ptr<EssentialsRoutine>& routine) {
    if (!routine || routine->identifier().isEmpty())
        return;
    // Clears the same key that is set next, so the two steps cannot be swapped.
    invalidateCacheForRoutine(*routine);
    m_cache.setObject(cacheKeyForRoutineIdentifier(routine->identifier()), routine);
}

void EssentialsRoutineService::invalidateCacheForRoutine(const EssentialsRoutine& routine) {
    // Without a class identifier on the object, the class has to be found through the stored row.
    if (routine.classIdentifier().isEmpty()) {
        invalidateCacheForRoutineIdentifier(routine.identifier());
        return;
    }
    m_cache.removeObject(cacheKeyForRoutineIdentifier(routine.identifier()));
    if (m_delegate)
        m_delegate->invalidate(routine.classIdentifier());
}

void EssentialsRoutineService::invalidateCacheForRoutineIdentifier(const QString& identifier) {
    m_cache.removeObject(cacheKeyForRoutineIdentifier(identifier));
    // With no stored row the class is unknown and the delegate is not called. This happens when
    // exercises of a new routine are saved before the routine; `saveRoutine` then notifies the
    // delegate itself.
    const auto row = kit::RecordStore::load<EssentialsRoutine>(identifier);
    if (row && m_delegate)
        m_delegate->invalidate(row->classIdentifier());
}

// Takes the class identifier from the object in memory, because a deleted row can no longer be
// loaded to find it. The routine's guide entry is dropped as well.
void EssentialsRoutineService::invalidateCache(const EssentialsRoutine& deleted) {
    m_cache.removeObject(cacheKeyForRoutineIdentifier(deleted.identifier()));
    m_guides.invalidateGuideWithIdentifier(routineGuideIdentifier(deleted.identifier()));
    if (m_delegate)
        m_delegate->invalidate(deleted.classIdentifier());
}
