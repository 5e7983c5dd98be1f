#pragma once

#include <QUrl>

#include <atomic>
#include <memory>

namespace kit {

/// The states of an audio engine, with their fixed values.
enum class AudioEngineState {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Error = 3,
};

class AudioEngine;

/// What an engine tells its user. The engine does not own its delegate.
class AudioEngineDelegate {
public:
    virtual ~AudioEngineDelegate() = default;

    /// Each time the engine sets its state, also to the value it already had (a switch to a
    /// new file while playing is reported as playing again). Called on the main thread with
    /// the state at that moment.
    virtual void audioEngineChangedToState(AudioEngine& engine, AudioEngineState state) = 0;

    /// Called on one of the engine's own threads when the input of the current file is
    /// exhausted while its last audio is still buffered; must answer at once. A valid URL is
    /// played next without a gap; an empty one adds nothing, and the engine stops once the
    /// buffered audio has been heard. Never called while a start, switch or stop asked for
    /// earlier is still waiting to be done; such a call made while the question runs waits
    /// until the answer is in, so the delegate must not hold a lock that a caller of those
    /// operations holds.
    virtual QUrl nextURLForAudioEngine(AudioEngine& engine) = 0;
};

/// A player of local audio files, one at a time, with gapless advance to the next file.
/// The operations are called on the main thread and return at once; start, switch and stop
/// do their work later on the engine's thread, so a state read just after one of them may
/// still be the old one.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    /// The engine of this platform: the GStreamer engine with the standard output
    /// (GStreamerAudioEngine::setStandardOutput).
    static std::unique_ptr<AudioEngine> create();

    /// Set before the first start; the engine's threads read it.
    void setDelegate(AudioEngineDelegate* delegate) { m_delegate = delegate; }
    AudioEngineDelegate* delegate() const { return m_delegate; }

    /// Stops what was playing (reported as stopped), then opens and decodes the file and ends
    /// in Playing, or in Error when the file or the output cannot be opened (either reported).
    virtual void startPlayingURL(const QUrl& url) = 0;
    /// Only while playing: pauses the output, state Paused; otherwise nothing.
    virtual void pause() = 0;
    /// Only while paused: resumes the output, state Playing; otherwise nothing.
    virtual void resume() = 0;
    /// Drops the current file and ends in Stopped; secondsPlayed is then 0.
    virtual void stop() = 0;
    /// Moves the playing position of the current file; positions are kept within the file.
    virtual void seekToSeconds(double seconds) = 0;
    /// An empty URL: as stop. Otherwise the URL becomes the current file and the state is set
    /// to Playing and reported, also when it was playing already: with flushBuffers the
    /// buffered audio of the old file is dropped and the new one is heard at once; without,
    /// the new file follows the old one's buffered audio without a gap. A URL that cannot be
    /// opened stops the engine.
    virtual void setNextURL(const QUrl& url, bool flushBuffers) = 0;

    /// Seconds played of the current file.
    virtual double secondsPlayed() const = 0;
    /// Length of the current file in seconds; 0 when unknown.
    virtual double trackLengthSeconds() const = 0;
    virtual AudioEngineState state() const = 0;
    /// Whether the engine has nothing of its own left to do: no operation waiting or being
    /// done, no state it set out to reach still unreached, no message of its output still
    /// unhandled. Its reports may still be on their way to the main thread (kit::main's queued
    /// calls). Any thread; tests use it to know that nothing more is coming.
    virtual bool isSettled() const { return true; }

protected:
    AudioEngine() = default;

private:
    std::atomic<AudioEngineDelegate*> m_delegate = nullptr;
};

} // namespace kit
