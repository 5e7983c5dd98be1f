#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QString>
#include <QUrl>

#include <memory>

class Track;

/// One element of a playlist's "tracks".
struct TrackAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier;   ///< "id", decimal text
    kit::JsonField<QString> title;        ///< "title"
    kit::JsonField<QString> artist;       ///< "artist"
    kit::JsonField<double> timeInSeconds; ///< "time"
    kit::JsonField<double> bpm;           ///< "bpm"
    kit::JsonField<double> playCount;     ///< "play_count"
    kit::JsonField<double> likesCount;    ///< "likes_count"
    kit::JsonField<QString> genre;        ///< "genre"
    kit::JsonField<QString> category;     ///< "category"
    kit::JsonField<QUrl> audioURL;        ///< "audio_url"
    kit::JsonField<double> bytes;         ///< "file_size_bytes"

    static void describe(kit::JsonMapping<TrackAPIModelV1>& m);

    /// A new unsaved track; numbers absent give 0.
    std::shared_ptr<Track> model() const;
};
