#pragma once

#include "Essentials/Model/EssentialsExerciseAPIModelV1.h"
#include "Essentials/Model/EssentialsGuideAPIModelV1.h"
#include "Services/API/VLBaseAPIModel.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsRoutine;

/// One element of a class detail's "routines".
struct EssentialsRoutineAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier;       ///< "id", decimal text
    kit::JsonField<QString> name;             ///< "name"
    kit::JsonField<QString> shortDescription; ///< "short_description"
    kit::JsonField<QString> longDescription;  ///< "description"
    kit::JsonField<double> totalTimeSeconds;  ///< "total_time"
    kit::JsonField<QUrl> videoURL;            ///< "video_url"
    /// "exercises": one element that cannot be read fails the routine (and so its reply).
    kit::JsonField<QList<EssentialsExerciseAPIModelV1>> exercises;
    kit::JsonField<EssentialsGuideAPIModelV1> guide; ///< "guide"

    static void describe(kit::JsonMapping<EssentialsRoutineAPIModelV1>& m);

    /// A new unsaved routine with its exercises and guide (no class identifier or position
    /// yet).
    std::shared_ptr<EssentialsRoutine> routineModel() const;
};
