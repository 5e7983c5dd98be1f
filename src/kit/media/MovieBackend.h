#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kit {

/// What plays the video of one URL for MoviePlayerController: a GStreamer playbin whose frames
/// an app sink hands over as images, made by the media library (see MediaModule). Nothing in
/// its pipeline waits for the main thread. Main thread only.
class MovieBackend {
public:
    /// What the backend tells its controller, on the main thread.
    struct Events {
        std::function<void()> ended;
        std::function<void(const QString& error)> failed;
        std::function<void(const QImage& frame)> frame;
        std::function<void()> stateChanged;
        std::function<void()> positionChanged;
    };

    virtual ~MovieBackend() = default;

    /// An empty URL leaves the backend without content.
    virtual void setSource(const QUrl& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    /// Milliseconds.
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0;

    /// Loads the media library and makes a backend; null, with the reason in `error`, when
    /// the library cannot be loaded.
    static std::unique_ptr<MovieBackend> create(Events events, QString* error);

    /// The media library's maker: takes the events, answers a backend the caller owns.
    using Maker = MovieBackend* (*)(Events* events);
    static constexpr const char* MakerSymbol = "kit_media_make_movie_backend";
};

} // namespace kit
