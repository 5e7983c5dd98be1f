#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

/// What the audio service reads of a track: the playlist's stored track (identifier, texts
/// and download URL), and the length the engine measured, kept in memory only.
struct AudioTrack {
    std::optional<QString> identifier;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QUrl> audioURL;
    /// Set by the audio service while the track plays; never stored.
    double calculatedDurationSeconds = 0;
};

/// What the audio service reads of a playlist: its tracks in play order.
struct AudioPlaylist {
    std::optional<QString> identifier;
    std::optional<QString> title;
    std::optional<QUrl> artworkURL;
    QList<std::shared_ptr<AudioTrack>> tracks;
};
