#include "support/ContentStores.h"

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/store/RecordStore.h"

ContentStores::ContentStores(ArtworkPrefetcher* real) : artwork(real ? real : &prefetcher) {
    PlaylistCache::setShared(&playlistCache);
    EssentialsExerciseService::setShared(&exercises);
    EssentialsGuideService::setShared(&guides);
    EssentialsRoutineService::setShared(&routines);
    EssentialsClassSummaryService::setShared(&summaries);
    PlaylistService::setShared(&playlists);
    EssentialsClassService::setShared(&classes);
}

ContentStores::~ContentStores() {
    EssentialsClassService::setShared(nullptr);
    PlaylistService::setShared(nullptr);
    EssentialsClassSummaryService::setShared(nullptr);
    EssentialsRoutineService::setShared(nullptr);
    EssentialsGuideService::setShared(nullptr);
    EssentialsExerciseService::setShared(nullptr);
    PlaylistCache::setShared(nullptr);
}

bool ContentStores::saveWholeClass(const std::shared_ptr<EssentialsClass>& cls) {
    const auto ok = [](kit::RecordSaveResult r) { return ModelHelper::successForSaveResult(r); };
    bool saved = false;
    kit::RecordStore::beginNotificationBatch();
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        db.beginTransaction();
        bool good = routines.removeOrphanedRoutines(cls->routines(), cls->identifier());
        quint64 routinePosition = 0;
        for (const auto& routine : cls->routines()) {
            if (!good)
                break;
            routine->setClassIdentifier(cls->identifier());
            routine->setPosition(routinePosition++);
            good = exercises.removeOrphanedExercises(routine->exercises(), routine->identifier());
            quint64 exercisePosition = 0;
            for (const auto& exercise : routine->exercises()) {
                if (!good)
                    break;
                exercise->setClassIdentifier(cls->identifier());
                exercise->setRoutineIdentifier(routine->identifier());
                exercise->setPosition(exercisePosition++);
                good = exercises.removeOrphanedExerciseColumns(exercise->columns(),
                                                               exercise->identifier());
                for (const auto& column : exercise->columns())
                    good = good && ok(exercises.saveExerciseColumn(column));
                good = good && ok(exercises.saveExercise(exercise));
            }
            if (good && routine->guide()) {
                routine->guide()->setIdentifier(EssentialsKeys::routineKey(routine->identifier()));
                good = ok(guides.saveGuide(routine->guide()));
            }
            good = good && ok(routines.saveRoutine(routine));
        }
        good = good && ok(classes.saveClass(cls));
        if (good && cls->guide()) {
            cls->guide()->setIdentifier(EssentialsKeys::classKey(cls->identifier()));
            good = ok(guides.saveGuide(cls->guide()));
        }
        if (good)
            good = db.commit();
        if (!good)
            db.rollback();
        saved = good;
    });
    kit::RecordStore::endNotificationBatch(saved);
    return saved;
}
