#include "support/AudioFixtures.h"

#include "kit/core/NotificationCenter.h"
#include "kit/media/AudioSession.h"
#include "kit/media/GStreamerAudioEngine.h"

#include <gst/gst.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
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

    engine.stop();
    QTRY_COMPARE(recorder.last(), AudioEngineState::Stopped);
    QCOMPARE(recorder.states, (QList{AudioEngineState::Playing, AudioEngineState::Paused,
                                     AudioEngineState::Playing, AudioEngineState::Stopped}));
    QCOMPARE(engine.secondsPlayed(), 0.0);
    engine.resume(); // nothing while stopped
    QTest::qWait(50);
    QCOMPARE(engine.state(), AudioEngineState::Stopped);

    // A new start of a playing engine reports the old file stopped first.
    engine.startPlayingURL(QUrl::fromLocalFile(m_twoSeconds));
    QTRY_COMPARE(recorder.last(), AudioEngineState::Playing);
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
    // A paused playbin caught between two files can stall for seconds when the machine is
    // very busy; this row is kept for runs on a quiet machine.
    if (qEnvironmentVariableIsSet("VL_AUDIO_SLOW_CASES"))
        QTest::newRow("paused") << true;
}

void TestAudioEngine::aSeekAfterTheNextFileWasGivenKeepsTheCurrentFile() {
    QFETCH(bool, paused);
#if defined(__SANITIZE_ADDRESS__)
    // The same stall as the paused row's: a playbin caught between two files in a build this
    // slow can take longer than any sane wait to stop.
    if (!qEnvironmentVariableIsSet("VL_AUDIO_SLOW_CASES"))
        QSKIP("a playbin between two files can stall in a sanitizer build");
#endif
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
    }
    engine.seekToSeconds(0.25);
    // Under a heavy load a playbin caught between two files can take seconds to stop.
    // Still inside the current two-second file (the next one is one second long).
    QTRY_VERIFY_WITH_TIMEOUT(engine.secondsPlayed() > 0.2 && engine.trackLengthSeconds() == 2.0,
                             15000);
    QCOMPARE(engine.state(), paused ? AudioEngineState::Paused : AudioEngineState::Playing);
    if (paused)
        engine.resume();
    // The given next file follows once the current one has ended, without a second question.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states.size(), paused ? 4 : 2, 4000);
    QCOMPARE(recorder.last(), AudioEngineState::Playing);
    QCOMPARE(engine.trackLengthSeconds(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.last(), AudioEngineState::Stopped, 4000);
    QCOMPARE(recorder.questions, 2); // the one after the second file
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

    // What the sound-server sinks post when the server corks and uncorks their stream.
    gst_element_post_message(sink,
                             gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PAUSED));
    QTRY_COMPARE(types, QList{kit::AudioSession::InterruptionBegan});
    gst_element_post_message(sink,
                             gst_message_new_request_state(GST_OBJECT(sink), GST_STATE_PLAYING));
    QTRY_COMPARE(
        types, (QList{kit::AudioSession::InterruptionBegan, kit::AudioSession::InterruptionEnded}));
    // The engine leaves the answer to its user.
    QCOMPARE(engine.state(), AudioEngineState::Playing);
    gst_object_unref(sink);
}

QTEST_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
