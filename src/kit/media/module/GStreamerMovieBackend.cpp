// The movie backend over a GStreamer playbin, in the media library: video only (sound is not
// played), its frames taken by an app sink on the streaming thread and handed to the main
// thread as images. Nothing in the pipeline ever waits for the main thread, so a busy main
// thread (a loaded machine, a slow display) delays what is shown but never fails the video.

#include "kit/media/MovieBackend.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

/// playbin's "flags": video only, no audio or subtitles.
constexpr guint kPlayFlagVideo = 0x00000001;
/// How often the position is told while the video plays.
constexpr int kPositionIntervalMs = 100;

void ensureGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init_check(nullptr, nullptr, nullptr); });
}

class GStreamerMovieBackend final : public kit::MovieBackend {
public:
    explicit GStreamerMovieBackend(Events events) : m_events(std::move(events)) {
        ensureGStreamer();
        m_positionTimer.setInterval(kPositionIntervalMs);
        QObject::connect(&m_positionTimer, &QTimer::timeout, &m_context,
                         [this] { m_events.positionChanged(); });
    }

    ~GStreamerMovieBackend() override { release(); }

    void setSource(const QUrl& url) override {
        release();
        if (url.isEmpty())
            return;
        m_pipeline = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!m_pipeline || !sink) {
            if (sink)
                gst_object_unref(sink);
            fail(m_generation, QStringLiteral("the GStreamer playbin or app sink is missing"));
            return;
        }
        gst_object_ref_sink(m_pipeline);
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        // In step with the clock; at most two frames wait for the copy.
        g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appSink, gpointer data) {
            static_cast<GStreamerMovieBackend*>(data)->take(gst_app_sink_pull_sample(appSink));
            return GST_FLOW_OK;
        };
        callbacks.new_preroll = [](GstAppSink* appSink, gpointer data) {
            static_cast<GStreamerMovieBackend*>(data)->take(gst_app_sink_pull_preroll(appSink));
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        g_object_set(m_pipeline, "uri", url.toEncoded().constData(), "flags", kPlayFlagVideo,
                     "video-sink", sink, nullptr);
        GstBus* bus = gst_element_get_bus(m_pipeline);
        gst_bus_set_sync_handler(
            bus,
            [](GstBus*, GstMessage* message, gpointer data) {
                static_cast<GStreamerMovieBackend*>(data)->onMessage(message);
                return GST_BUS_DROP;
            },
            this, nullptr);
        gst_object_unref(bus);
        // Opened and paused on its first frame until play() is called.
        if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            fail(m_generation, QStringLiteral("the video cannot be opened"));
    }

    void play() override {
        if (!m_pipeline || m_failed)
            return;
        if (m_ended) {
            // As a player does after the end: from the start again.
            m_ended = false;
            seek(0);
        }
        m_playing = true;
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        m_positionTimer.start();
        m_events.stateChanged();
    }

    void pause() override {
        if (!m_pipeline || m_failed)
            return;
        const bool was = m_playing;
        m_playing = false;
        m_positionTimer.stop();
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        if (was)
            m_events.stateChanged();
    }

    void stop() override {
        const bool was = m_playing;
        m_playing = false;
        m_positionTimer.stop();
        if (m_pipeline && !m_failed) {
            // Back to the start, paused on the first frame, as a stopped player shows.
            gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
            seek(0);
        }
        m_ended = false;
        m_lastPosition = 0;
        if (was)
            m_events.stateChanged();
    }

    bool isPlaying() const override { return m_playing; }

    qint64 position() const override {
        if (!m_pipeline || m_failed)
            return 0;
        if (m_ended)
            return duration();
        gint64 value = 0;
        if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &value) && value >= 0)
            m_lastPosition = value / GST_MSECOND;
        return m_lastPosition;
    }

    qint64 duration() const override {
        if (!m_pipeline || m_failed)
            return 0;
        if (m_duration <= 0) {
            gint64 value = 0;
            if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &value) && value > 0)
                m_duration = value / GST_MSECOND;
        }
        return std::max<qint64>(0, m_duration);
    }

    void setPosition(qint64 milliseconds) override {
        if (!m_pipeline || m_failed)
            return;
        m_ended = false;
        seek(std::max<qint64>(0, milliseconds));
        m_events.positionChanged();
    }

private:
    /// Drops the pipeline; what its threads still post is dropped by the generation.
    void release() {
        m_positionTimer.stop();
        if (m_pipeline) {
            // Joins the streaming threads: none calls back after this.
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(m_pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
        }
        // Posted before the pipeline stopped, or while it stopped: not for the next one.
        ++m_generation;
        {
            QMutexLocker lock(&m_frameMutex);
            m_frame = QImage();
            m_framePosted = false;
        }
        m_playing = false;
        m_failed = false;
        m_ended = false;
        m_duration = 0;
        m_lastPosition = 0;
    }

    void seek(qint64 milliseconds) {
        gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                milliseconds * GST_MSECOND);
    }

    /// Runs `work` on the main thread, unless the source changed or the backend went.
    void toMain(unsigned generation, std::function<void()> work) {
        QMetaObject::invokeMethod(
            &m_context,
            [this, generation, work = std::move(work)] {
                if (generation == m_generation)
                    work();
            },
            Qt::QueuedConnection);
    }

    /// Streaming thread: keeps the newest frame; the main thread is asked once to take it.
    void take(GstSample* sample) {
        if (!sample)
            return;
        QImage image = toImage(sample);
        gst_sample_unref(sample);
        if (image.isNull())
            return;
        bool post = false;
        {
            QMutexLocker lock(&m_frameMutex);
            m_frame = std::move(image);
            post = !std::exchange(m_framePosted, true);
        }
        if (post)
            toMain(m_generation, [this] {
                QImage frame;
                {
                    QMutexLocker lock(&m_frameMutex);
                    frame = std::exchange(m_frame, QImage());
                    m_framePosted = false;
                }
                if (!frame.isNull())
                    m_events.frame(frame);
            });
    }

    static QImage toImage(GstSample* sample) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
            return {};
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
            return {};
        const int width = GST_VIDEO_FRAME_WIDTH(&frame);
        const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const auto* data = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // BGRx in memory is Qt's RGB32 on a little-endian machine; the copy outlives the
        // buffer.
        QImage image = QImage(data, width, height, stride, QImage::Format_RGB32).copy();
        gst_video_frame_unmap(&frame);
        return image;
    }

    /// Any thread of the pipeline.
    void onMessage(GstMessage* message) {
        const unsigned generation = m_generation;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            toMain(generation, [this] {
                m_ended = true;
                m_playing = false;
                m_positionTimer.stop();
                m_events.positionChanged();
                m_events.stateChanged();
                m_events.ended();
            });
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(error ? error->message : "unknown error");
            g_clear_error(&error);
            fail(generation, text);
            break;
        }
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_ASYNC_DONE:
            toMain(generation, [this] {
                m_duration = 0;
                m_events.positionChanged();
            });
            break;
        default:
            break;
        }
    }

    void fail(unsigned generation, const QString& text) {
        toMain(generation, [this, text] {
            if (m_failed)
                return;
            m_failed = true;
            const bool was = m_playing;
            m_playing = false;
            m_positionTimer.stop();
            if (m_pipeline)
                gst_element_set_state(m_pipeline, GST_STATE_NULL);
            if (was)
                m_events.stateChanged();
            m_events.failed(text);
        });
    }

    Events m_events;
    /// Lives on the main thread: what the pipeline's threads post runs there, and is dropped
    /// with the backend.
    QObject m_context;
    QTimer m_positionTimer;
    GstElement* m_pipeline = nullptr;
    std::atomic<unsigned> m_generation{0};
    bool m_playing = false;
    bool m_failed = false;
    bool m_ended = false;
    mutable qint64 m_duration = 0;
    mutable qint64 m_lastPosition = 0;

    QMutex m_frameMutex;
    QImage m_frame;             // guarded by m_frameMutex
    bool m_framePosted = false; // guarded by m_frameMutex
};

} // namespace

extern "C" Q_DECL_EXPORT kit::MovieBackend*
kit_media_make_movie_backend(kit::MovieBackend::Events* events) {
    return new GStreamerMovieBackend(std::move(*events));
}
