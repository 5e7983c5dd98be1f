/*
 * Reads a guide object from JSON and builds a guide record from it, or none when it has no
 * content. The record's key is left for the caller to set.
 */
#include "Essentials/Model/EssentialsGuideAPIModelV1.h"

#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsJson.h"

void EssentialsGuideAPIModelV1::describe(kit::JsonMapping<EssentialsGuideAPIModelV1>& m) {
    using Self = EssentialsGuideAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    // Kept as a raw JSON value without the decimal check used for other ids, since no key is made
    // from it.
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"));
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::body, QStringLiteral("body"), QStringLiteral("description"));
    m.field(&Self::artwork, QStringLiteral("artwork"), QStringLiteral("artwork_url"),
            kit::JsonTransformers::url());
    m.field(&Self::video, QStringLiteral("video"), QStringLiteral("video_url"),
            kit::JsonTransformers::url());
}

std::shared_ptr<EssentialsGuide> EssentialsGuideAPIModelV1::guideModel() const {
    // One field is enough for a guide: with a video alone, the title and body are null texts and
    // the artwork URL is empty.
    if (!name.hasValue() && !body.hasValue() && !artwork.hasValue() && !video.hasValue())
        return nullptr;
    auto guide = std::make_shared<EssentialsGuide>();
    guide->setTitle(EssentialsJson::text(name));
    guide->setBody(EssentialsJson::text(body));
    guide->setArtworkURL(artwork.valueOr(QUrl()));
    guide->setVideoURL(video.valueOr(QUrl()));
    return guide;
}
