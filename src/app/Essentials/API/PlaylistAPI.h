#pragma once

#include "kit/core/Promise.h"

#include <QString>

#include <memory>

class Playlist;

/// The playlist call of version 1 of the API. Stateless: make one per call.
class PlaylistAPI {
public:
    /// GET "/playlists/<id>": the unsaved playlist with its unsaved tracks in the server's
    /// order. A failed transfer or a reply that is not valid rejects with nothing, a payload
    /// that does not map (a track among them) with the mapper's error. An identifier that is
    /// not decimal digits rejects with nothing before any request is made.
    kit::Promise<std::shared_ptr<Playlist>> v1_fetchPlaylist(const QString& identifier);

    static inline const QString PlaylistsPath = QStringLiteral("/playlists");
};
