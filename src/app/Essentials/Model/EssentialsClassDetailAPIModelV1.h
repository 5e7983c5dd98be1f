#pragma once

#include "Essentials/Model/EssentialsGuideAPIModelV1.h"
#include "Essentials/Model/EssentialsRoutineAPIModelV1.h"
#include "Services/API/VLBaseAPIModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsClass;

/// The detail of one class. `createdAt` and `updatedAt` (the base's) read "created_at" and
/// "updated_at".
struct EssentialsClassDetailAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier;         ///< "id", decimal text
    kit::JsonField<QString> name;               ///< "name"
    kit::JsonField<bool> complete;              ///< "complete"
    kit::JsonField<QString> desc;               ///< "description": read and dropped
    kit::JsonField<QString> status;             ///< "status"
    kit::JsonField<QDateTime> releaseDate;      ///< "release_date"
    kit::JsonField<QString> programIdentifier;  ///< "program_id", decimal text
    kit::JsonField<QString> playlistIdentifier; ///< "playlist"."id", decimal text
    kit::JsonField<QString> playlistMode;       ///< "playlist"."mode"
    kit::JsonField<double> totalTimeSeconds;    ///< "total_time"
    kit::JsonField<QUrl> artwork;               ///< "artwork_url"
    kit::JsonField<bool> purchased;             ///< "purchase_status"."purchased"
    /// "routines": one element that cannot be read fails the whole detail, never an empty
    /// list (whose save would delete every stored routine of the class).
    kit::JsonField<QList<EssentialsRoutineAPIModelV1>> routines;
    kit::JsonField<EssentialsGuideAPIModelV1> guide; ///< "guide"

    static void describe(kit::JsonMapping<EssentialsClassDetailAPIModelV1>& m);

    /// An error naming the first object of the detail (the class, a routine, an exercise)
    /// that has no "id".
    kit::Rejection missingIdentifier() const;
    /// A new unsaved class with its routines (each with exercises, columns and guide) and its
    /// guide; dates cut to whole seconds.
    std::shared_ptr<EssentialsClass> classModel() const;
};
