#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QString>
#include <QUrl>

#include <memory>

class Program;

/// One program object of the program list.
struct ProgramAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier; ///< "id", a number, kept as decimal text
    kit::JsonField<QString> name;
    kit::JsonField<QString> masterTemplate;
    kit::JsonField<QString> templateKey;
    kit::JsonField<QString> customerTemplateIdentifier; ///< a number, kept as decimal text
    kit::JsonField<QString> unlockTitle;
    kit::JsonField<QString> unlockBody;
    kit::JsonField<QUrl> unlockArtwork;
    kit::JsonField<QUrl> unlockVideo;

    static void describe(kit::JsonMapping<ProgramAPIModelV1>& m);

    /// A new, unsaved Program with this model's values and ordinal 0.
    std::shared_ptr<Program> program() const;
};
