// The audio engine over a GStreamer playbin, in the media library. It holds no kit code of
// its own: logging, the main thread and the interruption notices come through the hooks the
// kit hands in.

#include "kit/media/AudioSession.h"
#include "kit/media/GStreamerAudioEngine.h"

#include <gst/gst.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace kit {

namespace {

/// playbin's "flags": audio only, no video or subtitles.
constexpr guint kPlayFlagAudio = 0x00000002;

using Options = GStreamerAudioEngine::Options;
using Hooks = GStreamerAudioEngine::Hooks;

void ensureGStreamer(const Hooks& hooks) {
    static std::once_flag once;
    std::call_once(once, [&hooks] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            hooks.log(true, QStringLiteral("Audio: GStreamer cannot start: %1")
                                .arg(QString::fromUtf8(error ? error->message : "unknown")));
            g_clear_error(&error);
        }
    });
}

/// The URI GStreamer reads a URL from: a local file's path names exactly that file.
QByteArray gstUri(const QUrl& url) {
    if (!url.isLocalFile())
        return url.toEncoded();
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(QFile::encodeName(url.toLocalFile()).constData(), &error);
    g_clear_error(&error);
    QByteArray result = uri ? QByteArray(uri) : url.toEncoded();
    g_free(uri);
    return result;
}

/// Tags a sound-server sink with the app's media role before it opens its stream.
void tagOutputStream(GstBin*, GstBin*, GstElement* element, gpointer) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
        return;
    GstStructure* properties =
        gst_structure_new("props", "media.role", G_TYPE_STRING,
                          AudioSession::mediaRole.toUtf8().constData(), nullptr);
    g_object_set(element, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

/// Takes pipelines that are done with to GST_STATE_NULL and releases them, on a thread of its
/// own: a playbin caught between two files can take seconds to stop, and neither the main
/// thread nor the engine's thread waits for that. Queries hold `queries` shared while they
/// use a pipeline; a pipeline is stopped only after the queries that may have begun on it
/// have ended. stop() finishes what was handed over and ends the thread.
class PipelineRetirement {
public:
    explicit PipelineRetirement(std::shared_mutex& queries)
        : m_queries(queries), m_thread([this] { run(); }) {}
    ~PipelineRetirement() { stop(); }
    PipelineRetirement(const PipelineRetirement&) = delete;
    PipelineRetirement& operator=(const PipelineRetirement&) = delete;

    /// Takes over the caller's reference.
    void retire(GstElement* pipeline) {
        {
            std::lock_guard lock(m_mutex);
            m_pipelines.push_back(pipeline);
        }
        m_wake.notify_one();
    }

    /// Stops every pipeline handed over so far, then the thread. Idempotent.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run() {
        for (;;) {
            GstElement* pipeline = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_pipelines.empty(); });
                if (m_pipelines.empty())
                    return;
                pipeline = m_pipelines.front();
                m_pipelines.pop_front();
            }
            // A query that took the pipeline before it was let go ends first.
            { std::unique_lock barrier(m_queries); }
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    std::shared_mutex& m_queries;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<GstElement*> m_pipelines; // guarded by m_mutex
    bool m_stopping = false;             // guarded by m_mutex
    std::thread m_thread;
};

/// The engine the kit's GStreamerAudioEngine drives: it answers and reports for `owner`.
class GStreamerEngine final : public AudioEngine {
public:
    GStreamerEngine(AudioEngine* owner, Options options, Hooks hooks);
    ~GStreamerEngine() override;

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
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace

struct GStreamerEngine::Private {
    AudioEngine* q = nullptr;
    Hooks hooks;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GSource* busSource = nullptr;
    Options options;
    /// The pipeline of the current file; none while no file is open. Set and cleared on the
    /// engine's thread under pipelineMutex; a query takes a reference under it and holds
    /// queryMutex shared while it runs.
    GstElement* playbin = nullptr;
    mutable std::mutex pipelineMutex;
    mutable std::shared_mutex queryMutex;
    std::thread thread;
    /// Stops the pipelines let go of, off the engine's thread and the main thread.
    PipelineRetirement retirement{queryMutex};

    std::atomic<AudioEngineState> state{AudioEngineState::Stopped};
    std::atomic<bool> shuttingDown{false};
    /// Lives as long as the engine; state reports queued to the main thread check it.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    /// Held while the delegate is asked for the next file and while a start, switch or stop
    /// is queued, so that the question never overlaps a switch that is on its way.
    std::mutex questionMutex;
    int pendingSwitches = 0; // guarded by questionMutex
    QUrl queuedNext;         // guarded by questionMutex: a switch without flush
    QUrl handedNext;         // guarded by questionMutex: given to playbin for after this file
    bool reopening = false;  // guarded by questionMutex: the file is opened again for a seek

    /// Operations posted to the engine's thread and not yet done.
    std::atomic<int> commands{0};
    /// Messages posted on the current pipeline's bus and not yet handled (counted as they are
    /// posted, on the posting thread); a pipeline let go takes its count with it. The pointer
    /// is guarded by pipelineMutex.
    std::shared_ptr<std::atomic<int>> unhandledMessages;

    // Set on the engine's thread only.
    /// The current file's length, asked of the pipeline once per file: a new file, a switch
    /// and a change of duration move the epoch on, and a length asked for before that move
    /// is not kept.
    mutable std::mutex lengthMutex;
    mutable double knownLength = 0;       // guarded by lengthMutex
    mutable quint64 knownLengthEpoch = 0; // guarded by lengthMutex
    quint64 lengthEpoch = 0;              // guarded by lengthMutex
    void forgetLength() {
        std::lock_guard lock(lengthMutex);
        ++lengthEpoch;
    }

    std::atomic<bool> awaitingPlaying{false}; // opened, the playing state not reported yet
    /// The position last read or sought to in the current file: what the position is while
    /// the pipeline cannot say (a flushing seek prerolls the file again).
    mutable std::atomic<double> knownPosition{0};
    std::atomic<bool> seekPending{false}; // pendingSeek is set
    bool failureStops = false;            // the file was switched to: failing to open it stops
    int streamStarts = 0;
    QUrl currentUrl;
    std::optional<double> pendingSeek; // to do once the reopened file is ready
    bool switchRunning = false;        // a queued start, switch or stop is being done

    void post(std::function<void()> work, bool isSwitch);
    void switchDone();
    void setState(AudioEngineState newState);
    void open(const QUrl& url, bool bySwitch);
    void release();
    void fail(const QString& reason);
    void doStop();
    void doSetNext(const QUrl& url, bool flush);
    gboolean onBusMessage(GstMessage* message);
    void handleBusMessage(GstMessage* message);
    void createPipeline();
    /// Lets the current pipeline go: it is silenced and stops on the retirement thread.
    void retirePipeline();
    void onAboutToFinish(GstElement* source);
    void doSeek(double seconds);
    void seekNow(double seconds);
    /// The position or length in seconds; 0 when the pipeline cannot say.
    double queryTime(GstFormat format, bool duration) const;
    std::optional<double> queryTimeIfKnown(GstFormat format, bool duration) const;
};

void GStreamerEngine::Private::post(std::function<void()> work, bool isSwitch) {
    if (isSwitch) {
        std::lock_guard lock(questionMutex);
        ++pendingSwitches;
    }
    ++commands;
    auto* task = new std::function<void()>([this, work = std::move(work), isSwitch] {
        switchRunning = isSwitch;
        work();
        switchDone();
        --commands;
    });
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

/// The switch being done has set its file: from here on the next file may be asked for.
void GStreamerEngine::Private::switchDone() {
    if (!switchRunning)
        return;
    switchRunning = false;
    std::lock_guard lock(questionMutex);
    --pendingSwitches;
}

void GStreamerEngine::Private::setState(AudioEngineState newState) {
    state = newState;
    std::weak_ptr<int> token = alive;
    AudioEngine* engine = q;
    hooks.toMain([token, engine, newState] {
        if (token.expired())
            return;
        if (auto* delegate = engine->delegate())
            delegate->audioEngineChangedToState(*engine, newState);
    });
}

void GStreamerEngine::Private::release() {
    forgetLength();
    knownPosition = 0;
    awaitingPlaying = false;
    pendingSeek.reset();
    seekPending = false;
    // Messages of the file just dropped never speak for the next one: its pipeline and its
    // bus go with it, and the next file gets a fresh one.
    retirePipeline();
    std::lock_guard lock(questionMutex);
    queuedNext.clear();
    handedNext.clear();
    reopening = false;
}

void GStreamerEngine::Private::open(const QUrl& url, bool bySwitch) {
    if (!playbin)
        createPipeline();
    g_object_set(playbin, "uri", gstUri(url).constData(), nullptr);
    currentUrl = url;
    forgetLength();
    knownPosition = 0;
    pendingSeek.reset();
    seekPending = false;
    switchDone();
    streamStarts = 0;
    failureStops = bySwitch;
    awaitingPlaying = !bySwitch;
    if (bySwitch)
        setState(AudioEngineState::Playing);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        fail(QStringLiteral("the file or the output cannot be opened"));
}

void GStreamerEngine::Private::fail(const QString& reason) {
    hooks.log(false, QStringLiteral("Audio: playback failed: %1").arg(reason));
    release();
    setState(failureStops ? AudioEngineState::Stopped : AudioEngineState::Error);
}

void GStreamerEngine::Private::doStop() {
    release();
    setState(AudioEngineState::Stopped);
}

void GStreamerEngine::Private::doSetNext(const QUrl& url, bool flush) {
    if (url.isEmpty()) {
        doStop();
        return;
    }
    const AudioEngineState current = state;
    if (flush || (current != AudioEngineState::Playing && current != AudioEngineState::Paused)) {
        release();
        open(url, true);
        return;
    }
    {
        std::lock_guard lock(questionMutex);
        queuedNext = url;
    }
    switchDone();
    if (current == AudioEngineState::Paused && playbin)
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    setState(AudioEngineState::Playing);
}

gboolean GStreamerEngine::Private::onBusMessage(GstMessage* message) {
    // Handling it may let this pipeline go, and its count with it.
    const std::shared_ptr<std::atomic<int>> unhandled = unhandledMessages;
    handleBusMessage(message);
    // Whatever the message led to has been done, or posted to the main thread, by now.
    --*unhandled;
    return G_SOURCE_CONTINUE;
}

void GStreamerEngine::Private::handleBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin))
            break;
        GstState newState;
        gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
        if (newState == GST_STATE_PLAYING && awaitingPlaying) {
            awaitingPlaying = false;
            setState(AudioEngineState::Playing);
        }
        break;
    }
    case GST_MESSAGE_STREAM_START:
        // Every stream after the first of an opening is a gapless switch to the next file.
        if (++streamStarts > 1) {
            {
                std::lock_guard lock(questionMutex);
                currentUrl = std::exchange(handedNext, QUrl());
            }
            forgetLength();
            knownPosition = 0;
            if (state == AudioEngineState::Playing)
                setState(AudioEngineState::Playing);
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin) && pendingSeek) {
            {
                // From the seek on, the input is read from the position: its end is the end
                // of this file, and the next file is handed over then. (What the input did
                // before, while the file was being opened, is not.)
                std::lock_guard lock(questionMutex);
                reopening = false;
            }
            seekNow(*std::exchange(pendingSeek, std::nullopt));
            seekPending = false;
            // Playing again unless a pause came while the file was opened again.
            if (state == AudioEngineState::Playing)
                gst_element_set_state(playbin, GST_STATE_PLAYING);
        }
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        forgetLength();
        break;
    case GST_MESSAGE_EOS:
        // Posted once the sinks have played all their audio: the last file has been heard.
        doStop();
        break;
    case GST_MESSAGE_ERROR: {
        if (!awaitingPlaying && state != AudioEngineState::Playing &&
            state != AudioEngineState::Paused)
            break;
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        fail(text);
        break;
    }
    case GST_MESSAGE_REQUEST_STATE: {
        // The sound server asks to cork (pause) or uncork (play) the output.
        GstState requested;
        gst_message_parse_request_state(message, &requested);
        hooks.interrupted(requested == GST_STATE_PLAYING ? AudioSession::InterruptionEnded
                                                         : AudioSession::InterruptionBegan);
        break;
    }
    default:
        break;
    }
}

void GStreamerEngine::Private::onAboutToFinish(GstElement* source) {
    std::lock_guard lock(questionMutex);
    // While a file is opened again for a seek, its input is read anew from the position.
    if (pendingSwitches > 0 || shuttingDown || reopening)
        return;
    {
        // A playbin being replaced asks for nothing.
        std::lock_guard pipelineLock(pipelineMutex);
        if (source != playbin)
            return;
    }
    QUrl next = std::exchange(queuedNext, QUrl());
    if (next.isEmpty()) {
        if (auto* delegate = q->delegate())
            next = delegate->nextURLForAudioEngine(*q);
    }
    if (!next.isEmpty()) {
        g_object_set(source, "uri", gstUri(next).constData(), nullptr);
        handedNext = next;
    }
}

void GStreamerEngine::Private::doSeek(double seconds) {
    if (state != AudioEngineState::Playing && state != AudioEngineState::Paused)
        return;
    QUrl next;
    {
        std::lock_guard lock(questionMutex);
        next = std::exchange(handedNext, QUrl());
    }
    if (next.isEmpty()) {
        seekNow(seconds);
        return;
    }
    // playbin has moved on to the next file's input already: a flushing seek would take it
    // there at once. The current file is opened again at the position, and the next file
    // follows it as given, without asking again; until the seek is done the new input's
    // end asks for nothing.
    const double length = queryTime(GST_FORMAT_TIME, true);
    {
        std::lock_guard lock(questionMutex);
        queuedNext = next;
        reopening = true;
    }
    // A fresh playbin: one that has started on a next file keeps it. The old one stops on
    // the retirement thread; nothing here waits for it.
    retirePipeline();
    createPipeline();
    g_object_set(playbin, "uri", gstUri(currentUrl).constData(), nullptr);
    streamStarts = 0;
    pendingSeek = length > 0 ? std::min(std::max(0.0, seconds), length) : std::max(0.0, seconds);
    seekPending = true;
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        fail(QStringLiteral("the file cannot be opened again"));
}

void GStreamerEngine::Private::seekNow(double seconds) {
    if (!playbin)
        return;
    double target = std::max(0.0, seconds);
    const double length = queryTime(GST_FORMAT_TIME, true);
    if (length > 0)
        target = std::min(target, length);
    knownPosition = target;
    gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            gint64(target * double(GST_SECOND)));
}

double GStreamerEngine::Private::queryTime(GstFormat format, bool duration) const {
    return queryTimeIfKnown(format, duration).value_or(0.0);
}

std::optional<double> GStreamerEngine::Private::queryTimeIfKnown(GstFormat format,
                                                                 bool duration) const {
    // Never a pipeline on its way to NULL: the retirement waits for this query to end.
    std::shared_lock query(queryMutex);
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(pipelineMutex);
        if (!playbin)
            return std::nullopt;
        pipeline = GST_ELEMENT(gst_object_ref(playbin));
    }
    gint64 value = 0;
    const bool ok = duration ? gst_element_query_duration(pipeline, format, &value)
                             : gst_element_query_position(pipeline, format, &value);
    gst_object_unref(pipeline);
    if (!ok || value < 0)
        return std::nullopt;
    return double(value) / double(GST_SECOND);
}

void GStreamerEngine::Private::createPipeline() {
    GstElement* pipeline = gst_element_factory_make("playbin", "vl-audio-engine");
    Q_ASSERT(pipeline);
    g_object_set(pipeline, "flags", kPlayFlagAudio, nullptr);
    GstElement* sink = nullptr;
    if (options.makeSink)
        sink = options.makeSink();
    else if (options.output == Options::Output::Silent) {
        sink = gst_element_factory_make("fakesink", "vl-silent-output");
        if (sink)
            g_object_set(sink, "sync", TRUE, nullptr);
    } else {
        sink = gst_element_factory_make("autoaudiosink", "vl-output");
    }
    if (sink) {
        // The output itself, or the sinks an automatic output picks once it opens.
        tagOutputStream(nullptr, nullptr, sink, nullptr);
        if (GST_IS_BIN(sink))
            g_signal_connect(sink, "deep-element-added", G_CALLBACK(tagOutputStream), nullptr);
        g_object_set(pipeline, "audio-sink", sink, nullptr);
    }
    g_signal_connect(pipeline, "about-to-finish",
                     G_CALLBACK(+[](GstElement* source, gpointer data) {
                         static_cast<Private*>(data)->onAboutToFinish(source);
                     }),
                     this);

    GstBus* bus = gst_element_get_bus(pipeline);
    // Each message is counted as it is posted, until the engine's thread has handled it.
    auto unhandled = std::make_shared<std::atomic<int>>(0);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage*, gpointer data) {
            ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
            return GST_BUS_PASS;
        },
        new std::shared_ptr<std::atomic<int>>(unhandled),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); });
    busSource = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(
        busSource, G_SOURCE_FUNC(+[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            return static_cast<Private*>(data)->onBusMessage(message);
        }),
        this, nullptr);
    g_source_attach(busSource, context);
    std::lock_guard lock(pipelineMutex);
    playbin = pipeline;
    unhandledMessages = std::move(unhandled);
}

void GStreamerEngine::Private::retirePipeline() {
    if (!playbin)
        return;
    g_source_destroy(busSource);
    g_source_unref(std::exchange(busSource, nullptr));
    GstElement* old = nullptr;
    {
        std::lock_guard lock(pipelineMutex);
        old = std::exchange(playbin, nullptr);
        unhandledMessages.reset();
    }
    // Until it has stopped it asks nothing and is heard no more.
    g_signal_handlers_disconnect_by_data(old, this);
    g_object_set(old, "mute", TRUE, nullptr);
    retirement.retire(old);
}

GStreamerEngine::GStreamerEngine(AudioEngine* owner, Options options, Hooks hooks)
    : d(std::make_unique<Private>()) {
    ensureGStreamer(hooks);
    d->q = owner;
    d->hooks = std::move(hooks);
    d->context = g_main_context_new();
    d->loop = g_main_loop_new(d->context, FALSE);

    d->options = std::move(options);

    d->thread = std::thread([context = d->context, loop = d->loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

GStreamerEngine::~GStreamerEngine() {
    d->shuttingDown = true;
    d->post(
        [d = d.get()] {
            d->retirePipeline();
            g_main_loop_quit(d->loop);
        },
        false);
    d->thread.join();
    // Every pipeline let go has stopped once this returns: no streaming thread of theirs is
    // left to call into the engine.
    d->retirement.stop();
    g_main_loop_unref(d->loop);
    g_main_context_unref(d->context);
}

void GStreamerEngine::startPlayingURL(const QUrl& url) {
    d->post(
        [d = d.get(), url] {
            if (d->state != AudioEngineState::Stopped) {
                d->release();
                d->setState(AudioEngineState::Stopped);
            }
            d->open(url, false);
        },
        true);
}

void GStreamerEngine::pause() {
    d->post(
        [d = d.get()] {
            if (d->state != AudioEngineState::Playing || !d->playbin)
                return;
            gst_element_set_state(d->playbin, GST_STATE_PAUSED);
            d->setState(AudioEngineState::Paused);
        },
        false);
}

void GStreamerEngine::resume() {
    d->post(
        [d = d.get()] {
            if (d->state != AudioEngineState::Paused || !d->playbin)
                return;
            gst_element_set_state(d->playbin, GST_STATE_PLAYING);
            d->setState(AudioEngineState::Playing);
        },
        false);
}

void GStreamerEngine::stop() {
    d->post([d = d.get()] { d->doStop(); }, true);
}

void GStreamerEngine::seekToSeconds(double seconds) {
    d->post([d = d.get(), seconds] { d->doSeek(seconds); }, false);
}

void GStreamerEngine::setNextURL(const QUrl& url, bool flushBuffers) {
    d->post([d = d.get(), url, flushBuffers] { d->doSetNext(url, flushBuffers); }, true);
}

double GStreamerEngine::secondsPlayed() const {
    const AudioEngineState current = d->state;
    if (current != AudioEngineState::Playing && current != AudioEngineState::Paused)
        return 0;
    if (const auto position = d->queryTimeIfKnown(GST_FORMAT_TIME, false)) {
        d->knownPosition = *position;
        return *position;
    }
    return d->knownPosition; // a seek is under way: where it goes
}

double GStreamerEngine::trackLengthSeconds() const {
    const AudioEngineState current = d->state;
    if (current != AudioEngineState::Playing && current != AudioEngineState::Paused)
        return 0;
    quint64 epoch = 0;
    {
        std::lock_guard lock(d->lengthMutex);
        if (d->knownLength > 0 && d->knownLengthEpoch == d->lengthEpoch)
            return d->knownLength;
        epoch = d->lengthEpoch;
    }
    const double length = d->queryTime(GST_FORMAT_TIME, true);
    std::lock_guard lock(d->lengthMutex);
    if (length > 0 && epoch == d->lengthEpoch) {
        d->knownLength = length;
        d->knownLengthEpoch = epoch;
    }
    return length;
}

AudioEngineState GStreamerEngine::state() const {
    return d->state;
}

bool GStreamerEngine::isSettled() const {
    if (d->commands > 0 || d->awaitingPlaying || d->seekPending)
        return false;
    std::lock_guard lock(d->pipelineMutex);
    return !d->unhandledMessages || *d->unhandledMessages == 0;
}

} // namespace kit

extern "C" Q_DECL_EXPORT kit::AudioEngine*
kit_media_make_gstreamer_engine(kit::AudioEngine* owner,
                                kit::GStreamerAudioEngine::Options* options,
                                kit::GStreamerAudioEngine::Hooks* hooks) {
    return new kit::GStreamerEngine(owner, std::move(*options), std::move(*hooks));
}
