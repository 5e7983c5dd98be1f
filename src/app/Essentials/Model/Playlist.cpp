/*
 * Declares the stored fields of a playlist and copies server content onto an existing one. The
 * tracks are not in the field table, so they are not stored with it.
 */
#include "Essentials/Model/Playlist.h"

#include "Essentials/Model/Track.h"

using kit::field;

const kit::RecordClass& Playlist::staticRecordClass() {
    using P = Playlist;
    static const kit::RecordClass cls = kit::RecordClass::make<P>(
        QStringLiteral("Playlist"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &P::identifier, &P::setIdentifier),
         field(QStringLiteral("title"), &P::title, &P::setTitle),
         field(QStringLiteral("mode"), &P::mode, &P::setMode),
         field(QStringLiteral("artworkURL"), &P::artworkURL, &P::setArtworkURL), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

// The identifier is left alone, so both playlists should already stand for the same key.
void Playlist::apply(const Playlist& server) {
    m_title = server.m_title;
    m_mode = server.m_mode;
    m_artworkURL = server.m_artworkURL;
}
