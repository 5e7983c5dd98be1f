/*
 * Plays a playlist by giving an audio engine the local file of one track after another. Commands
 * change the queue state under m_mutex, raise m_issuing while the engine is told, and give the
 * engine its command only after the lock is released. The engine answers in two ways: state
 * reports arrive in audioEngineChangedToState, and its request for the following file arrives in
 * nextURLForAudioEngine. An index handed out there waits in m_advances until a playing report
 * makes it current. newGenerationLocked discards such waiting answers whenever a command changes
 * what should play.
 */
#include "Services/Audio/AudioService.h"

#include "Services/Download/DownloadService.h"

#include "App/AppRoot.h"

#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Analytics/DurationService.h"
#include "Utilities/VLHelper.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/media/AudioSession.h"
#include "kit/media/IdleTimer.h"
#include "kit/media/NowPlayingInfoCenter.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

using kit::AudioEngineState;

namespace {

constexpr int kTickMilliseconds = 100;
// Serves both as the delay between two steps of a held seek and as the amount each step adds to
// the hold time.
constexpr double kSeekStepSeconds = 0.25;
// From this position on, prev() restarts the current track; below it, prev() goes one track back.
constexpr double kRestartThresholdSeconds = 3.0;
constexpr double kNowPlayingRefreshDelay = 2.0;
// Delay between the engine's stop after the last track and the playlist-finished notice, so the
// state change is told first.
constexpr double kPlaylistFinishedDelay = 1.5;

} // namespace

AudioService& AudioService::shared() {
    return AppRoot::current().service<AudioService>();
}

AudioService::AudioService(std::unique_ptr<kit::AudioEngine> engine, DurationService& durations,
                           AnalyticsService& analytics)
    : m_durations(durations), m_analytics(analytics), m_engine(std::move(engine)) {
    // Must come before any engine command, since reports and next-file questions reach this object
    // only through the delegate.
    m_engine->setDelegate(this);
    m_interruptions = kit::NotificationCenter::defaultCenter().addObserver(
        kit::AudioSession::interruptionNotification, nullptr,
        [this](const kit::Notification& notification) { onAudioSessionEvent(notification); });
    // The position moves only while playing: the timer runs from the playing report to the
    // next report of another state.
    m_updateTimer.setInterval(kTickMilliseconds);
    // The connection ends with the timer, which is a member, so the captured object outlives it.
    QObject::connect(&m_updateTimer, &QTimer::timeout, [this] { tick(); });
}

AudioService::~AudioService() {
    // The engine's thread asks this object for the next file: it stops first.
    m_engine.reset();
    m_updateTimer.stop();
}

// The index is signed and wide so that callers can pass current minus one or plus one without
// unsigned wrap; anything outside the queue gives null.
std::shared_ptr<Track> AudioService::trackAt(qint64 index) const {
    if (index < 0 || index >= m_queue.size())
        return nullptr;
    return m_queue.at(index).track;
}

// Without an identifier there is no timer: the duration service ignores an absent name, and
// analyticsForTrack then sends the event without properties.
std::optional<QString> AudioService::timerName(const Track& track) {
    const QString identifier = track.identifier();
    return identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier);
}

// Forgets the end-of-queue mark and the handed-out indexes together with the count. Kept indexes
// would point into an old queue or order, and the next advance would make a wrong track current.
void AudioService::newGenerationLocked() {
    ++m_generation;
    m_finishingGeneration.reset();
    m_advances.clear();
}

std::shared_ptr<Track> AudioService::currentTrack() const {
    std::lock_guard lock(m_mutex);
    return trackAt(m_currentTrackIndex);
}

std::shared_ptr<Playlist> AudioService::activePlaylist() const {
    std::lock_guard lock(m_mutex);
    return m_activePlaylist;
}

unsigned AudioService::currentTrackIndex() const {
    std::lock_guard lock(m_mutex);
    return m_currentTrackIndex;
}

bool AudioService::playing() const {
    return m_engine->state() == AudioEngineState::Playing;
}

// Raises m_issuing around a command that needs no other change under the same lock. play(), prev()
// and next() set the flag themselves, because there it must change together with the index.
void AudioService::issue(const std::function<void()>& command) {
    {
        std::lock_guard lock(m_mutex);
        m_issuing = true;
    }
    command();
    std::lock_guard lock(m_mutex);
    m_issuing = false;
}

void AudioService::initialiseAudioSession() {
    if (m_audioSessionReady)
        return;
    m_audioSessionReady = true;
    // The output opens with each file; an output that cannot be opened is the engine's
    // error state.
    kit::Log::debug(QStringLiteral("Audio: session ready for playback"));
}

void AudioService::playPlaylist(const std::shared_ptr<Playlist>& playlist) {
    playPlaylist(playlist, 0);
}

void AudioService::playPlaylist(const std::shared_ptr<Playlist>& playlist, unsigned index) {
    if (!playlist)
        return;
    const AudioEngineState state = m_engine->state();
    // The play queue is taken now: the engine's thread reads only this copy.
    QList<QueueEntry> queue;
    // Null tracks are dropped, so the index counts only the remaining ones: with A, null, B the
    // queue has two entries and index 1 is B.
    for (const auto& track : playlist->tracks())
        if (track)
            queue.append(QueueEntry{track, urlForTrack(*track)});
    // An empty queue makes even index 0 lie beyond the end.
    const bool beyond = index >= unsigned(queue.size());
    // An index past the end never takes the place of the playlist being heard.
    if (beyond && (state == AudioEngineState::Playing || state == AudioEngineState::Paused))
        return;
    initialiseAudioSession();
    {
        // Playlist, queue and generation change in one hold of the lock, so the engine's thread
        // cannot pair a new queue with indexes handed out for the old one.
        std::lock_guard lock(m_mutex);
        m_activePlaylist = playlist;
        m_queue = queue;
        newGenerationLocked();
    }
    // With an index past the end and nothing playing or paused, the playlist still becomes the
    // active one, but no track starts.
    if (!beyond)
        play(index);
}

void AudioService::play(unsigned index) {
    initialiseAudioSession();
    std::shared_ptr<Track> track;
    QUrl url;
    {
        std::lock_guard lock(m_mutex);
        // Returns before anything changes, so a bad index or a missing playlist leaves current
        // playback alone.
        if (!m_activePlaylist || index >= unsigned(m_queue.size()))
            return;
        m_currentTrackIndex = index;
        newGenerationLocked();
        // Set in the same hold as the new index: a next-file question that arrives before the
        // engine has its new file gets an empty answer and does not advance the queue.
        m_issuing = true;
        track = trackAt(index);
        url = m_queue.at(index).fileURL;
    }
    m_durations.start(timerName(*track));
    // Set before the engine is told, so that the playing report is taken as the answer to this
    // start whenever it comes, not as a gapless advance.
    m_startReportPending = true;
    m_engine->startPlayingURL(url);
    std::lock_guard lock(m_mutex);
    m_issuing = false;
}

void AudioService::resume() {
    if (m_engine->state() == AudioEngineState::Paused) {
        m_startReportPending = true;
        m_engine->resume();
        if (auto track = currentTrack())
            m_durations.start(timerName(*track));
        return;
    }
    // Any state other than paused lands here, playing included, and restarts the track from its
    // beginning. Callers that must not interrupt a playing track check playing() first.
    play(currentTrackIndex());
}

void AudioService::pause() {
    m_engine->pause();
}

void AudioService::playPause() {
    if (playing())
        pause();
    else
        resume();
}

void AudioService::stop() {
    // Reported while the index still names the track; a player that is already stopped reports
    // nothing a second time.
    if (m_engine->state() != AudioEngineState::Stopped)
        analyticsForCurrentTrack();
    {
        std::lock_guard lock(m_mutex);
        // Clears the end-of-queue mark, so the stopped report that follows is not taken for a
        // playlist heard to its end.
        newGenerationLocked();
    }
    issue([this] { m_engine->stop(); });
}

// Restarts the track from 3 s on, otherwise goes back one. At 4.2 s in track 3 the index stays 3
// and the position returns to 0; at 1.5 s track 2 starts. From pause the player is stopped first
// and only the index moves, so a later resume() plays the chosen track from its start.
void AudioService::prev() {
    const AudioEngineState state = m_engine->state();
    // Read before stop() below, so the choice rests on the position the listener had reached.
    const double played = m_engine->secondsPlayed();
    const bool wasPaused = state == AudioEngineState::Paused;
    if (wasPaused)
        stop();
    if (played >= kRestartThresholdSeconds) {
        seek(0);
        return;
    }
    std::shared_ptr<Track> leaving;
    std::shared_ptr<Track> track;
    {
        std::lock_guard lock(m_mutex);
        // On the first track there is nothing to go back to; the null track leads to a seek to the
        // beginning below.
        if (m_currentTrackIndex == 0 || !trackAt(qint64(m_currentTrackIndex) - 1)) {
            track = nullptr;
        } else {
            leaving = trackAt(m_currentTrackIndex);
            --m_currentTrackIndex;
            newGenerationLocked();
            // Raised only if an engine command follows. The paused path returns before the reset
            // at the end, and a flag left raised there would keep every next-file question
            // unanswered until a later command cleared it.
            m_issuing = !wasPaused;
            track = trackAt(m_currentTrackIndex);
        }
    }
    if (!track) {
        seek(0);
        return;
    }
    // From pause, stop() has already reported this track, so a second report is avoided.
    if (!wasPaused)
        analyticsForTrack(leaving);
    if (wasPaused)
        return;
    m_durations.start(timerName(*track));
    m_startReportPending = true;
    m_engine->setNextURL(urlForTrack(*track), true);
    std::lock_guard lock(m_mutex);
    m_issuing = false;
}

// Moves one track on, or to index 0 with the engine stopped after the last. With three tracks,
// next() at index 2 finds no index 3, so the index becomes 0 and a later resume() begins the
// playlist again. From pause the index moves but nothing starts.
void AudioService::next() {
    const bool wasPaused = m_engine->state() == AudioEngineState::Paused;
    if (wasPaused)
        stop();
    std::shared_ptr<Track> leaving;
    std::shared_ptr<Track> track;
    {
        std::lock_guard lock(m_mutex);
        leaving = trackAt(m_currentTrackIndex);
        track = trackAt(qint64(m_currentTrackIndex) + 1);
        m_currentTrackIndex = track ? m_currentTrackIndex + 1 : 0;
        // Also drops an end-of-queue mark the engine may already have caused, which keeps the stop
        // below from counting as a finished playlist.
        newGenerationLocked();
        m_issuing = true;
    }
    if (!wasPaused)
        analyticsForTrack(leaving);
    if (!track) {
        // Past the last track: nothing plays, and no playlist-finished notice follows.
        m_engine->stop();
    } else {
        // The new track starts from its beginning: a change of track, not a seek.
        seekEngine(0);
        if (!wasPaused) {
            m_durations.start(timerName(*track));
            m_startReportPending = true;
            m_engine->setNextURL(urlForTrack(*track), true);
        }
    }
    std::lock_guard lock(m_mutex);
    m_issuing = false;
}

void AudioService::seek(double seconds) {
    const double target = seekEngine(seconds);
    // The desktop's position follows at once (a second relative seek starts from here); the
    // engine's own position comes with the refresh.
    const AudioEngineState state = m_engine->state();
    if (state == AudioEngineState::Playing || state == AudioEngineState::Paused)
        kit::NowPlayingInfoCenter::defaultCenter().setElapsedPlaybackTime(target);
}

// Clamps before moving: in a 200 s track, -2 becomes 0 and 250 becomes 200. While the length is
// unknown (0) only the lower bound holds. The clamped target is returned so that seek() shows the
// position really asked for.
double AudioService::seekEngine(double seconds) {
    const double length = m_engine->trackLengthSeconds();
    double target = std::max(0.0, seconds);
    if (length > 0)
        target = std::min(target, length);
    m_engine->seekToSeconds(target);
    // Each call schedules its own refresh and none is cancelled by a later one; m_context owns
    // them, so they end with the service.
    kit::main::after(kNowPlayingRefreshDelay, &m_context, [this] {
        // Nothing is shown as playing once the player has stopped.
        if (m_engine->state() != AudioEngineState::Stopped)
            postNowPlayingInfo();
    });
    return target;
}

void AudioService::beginSeekingBackwards() {
    beginSeeking(false);
}

void AudioService::endSeekingBackwards() {
    endSeeking();
}

void AudioService::beginSeekingForwards() {
    beginSeeking(true);
}

void AudioService::endSeekingForwards() {
    endSeeking();
}

void AudioService::beginSeeking(bool forwards) {
    m_seeking = true;
    m_seekForwards = forwards;
    m_seekDuration = 0;
    // The new generation is passed by value to the chain of steps, and the first step comes a
    // quarter of a second after the press.
    scheduleSeekStep(++m_seekGeneration);
}

void AudioService::scheduleSeekStep(quint64 generation) {
    kit::main::after(kSeekStepSeconds, &m_context, [this, generation] {
        // A later begin or an end made this step stale.
        if (generation != m_seekGeneration || !m_seeking)
            return;
        continuousSeek();
        scheduleSeekStep(generation);
    });
}

void AudioService::endSeeking() {
    m_seeking = false;
    m_seekDuration = 0;
    ++m_seekGeneration;
}

void AudioService::continuousSeek() {
    if (!m_seeking)
        return;
    m_seekDuration += kSeekStepSeconds;
    double step = 5.0;
    if (m_seekDuration < 3.0)
        step = 0.5;
    else if (m_seekDuration < 5.0)
        step = 1.0;
    else if (m_seekDuration < 8.0)
        step = 2.0;
    seek(m_engine->secondsPlayed() + (m_seekForwards ? step : -step));
}

CurrentTrackInfo AudioService::currentTrackInfo() {
    const double length = m_engine->trackLengthSeconds();
    CurrentTrackInfo info;
    {
        std::lock_guard lock(m_mutex);
        info.track = trackAt(m_currentTrackIndex);
        // One-based for display: queue index 0 is told as track 1.
        info.trackIndex = m_currentTrackIndex + 1;
    }
    if (info.track)
        info.track->setCalculatedDurationSeconds(length);
    info.amountPlayed = m_engine->secondsPlayed();
    // The main-thread check is needed because a QTimer may only be started from the thread it
    // lives in.
    if (info.track && length <= 0 && kit::main::isMainThread()) {
        // Told before the engine knew the length: the tick tells again once it does.
        const AudioEngineState state = m_engine->state();
        if (state == AudioEngineState::Playing || state == AudioEngineState::Paused) {
            m_nowPlayingLengthPending = true;
            // While paused the tick normally rests, so it is started here just to wait for the
            // length.
            if (!m_updateTimer.isActive())
                m_updateTimer.start();
        }
    }
    return info;
}

QVariantMap AudioService::nowPlayingInfo(const CurrentTrackInfo& info, double elapsed) const {
    QVariantMap nowPlaying;
    if (info.track) {
        // Empty texts are left out of the map rather than inserted as blank entries.
        if (!info.track->title().isEmpty())
            nowPlaying.insert(kit::NowPlayingProperty::title, info.track->title());
        if (!info.track->artist().isEmpty())
            nowPlaying.insert(kit::NowPlayingProperty::artist, info.track->artist());
    }
    nowPlaying.insert(kit::NowPlayingProperty::albumTrackNumber, info.trackIndex);
    nowPlaying.insert(kit::NowPlayingProperty::playbackDuration,
                      info.track ? info.track->calculatedDurationSeconds() : 0.0);
    nowPlaying.insert(kit::NowPlayingProperty::elapsedPlaybackTime, elapsed);
    return nowPlaying;
}

void AudioService::postNowPlayingInfo() {
    // A file just switched to may not have told its length yet: then the tick completes it.
    const CurrentTrackInfo info = currentTrackInfo();
    kit::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
        nowPlayingInfo(info, m_engine->secondsPlayed()));
    kit::NotificationCenter::defaultCenter().post(PlayingInfoNotification, &info);
}

// Does two jobs: completes now-playing information that went out without a length, and reports
// position changes.
void AudioService::tick() {
    if (m_nowPlayingLengthPending) {
        auto& center = kit::NowPlayingInfoCenter::defaultCenter();
        const AudioEngineState state = m_engine->state();
        // Gives up waiting when there is no information left to complete or the engine neither
        // plays nor is paused.
        if (!center.nowPlayingInfo() ||
            (state != AudioEngineState::Playing && state != AudioEngineState::Paused)) {
            m_nowPlayingLengthPending = false;
        } else if (m_engine->trackLengthSeconds() > 0) {
            // The length completes the information; the position shown runs on unmoved. The
            // screens hear of it too: paused, no position report would tell them.
            m_nowPlayingLengthPending = false;
            const CurrentTrackInfo info = currentTrackInfo();
            center.setNowPlayingInfo(nowPlayingInfo(info, center.position()));
            kit::NotificationCenter::defaultCenter().post(PlayingInfoNotification, &info);
        }
        // A paused player needed the tick only for the length; a playing one keeps it for the
        // position.
        if (!m_nowPlayingLengthPending && state != AudioEngineState::Playing)
            m_updateTimer.stop();
    }
    const double played = m_engine->secondsPlayed();
    // An exact comparison is enough here, as it only drops ticks on which the engine's position
    // has not moved at all.
    if (played == m_previousAmountPlayed)
        return;
    m_previousAmountPlayed = played;
    kit::NotificationCenter::defaultCenter().post(AmountPlayedChangeNotification, &played);
}

void AudioService::analyticsForTrack(const std::shared_ptr<Track>& track) {
    const auto name = track ? timerName(*track) : std::nullopt;
    if (!name) {
        m_analytics.track(AudioPlayedEvent);
        return;
    }
    // Stopping also forgets the timer, so another report without a new start would carry a
    // duration of 0.
    const double duration = m_durations.stop(name);
    const QUrl audioURL = track->audioURL();
    QVariantMap properties;
    vl_setValueIfNotNil(
        properties, audioURL.isEmpty() ? std::nullopt : std::optional<QString>(audioURL.toString()),
        QStringLiteral("url"));
    properties.insert(QStringLiteral("duration"), duration);
    properties.insert(QStringLiteral("id"), *name);
    m_analytics.track(AudioPlayedEvent, properties);
}

void AudioService::analyticsForCurrentTrack() {
    analyticsForTrack(currentTrack());
}

// Brings the tick, idle timer, now-playing information and queue index in line with the engine's
// new state. The general state notice goes out last, so its observers find the index already
// moved.
void AudioService::audioEngineChangedToState(kit::AudioEngine&, AudioEngineState state) {
    using kit::NowPlayingInfoCenter;
    auto& nowPlaying = NowPlayingInfoCenter::defaultCenter();
    // Paused before the engine knew the track's length, the tick runs on until it does.
    if (state == AudioEngineState::Playing ||
        (state == AudioEngineState::Paused && m_nowPlayingLengthPending)) {
        if (!m_updateTimer.isActive())
            m_updateTimer.start();
    } else {
        m_updateTimer.stop();
    }
    switch (state) {
    case AudioEngineState::Stopped: {
        kit::IdleTimer::shared().setIdleTimerDisabled(false);
        nowPlaying.setNowPlayingInfo(std::nullopt);
        nowPlaying.setPlaybackState(NowPlayingInfoCenter::PlaybackState::Stopped);
        bool finished = false;
        {
            std::lock_guard lock(m_mutex);
            // True only if the engine took the last file and no command came since. If the mark
            // was set at generation 7, a stop() moves the count to 8 and clears the mark. The lock
            // is released before the report below, which takes the same non-recursive mutex.
            finished = m_finishingGeneration && *m_finishingGeneration == m_generation;
        }
        if (finished) {
            // The last track has been heard to its end.
            analyticsForCurrentTrack();
            std::lock_guard lock(m_mutex);
            // Reset only after the report, which looks up the current track by this index. The new
            // generation clears the mark, so a repeated stopped report does not finish the
            // playlist twice.
            m_currentTrackIndex = 0;
            newGenerationLocked();
        }
        if (finished)
            kit::main::after(kPlaylistFinishedDelay, &m_context, [] {
                kit::NotificationCenter::defaultCenter().post(PlaylistFinishedNotification);
            });
        break;
    }
    case AudioEngineState::Playing:
        // The flag is read and cleared at once, so one command accounts for one playing report.
        // With track 2 current and 3 waiting in m_advances, a report without the flag makes 3
        // current; with nothing waiting the index stays.
        if (!std::exchange(m_startReportPending, false)) {
            // A playing report of its own: the engine has reached the next track.
            std::shared_ptr<Track> reached;
            {
                std::lock_guard lock(m_mutex);
                if (!m_advances.isEmpty()) {
                    // Taken from the front, since the engine reaches the files in the order they
                    // were handed out.
                    m_currentTrackIndex = m_advances.takeFirst();
                    reached = trackAt(m_currentTrackIndex);
                }
            }
            if (reached)
                m_durations.start(timerName(*reached));
        }
        kit::IdleTimer::shared().setIdleTimerDisabled(true);
        nowPlaying.setPlaybackState(NowPlayingInfoCenter::PlaybackState::Playing);
        postNowPlayingInfo();
        break;
    case AudioEngineState::Paused:
        kit::IdleTimer::shared().setIdleTimerDisabled(false);
        nowPlaying.setPlaybackState(NowPlayingInfoCenter::PlaybackState::Paused);
        break;
    // The queue and index stay as they are, so resume() tries the same track again from its start.
    case AudioEngineState::Error:
        kit::IdleTimer::shared().setIdleTimerDisabled(false);
        nowPlaying.setPlaybackState(NowPlayingInfoCenter::PlaybackState::Stopped);
        break;
    }
    kit::NotificationCenter::defaultCenter().post(StateChangedNotification);
}

// Runs on the engine's thread and touches only the queue state under the lock. An empty URL means
// there is nothing to continue with.
QUrl AudioService::nextURLForAudioEngine(kit::AudioEngine&) {
    {
        std::lock_guard lock(m_mutex);
        // A start, switch or stop is on its way: it decides what plays next.
        if (m_issuing)
            return {};
        // Counts on from the last index handed out, not from the one being heard. With index 2
        // current, a first question gives track 3 and a second, before 3 is reached, gives track
        // 4.
        const unsigned last = m_advances.isEmpty() ? m_currentTrackIndex : m_advances.last();
        if (qint64(last) + 1 >= m_queue.size()) {
            // The engine stops once the last audio has been heard; the report follows then.
            m_finishingGeneration = m_generation;
            return {};
        }
        // The index moves when the engine reports playing this track, before anyone hears
        // of it; until then the track still heard stays the current one.
        m_advances.append(last + 1);
        return m_queue.at(last + 1).fileURL;
    }
}

void AudioService::remoteControlReceived(const kit::RemoteControlEvent& event) {
    using kit::RemoteControlSubtype;
    switch (event.subtype) {
    case RemoteControlSubtype::Play:
        // resume() on a playing track would start it over, so a play command is ignored then.
        if (!playing())
            resume();
        break;
    case RemoteControlSubtype::Pause:
        pause();
        break;
    case RemoteControlSubtype::Stop:
        stop();
        break;
    case RemoteControlSubtype::TogglePlayPause:
        playPause();
        break;
    case RemoteControlSubtype::NextTrack:
        next();
        break;
    case RemoteControlSubtype::PreviousTrack:
        prev();
        break;
    case RemoteControlSubtype::BeginSeekingBackward:
        beginSeekingBackwards();
        break;
    case RemoteControlSubtype::EndSeekingBackward:
        endSeekingBackwards();
        break;
    case RemoteControlSubtype::BeginSeekingForward:
        beginSeekingForwards();
        break;
    case RemoteControlSubtype::EndSeekingForward:
        endSeekingForwards();
        break;
    case RemoteControlSubtype::ChangePlaybackPosition:
        // When stopped there is no running track whose position could move.
        if (m_engine->state() != AudioEngineState::Stopped)
            seek(event.position);
        break;
    }
}

void AudioService::onAudioSessionEvent(const kit::Notification& notification) {
    const QVariant type = notification.userInfo.value(kit::AudioSession::interruptionTypeKey);
    // A missing type would convert to 0, so validity is checked before the value is compared.
    if (type.isValid() && type.toInt() == kit::AudioSession::InterruptionBegan) {
        // Remembered only if the interruption itself silenced the player; a track the listener had
        // paused before stays paused afterwards.
        if (playing())
            m_pauseDueToInterrupt = true;
        pause();
        return;
    }
    // Whatever is not a beginning, a notification without a type included, counts as the end of
    // the interruption.
    if (m_pauseDueToInterrupt) {
        resume();
        m_pauseDueToInterrupt = false;
    }
}

// playPlaylist() calls this for each track up front, so the engine's thread is handed finished
// URLs and reads no track object.
QUrl AudioService::urlForTrack(const Track& track) {
    const auto downloads = VortelaneUtility::downloadDirectory();
    const QUrl audioURL = track.audioURL();
    if (!downloads || audioURL.isEmpty())
        return {};
    // The name the download service gave the file.
    return QUrl::fromLocalFile(
        QDir(downloads->toLocalFile()).filePath(DownloadService::filenameForURL(audioURL)));
}
