#pragma once

#include "Services/Audio/CurrentTrackInfo.h"

#include "kit/core/NotificationCenter.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/RemoteCommandCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

/// The app's one music player: plays the tracks of one playlist one after another from their
/// downloaded files through the audio engine, keeps the idle timer, the now-playing
/// information and the remote controls in step, reports each listened track to analytics
/// and tells the screens about its state through four notifications.
///
/// Main thread, except nextURLForAudioEngine, which the engine asks on its own thread. The
/// play queue (playlist, index) is guarded by one lock with a generation number that every
/// start, switch and stop moves on, so that a late answer or report of the engine for an
/// earlier playlist or track does nothing. Engine commands are never given under that lock.
class AnalyticsService;
class DurationService;
class Playlist;
class Track;

class AudioService : public kit::AudioEngineDelegate {
public:
    static inline const QString StateChangedNotification =
        QStringLiteral("com.vortelane.AudioService.notification.state_changed");
    /// object: a const double* (the engine's seconds played), valid during the delivery.
    static inline const QString AmountPlayedChangeNotification =
        QStringLiteral("com.vortelane.AudioService.notification.amount_played_change");
    /// object: a const CurrentTrackInfo*, valid during the delivery.
    static inline const QString PlayingInfoNotification =
        QStringLiteral("com.vortelane.AudioService.notification.playing_info");
    static inline const QString PlaylistFinishedNotification =
        QStringLiteral("com.vortelane.AudioService.notification.playlist_finished");
    static inline const QString AudioPlayedEvent = QStringLiteral("AUDIO_PLAYED");

    /// The composition root's service (AppRoot, a worker: its engine's thread stops before
    /// the analytics and duration services it reports to go), made on first use on the main
    /// thread with the platform's engine.
    static AudioService& shared();

    /// A service over the given engine (tests give one with a silent output), timing each
    /// track with `durations` and reporting it to `analytics` (both must outlive it).
    AudioService(std::unique_ptr<kit::AudioEngine> engine, DurationService& durations,
                 AnalyticsService& analytics);
    /// Stops the engine and its thread before anything the engine may call goes away.
    ~AudioService() override;
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    /// playPlaylist at index 0.
    void playPlaylist(const std::shared_ptr<Playlist>& playlist);
    /// No playlist: nothing. An index past the end while a playlist plays or is paused:
    /// nothing. Otherwise the playlist becomes the active one and the track at the index,
    /// when there is one, plays from its start. The playlist's tracks are read once, here.
    void playPlaylist(const std::shared_ptr<Playlist>& playlist, unsigned index);
    /// Plays the track at the index of the active playlist from its start.
    void play(unsigned index);
    /// Continues a paused track, or plays the current track from its start.
    void resume();
    void pause();
    void playPause();
    /// Reports the current track (unless stopped) and stops; the index stays.
    void stop();
    void prev();
    void next();
    /// Moves the position, kept within the track; the now-playing information is refreshed
    /// 2 s later unless the player is stopped by then.
    void seek(double seconds);
    void beginSeekingBackwards();
    void endSeekingBackwards();
    void beginSeekingForwards();
    void endSeekingForwards();

    bool playing() const;
    /// Stores the engine's track length in the current track first.
    CurrentTrackInfo currentTrackInfo();
    std::shared_ptr<Playlist> activePlaylist() const;
    unsigned currentTrackIndex() const;
    bool seeking() const { return m_seeking; }
    /// Whether the 0.1 s position tick runs: from the engine's playing report to its next
    /// report of another state, never while nothing plays.
    bool positionTicking() const { return m_updateTimer.isActive(); }

    /// play and pause act as such; only the toggle command toggles.
    void remoteControlReceived(const kit::RemoteControlEvent& event);

    /// Documents/Downloads/<sha-256 hex of the audio URL's absolute text>.<extension>, the
    /// download service's name for it; the file is not checked. Empty without a Documents
    /// folder or an audio URL.
    static QUrl urlForTrack(const Track& track);

    kit::AudioEngine& engine() const { return *m_engine; }

    // kit::AudioEngineDelegate
    void audioEngineChangedToState(kit::AudioEngine& engine, kit::AudioEngineState state) override;
    QUrl nextURLForAudioEngine(kit::AudioEngine& engine) override;

private:
    std::shared_ptr<Track> trackAt(qint64 index) const; // under m_mutex
    void newGenerationLocked();                         // under m_mutex
    /// The track's duration-timer name: its identifier, none when it has none.
    static std::optional<QString> timerName(const Track& track);
    std::shared_ptr<Track> currentTrack() const;
    void initialiseAudioSession();
    void analyticsForTrack(const std::shared_ptr<Track>& track);
    void analyticsForCurrentTrack();
    void postNowPlayingInfo();
    /// The now-playing information of the current track, its elapsed time `elapsed`.
    QVariantMap nowPlayingInfo(const CurrentTrackInfo& info, double elapsed) const;
    /// The engine's move to `seconds` (kept within the track), with the now-playing refresh
    /// that follows 2 s later; the position shown elsewhere is not moved.
    double seekEngine(double seconds);
    void tick();
    void continuousSeek();
    void beginSeeking(bool forwards);
    /// The held seek's next step, a quarter of a second on, while the same hold lasts.
    void scheduleSeekStep(quint64 generation);
    void endSeeking();
    void onAudioSessionEvent(const kit::Notification& notification);
    /// Runs an engine command that starts, switches or stops; a next-file question of the
    /// engine gets no answer until it is given.
    void issue(const std::function<void()>& command);

    DurationService& m_durations;
    AnalyticsService& m_analytics;
    std::unique_ptr<kit::AudioEngine> m_engine;

    mutable std::mutex m_mutex; // guards the play queue below
    std::shared_ptr<Playlist> m_activePlaylist;
    /// The active playlist's tracks as they were when it started, with their file URLs.
    struct QueueEntry {
        std::shared_ptr<Track> track;
        QUrl fileURL;
    };
    QList<QueueEntry> m_queue;
    unsigned m_currentTrackIndex = 0;
    quint64 m_generation = 0;
    std::optional<quint64> m_finishingGeneration; // the last file's input ended
    /// Tracks the engine was given by the gapless advance and has not reached yet: each
    /// becomes the current track when the engine reports playing it.
    QList<unsigned> m_advances;
    bool m_issuing = false;
    /// The next playing report answers a start, switch or resume, not an advance.
    bool m_startReportPending = false;

    bool m_audioSessionReady = false;
    bool m_seeking = false;
    bool m_seekForwards = false;
    double m_seekDuration = 0;
    /// Moves on at each begin and end of a held seek, so that a step of an earlier hold
    /// that is still due does nothing.
    quint64 m_seekGeneration = 0;
    bool m_pauseDueToInterrupt = false;
    double m_previousAmountPlayed = 0;
    /// The now-playing information went out before the engine knew the track's length: the
    /// tick completes it once the length is known.
    bool m_nowPlayingLengthPending = false;
    /// The 0.1 s position tick; runs only while the engine plays, or while it is paused and
    /// the length is still pending.
    QTimer m_updateTimer;
    QObject m_context; // owns the delayed calls
    kit::Observation m_interruptions;
};
