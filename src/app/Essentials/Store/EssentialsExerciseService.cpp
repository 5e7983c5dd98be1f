/*
 * Loads, merges, saves and deletes exercises and their columns, and keeps two caches in step with
 * the database. Reads try a cache first, then query the rows and attach their columns. Exercise
 * writes and deletes drop the row and its routine's list whatever the result was, then notify the
 * delegate, which passes the change up to the routine. Columns have no cache of their own: they
 * live inside the exercise objects, so a change to a column reaches readers once the exercise is
 * invalidated.
 */
#include "Essentials/Store/EssentialsExerciseService.h"

#include "App/AppRoot.h"

#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Store/CacheInvalidationDelegate.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/core/Log.h"
#include "kit/core/MemoryPressure.h"
#include "kit/store/RecordStore.h"

namespace {
// The row cache holds one object per exercise and the list cache one list per routine, hence two
// separate limits.
constexpr std::size_t ExerciseCacheLimit = 8192;
constexpr std::size_t ListCacheLimit = 1024;
} // namespace

EssentialsExerciseService& EssentialsExerciseService::shared() {
    return AppRoot::current().service<EssentialsExerciseService>();
}

EssentialsExerciseService::EssentialsExerciseService()
    : m_cache(ExerciseCacheLimit), m_listCache(ListCacheLimit) {
    // The callback captures `this`, so the observation is a member of the store. It is declared
    // after the caches and is therefore destroyed before them.
    m_lowMemory = kit::NotificationCenter::defaultCenter().addObserver(
        kit::LowMemoryNotification, nullptr, [this](const kit::Notification&) { memoryWarning(); });
}

EssentialsExerciseService::~EssentialsExerciseService() = default;

QString EssentialsExerciseService::cacheKeyForExerciseIdentifier(const QString& identifier) {
    return EssentialsKeys::exerciseCacheKey(identifier);
}

// The routine store uses the same key for its own entries. The caches are separate objects, so the
// entries do not collide.
QString EssentialsExerciseService::cacheKeyForRoutineIdentifier(const QString& routineIdentifier) {
    return EssentialsKeys::routineKey(routineIdentifier);
}

// Duplicate identifiers collapse into one entry. The list must hold no null pointers, since each
// element is dereferenced.
QSet<QString> EssentialsExerciseService::identifiersForExercises(const Exercises& exercises) {
    QSet<QString> ids;
    for (const auto& e : exercises)
        ids.insert(e->identifier());
    return ids;
}

QSet<QString> EssentialsExerciseService::identifiersForExerciseColumns(const Columns& columns) {
    QSet<QString> ids;
    for (const auto& c : columns)
        ids.insert(c->identifier());
    return ids;
}

EssentialsExerciseService::Exercises EssentialsExerciseService::exercisesWithRoutineIdentifier(
    const std::optional<QString>& routineIdentifier) {
    if (!routineIdentifier)
        return {};
    // The optional tells a cached empty list from a missing entry, so a routine without exercises
    // is not queried again while its entry lasts.
    if (auto cached = cachedExercisesForRoutineIdentifier(*routineIdentifier))
        return *cached;
    kit::Log::debug(QStringLiteral("Retrieving EssentialsExercises for routine identifier %1")
                        .arg(*routineIdentifier));
    Exercises exercises = kit::RecordStore::where<EssentialsExercise>(
        "routineIdentifier = ? ORDER BY position ASC", {*routineIdentifier});
    // Columns take one query per exercise: a routine with 10 exercises costs 11 queries on a miss.
    // The rows go into the list cache and not into `m_cache`.
    for (const auto& exercise : exercises)
        exercise->setColumns(exerciseColumnsWithExerciseIdentifier(exercise->identifier()));
    // A list read from the database changes nothing above it: it replaces the routine's
    // list without telling the parents, so a class being loaded stays cached.
    m_listCache.setObject(cacheKeyForRoutineIdentifier(*routineIdentifier), exercises);
    return exercises;
}

EssentialsExerciseService::Columns EssentialsExerciseService::exerciseColumnsWithExerciseIdentifier(
    const QString& exerciseIdentifier) {
    return kit::RecordStore::where<EssentialsExerciseColumn>(
        "exerciseIdentifier = ? ORDER BY position ASC", {exerciseIdentifier});
}

std::shared_ptr<EssentialsExercise>
EssentialsExerciseService::exerciseWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    if (auto cached = cachedExerciseForIdentifier(*identifier)) {
        kit::Log::debug(QStringLiteral("Retrieving (cached) EssentialsExercises with identifier %1")
                            .arg(*identifier));
        return cached;
    }
    kit::Log::debug(
        QStringLiteral("Retrieving EssentialsExercises with identifier %1").arg(*identifier));
    auto exercise = kit::RecordStore::load<EssentialsExercise>(*identifier);
    if (exercise) {
        // Columns are attached before caching, so a later hit returns the exercise complete.
        exercise->setColumns(exerciseColumnsWithExerciseIdentifier(exercise->identifier()));
        // This affects more than the row: `cacheExercise` also drops the routine's cached list and
        // notifies the delegate, so even a plain read that misses the cache has that effect.
        cacheExercise(exercise);
    }
    return exercise;
}

std::shared_ptr<EssentialsExerciseColumn>
EssentialsExerciseService::exerciseColumnWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    return kit::RecordStore::load<EssentialsExerciseColumn>(*identifier);
}

kit::RecordSaveResult
EssentialsExerciseService::saveExercise(const std::shared_ptr<EssentialsExercise>& exercise,
                                        WriteCaching caching) {
    if (!exercise)
        return kit::RecordSaveResult::Failed;
    kit::Log::debug(QStringLiteral("Saving EssentialsExercise %1").arg(exercise->identifier()));
    std::shared_ptr<EssentialsExercise> target = exercise;
    // Loads straight from the store, so the lookup itself fills no cache. The pointer comparison
    // avoids merging an object into itself; with no stored row, the incoming object is saved as it
    // is.
    if (auto stored = kit::RecordStore::load<EssentialsExercise>(exercise->identifier());
        stored && stored != exercise) {
        stored->applyServerChanges(*exercise);
        target = stored;
    }
    const kit::RecordSaveResult result = target->save();
    // Runs after a failed save too, so the next read goes back to the database.
    invalidateCacheForExercise(*exercise);
    invalidateCacheForExercisesWithRoutineIdentifier(exercise->routineIdentifier());
    if (caching == WriteCaching::Cache && ModelHelper::successForSaveResult(result))
        cacheExercise(target);
    return result;
}

// Touches no cache. A cached exercise keeps its old columns until it is invalidated, so save the
// exercise after its columns, as the class writer does.
kit::RecordSaveResult EssentialsExerciseService::saveExerciseColumn(
    const std::shared_ptr<EssentialsExerciseColumn>& column) {
    if (!column)
        return kit::RecordSaveResult::Failed;
    kit::Log::debug(QStringLiteral("Saving EssentialsExerciseColumn %1").arg(column->identifier()));
    std::shared_ptr<EssentialsExerciseColumn> target = column;
    // As with exercises, the changes are merged onto the stored column if there is one, and that
    // object is saved in place of the incoming one.
    if (auto stored = exerciseColumnWithIdentifier(column->identifier());
        stored && stored != column) {
        stored->applyServerChanges(*column);
        target = stored;
    }
    return target->save();
}

bool EssentialsExerciseService::removeOrphanedExercises(const Exercises& exercises,
                                                        const QString& routineIdentifier) {
    // With rows a, b and c stored and a and c incoming, b is deleted. An empty incoming list
    // deletes all the routine's rows.
    const QSet<QString> incoming = identifiersForExercises(exercises);
    const Exercises stored = kit::RecordStore::where<EssentialsExercise>(
        "routineIdentifier = ? ORDER BY position ASC", {routineIdentifier});
    Exercises orphans;
    for (const auto& e : stored)
        if (!incoming.contains(e->identifier()))
            orphans.append(e);
    kit::Log::debug(
        QStringLiteral("Removing %1 orphaned EssentialsExercise records").arg(orphans.size()));
    for (const auto& orphan : orphans) {
        // Prefers the cached or freshly loaded object, which carries its columns, and falls back
        // to the row from the query.
        auto target = exerciseWithIdentifier(orphan->identifier());
        // Rows deleted before a failure stay deleted unless the caller rolls back its transaction.
        if (!ModelHelper::successForSaveResult(deleteExercise(target ? target : orphan)))
            return false;
    }
    return true;
}

bool EssentialsExerciseService::removeOrphanedExerciseColumns(const Columns& columns,
                                                              const QString& exerciseIdentifier) {
    // Changes the caller's column objects: three columns get positions 0, 1 and 2 in list order,
    // even when a later delete fails.
    quint64 position = 0;
    for (const auto& column : columns) {
        column->setExerciseIdentifier(exerciseIdentifier);
        column->setPosition(position++);
    }
    const QSet<QString> incoming = identifiersForExerciseColumns(columns);
    // The query returns its own list, so deleting records inside the loop does not disturb the
    // iteration.
    for (const auto& stored : exerciseColumnsWithExerciseIdentifier(exerciseIdentifier)) {
        if (incoming.contains(stored->identifier()))
            continue;
        if (!ModelHelper::successForSaveResult(deleteExerciseColumn(stored)))
            return false;
    }
    return true;
}

kit::RecordSaveResult
EssentialsExerciseService::deleteExercise(const std::shared_ptr<EssentialsExercise>& exercise) {
    if (!exercise)
        return kit::RecordSaveResult::Failed;
    kit::Log::debug(QStringLiteral("Deleting EssentialsExercise %1").arg(exercise->identifier()));
    // This lookup can put the exercise into the cache, so the invalidation has to come after it;
    // otherwise the deleted row would stay cached.
    auto target = exerciseWithIdentifier(exercise->identifier());
    if (!target)
        target = exercise;
    const kit::RecordSaveResult result = target->deleteRecord();
    invalidateCacheForExercise(*exercise);
    invalidateCacheForExercisesWithRoutineIdentifier(exercise->routineIdentifier());
    return result;
}

kit::RecordSaveResult EssentialsExerciseService::deleteExerciseColumn(
    const std::shared_ptr<EssentialsExerciseColumn>& column) {
    if (!column)
        return kit::RecordSaveResult::Failed;
    auto target = exerciseColumnWithIdentifier(column->identifier());
    if (!target)
        target = column;
    const kit::RecordSaveResult result = target->deleteRecord();
    // The column knows just its exercise's identifier, so the exercise is looked up to reach its
    // routine and the parents above.
    invalidateCacheForExerciseIdentifier(column->exerciseIdentifier());
    return result;
}

std::shared_ptr<EssentialsExercise>
EssentialsExerciseService::cachedExerciseForIdentifier(const QString& identifier) {
    // A miss becomes null, so callers need a single check.
    return m_cache.object(cacheKeyForExerciseIdentifier(identifier)).value_or(nullptr);
}

std::optional<EssentialsExerciseService::Exercises>
EssentialsExerciseService::cachedExercisesForRoutineIdentifier(const QString& routineIdentifier) {
    return m_listCache.object(cacheKeyForRoutineIdentifier(routineIdentifier));
}

void EssentialsExerciseService::cacheExercise(const std::shared_ptr<EssentialsExercise>& exercise) {
    // Exercises without an identifier would all share one key and replace each other.
    if (!exercise || exercise->identifier().isEmpty())
        return;
    kit::Log::debug(
        QStringLiteral("Caching EssentialsExercises with identifier %1 (Routine: %2, Class: %3)")
            .arg(exercise->identifier(), exercise->routineIdentifier(),
                 exercise->classIdentifier()));
    // Must come before `setObject`: it removes the same key, and in the reverse order the new
    // entry would be lost.
    invalidateCacheForExercise(*exercise);
    m_cache.setObject(cacheKeyForExerciseIdentifier(exercise->identifier()), exercise);
}

void EssentialsExerciseService::cacheExercises(const Exercises& exercises,
                                               const std::optional<QString>& routineIdentifier) {
    kit::Log::debug(QStringLiteral("Caching EssentialsExercises for EssentialsRoutine %1")
                        .arg(routineIdentifier.value_or(QString())));
    if (!routineIdentifier)
        return;
    // Also notifies the delegate, unlike the list stored by `exercisesWithRoutineIdentifier`. It
    // has to run first because it removes the key that is set next.
    invalidateCacheForExercisesWithRoutineIdentifier(*routineIdentifier);
    m_listCache.setObject(cacheKeyForRoutineIdentifier(*routineIdentifier), exercises);
}

void EssentialsExerciseService::invalidateCacheForExercise(const EssentialsExercise& exercise) {
    kit::Log::debug(
        QStringLiteral("Invalidating EssentialsExercise cache: %1").arg(exercise.identifier()));
    m_cache.removeObject(cacheKeyForExerciseIdentifier(exercise.identifier()));
    invalidateCacheForExercisesWithRoutineIdentifier(exercise.routineIdentifier());
}

void EssentialsExerciseService::invalidateCacheForExercisesWithRoutineIdentifier(
    const QString& routineIdentifier) {
    kit::Log::debug(QStringLiteral("Invalidating EssentialsExercise cache for routine: %1")
                        .arg(routineIdentifier));
    m_listCache.removeObject(cacheKeyForRoutineIdentifier(routineIdentifier));
    // With the routine store as delegate, this drops the cached routine, and that store then
    // notifies its own delegate about the class.
    if (m_delegate)
        m_delegate->invalidate(routineIdentifier);
}

void EssentialsExerciseService::invalidateCacheForExerciseIdentifier(
    const QString& exerciseIdentifier) {
    // The lookup is needed to learn the routine. On a miss it loads and caches the exercise, and
    // the calls below remove it again. An identifier with no row does nothing.
    if (auto exercise = exerciseWithIdentifier(exerciseIdentifier)) {
        invalidateCacheForExercise(*exercise);
        invalidateCacheForExercisesWithRoutineIdentifier(exercise->routineIdentifier());
    }
}

// The delegate is not notified, because no stored data changed and the parents' entries are still
// valid.
void EssentialsExerciseService::memoryWarning() {
    m_cache.removeAllObjects();
    m_listCache.removeAllObjects();
}
