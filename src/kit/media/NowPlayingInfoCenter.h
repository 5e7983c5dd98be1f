#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace kit {

/// Keys of the now-playing information.
namespace NowPlayingProperty {
inline const QString title = QStringLiteral("title");                             // text
inline const QString artist = QStringLiteral("artist");                           // text
inline const QString albumTrackNumber = QStringLiteral("albumTrackNumber");       // unsigned
inline const QString playbackDuration = QStringLiteral("playbackDuration");       // double, s
inline const QString elapsedPlaybackTime = QStringLiteral("elapsedPlaybackTime"); // double, s
} // namespace NowPlayingProperty

/// What the desktop shows of the app's playback (published over MPRIS by
/// RemoteCommandCenter). Main thread only.
class NowPlayingInfoCenter : public QObject {
    Q_OBJECT
public:
    enum class PlaybackState { Stopped, Playing, Paused };

    static NowPlayingInfoCenter& defaultCenter();
    using QObject::QObject;

    /// Nothing clears the information.
    void setNowPlayingInfo(const std::optional<QVariantMap>& info);
    /// The player moved its position (a seek): the elapsed time is `seconds` from now on.
    /// Nothing happens without information.
    void setElapsedPlaybackTime(double seconds);
    const std::optional<QVariantMap>& nowPlayingInfo() const { return m_info; }

    void setPlaybackState(PlaybackState state);
    PlaybackState playbackState() const { return m_state; }

    /// The elapsed time of the information, moved on by the time since it was set while
    /// playing; 0 without information.
    double position() const;

signals:
    void nowPlayingInfoChanged();
    void playbackStateChanged();
    /// After setElapsedPlaybackTime: the position jumped.
    void elapsedPlaybackTimeChanged();

private:
    std::optional<QVariantMap> m_info;
    PlaybackState m_state = PlaybackState::Stopped;
    QElapsedTimer m_since; // since the information or the state was set
    double m_elapsed = 0;
};

} // namespace kit
