/*
 * Tells the record layer how a playlist-track row is stored: the record name, the key column and a
 * getter and setter for each column, built on first use and returned to every caller.
 */
#include "Essentials/Model/PlaylistTrack.h"

using kit::field;

const kit::RecordClass& PlaylistTrack::staticRecordClass() {
    using J = PlaylistTrack;
    static const kit::RecordClass cls = kit::RecordClass::make<J>(
        QStringLiteral("PlaylistTrack"), QStringLiteral("pk"),
        {field(QStringLiteral("pk"), &J::pk, &J::setPk),
         field(QStringLiteral("playlistIdentifier"), &J::playlistIdentifier,
               &J::setPlaylistIdentifier),
         field(QStringLiteral("trackIdentifier"), &J::trackIdentifier, &J::setTrackIdentifier),
         field(QStringLiteral("position"), &J::position, &J::setPosition), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}
