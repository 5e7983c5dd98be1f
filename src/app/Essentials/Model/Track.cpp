/*
 * Ties a track to its stored columns and merges a newer server copy into one already held. The
 * record description is built once, on the first call, while apply() works on the fields alone and
 * saves nothing.
 */
#include "Essentials/Model/Track.h"

using kit::field;

const kit::RecordClass& Track::staticRecordClass() {
    using T = Track;
    static const kit::RecordClass cls = kit::RecordClass::make<T>(
        QStringLiteral("Track"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &T::identifier, &T::setIdentifier),
         field(QStringLiteral("title"), &T::title, &T::setTitle),
         field(QStringLiteral("artist"), &T::artist, &T::setArtist),
         field(QStringLiteral("durationSeconds"), &T::durationSeconds, &T::setDurationSeconds),
         field(QStringLiteral("bpm"), &T::bpm, &T::setBpm),
         field(QStringLiteral("playCount"), &T::playCount, &T::setPlayCount),
         field(QStringLiteral("likesCount"), &T::likesCount, &T::setLikesCount),
         field(QStringLiteral("genre"), &T::genre, &T::setGenre),
         field(QStringLiteral("category"), &T::category, &T::setCategory),
         field(QStringLiteral("audioURL"), &T::audioURL, &T::setAudioURL),
         field(QStringLiteral("bytes"), &T::bytes, &T::setBytes), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

void Track::apply(const Track& server) {
    m_identifier = server.m_identifier;
    m_artist = server.m_artist;
    // An empty URL would otherwise wipe the address already held.
    if (!server.m_audioURL.isEmpty())
        m_audioURL = server.m_audioURL;
    m_bpm = server.m_bpm;
    m_category = server.m_category;
    m_genre = server.m_genre;
    m_likesCount = server.m_likesCount;
    m_playCount = server.m_playCount;
    m_durationSeconds = server.m_durationSeconds;
    m_title = server.m_title;
    // The numbers have no such guard: a held size of 5000 becomes 0 when the server copy carries
    // 0.
    m_bytes = server.m_bytes;
}
