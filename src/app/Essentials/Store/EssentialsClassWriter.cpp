/*
 * Writes one class and everything under it in a single transaction, and makes the caches forget it
 * if that fails. `save` wraps `write` in a database block and a notification batch; `write` runs
 * `writeAll` and, when that returns false, `forgetCaches`. `writeAll` goes through the playlist,
 * then each routine with its guide, exercises and columns, and stores the class and its guide
 * last. A `failed` flag collects the errors of these steps and decides whether the commit is
 * tried, so a partial write is not kept.
 */
#include "Essentials/Store/EssentialsClassWriter.h"

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

namespace {

// What the writer stores stays out of the stores' caches: a screen that reads it caches it
// then, and the catalogue's background fetch does not fill them with classes nobody opened.
constexpr WriteCaching Skip = WriteCaching::Skip;

bool succeeded(kit::RecordSaveResult result) {
    return ModelHelper::successForSaveResult(result);
}

} // namespace

EssentialsClassWriter::EssentialsClassWriter(EssentialsClassService& classes,
                                             EssentialsRoutineService& routines,
                                             EssentialsExerciseService& exercises,
                                             EssentialsGuideService& guides,
                                             PlaylistService& playlists,
                                             PlaylistCache& playlistCache)
    : m_classes(classes), m_routines(routines), m_exercises(exercises), m_guides(guides),
      m_playlists(playlists), m_playlistCache(playlistCache) {}

bool EssentialsClassWriter::save(const std::shared_ptr<EssentialsClass>& cls,
                                 const std::shared_ptr<Playlist>& playlist) {
    // Starts false, so a database block that does not run its body counts as a failed write.
    bool written = false;
    kit::RecordStore::beginNotificationBatch();
    const bool ran = kit::RecordStore::inDatabase(
        [&](kit::Database& db) { written = write(cls, playlist, db); });
    // Reached after success and failure alike, so the batch opened above is closed in both cases.
    kit::RecordStore::endNotificationBatch(true);
    return ran && written;
}

bool EssentialsClassWriter::write(const std::shared_ptr<EssentialsClass>& cls,
                                  const std::shared_ptr<Playlist>& playlist, kit::Database& db) {
    if (writeAll(cls, playlist, db))
        return true;
    // `writeAll` has returned, so its transaction is already rolled back. The order matters: some
    // of the invalidation calls read rows again to find their parents, and they must see the
    // restored rows.
    forgetCaches(*cls, playlist);
    return false;
}

bool EssentialsClassWriter::writeAll(const std::shared_ptr<EssentialsClass>& cls,
                                     const std::shared_ptr<Playlist>& playlist, kit::Database& db) {
    kit::Transaction transaction(db); // rolled back on return unless committed
    if (!transaction.isActive())
        return false;
    bool failed = false;
    if (playlist && !m_playlists.savePlaylist(playlist, Skip))
        failed = true;
    const auto routines = cls->routines();
    // An empty routine list makes every stored routine of this class an orphan, so all of them are
    // deleted.
    if (!m_routines.removeOrphanedRoutines(routines, cls->identifier()))
        failed = true;
    quint64 routinePosition = 0;
    for (const auto& routine : routines) {
        bool lastRoutine = false;
        // Set before the exercise loop, which copies the class identifier from the routine.
        routine->setClassIdentifier(cls->identifier());
        routine->setPosition(routinePosition++);
        if (const auto guide = routine->guide()) {
            guide->setIdentifier(EssentialsKeys::routineKey(routine->identifier()));
            // A failed guide does not leave the loop at once: the routine's exercises and the
            // routine itself are still tried, then `lastRoutine` ends the loop.
            if (!succeeded(m_guides.saveGuide(guide, Skip)))
                failed = lastRoutine = true;
        }
        const auto exercises = routine->exercises();
        if (!m_exercises.removeOrphanedExercises(exercises, routine->identifier()))
            failed = true;
        quint64 exercisePosition = 0;
        for (const auto& exercise : exercises) {
            exercise->setRoutineIdentifier(routine->identifier());
            exercise->setClassIdentifier(routine->classIdentifier());
            exercise->setPosition(exercisePosition++);
            const auto columns = exercise->columns();
            if (!m_exercises.removeOrphanedExerciseColumns(columns, exercise->identifier()))
                failed = true;
            quint64 columnPosition = 0;
            for (const auto& column : columns) {
                column->setExerciseIdentifier(exercise->identifier());
                column->setPosition(columnPosition++);
                // The break leaves just the column loop. The exercise is still saved, but `failed`
                // already rules out the commit.
                if (!succeeded(m_exercises.saveExerciseColumn(column))) {
                    failed = true;
                    break;
                }
            }
            // Saved after its columns, so the invalidation in `saveExercise` also drops a cached
            // exercise that still holds the old columns.
            if (!succeeded(m_exercises.saveExercise(exercise, Skip))) {
                failed = true;
                break;
            }
        }
        if (!succeeded(m_routines.saveRoutine(routine, Skip)))
            failed = lastRoutine = true;
        if (lastRoutine)
            break;
    }
    if (!succeeded(m_classes.saveClass(cls, Skip)))
        failed = true;
    if (const auto guide = cls->guide()) {
        guide->setIdentifier(EssentialsKeys::classKey(cls->identifier()));
        if (!succeeded(m_guides.saveGuide(guide, Skip)))
            failed = true;
    }
    // A set flag skips `commit`, and the transaction rolls back when it goes out of scope. A
    // commit that fails gives false too.
    return !failed && transaction.commit();
}

void EssentialsClassWriter::forgetCaches(const EssentialsClass& cls,
                                         const std::shared_ptr<Playlist>& playlist) {
    // After a rollback the caches must not answer what the file no longer holds.
    m_classes.invalidateCacheForClassWithIdentifier(cls.identifier());
    m_guides.invalidateGuideWithIdentifier(EssentialsKeys::classKey(cls.identifier()));
    for (const auto& routine : cls.routines()) {
        m_routines.invalidateCacheForRoutineIdentifier(routine->identifier());
        m_guides.invalidateGuideWithIdentifier(EssentialsKeys::routineKey(routine->identifier()));
        m_exercises.invalidateCacheForExercisesWithRoutineIdentifier(routine->identifier());
        // Exercises are cached one by one as well as in the routine's list, so dropping the list
        // alone would leave the single rows.
        for (const auto& exercise : routine->exercises())
            m_exercises.invalidateCacheForExerciseIdentifier(exercise->identifier());
    }
    if (playlist) {
        // Tracks are removed by their own identifiers, in addition to the playlist's entry.
        m_playlistCache.removePlaylistForIdentifier(playlist->identifier());
        for (const auto& track : playlist->tracks())
            m_playlistCache.removeTrackForIdentifier(track->identifier());
    }
}
