#pragma once

#include "Essentials/Model/TrackAPIModelV1.h"
#include "Services/API/VLBaseAPIModel.h"

#include <QList>
#include <QString>

#include <memory>

class Playlist;

/// The "response" of a playlist fetch.
struct PlaylistAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier; ///< "id", decimal text
    kit::JsonField<QString> name;       ///< "name"
    kit::JsonField<QString> mode;       ///< "mode"
    /// "tracks": one element that cannot be read fails the whole playlist, never an empty
    /// track list (whose save would drop every track from the playlist).
    kit::JsonField<QList<TrackAPIModelV1>> tracks;

    static void describe(kit::JsonMapping<PlaylistAPIModelV1>& m);

    /// An error naming the playlist or the first track without "id".
    kit::Rejection missingIdentifier() const;
    /// A new unsaved playlist with its unsaved tracks in the server's order.
    std::shared_ptr<Playlist> model() const;
};
