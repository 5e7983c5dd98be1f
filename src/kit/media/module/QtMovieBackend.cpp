// The movie backend over Qt Multimedia (its GStreamer media backend): video frames come
// through a video sink as images; sound is not played.

#include "kit/media/MovieBackend.h"

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Keeps no playback state of its own: calls go straight to the player, and its signals come back
// as the events a MovieBackend reports. Frames take a separate path, from the player into the sink
// and from there to `frame` as images.
class QtMovieBackend final : public kit::MovieBackend {
public:
    explicit QtMovieBackend(Events events) : m_events(std::move(events)) {
        m_player.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_player,
                         [this](const QVideoFrame& frame) {
                             // A sink can also announce an empty frame, for example when its
                             // picture is cleared; that is not passed on as an image.
                             if (!frame.isValid())
                                 return;
                             // The conversion gives a null image when the frame cannot be mapped
                             // or converted, hence the second check.
                             const QImage image = frame.toImage();
                             if (!image.isNull())
                                 m_events.frame(image);
                         });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia)
                                 m_events.ended();
                             else if (status == QMediaPlayer::InvalidMedia)
                                 m_events.failed(m_player.errorString());
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error error, const QString& text) {
                             if (error != QMediaPlayer::NoError)
                                 m_events.failed(text);
                         });
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this] { m_events.stateChanged(); });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player,
                         [this] { m_events.positionChanged(); });
        // A new duration is told as a position change, so a listener should read `duration()`
        // again there too.
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player,
                         [this] { m_events.positionChanged(); });
    }

    ~QtMovieBackend() override {
        // Nothing is told from here on.
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        // Both disconnects come before `stop()`, which can itself change state and position and
        // would otherwise call into `m_events` during destruction.
        QObject::disconnect(&m_sink, nullptr, nullptr, nullptr);
        m_player.stop();
    }

    void setSource(const QUrl& url) override { m_player.setSource(url); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override {
        return m_player.playbackState() == QMediaPlayer::PlayingState;
    }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    void setPosition(qint64 milliseconds) override { m_player.setPosition(milliseconds); }

private:
    // Declared first, so destroyed last, after the sink and player whose handlers use it.
    Events m_events;
    // The sink outlives the player that draws into it.
    QVideoSink m_sink;
    QMediaPlayer m_player;
};

} // namespace

// The GStreamer backend defines the same unmangled symbol, so the two cannot be linked into one
// binary. `events` must not be null and is left moved-from; the caller owns the returned backend.
extern "C" Q_DECL_EXPORT kit::MovieBackend*
kit_media_make_movie_backend(kit::MovieBackend::Events* events) {
    return new QtMovieBackend(std::move(*events));
}
