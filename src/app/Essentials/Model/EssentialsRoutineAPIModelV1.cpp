/*
 * Reads one routine with its nested exercises and guide from JSON, then builds the matching
 * records. `describe` sets the keys and checks, and `routineModel` converts the filled fields and
 * calls the nested models' own builders. The result is a tree of new objects held in memory, to be
 * completed by the caller before it is stored.
 */
#include "Essentials/Model/EssentialsRoutineAPIModelV1.h"

#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsJson.h"
#include "Essentials/Model/EssentialsRoutine.h"

void EssentialsRoutineAPIModelV1::describe(kit::JsonMapping<EssentialsRoutineAPIModelV1>& m) {
    using Self = EssentialsRoutineAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::shortDescription, QStringLiteral("shortDescription"),
            QStringLiteral("short_description"));
    m.field(&Self::longDescription, QStringLiteral("longDescription"),
            QStringLiteral("description"));
    m.field(&Self::totalTimeSeconds, QStringLiteral("totalTimeSeconds"),
            QStringLiteral("total_time"));
    m.field(&Self::videoURL, QStringLiteral("videoURL"), QStringLiteral("video_url"),
            kit::JsonTransformers::url());
    m.field(&Self::exercises, QStringLiteral("exercises"));
    m.field(&Self::guide, QStringLiteral("guide"));
}

std::shared_ptr<EssentialsRoutine> EssentialsRoutineAPIModelV1::routineModel() const {
    auto routine = std::make_shared<EssentialsRoutine>();
    routine->setIdentifier(EssentialsJson::text(identifier));
    routine->setTitle(EssentialsJson::text(name));
    routine->setShortDescription(EssentialsJson::text(shortDescription));
    routine->setLongDescription(EssentialsJson::text(longDescription));
    // The JSON number is a double: 90.7 becomes 90, and a missing or negative time becomes 0.
    routine->setTotalTimeSeconds(EssentialsJson::unsignedWhole(totalTimeSeconds));
    routine->setVideoURL(videoURL.valueOr(QUrl()));
    EssentialsRoutine::Exercises rows;
    // A missing list and an empty one give the same result, a routine without rows.
    if (exercises.hasValue()) {
        rows.reserve(exercises.value().size());
        // Rows are added in the order of the JSON array.
        for (const auto& model : exercises.value())
            rows.append(model.exerciseModel());
    }
    routine->setExercises(rows);
    // `guideModel` returns null for a guide without content, so the routine then has no guide,
    // just as when the key is absent. A guide that is made still needs its key.
    if (guide.hasValue())
        routine->setGuide(guide.value().guideModel());
    return routine;
}
