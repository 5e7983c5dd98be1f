#include "support/AudioFixtures.h"

#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/media/AudioSession.h"
#include "kit/media/GStreamerAudioEngine.h"

#include <gst/gst.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <condition_variable>
#include <mutex>

using AudioFixtures::Format;
using kit::AudioEngine;
using kit::AudioEngineState;
using kit::GStreamerAudioEngine;

Q_DECLARE_METATYPE(AudioFixtures::Format)

namespace {

/// Records the engine's reports and answers the next-file questions from a list.
class Recorder : public kit::AudioEngineDelegate {
public:
    void audioEngineChangedToState(AudioEngine&, AudioEngineState state) override {
        states.append(state);
    }
    QUrl nextURLForAudioEngine(AudioEngine&) override {
        std::lock_guard lock(mutex);
        ++questions;
        return next.isEmpty() ? QUrl() : next.takeFirst();
    }
    AudioEngineState last() const {
        return states.isEmpty() ? AudioEngineState(-1) : states.last();
    }

    QList<AudioEngineState> states; // main thread
    std::mutex mutex;
    QList<QUrl> next; // guarded by mutex
    int questions = 0;
};

/// Outputs that play in real time and count the buffers they render; the test can catch the
/// streaming thread of one of them inside its render, so that its pipeline cannot stop until
/// it is let go (as a playbin caught between two files takes seconds to stop).
class Outputs {
public:
    ~Outputs() {
        release();
        for (GstElement* sink : std::as_const(m_sinks))
            gst_object_unref(sink);
    }

    GstElement* make() {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(sink, "handoff", G_CALLBACK(&Outputs::onHandoff), this);
        std::lock_guard lock(m_mutex);
        m_sinks.append(GST_ELEMENT(gst_object_ref(sink)));
        m_rendered.append(0);
        return sink;
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return int(m_sinks.size());
    }
    int rendered(int output) {
        std::lock_guard lock(m_mutex);
        return m_rendered.value(output);
    }
    /// Catches the streaming thread of output `output` in its next render.
    void hold(int output) {
        std::lock_guard lock(m_mutex);
        m_holding = m_sinks.value(output);
    }
    bool isHolding() {
        std::lock_guard lock(m_mutex);
        return m_caught;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = nullptr;
        }
        m_released.notify_all();
    }

private:
    static void onHandoff(GstElement* sink, GstBuffer*, GstPad*, Outputs* self) {
        std::unique_lock lock(self->m_mutex);
        const auto index = self->m_sinks.indexOf(sink);
        if (index >= 0)
            ++self->m_rendered[index];
        if (sink != self->m_holding)
            return;
        self->m_caught = true;
        self->m_released.wait(lock, [self, sink] { return self->m_holding != sink; });
        self->m_caught = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    QList<GstElement*> m_sinks;
    QList<int> m_rendered;
    GstElement* m_holding = nullptr;
    bool m_caught = false;
};

GStreamerAudioEngine::Options silent() {
    GStreamerAudioEngine::Options options;
    options.output = GStreamerAudioEngine::Options::Output::Silent;
    return options;
}

} // namespace

class TestAudioEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void gaplessJoinsAreSampleExact_data();
    void gaplessJoinsAreSampleExact();
    void playPauseSeekStop();
    void switchingReportsPlayingAgain();
    void aSeekAfterTheNextFileWasGivenKeepsTheCurrentFile_data();
    void aSeekAfterTheNextFileWasGivenKeepsTheCurrentFile();
    void aPipelineThatCannotStopHoldsUpNothing_data();
    void aPipelineThatCannotStopHoldsUpNothing();
    void anUnplayableFileOrOutputIsTheErrorState_data();
    void anUnplayableFileOrOutputIsTheErrorState();
    void theOutputCarriesTheMusicRole();
    void corkRequestsAreInterruptions();

private:
    QTemporaryDir m_dir;
    QString m_oneSecond;
    QString m_twoSeconds;
};

void TestAudioEngine::initTestCase() {
    QVERIFY(m_dir.isValid());
    QString error;
    m_oneSecond = AudioFixtures::writeSine(m_dir.path(), "one", Format::Wav, 1.0, 440, &error);
    QVERIFY2(!m_oneSecond.isEmpty(), qPrintable(error));
    m_twoSeconds = AudioFixtures::writeSine(m_dir.path(), "two", Format::Flac, 2.0, 440, &error);
    QVERIFY2(!m_twoSeconds.isEmpty(), qPrintable(error));
}

void TestAudioEngine::gaplessJoinsAreSampleExact_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("WAV") << Format::Wav << true;
    QTest::newRow("FLAC") << Format::Flac << true;
    QTest::newRow("Ogg Vorbis") << Format::Vorbis << false;
    QTest::newRow("Opus") << Format::Opus << false;
}

void TestAudioEngine::gaplessJoinsAreSampleExact() {
    QFETCH(Format, format);
    QFETCH(bool, lossless);
    constexpr double frequency = 110;
    // Lengths that end in the middle of any codec's frame.
    const QList<qint64> counts{48000 + 123, 24000 + 7, 36000 + 555};
    QString error;
    const QStringList files =
        AudioFixtures::writeSineSplit(m_dir.path(), "join-" + AudioFixtures::extension(format),
                                      format, counts, frequency, &error);
    QVERIFY2(!files.isEmpty(), qPrintable(error));

    // Each file alone, then all three joined by the gapless advance.
    QVector<float> apart;
    for (const QString& file : files) {
        const QVector<float> alone = AudioFixtures::decodeWithEngine({file});
        QVERIFY(!alone.isEmpty());
        apart += alone;
    }
    const QVector<float> joined = AudioFixtures::decodeWithEngine(files);
    QCOMPARE(joined.size(), apart.size());
    // A fresh decoder reads each file: at a join nothing is lost, added or changed.
    for (qsizetype i = 0; i < joined.size(); ++i)
        if (std::abs(joined[i] - apart[i]) > 1e-6)
            QFAIL(qPrintable(QStringLiteral("sample %1 differs: %2 joined, %3 apart")
                                 .arg(i)
                                 .arg(joined[i])
                                 .arg(apart[i])));
    if (!lossless)
        return;
    // Lossless files give back the continuous sine itself.
    QCOMPARE(qint64(joined.size()), counts[0] + counts[1] + counts[2]);
    for (qsizetype i = 0; i < joined.size(); ++i)
        if (std::abs(joined[i] - AudioFixtures::sineSample(i, frequency)) > 1e-3)
            QFAIL(qPrintable(QStringLiteral("sample %1 is off the sine").arg(i)));
}

void TestAudioEngine::playPauseSeekStop() {
    GStreamerAudioEngine engine(silent());
    Recorder recorder;
    engine.setDelegate(&recorder);
    QCOMPARE(engine.state(), AudioEngineState::Stopped);
    QCOMPARE(engine.secondsPlayed(), 0.0);

    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
    QCOMPARE(recorder.states, QList{AudioEngineState::Playing});
    QCOMPARE(engine.state(), AudioEngineState::Playing);
    QTRY_VERIFY(engine.secondsPlayed() > 0.1);
    QVERIFY(std::abs(engine.trackLengthSeconds() - 2.0) < 0.01);

    engine.pause();
    QTRY_COMPARE(recorder.last(), AudioEngineState::Paused);
    const double pausedAt = engine.secondsPlayed();
    QTRY_COMPARE(engine.secondsPlayed(), pausedAt); // holds still
    engine.pause();                                 // only while playing
    engine.seekToSeconds(1.5);
    QTRY_VERIFY(engine.secondsPlayed() >= 1.5);
    engine.resume();
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
    engine.resume();          // only while paused
    engine.seekToSeconds(-3); // kept within the file
    QTRY_VERIFY(engine.secondsPlayed() < 1.0);

    // Settled: every operation asked for has been done, and its report sent.
    engine.pause();
    engine.resume();
    QTRY_VERIFY(engine.isSettled() && kit::main::queuedCount() == 0);
    const QList<AudioEngineState> reported{AudioEngineState::Playing, AudioEngineState::Paused,
                                           AudioEngineState::Playing, AudioEngineState::Paused,
                                           AudioEngineState::Playing};
    QCOMPARE(recorder.states, reported);

    engine.stop();
    QTRY_COMPARE(recorder.last(), AudioEngineState::Stopped);
    QCOMPARE(recorder.states, reported + QList{AudioEngineState::Stopped});
    QCOMPARE(engine.secondsPlayed(), 0.0);
    engine.resume(); // nothing while stopped: the start after it is the only report
    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    const QList<AudioEngineState> restarted =
        reported + QList{AudioEngineState::Stopped, AudioEngineState::Playing};
    QTRY_COMPARE(recorder.states, restarted);

    // A new start of a playing engine reports the old file stopped first.
    recorder.states.clear();
    engine.startPlayingURL(QUrl::fromLocalFile(m_oneSecond));
    QTRY_COMPARE(recorder.states, (QList{AudioEngineState::Stopped, AudioEngineState::Playing}));
    QTRY_VERIFY(std::abs(engine.trackLengthSeconds() - 1.0) < 0.01);
}

void TestAudioEngine::switchingReportsPlayingAgain() {
    GStreamerAudioEngine engine(silent());
    Recorder recorder;
    engine.setDelegate(&recorder);
    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
    QTRY_VERIFY(engine.secondsPlayed() > 0.2);

    recorder.states.clear();
    engine.setNextURL(QUrl::fromLocalFile(m_oneSecond), true);
    QTRY_COMPARE(recorder.states, QList{AudioEngineState::Playing});
    QTRY_VERIFY(std::abs(engine.trackLengthSeconds() - 1.0) < 0.01);
    QVERIFY(engine.secondsPlayed() < 0.9);

    // A file that cannot be opened stops a switch.
    engine.setNextURL(QUrl::fromLocalFile(m_dir.filePath("missing.wav")), true);
    QTRY_COMPARE(recorder.last(), AudioEngineState::Stopped);
    QCOMPARE(engine.state(), AudioEngineState::Stopped);

    // From stopped, a switch starts the file.
    engine.setNextURL(QUrl::fromLocalFile(m_oneSecond), true);
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
    QTRY_VERIFY(engine.secondsPlayed() > 0.1);
    // No URL: as stop.
    engine.setNextURL(QUrl(), true);
    QTRY_COMPARE(recorder.last(), AudioEngineState::Stopped);
    QCOMPARE(engine.secondsPlayed(), 0.0);
}

void TestAudioEngine::aSeekAfterTheNextFileWasGivenKeepsTheCurrentFile_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("playing") << false;
    QTest::newRow("paused") << true;
}

void TestAudioEngine::aSeekAfterTheNextFileWasGivenKeepsTheCurrentFile() {
    QFETCH(bool, paused);
    GStreamerAudioEngine engine(silent());
    Recorder recorder;
    recorder.next = {QUrl::fromLocalFile(m_oneSecond)};
    engine.setDelegate(&recorder);
    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
    // The input of a short local file is read long before its end.
    QTRY_COMPARE(recorder.questions, 1);
    if (paused) {
        engine.pause();
        QTRY_COMPARE(recorder.last(), AudioEngineState::Paused);
        // Paused, the position holds still: the seek goes where it never was.
        const double target = engine.secondsPlayed() < 1.0 ? 1.5 : 0.25;
        engine.seekToSeconds(target);
        // Still inside the current two-second file (the next one is one second long).
        QTRY_VERIFY(std::abs(engine.secondsPlayed() - target) < 0.05 &&
                    engine.trackLengthSeconds() == 2.0);
        QCOMPARE(engine.state(), AudioEngineState::Paused);
        engine.resume();
    } else {
        engine.seekToSeconds(0.25);
    }
    QElapsedTimer sinceSeek;
    sinceSeek.start();
    // The given next file follows once the current one has ended, without a second question.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states.size(), paused ? 4 : 2, 15000);
    QCOMPARE(recorder.last(), AudioEngineState::Playing);
    QTRY_COMPARE(engine.trackLengthSeconds(), 1.0);
    if (!paused) {
        // Not at once: the rest of the current file, from a quarter second, was heard first.
        QVERIFY2(sinceSeek.elapsed() >= 1500, qPrintable(QString::number(sinceSeek.elapsed())));
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorder.last(), AudioEngineState::Stopped, 15000);
    QCOMPARE(recorder.questions, 2); // the one after the second file
}

void TestAudioEngine::aPipelineThatCannotStopHoldsUpNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("stop") << "stop";
    QTest::newRow("start of another file") << "start";
    QTest::newRow("switch with flush") << "switch";
    QTest::newRow("seek after the next file was given") << "seek";
}

void TestAudioEngine::aPipelineThatCannotStopHoldsUpNothing() {
    QFETCH(QString, operation);
    Outputs outputs;
    GStreamerAudioEngine::Options options;
    options.makeSink = [&outputs] { return outputs.make(); };
    Recorder recorder;
    recorder.next = {QUrl::fromLocalFile(m_oneSecond)};
    {
        GStreamerAudioEngine engine(options);
        // Let go before the engine goes, also when a check fails: its end waits for every
        // pipeline it let go of.
        const auto letGo = qScopeGuard([&outputs] { outputs.release(); });
        engine.setDelegate(&recorder);
        engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
        QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
        QTRY_COMPARE(recorder.questions, 1); // the next file is given
        // Its streaming thread caught in a render: this pipeline cannot stop until let go.
        outputs.hold(0);
        QTRY_VERIFY(outputs.isHolding());
        recorder.states.clear();

        if (operation == "stop") {
            engine.stop();
            QTRY_COMPARE(recorder.states, QList{AudioEngineState::Stopped});
            QCOMPARE(engine.secondsPlayed(), 0.0);
        } else {
            if (operation == "start")
                engine.startPlayingURL(QUrl::fromLocalFile(m_oneSecond));
            else if (operation == "switch")
                engine.setNextURL(QUrl::fromLocalFile(m_oneSecond), true);
            else
                engine.seekToSeconds(0.25);
            // A new pipeline plays (its output renders) while the old one still cannot stop.
            QTRY_COMPARE(outputs.count(), 2);
            QTRY_VERIFY(outputs.rendered(1) >= 3);
            QCOMPARE(engine.state(), AudioEngineState::Playing);
            // The file it plays: the new one, or the current one again for the seek.
            QTRY_COMPARE(engine.trackLengthSeconds(), operation == "seek" ? 2.0 : 1.0);
            QVERIFY(engine.secondsPlayed() < 2.0);
        }
        QVERIFY(outputs.isHolding());
    }
    QVERIFY(!outputs.isHolding());
}

void TestAudioEngine::anUnplayableFileOrOutputIsTheErrorState_data() {
    QTest::addColumn<QString>("file");     // name in the temporary folder, empty: a good file
    QTest::addColumn<QByteArray>("bytes"); // written to the file first, unless empty
    QTest::addColumn<QString>("output");   // an output that cannot be opened, or none
    QTest::newRow("missing file") << "missing.flac" << QByteArray() << QString();
    QTest::newRow("corrupt file") << "corrupt.ogg" << QByteArray(4096, '\x5a') << QString();
    QTest::newRow("empty file") << "empty.wav" << QByteArray("") << QString();
    QTest::newRow("output cannot be opened")
        << QString() << QByteArray() << "filesink location=/nonexistent-folder/output.raw";
}

void TestAudioEngine::anUnplayableFileOrOutputIsTheErrorState() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, output);
    QString path = m_oneSecond;
    if (!file.isEmpty()) {
        path = m_dir.filePath(file);
        if (!bytes.isNull()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
    }
    GStreamerAudioEngine::Options options = silent();
    if (!output.isEmpty())
        options.makeSink = [output] {
            return gst_parse_bin_from_description(output.toUtf8().constData(), TRUE, nullptr);
        };
    GStreamerAudioEngine engine(options);
    Recorder recorder;
    engine.setDelegate(&recorder);
    engine.startPlayingURL(QUrl::fromLocalFile(path));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Error);
    QCOMPARE(recorder.states, QList{AudioEngineState::Error});
    QCOMPARE(engine.secondsPlayed(), 0.0);

    // The engine plays again afterwards.
    if (output.isEmpty()) {
        engine.startPlayingURL(QUrl::fromLocalFile(m_oneSecond));
        QTRY_COMPARE(recorder.states, (QList{AudioEngineState::Error, AudioEngineState::Stopped,
                                             AudioEngineState::Playing}));
    }
}

void TestAudioEngine::theOutputCarriesTheMusicRole() {
    gst_init(nullptr, nullptr);
    GstElement* probe = gst_element_factory_make("pulsesink", nullptr);
    if (!probe)
        QSKIP("no sound-server sink is installed");
    gst_object_unref(gst_object_ref_sink(probe));

    GstElement* sink = nullptr;
    GStreamerAudioEngine::Options options;
    options.makeSink = [&sink] {
        // A sound-server output that finds no server: it is tagged, then fails to open.
        sink = gst_element_factory_make("pulsesink", "server-output");
        g_object_set(sink, "server", "unix:/nonexistent-folder/native", nullptr);
        gst_object_ref(sink);
        return sink;
    };
    GStreamerAudioEngine engine(options);
    Recorder recorder;
    engine.setDelegate(&recorder);
    engine.startPlayingURL(QUrl::fromLocalFile(m_oneSecond));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Error);
    GstStructure* properties = nullptr;
    g_object_get(sink, "stream-properties", &properties, nullptr);
    QVERIFY(properties);
    QCOMPARE(QString::fromUtf8(gst_structure_get_string(properties, "media.role")), "music");
    gst_structure_free(properties);
    gst_object_unref(sink);
}

void TestAudioEngine::corkRequestsAreInterruptions() {
    GstElement* sink = nullptr;
    GStreamerAudioEngine::Options options;
    options.makeSink = [&sink] {
        sink = gst_element_factory_make("fakesink", "corkable-output");
        g_object_set(sink, "sync", TRUE, nullptr);
        gst_object_ref(sink);
        return sink;
    };
    GStreamerAudioEngine engine(options);
    Recorder recorder;
    engine.setDelegate(&recorder);
    QList<int> types;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        kit::AudioSession::interruptionNotification, nullptr, [&](const kit::Notification& n) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            types.append(n.userInfo.value(kit::AudioSession::interruptionTypeKey).toInt());
        });
    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);

    // What the sound-server sinks post when the server corks and uncorks their stream. The
    // engine is not settled until it has handled them and posted what they led to.
    const auto settled = [&engine] { return engine.isSettled() && kit::main::queuedCount() == 0; };
    gst_element_post_message(sink,
                             gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PAUSED));
    // Not yet handled, or handled and its notice not yet delivered: no event has run since.
    QVERIFY(!settled());
    QTRY_VERIFY(settled());
    QCOMPARE(types, QList{kit::AudioSession::InterruptionBegan});
    gst_element_post_message(sink,
                             gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PLAYING));
    QTRY_VERIFY(settled());
    QCOMPARE(types,
             (QList{kit::AudioSession::InterruptionBegan, kit::AudioSession::InterruptionEnded}));
    // The engine leaves the answer to its user.
    QCOMPARE(engine.state(), AudioEngineState::Playing);
    gst_object_unref(sink);
}

QTEST_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
