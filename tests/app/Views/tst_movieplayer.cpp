/*
 * Checks how MovieController plays a list of videos from a local test server, and what this does
 * to the running music and the reported events. Small WebM clips are generated once for the whole
 * run, while the environment, analytics client and audio service are new for each test. A test
 * shows a controller, waits for its index to move on, and compares it with the finish reasons
 * gathered by Finishes and the batches read by events(). The audio engine is silent but real, so
 * stopping and pausing are waited for.
 */
#include "App/AppRoot.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Analytics/DurationService.h"
#include "Services/Audio/AudioService.h"
#include "Views/Audio/MovieController.h"

#include "support/AppTestEnvironment.h"
#include "support/AudioFixtures.h"
#include "support/TestPictures.h"

#include "StudioServer.h"

#include "kit/core/Log.h"
#include "kit/media/GStreamerAudioEngine.h"
#include "kit/net/AnalyticsClient.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

#include <gst/gst.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using kit::AudioEngineState;
using kit::MoviePlayerController;

namespace {

/// Writes a short VP8/WebM clip (one second, ten frames of a test pattern) with GStreamer.
bool writeClip(const QString& path, int pattern, QString* error) {
    // Ten buffers at ten frames a second make the one second. The location is quoted so that a
    // path with blanks stays one value for the pipeline parser.
    const QString description =
        QStringLiteral("videotestsrc num-buffers=10 pattern=%1 ! "
                       "video/x-raw,width=160,height=120,framerate=10/1 ! "
                       "vp8enc deadline=1 ! webmmux ! filesink location=\"%2\"")
            .arg(pattern)
            .arg(path);
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    // Without a pipeline there is nothing to release except the error, and its text is copied
    // before it is freed.
    if (!pipeline) {
        *error = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
        if (parseError)
            g_error_free(parseError);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Starting the pipeline returns before the file is done, so this blocks until the end of the
    // stream or an error. After 30 seconds the result is null, which counts as not ended.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ended)
        *error = QStringLiteral("the clip was not written");
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // A pipeline has to be back in the null state before its last reference is dropped. This also
    // closes the file, so its size is read afterwards.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended && QFileInfo(path).size() > 0;
}

/// The finish notices of every movie player.
struct Finishes {
    // Passing no sender collects the notices of all players. The callback holds the address of
    // this object, so it must stay where it was made and must not be copied.
    Finishes() {
        observation = kit::NotificationCenter::defaultCenter().addObserver(
            MoviePlayerController::PlaybackDidFinishNotification, nullptr,
            [this](const kit::Notification& n) {
                reasons.append(n.userInfo.value(MoviePlayerController::ReasonKey).toInt());
            });
    }
    // In order of arrival: the tests expect 0 for a video that reached its end, 1 for a failure
    // and 2 for the done button.
    QList<int> reasons;
    // Declared last and therefore destroyed first, before the list that its callback appends to.
    kit::Observation observation;
};

} // namespace

class TestMoviePlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsTheVideosInOrderWithTheMusicStopped();
    void aFailingVideoIsLoggedAndTheNextIsNotTried_data();
    void aFailingVideoIsLoggedAndTheNextIsNotTried();
    void closingDuringTheSecondLeavesTheThirdUnplayed();
    void anEmptyListPlaysNothingAndKeepsTheMusic();
    void anotherPlayersEndDoesNotMoveTheList();
    void orientations();

private:
    QUrl clipUrl(int i) const;
    MovieController* show(MovieController* controller);
    QList<QJsonObject> events();
    void startMusic();

    // Lives as long as the test object, so the clips are encoded only once and served to every
    // test.
    QTemporaryDir m_media;
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<kit::Window> m_window;
    AudioService* m_service = nullptr;
    // Number of server batches already read or present before the test; events() starts at this
    // index.
    qsizetype m_seenBatches = 0;
};

void TestMoviePlayer::initTestCase() {
    // GStreamer has to be initialised before writeClip() parses its first pipeline.
    gst_init(nullptr, nullptr);
    QVERIFY(m_media.isValid());
    for (int i = 1; i <= 3; ++i) {
        QString error;
        // The number also selects the test pattern, so the three clips differ in their pictures.
        QVERIFY2(writeClip(m_media.filePath(QStringLiteral("clip-%1.webm").arg(i)), i, &error),
                 qPrintable(error));
    }
    QFile broken(m_media.filePath(QStringLiteral("broken.webm")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The server can deliver this file, but no video can be found in it. That separates a decoding
    // failure from a missing file.
    broken.write(QByteArray(4096, 'x'));
}

void TestMoviePlayer::init() {
    kit::Animation::setInstant(true);
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Studio);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->loadConfiguration();
    // Makes the clips reachable under /media/, which clipUrl() and the failure rows build on.
    m_env->server().setMediaDirectory(m_media.path());
    kit::AnalyticsConfiguration configuration{
        QStringLiteral("test-write-key"),
        m_env->server().baseUrl().resolved(QUrl(QStringLiteral("/analytics/batch")))};
    // High enough that the few events of a test stay queued until events() flushes them itself.
    configuration.flushAt = 1000;
    QVERIFY(kit::AnalyticsClient::setup(configuration));
    // Batches that arrived up to here do not belong to the test and are skipped later.
    m_seenBatches = m_env->server().analyticsBatches().size();

    kit::GStreamerAudioEngine::Options options;
    options.output = kit::GStreamerAudioEngine::Options::Output::Silent;
    AppRoot& root = m_env->root();
    root.add<AudioService>(AppRoot::Stage::Workers, [options, &root] {
        return new AudioService(std::make_unique<kit::GStreamerAudioEngine>(options),
                                root.service<DurationService>(), root.service<AnalyticsService>());
    });
    m_service = &AudioService::shared();
}

void TestMoviePlayer::cleanup() {
    // The window and its player go first, while the server and the service they use still exist.
    m_window.reset();
    m_service = nullptr;
    m_env.reset();
    kit::Animation::setInstant(false);
}

QUrl TestMoviePlayer::clipUrl(int i) const {
    return m_env->server().baseUrl().resolved(QUrl(QStringLiteral("/media/clip-%1.webm").arg(i)));
}

// Returns its argument so that a controller can be made and shown in one expression. The window is
// kept in m_window, so the screen stays up until cleanup().
MovieController* TestMoviePlayer::show(MovieController* controller) {
    m_window = std::make_unique<kit::Window>();
    m_window->resize(568, 320);
    m_window->setRootViewController(controller);
    m_window->makeKeyAndVisible();
    return controller;
}

// Returns only the events since the last call. With 2 batches seen and 3 on the server, just the
// batch at index 2 is read. If the queue is not empty within 10 seconds, the list is empty and the
// mark stays, so those batches are read by a later call.
QList<QJsonObject> TestMoviePlayer::events() {
    auto* client = kit::AnalyticsClient::shared();
    client->flush();
    if (!QTest::qWaitFor([client] { return client->queuedCount() == 0; }, 10000))
        return {};
    QList<QJsonObject> list;
    const auto batches = m_env->server().analyticsBatches();
    for (auto i = m_seenBatches; i < batches.size(); ++i)
        for (const auto& entry : batches[i].value(QStringLiteral("batch")).toArray())
            list.append(entry.toObject());
    m_seenBatches = batches.size();
    return list;
}

void TestMoviePlayer::startMusic() {
    QVERIFY(QDir(m_env->documentsPath()).mkpath(QStringLiteral("Downloads")));
    auto track = std::make_shared<Track>();
    track->setIdentifier(QStringLiteral("5"));
    track->setTitle(QStringLiteral("Warm-up"));
    track->setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/5.wav")));
    QString error;
    const QString path = AudioFixtures::writeSine(m_env->documentsPath(), QStringLiteral("5"),
                                                  AudioFixtures::Format::Wav, 20, 440, &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    // As the service looks for the file at the path derived from the audio URL, the generated one
    // is moved there before playing.
    QVERIFY(QFile::rename(path, AudioService::urlForTrack(*track).toLocalFile()));
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(QStringLiteral("9"));
    playlist->setTracks({track});
    m_service->playPlaylist(playlist);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    // The playing state alone could come before any sound has run; a position above 0.2 seconds
    // shows that the track is under way.
    QTRY_VERIFY(m_service->engine().secondsPlayed() > 0.2);
}

void TestMoviePlayer::playsTheVideosInOrderWithTheMusicStopped() {
    startMusic();
    // Made before the controller, so that even the first finish notice is recorded.
    Finishes finishes;
    auto* movie = show(new MovieController({clipUrl(1), clipUrl(2)}));
    // The music stops for the first video (the engine reports it asynchronously).
    QTRY_COMPARE(m_service->playing(), false);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QCOMPARE(movie->currentPlaybackIndex(), 0u);
    QCOMPARE(movie->moviePlayer()->contentURL(), clipUrl(1));
    // At least one frame has to be up before the picture is saved, or it would show an empty
    // player.
    QTRY_VERIFY_WITH_TIMEOUT(movie->moviePlayer()->framesShown() >= 1, 15000);
    testsupport::savePicture(m_window.get(), QStringLiteral("video-player"));

    // The index moves when a video ends: 1 after the first clip, and 2, one past the list of two,
    // after the second.
    QTRY_COMPARE_WITH_TIMEOUT(movie->currentPlaybackIndex(), 1u, 15000);
    QCOMPARE(movie->moviePlayer()->contentURL(), clipUrl(2));
    QTRY_COMPARE_WITH_TIMEOUT(movie->currentPlaybackIndex(), 2u, 15000);
    QCOMPARE(movie->moviePlayer()->framesShown(), 2);
    QCOMPARE(finishes.reasons, (QList<int>{0, 0}));
    // After the last video the index stays one past the end and the screen stays.
    QCOMPARE(movie->moviePlayer()->contentURL(), clipUrl(2));

    // The music's report, then one "VIDEO_PLAYED" with the first URL.
    QStringList names;
    QJsonObject videoPlayed;
    for (const auto& event : events()) {
        names.append(event.value("event").toString());
        if (names.last() == "VIDEO_PLAYED")
            videoPlayed = event.value("properties").toObject();
    }
    // Two videos were played but only one event is expected, and it carries the first URL. The
    // music's event comes first because the music was stopped for the video.
    QCOMPARE(names, (QStringList{"AUDIO_PLAYED", "VIDEO_PLAYED"}));
    QCOMPARE(videoPlayed.value("url").toString(), clipUrl(1).toString());
}

void TestMoviePlayer::aFailingVideoIsLoggedAndTheNextIsNotTried_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("shown");
    QTest::newRow("missing on the server") << QStringLiteral("/media/missing.webm") << true;
    QTest::newRow("not a video") << QStringLiteral("/media/broken.webm") << true;
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/clip-1.webm") << true;
    // The player hears its failure from the start, not from when its screen first shows.
    QTest::newRow("not a video, before the screen shows")
        << QStringLiteral("/media/broken.webm") << false;
    QTest::newRow("other scheme, before the screen shows")
        << QStringLiteral("ftp://127.0.0.1/clip-1.webm") << false;
}

void TestMoviePlayer::aFailingVideoIsLoggedAndTheNextIsNotTried() {
    QFETCH(QString, first);
    QFETCH(bool, shown);
    QStringList lines;
    const int observer =
        kit::Log::addSystemObserver([&lines](const QString& line) { lines.append(line); });
    // Rows that begin with a slash are paths on the test server, whose address is known only at
    // run time. Others, such as the ftp row, are whole URLs already.
    const QUrl firstUrl =
        first.startsWith('/') ? m_env->server().baseUrl().resolved(QUrl(first)) : QUrl(first);
    Finishes finishes;
    // Owns the controller in the rows where no window takes it, so it is deleted in either case.
    std::unique_ptr<MovieController> unshown;
    auto* movie = new MovieController({firstUrl, clipUrl(2)});
    if (shown)
        show(movie);
    else
        unshown.reset(movie);
    QTRY_COMPARE_WITH_TIMEOUT(finishes.reasons, QList<int>{1}, 15000);
    // The callback refers to a local list, so it is taken out before the checks on that list
    // begin.
    kit::Log::removeSink(observer);
    // The second video is a good one, so an index still at 0 means the failure stopped the list
    // and not that nothing was left to play.
    QCOMPARE(movie->currentPlaybackIndex(), 0u);
    QCOMPARE(movie->moviePlayer()->contentURL(), firstUrl);
    QCOMPARE(movie->moviePlayer()->framesShown(), 0);
    QVERIFY2(lines.size() == 1 &&
                 lines[0].startsWith(QStringLiteral("playback failed with error description: ")),
             qPrintable(lines.join('\n')));
    // In the rows without a window the view must still be unloaded, which shows that the failure
    // was handled without it.
    QCOMPARE(movie->isViewLoaded(), shown);
}

void TestMoviePlayer::closingDuringTheSecondLeavesTheThirdUnplayed() {
    Finishes finishes;
    auto* movie = show(new MovieController({clipUrl(1), clipUrl(2), clipUrl(3)}));
    QTRY_COMPARE_WITH_TIMEOUT(movie->currentPlaybackIndex(), 1u, 15000);
    QTest::mouseClick(movie->doneButton(), Qt::LeftButton);
    // The first clip ended by itself (0) and the second was closed (2). A third entry would mean
    // that closing had moved the list on.
    QTRY_COMPARE(finishes.reasons, (QList<int>{0, 2}));
    QCOMPARE(movie->currentPlaybackIndex(), 1u);
    QCOMPARE(movie->moviePlayer()->contentURL(), clipUrl(2));
    QVERIFY(!movie->moviePlayer()->isPlaying());
}

void TestMoviePlayer::anEmptyListPlaysNothingAndKeepsTheMusic() {
    startMusic();
    auto* movie = show(new MovieController({}));
    QVERIFY(movie->moviePlayer()->contentURL().isEmpty());
    // Checked without waiting, right after showing: with no video to play, nothing may stop the
    // music.
    QCOMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QVERIFY(m_service->playing());
    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    QStringList names;
    for (const auto& event : events())
        names.append(event.value("event").toString());
    // The music may have sent an event of its own, so only the video event is ruled out.
    QVERIFY(!names.contains("VIDEO_PLAYED"));
}

void TestMoviePlayer::anotherPlayersEndDoesNotMoveTheList() {
    auto* movie = show(new MovieController({clipUrl(1), clipUrl(2)}));
    kit::MoviePlayerController other;
    // Reason 0 from this controller's own player would move the list on. The sender is a different
    // player, so the index has to stay.
    kit::NotificationCenter::defaultCenter().post(
        MoviePlayerController::PlaybackDidFinishNotification, &other,
        {{MoviePlayerController::ReasonKey, 0}});
    QCOMPARE(movie->currentPlaybackIndex(), 0u);
    QCOMPARE(movie->moviePlayer()->contentURL(), clipUrl(1));
}

void TestMoviePlayer::orientations() {
    MovieController movie({});
    // The mask has one bit for each allowed orientation: 1, 3 and 4 give 2 + 8 + 16 = 26. The bit
    // for 2, worth 4, is left out, which agrees with the refusal below.
    QCOMPARE(movie.supportedInterfaceOrientations(), 26);
    QCOMPARE(movie.preferredInterfaceOrientationForPresentation(), 4);
    QVERIFY(movie.shouldAutorotate());
    QVERIFY(!movie.prefersStatusBarHidden());
    for (int orientation : {1, 3, 4})
        QVERIFY(movie.shouldAutorotateToInterfaceOrientation(orientation));
    QVERIFY(!movie.shouldAutorotateToInterfaceOrientation(2));
    QVERIFY(!movie.shouldAutorotateToInterfaceOrientation(0));
    QCOMPARE(MovieController::VideoPlayedEvent, QStringLiteral("VIDEO_PLAYED"));
    QCOMPARE(MoviePlayerController::PlaybackDidFinishNotification,
             QStringLiteral("MPMoviePlayerPlaybackDidFinishNotification"));
}

QTEST_MAIN(TestMoviePlayer)
#include "tst_movieplayer.moc"
