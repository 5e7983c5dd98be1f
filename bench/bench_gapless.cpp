// The audio engine's gapless advance and its cost.
//
// Gap: a continuous sine split across three files per format (WAV, FLAC, Ogg Vorbis, Opus)
// is played through the engine with the gapless advance, and the same files one at a time;
// the gap is the number of samples the joined playback has more or fewer than the files
// apart, plus the samples that differ (goal: 0 for every format).
// CPU: one minute of music (FLAC) played through the engine into a silent output that does
// not wait for a clock, against the same file decoded by a bare GStreamer pipeline (the
// floor, both timed from building the pipeline); prints the ratio of process CPU times
// (goal: at most 2: playbin adds its stream selection, synchroniser and output bin).

#include "support/AudioFixtures.h"

#include "BenchRun.h"

#include "kit/media/GStreamerAudioEngine.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using AudioFixtures::Format;

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Samples the joined playback has more or fewer than the files apart, plus those that differ.
qint64 gapFor(const QString& directory, Format format) {
    const QList<qint64> counts{48000 * 2 + 123, 48000 + 7, 48000 * 3 + 555};
    const QStringList files = AudioFixtures::writeSineSplit(
        directory, "gap-" + AudioFixtures::extension(format), format, counts, 110);
    if (files.isEmpty())
        return -1;
    QVector<float> apart;
    for (const QString& file : files)
        apart += AudioFixtures::decodeWithEngine({file});
    const QVector<float> joined = AudioFixtures::decodeWithEngine(files);
    if (joined.isEmpty() || apart.isEmpty())
        return -1;
    qint64 gap = std::abs(qint64(joined.size()) - qint64(apart.size()));
    const qsizetype common = std::min(joined.size(), apart.size());
    for (qsizetype i = 0; i < common; ++i)
        if (std::abs(joined[i] - apart[i]) > 1e-6)
            ++gap;
    return gap;
}

/// The output both runs decode into: converted as the tests read it, heard nowhere, and
/// without waiting for a clock.
QString outputDescription() {
    return QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=F32LE,rate=%1,"
                          "channels=1 ! fakesink sync=false")
        .arg(AudioFixtures::sampleRate);
}

/// Stops the event loop when the engine has stopped.
class StopWatcher : public kit::AudioEngineDelegate {
public:
    explicit StopWatcher(QEventLoop& loop) : m_loop(loop) {}
    void audioEngineChangedToState(kit::AudioEngine&, kit::AudioEngineState state) override {
        if (state == kit::AudioEngineState::Stopped || state == kit::AudioEngineState::Error)
            m_loop.quit();
    }
    QUrl nextURLForAudioEngine(kit::AudioEngine&) override { return {}; }

private:
    QEventLoop& m_loop;
};

/// CPU seconds of the engine playing the file to its end.
double engineCpuSeconds(const QString& path) {
    kit::GStreamerAudioEngine::Options options;
    options.makeSink = [] {
        return gst_parse_bin_from_description(outputDescription().toUtf8().constData(), TRUE,
                                              nullptr);
    };
    QEventLoop loop;
    StopWatcher watcher(loop);
    const double before = processCpuSeconds();
    {
        kit::GStreamerAudioEngine engine(options);
        engine.setDelegate(&watcher);
        engine.startPlayingURL(QUrl::fromLocalFile(path));
        loop.exec();
    }
    return processCpuSeconds() - before;
}

/// CPU seconds of a bare decoding pipeline reading the file to its end.
double floorCpuSeconds(const QString& path) {
    const QString description =
        QStringLiteral("filesrc name=in ! decodebin ! ") + outputDescription();
    const double before = processCpuSeconds();
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(source);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return processCpuSeconds() - before;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::announceSmoke(argv[0]);
    gst_init(&argc, &argv);
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;

    bool ok = true;
    for (Format format : {Format::Wav, Format::Flac, Format::Vorbis, Format::Opus}) {
        const qint64 gap = gapFor(directory.path(), format);
        // The smoke run only needs a measurement; a full run also fails on a gap.
        ok = ok && (bench::smoke() ? gap >= 0 : gap == 0);
        std::printf("gap at the joins, %-10s = %lld samples (goal: at most 0)\n",
                    qPrintable(AudioFixtures::formatName(format)), static_cast<long long>(gap));
    }

    const QString minute = AudioFixtures::writeSine(directory.path(), "minute", Format::Flac,
                                                    bench::smoke() ? 5.0 : 60.0, 440);
    if (minute.isEmpty())
        return 1;
    floorCpuSeconds(minute); // warms the plugin registry and the file cache
    engineCpuSeconds(minute);
    // The better of three runs each, so that a busy machine counts less.
    double floor = INFINITY;
    double engine = INFINITY;
    for (int run = 0; run < bench::rounds(3); ++run) {
        floor = std::min(floor, floorCpuSeconds(minute));
        engine = std::min(engine, engineCpuSeconds(minute));
    }
    std::printf("engine: %.3f s CPU for one minute of music, bare pipeline: %.3f s\n", engine,
                floor);
    std::printf("CPU time for one minute of playback, engine / bare pipeline = %.2f "
                "(goal: at most 2)\n",
                floor > 0 ? engine / floor : 0.0);
    return ok ? 0 : 1;
}
