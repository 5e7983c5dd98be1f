/*
 * Reads a playlist reply with its tracks and builds the records from it. `missingIdentifier`
 * should be asked before `model`, because `model` turns a missing id into a null text and reports
 * no error.
 */
#include "Essentials/Model/PlaylistAPIModelV1.h"

#include "Essentials/Model/EssentialsJson.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"

void PlaylistAPIModelV1::describe(kit::JsonMapping<PlaylistAPIModelV1>& m) {
    using Self = PlaylistAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::mode, QStringLiteral("mode"));
    m.field(&Self::tracks, QStringLiteral("tracks"));
}

kit::Rejection PlaylistAPIModelV1::missingIdentifier() const {
    const auto missing = [](const QString& where) {
        return kit::Error{kit::JsonMapper::errorDomain(), kit::JsonMapper::BadValue,
                          where + QStringLiteral(": an id is required")};
    };
    // The decimal check in `describe` judges an id that was sent; this one catches an id that has
    // no value.
    if (!identifier.hasValue())
        return missing(QStringLiteral("id"));
    // Stops at the first track without an id and names its index from 0: the second track gives
    // "tracks[1].id: an id is required".
    if (tracks.hasValue())
        for (qsizetype i = 0; i < tracks.value().size(); ++i)
            if (!tracks.value().at(i).identifier.hasValue())
                return missing(QStringLiteral("tracks[%1].id").arg(i));
    return std::nullopt;
}

std::shared_ptr<Playlist> PlaylistAPIModelV1::model() const {
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(EssentialsJson::text(identifier));
    playlist->setTitle(EssentialsJson::text(name));
    playlist->setMode(EssentialsJson::text(mode));
    Playlist::Tracks list;
    // Without "tracks" the playlist gets an empty list, the same as for an empty array.
    if (tracks.hasValue()) {
        list.reserve(tracks.value().size());
        for (const auto& t : tracks.value())
            list.append(t.model());
    }
    playlist->setTracks(list);
    return playlist;
}
