#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsClassSummary;

/// One entry of a class summary list. `createdAt` and `updatedAt` (the base's) read
/// "created_at" and "updated_at".
struct EssentialsClassSummaryAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier;        ///< "id", decimal text
    kit::JsonField<QString> name;              ///< "name"
    kit::JsonField<QDateTime> releaseDate;     ///< "release_date"
    kit::JsonField<QUrl> artwork;              ///< "artwork_url"
    kit::JsonField<QString> programIdentifier; ///< "program_id", a number kept as its text

    static void describe(kit::JsonMapping<EssentialsClassSummaryAPIModelV1>& m);

    /// An error when the summary has no "id": such a record could never be found again.
    kit::Rejection missingIdentifier() const;
    /// A new unsaved summary; dates cut to whole seconds.
    std::shared_ptr<EssentialsClassSummary> classModel() const;
};
