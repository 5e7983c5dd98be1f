#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsGuide;

/// The "guide" object of a class detail or of a routine.
struct EssentialsGuideAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QJsonValue> identifier; ///< "id": read, never used (the owner gives the key)
    kit::JsonField<QString> name;          ///< "name"
    kit::JsonField<QString> body;          ///< "description"
    kit::JsonField<QUrl> artwork;          ///< "artwork_url"
    kit::JsonField<QUrl> video;            ///< "video_url"

    static void describe(kit::JsonMapping<EssentialsGuideAPIModelV1>& m);

    /// A new unsaved guide without key; null when the four fields are all absent or null.
    std::shared_ptr<EssentialsGuide> guideModel() const;
};
