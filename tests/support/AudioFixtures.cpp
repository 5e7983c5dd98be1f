/*
 * Generates sine audio files through GStreamer and collects what the audio engine decodes from
 * them, so that a test can compare the two sample by sample. writeSine goes through
 * writeSineSplit, which calls encode once per file and carries the sine's position on from one
 * file to the next. In the other direction decodeWithEngine plays the files with a Player as
 * delegate and a Capture as output, and blocks in an event loop until the engine stops, fails or
 * times out. Captured samples arrive from GStreamer's callback, so they live in a mutex-guarded
 * state shared between the Capture and its sinks.
 */
#include "support/AudioFixtures.h"

#include "kit/media/GStreamerAudioEngine.h"

#include <gst/gst.h>

#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <QDir>
#include <QFile>

#include <cmath>
#include <numbers>

namespace AudioFixtures {

QString formatName(Format format) {
    switch (format) {
    case Format::Wav:
        return QStringLiteral("WAV");
    case Format::Flac:
        return QStringLiteral("FLAC");
    case Format::Vorbis:
        return QStringLiteral("Ogg Vorbis");
    case Format::Opus:
        return QStringLiteral("Opus");
    }
    return {};
}

QString extension(Format format) {
    switch (format) {
    case Format::Wav:
        return QStringLiteral("wav");
    case Format::Flac:
        return QStringLiteral("flac");
    case Format::Vorbis:
        return QStringLiteral("ogg");
    case Format::Opus:
        return QStringLiteral("opus");
    }
    return {};
}

double sineSample(qint64 index, double frequency) {
    // Whole cycles are dropped before multiplying by 2 pi, which keeps the sine's argument small
    // and precise for large indices. At 12000 Hz, index 1 is 0.25 cycles and gives the peak 0.5;
    // at 440 Hz, index 48000 is exactly 440 cycles and gives 0 again.
    const double cycles = std::fmod(double(index) * frequency / sampleRate, 1.0);
    return amplitude * std::sin(2 * std::numbers::pi * cycles);
}

namespace {

// The text is placed in encode's pipeline between audioconvert and filesink. Vorbis and Opus need
// oggmux as their container, while wavenc and flacenc write complete files themselves.
const char* encoderDescription(Format format) {
    switch (format) {
    case Format::Wav:
        return "wavenc";
    case Format::Flac:
        return "flacenc";
    case Format::Vorbis:
        return "vorbisenc quality=0.6 ! oggmux";
    case Format::Opus:
        return "opusenc bitrate=128000 ! oggmux";
    }
    return "";
}

// Writes `count` samples of the sine starting at index `first`, and blocks until the file is
// finished or 60 seconds have passed. `error` may be null.
bool encode(const QString& path, Format format, qint64 first, qint64 count, double frequency,
            QString* error) {
    gst_init(nullptr, nullptr);
    const QString description =
        QStringLiteral("appsrc name=src format=time caps=audio/x-raw,format=S16LE,"
                       "layout=interleaved,rate=%1,channels=1 ! audioconvert ! %2 ! "
                       "filesink name=out")
            .arg(sampleRate)
            .arg(QString::fromLatin1(encoderDescription(format)));
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    if (!pipeline) {
        if (error)
            *error = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
        g_clear_error(&parseError);
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // Set as a property rather than within the description, so spaces or quotes in the path need
    // no escaping for the pipeline parser.
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    const qint64 chunk = count; // one buffer: encoders count the samples they were given
    // The chunk being the whole count, this runs once, or not at all for a count of 0, where only
    // the end of stream is sent.
    for (qint64 done = 0; done < count; done += chunk) {
        const qint64 n = std::min(chunk, count - done);
        // Two bytes per sample: the caps announce 16-bit mono.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(n * 2), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        auto* samples = reinterpret_cast<gint16*>(map.data);
        for (qint64 i = 0; i < n; ++i)
            samples[i] = gint16(std::lround(sineSample(first + done + i, frequency) * 32767.0));
        gst_buffer_unmap(buffer, &map);
        // Timestamps count from `done`, not from `first`: each file starts at time zero even
        // though its sine continues the previous file's.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(done), GST_SECOND, sampleRate);
        // Taken as the difference of two scaled positions, so rounding leaves no gap between one
        // buffer's end and the next one's start.
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale(guint64(done + n), GST_SECOND, sampleRate) -
            GST_BUFFER_PTS(buffer);
        GstFlowReturn flow;
        g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
        // The "push-buffer" signal, unlike gst_app_src_push_buffer, does not take over the
        // caller's reference.
        gst_buffer_unref(buffer);
    }
    GstFlowReturn flow;
    // Makes the encoder flush and the muxer finish the file. Without it no EOS message would come
    // and the wait below would run to its limit.
    g_signal_emit_by_name(source, "end-of-stream", &flow);
    gst_object_unref(source);

    GstBus* bus = gst_element_get_bus(pipeline);
    // Null after 60 seconds without either message; that counts as failure, with no GStreamer
    // detail in the error text.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok && error) {
        *error = QStringLiteral("encoding %1 failed").arg(path);
        if (message) {
            GError* gstError = nullptr;
            // The filter lets through just EOS and ERROR, so a message that is not EOS can be
            // parsed as an error.
            gst_message_parse_error(message, &gstError, nullptr);
            *error += QStringLiteral(": ") + QString::fromUtf8(gstError->message);
            g_clear_error(&gstError);
        }
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes; this also closes the
    // output file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

} // namespace

QStringList writeSineSplit(const QString& directory, const QString& stem, Format format,
                           const QList<qint64>& sampleCounts, double frequency, QString* error) {
    QStringList paths;
    // Running start index of the sine. Counts of 100, 50 and 25 give files starting at 0, 100 and
    // 150, so the waveform has no jump at the joins.
    qint64 first = 0;
    for (qsizetype i = 0; i < sampleCounts.size(); ++i) {
        const QString path = QDir(directory).filePath(
            QStringLiteral("%1-%2.%3").arg(stem).arg(i).arg(extension(format)));
        if (!encode(path, format, first, sampleCounts[i], frequency, error))
            return {};
        paths.append(path);
        first += sampleCounts[i];
    }
    return paths;
}

QString writeSine(const QString& directory, const QString& stem, Format format, double seconds,
                  double frequency, QString* error) {
    // A fraction of a sample is cut off: 0.5 seconds gives 24000 samples. The file's name ends in
    // "-0", as the first of a split.
    const QStringList paths =
        writeSineSplit(directory, stem, format, {qint64(seconds * sampleRate)}, frequency, error);
    return paths.isEmpty() ? QString() : paths.first();
}

namespace {

/// Answers the next files in turn and ends the event loop when the engine stops.
class Player : public kit::AudioEngineDelegate {
public:
    Player(QStringList next, QEventLoop& loop) : m_next(std::move(next)), m_loop(loop) {}
    void audioEngineChangedToState(kit::AudioEngine&, kit::AudioEngineState state) override {
        // Both final states end the wait in decodeWithEngine; `failed` tells it which one
        // occurred.
        if (state == kit::AudioEngineState::Stopped || state == kit::AudioEngineState::Error) {
            failed = state == kit::AudioEngineState::Error;
            m_loop.quit();
        }
    }
    QUrl nextURLForAudioEngine(kit::AudioEngine&) override {
        std::lock_guard lock(m_mutex);
        // Each question uses up one file. Once the list is empty the answer is an empty QUrl.
        return m_next.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_next.takeFirst());
    }
    bool failed = false;

private:
    std::mutex m_mutex;
    QStringList m_next;
    QEventLoop& m_loop;
};

} // namespace

QVector<float> decodeWithEngine(const QStringList& files, int timeoutMs) {
    if (files.isEmpty())
        return {};
    // The capture, loop and player are declared before the engine, so the engine is destroyed
    // first, while its delegate and output still exist.
    Capture capture;
    kit::GStreamerAudioEngine::Options options;
    options.makeSink = [&capture] { return capture.makeSink(); };
    QEventLoop loop;
    // The first file goes to startPlayingURL directly, so the player holds the ones after it.
    Player player(files.mid(1), loop);
    kit::GStreamerAudioEngine engine(options);
    engine.setDelegate(&player);
    engine.startPlayingURL(QUrl::fromLocalFile(files.first()));
    bool timedOut = false;
    // The loop is the timer's context object: once it is destroyed the callback, which refers to
    // these locals, cannot run.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    // Samples gathered before a timeout or an error are dropped, so a partial decode is not
    // mistaken for a full one.
    if (timedOut || player.failed)
        return {};
    return capture.samples();
}

// Held by the Capture and by each sink's signal closure; whichever goes last frees it.
struct Capture::Shared {
    mutable std::mutex mutex;
    QVector<float> samples;
};

Capture::Capture() : m_shared(std::make_shared<Shared>()) {}
Capture::~Capture() = default;

// May be called more than once: all sinks append to the same samples. Answers null when the bin
// cannot be built.
GstElement* Capture::makeSink() {
    gst_init(nullptr, nullptr);
    const QString description =
        QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=F32LE,rate=%1,"
                       "channels=1 ! appsink name=capture sync=false emit-signals=true")
            .arg(sampleRate);
    GError* error = nullptr;
    // TRUE adds a ghost pad for the unlinked input, without which the bin could not be linked as a
    // sink.
    GstElement* bin =
        gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    g_clear_error(&error);
    if (!bin)
        return nullptr;
    GstElement* appsink = gst_bin_get_by_name(GST_BIN(bin), "capture");
    // The shared state outlives the bin: the bin holds a reference through the closure.
    auto* keep = new std::shared_ptr<Shared>(m_shared);
    // The closure's destroy function deletes `keep` when the handler goes away with the appsink,
    // releasing the bin's share of the state.
    g_signal_connect_data(
        appsink, "new-sample", G_CALLBACK(+[](GstElement* sink, gpointer data) -> GstFlowReturn {
            GstSample* sample = nullptr;
            // The pulled sample belongs to this handler, hence the unref below; the buffer is
            // borrowed from it.
            g_signal_emit_by_name(sink, "pull-sample", &sample);
            if (!sample)
                return GST_FLOW_OK;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                auto& shared = **static_cast<std::shared_ptr<Shared>*>(data);
                std::lock_guard lock(shared.mutex);
                const auto* values = reinterpret_cast<const float*>(map.data);
                // The map size is in bytes: 4096 bytes are 1024 floats.
                shared.samples.append(QVector<float>(values, values + map.size / sizeof(float)));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }),
        keep, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); },
        GConnectFlags(0));
    // Gives back the reference from gst_bin_get_by_name; the bin still owns the appsink.
    gst_object_unref(appsink);
    return bin;
}

QVector<float> Capture::samples() const {
    // The lock covers the copy made for the caller, so a sink appending at the same time cannot
    // disturb it.
    std::lock_guard lock(m_shared->mutex);
    return m_shared->samples;
}

qint64 Capture::sampleCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->samples.size();
}

void Capture::clear() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->samples.clear();
}

} // namespace AudioFixtures
