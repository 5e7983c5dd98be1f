/*
 * Reads one track element from JSON and turns it into a Track record. describe() lists which keys
 * fill which fields, and model() then copies those fields one by one, so a sparse element still
 * gives a whole track.
 */
#include "Essentials/Model/TrackAPIModelV1.h"

#include "Essentials/Model/EssentialsJson.h"
#include "Essentials/Model/Track.h"

void TrackAPIModelV1::describe(kit::JsonMapping<TrackAPIModelV1>& m) {
    using Self = TrackAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    // With two names the second is the JSON key, so this identifier comes from "id"; with one, as
    // for title, the key equals the field name.
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::title, QStringLiteral("title"));
    m.field(&Self::artist, QStringLiteral("artist"));
    m.field(&Self::timeInSeconds, QStringLiteral("timeInSeconds"), QStringLiteral("time"));
    m.field(&Self::bpm, QStringLiteral("bpm"));
    m.field(&Self::playCount, QStringLiteral("playCount"), QStringLiteral("play_count"));
    m.field(&Self::likesCount, QStringLiteral("likesCount"), QStringLiteral("likes_count"));
    m.field(&Self::genre, QStringLiteral("genre"));
    m.field(&Self::category, QStringLiteral("category"));
    m.field(&Self::audioURL, QStringLiteral("audioURL"), QStringLiteral("audio_url"),
            kit::JsonTransformers::url());
    m.field(&Self::bytes, QStringLiteral("bytes"), QStringLiteral("file_size_bytes"));
}

std::shared_ptr<Track> TrackAPIModelV1::model() const {
    using EssentialsJson::text;
    using EssentialsJson::unsignedWhole;
    auto track = std::make_shared<Track>();
    track->setIdentifier(text(identifier));
    track->setTitle(text(title));
    track->setArtist(text(artist));
    track->setGenre(text(genre));
    track->setCategory(text(category));
    // An absent URL becomes an empty one, which makes Track::apply() keep the URL it has.
    track->setAudioURL(audioURL.valueOr(QUrl()));
    // The numbers are read as doubles and made whole here. Track::apply() copies the 0 of an
    // absent one over a held value.
    track->setDurationSeconds(unsignedWhole(timeInSeconds));
    track->setBpm(unsignedWhole(bpm));
    track->setPlayCount(unsignedWhole(playCount));
    track->setLikesCount(unsignedWhole(likesCount));
    track->setBytes(unsignedWhole(bytes));
    return track;
}
