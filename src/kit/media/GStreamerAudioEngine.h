#pragma once

#include "kit/media/AudioEngine.h"

#include <QString>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace kit {

/// The audio engine over a GStreamer `playbin`, from the media library (see MediaModule). The
/// pipeline's bus and every start, switch, pause, seek and stop run on the engine's own
/// thread (a GLib main loop of its own); the next file is asked for from playbin's
/// about-to-finish signal, on a streaming thread, so that it follows the current one without
/// a gap. A start gets a fresh pipeline; one that is let go (a stop, a start or a flushing
/// switch, a seek that opens the file again) is silenced and taken to NULL on a second thread
/// of the engine's, so that neither the main thread nor the engine's thread waits for a
/// pipeline that is slow to stop. The output stream carries the media role of AudioSession; the
/// sound server's cork and uncork requests are posted as AudioSession interruptions. An output that
/// cannot be opened is the Error state; so is every file while the media library cannot be loaded.
class GStreamerAudioEngine final : public AudioEngine {
public:
    struct Options {
        enum class Output {
            /// The desktop's default output (autoaudiosink).
            Default,
            /// A sink that plays in real time and is heard nowhere (tests and CI).
            Silent,
        };
        Output output = Output::Default;
        /// When set, makes the output element in place of `output` (a floating reference,
        /// taken by the pipeline); tests and benchmarks read the decoded audio through it.
        std::function<GstElement*()> makeSink;

        /// The output the app chose with setStandardOutput (Default until it does).
        static Options standard();
    };

    /// What the engine in the media library needs of the kit, handed in when it is made.
    struct Hooks {
        /// Runs the work on the main thread later.
        std::function<void(std::function<void()>)> toMain;
        /// Writes a line to the log: an error, or else a warning.
        std::function<void(bool error, const QString& line)> log;
        /// The sound server asks to silence the output (AudioSession::InterruptionBegan) or
        /// lets it play again (InterruptionEnded); called on the engine's thread.
        std::function<void(int interruptionType)> interrupted;
    };
    /// The media library's maker: the engine that answers and reports for `owner`.
    using Maker = AudioEngine* (*)(AudioEngine* owner, Options* options, Hooks* hooks);
    static constexpr const char* MakerSymbol = "kit_media_make_gstreamer_engine";

    /// The output of engines made with the standard options from now on; the app sets it at
    /// start-up (from its run settings). Any thread.
    static void setStandardOutput(Options::Output output);

    explicit GStreamerAudioEngine(Options options = Options::standard());
    /// Stops playback, then the engine's thread, and waits until every pipeline it let go of
    /// has stopped (the one thread that waits for that: teardown). State reports not yet
    /// delivered to the main thread are dropped.
    ~GStreamerAudioEngine() override;

    GStreamerAudioEngine(const GStreamerAudioEngine&) = delete;
    GStreamerAudioEngine& operator=(const GStreamerAudioEngine&) = delete;

    void startPlayingURL(const QUrl& url) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seekToSeconds(double seconds) override;
    void setNextURL(const QUrl& url, bool flushBuffers) override;

    double secondsPlayed() const override;
    double trackLengthSeconds() const override;
    AudioEngineState state() const override;
    bool isSettled() const override;

private:
    /// Without the media library: the state, reported as the operations set it.
    void setStateWithoutEngine(AudioEngineState state);

    std::unique_ptr<AudioEngine> m_engine;
    QString m_loadError;
    std::atomic<AudioEngineState> m_state{AudioEngineState::Stopped};
    /// State reports queued to the main thread check it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace kit
