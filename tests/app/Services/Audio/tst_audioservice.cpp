/*
 * Runs AudioService on generated sound files with a real GStreamer engine and a silent output. The
 * files are written once; each test then gets a fresh application root, engine and service, which
 * are torn down after it. A test drives the service by direct calls, remote commands or D-Bus, and
 * mostly waits for the outcome, since the engine's state changes arrive through the event loop.
 * What happened is read from recorded notifications, from the engine's state and position, and
 * from the analytics batches a local server received. The D-Bus tests are skipped without a
 * private session bus.
 */
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Analytics/DurationService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Config/ConfigService.h"
#include "Utilities/VortelaneUtility.h"

#include "App/AppRoot.h"
#include "support/AppTestEnvironment.h"
#include "support/AudioFixtures.h"
#include "support/FixtureBundle.h"

#include "StudioServer.h"

#include "kit/core/MainQueue.h"
#include "kit/media/GStreamerAudioEngine.h"
#include "kit/media/IdleTimer.h"
#include "kit/media/NowPlayingInfoCenter.h"
#include "kit/media/RemoteCommandCenter.h"
#include "kit/net/AnalyticsClient.h"

#include <gst/gst.h>

#include <algorithm>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using AudioFixtures::Format;
using kit::AudioEngineState;

namespace {

/// Tracks heard to their end are short; the others are long enough for what a test does
/// while one of them plays.
constexpr double kShortSeconds = 1.0;
// Must stay above 3 s: the test of prev() seeks to 3.0 s in such a track and needs it to be still
// playing there.
constexpr double kLongSeconds = 5.0;
/// A track for seeking about in.
constexpr double kSeekableSeconds = 40.0;
// The file is stored under a path derived from this URL, so the track that is to play it must
// carry exactly the same one.
const QUrl kSeekableTrack(QStringLiteral("https://media.example/tracks/seekable.wav"));

/// A screen saver on the private bus that counts the inhibitions it holds.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // The cookies not yet given back; its size is the number of inhibitions in force.
    QSet<uint> held;
    QStringList applications;
    // Raised before use, so the first cookie is 42 and two inhibitions never share one.
    uint nextCookie = 41;
public slots:
    // The slots are exported to D-Bus under their own names, so name and argument types have to
    // match what callers of the interface send.
    uint Inhibit(const QString& application, const QString&) {
        applications.append(application);
        held.insert(++nextCookie);
        return nextCookie;
    }
    void UnInhibit(uint cookie) { held.remove(cookie); }
    /// Answers once the calls that reached it before have been handled.
    void Sync() {}
};

/// A call on the idle timer's connection (the session bus) to the screen saver: once it is
/// answered, every call that connection made to the screen saver before has been handled.
bool screenSaverHasHandledEarlierCalls() {
    const QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Sync"));
    // Asynchronous because the fake screen saver answers on this same thread: waiting must keep
    // the event loop running or no answer could come.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
    // A pending call also finishes when it fails, so the reply's type is checked as well; an error
    // or 15 s without an answer gives false.
    return QTest::qWaitFor([&] { return pending.isFinished(); }, 15000) &&
           pending.reply().type() == QDBusMessage::ReplyMessage;
}

/// What a desktop's player widget hears of the player: its Seeked signals and the properties
/// it is told have changed.
class MprisListener : public QObject {
    Q_OBJECT
public:
    // Positions in microseconds, the unit MPRIS uses.
    QList<qlonglong> seeked;
    /// The Metadata of each change that carried it.
    QList<QVariantMap> metadata;
public slots:
    void onSeeked(qlonglong position) { seeked.append(position); }
    void onPropertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        if (changed.contains(QStringLiteral("Metadata"))) {
            // A map nested in a D-Bus variant arrives still packed as a QDBusArgument and has to
            // be read out by hand.
            QVariantMap map;
            changed.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
            metadata.append(map);
        }
    }
};

/// Records the service's notifications.
struct Notices {
    // The callbacks hold this, so the object has to stay where it was built. Create it before the
    // action under test, or the first notifications are missed.
    explicit Notices() {
        auto& center = kit::NotificationCenter::defaultCenter();
        observations.push_back(center.addObserver(AudioService::StateChangedNotification, nullptr,
                                                  [this](const kit::Notification&) { ++states; }));
        observations.push_back(center.addObserver(
            AudioService::PlayingInfoNotification, nullptr, [this](const kit::Notification& n) {
                // The index in this notification counts from 1, whereas currentTrackIndex() counts
                // from 0: the first track is recorded as 1. The cast relies on the notification
                // carrying a CurrentTrackInfo.
                playingInfo.append(static_cast<const CurrentTrackInfo*>(n.object)->trackIndex);
            }));
        observations.push_back(
            center.addObserver(AudioService::PlaylistFinishedNotification, nullptr,
                               [this](const kit::Notification&) { ++finished; }));
        observations.push_back(center.addObserver(AudioService::AmountPlayedChangeNotification,
                                                  nullptr, [this](const kit::Notification& n) {
                                                      // The value is copied at once; the pointer is not
                                                      // kept beyond the callback.
                                                      amounts.append(
                                                          *static_cast<const double*>(n.object));
                                                  }));
    }
    int states = 0;
    int finished = 0;
    QList<unsigned> playingInfo;
    QList<double> amounts;
    // Declared last and so destroyed first, before the counters and lists that the callbacks write
    // to.
    std::vector<kit::Observation> observations;
};

// Sends one method call to the player and runs the event loop until it is answered. After 5 s
// without an answer it returns an empty message, whose type is not ReplyMessage. A reply says only
// that the player took the call; what the engine does about it may still be on its way, so callers
// wait for the state separately.
QDBusMessage call(const QString& service, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
    message.setArguments(arguments);
    // A connection of its own, as a desktop's player widget has; never a blocking call, since
    // the player answers on this same thread.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-client"));
    // The connection is looked up by name, so repeated calls share one connection and reach the
    // player in the order they were made.
    QDBusPendingCall pending = client.asyncCall(message);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
        return {};
    return pending.reply();
}

// Reads a property of the player interface. A failed or unanswered read gives an empty QVariant,
// which matches no expected text, so a QTRY_COMPARE around it simply tries again.
QVariant playerProperty(const QString& service, const QString& name) {
    const QDBusMessage reply =
        call(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps its result in a D-Bus variant, which has to be taken off to reach the value
    // itself.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Unpacks the Metadata property, which playerProperty() returns as a QDBusArgument and not as a
// ready map.
QVariantMap metadataOf(const QVariant& value) {
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
}

} // namespace

// The server and the documents folder last for the whole run. The environment, the bundle and the
// service belong to a single test: init() builds them and cleanup() takes them down, so no test
// sees the player state another one left.
class TestAudioService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsThePlaylistThroughGaplessly();
    void thePositionTicksOnlyWhilePlaying();
    void nextPrevAndStopReportEachTrackOnce();
    void nextWhilePausedStopsOnTheNewTrack();
    void aMissingOrCorruptFileEndsInTheErrorStateWithTheTrackKept_data();
    void aMissingOrCorruptFileEndsInTheErrorStateWithTheTrackKept();
    void anIndexPastTheEndDoesNotReplaceThePlayingPlaylist();
    void seeksStayWithinTheTrack();
    void prevRestartsTheTrackFromThreeSeconds();
    void aHeldSeekMovesFasterTheLongerItIsHeld();
    void corkRequestsInterruptPlayback_data();
    void corkRequestsInterruptPlayback();
    void remoteCommands_data();
    void remoteCommands();
    void mprisShowsThePlayerAndDrivesIt();
    void mprisFollowsSeeksAndTrackChangesAtOnce();
    void theScreenSaverIsInhibitedWhilePlaying();
    void pinnedNames();

private:
    std::shared_ptr<Playlist> playlist(int tracks, bool shortTracks = false);
    QList<QJsonObject> audioPlayedEvents();
    bool hasSessionBus() const;

    StudioServer m_server;
    QTemporaryDir m_documents;
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<FixtureBundle> m_bundle;
    // Borrowed from the shared service, and to be used only between init() and cleanup().
    AudioService* m_service = nullptr;
    // The test's own reference to the engine's latest output, so that messages can be posted from
    // it; makeSink and cleanup() release it.
    GstElement* m_sink = nullptr;
    // The number of batches already read. The server outlives the single tests, so without this
    // mark one test would count the reports of another.
    qsizetype m_seenBatches = 0;
};

void TestAudioService::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_documents.isValid());
    // Comes before any use of urlForTrack(), whose result lies under this folder.
    VortelaneUtility::setDocumentsRoot(m_documents.path());
    QVERIFY(QDir(m_documents.path()).mkpath(QStringLiteral("Downloads")));
    // Three downloaded tracks in a short and a long form.
    for (int i = 1; i <= 6; ++i) {
        // Numbers 1 to 3 are the long files and 4 to 6 the short ones: 5 becomes short-2.wav, 1 s
        // of a 1100 Hz tone.
        const bool isShort = i > 3;
        Track track;
        track.setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/%1%2.wav")
                                   .arg(isShort ? "short-" : "")
                                   .arg(isShort ? i - 3 : i)));
        QString error;
        const QString path =
            AudioFixtures::writeSine(m_documents.path(), QString::number(i), Format::Wav,
                                     isShort ? kShortSeconds : kLongSeconds, 220.0 * i, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        // Moves the file to where the service looks for the track's download. QFile::rename() does
        // not overwrite, so it fails if two tracks lead to the same path.
        QVERIFY(QFile::rename(path, AudioService::urlForTrack(track).toLocalFile()));
    }
    {
        Track seekable;
        seekable.setAudioURL(kSeekableTrack);
        QString error;
        const QString path =
            AudioFixtures::writeSine(m_documents.path(), QStringLiteral("seekable"), Format::Wav,
                                     kSeekableSeconds, 330, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QVERIFY(QFile::rename(path, AudioService::urlForTrack(seekable).toLocalFile()));
    }
    // A track the download did not finish, and one whose download was cut.
    Track cut;
    cut.setAudioURL(QUrl("https://media.example/tracks/cut.ogg"));
    QFile corrupt(AudioService::urlForTrack(cut).toLocalFile());
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    // The length is passed because the text contains zero bytes: 4 + 3 + 7 characters and the
    // literal's closing zero make 15. The header looks like Ogg, but no audio follows. The file is
    // closed when the function returns.
    corrupt.write("OggS\0\0\0garbage", 15);
}

void TestAudioService::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Root);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    // The downloaded tracks of this test's Documents folder.
    VortelaneUtility::setDocumentsRoot(m_documents.path());
    m_bundle = std::make_unique<FixtureBundle>();
    m_bundle->write(QStringLiteral("config.json"), R"({"endpoint": "studio"})");
    ConfigService::shared().loadConfig(QStringLiteral("alpha"));
    kit::AnalyticsConfiguration configuration{
        QStringLiteral("test-write-key"),
        m_server.baseUrl().resolved(QUrl(QStringLiteral("/analytics/batch")))};
    // Far more events than a test produces, so reaching the limit never sends a batch;
    // audioPlayedEvents() flushes when it wants them.
    configuration.flushAt = 1000;
    QVERIFY(kit::AnalyticsClient::setup(configuration));
    // Skips what earlier tests reported to the same server.
    m_seenBatches = m_server.analyticsBatches().size();

    kit::GStreamerAudioEngine::Options options;
    // Runs whenever the engine asks for an output, and captures this, so the test object has to
    // outlive the engine. cleanup() sees to that.
    options.makeSink = [this] {
        // A silent output in real time that the test can speak for (cork requests).
        if (m_sink) // an earlier output of the engine
            gst_object_unref(m_sink);
        m_sink = gst_element_factory_make("fakesink", "silent-output");
        // A fakesink discards data as fast as it arrives unless sync is set. With it, a 1 s track
        // takes about 1 s, which the tests of ticking, position and listening time rely on.
        g_object_set(m_sink, "sync", TRUE, nullptr);
        // The new element's floating reference goes to the engine with the return value; this
        // second one is the test's and keeps m_sink valid if the engine drops its output.
        gst_object_ref(m_sink);
        return m_sink;
    };
    AppRoot& root = m_env->root();
    // The factory gets its own copy of options, as the local one ends with this function. The
    // service takes its timers and analytics from the same root.
    root.add<AudioService>(AppRoot::Stage::Workers, [options, &root] {
        return new AudioService(std::make_unique<kit::GStreamerAudioEngine>(options),
                                root.service<DurationService>(), root.service<AnalyticsService>());
    });
    m_service = &AudioService::shared();
}

void TestAudioService::cleanup() {
    // The root stops the service (its engine first) and the analytics client.
    m_service = nullptr;
    // Goes before the output and the bundle, so the service and its engine stop while both still
    // exist.
    m_env.reset();
    if (m_sink)
        gst_object_unref(std::exchange(m_sink, nullptr));
    m_bundle.reset();
}

// Builds a new playlist whose tracks have the identifiers "1", "2" and so on, and the URLs of the
// files from initTestCase(). Only three files exist in each form, so tracks should not exceed 3.
// The objects are fresh on each call, so a test may change a track's URL without touching another
// test. No duration is set here.
std::shared_ptr<Playlist> TestAudioService::playlist(int tracks, bool shortTracks) {
    auto list = std::make_shared<Playlist>();
    list->setIdentifier(QStringLiteral("77"));
    Playlist::Tracks items;
    for (int i = 1; i <= tracks; ++i) {
        auto track = std::make_shared<Track>();
        track->setIdentifier(QString::number(i));
        track->setTitle(QStringLiteral("Track %1").arg(i));
        track->setArtist(QStringLiteral("Artist %1").arg(i));
        track->setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/%1%2.wav")
                                    .arg(shortTracks ? "short-" : "")
                                    .arg(i)));
        items.append(track);
    }
    list->setTracks(items);
    return list;
}

// Returns the properties of the AUDIO_PLAYED events reported since the previous call, in the order
// they arrived. It flushes the client, waits until its queue is empty and reads only the new
// batches: with 3 seen of 5, those at 3 and 4. If the queue does not empty within 10 s the list is
// empty and the mark stays, so the batches remain for a later call.
QList<QJsonObject> TestAudioService::audioPlayedEvents() {
    auto* client = kit::AnalyticsClient::shared();
    client->flush();
    if (!QTest::qWaitFor([client] { return client->queuedCount() == 0; }, 10000))
        return {};
    QList<QJsonObject> calls;
    const auto batches = m_server.analyticsBatches();
    for (auto i = m_seenBatches; i < batches.size(); ++i)
        for (const auto& entry : batches[i].value(QStringLiteral("batch")).toArray())
            if (entry.toObject().value(QStringLiteral("event")).toString() == "AUDIO_PLAYED")
                calls.append(entry.toObject().value(QStringLiteral("properties")).toObject());
    m_seenBatches = batches.size();
    return calls;
}

// Being connected is not enough: the variable must also say that the bus is private. Otherwise
// these tests would put a player and a screen saver on the session of whoever runs them.
bool TestAudioService::hasSessionBus() const {
    return QDBusConnection::sessionBus().isConnected() && qgetenv("VL_SESSION_BUS") == "private";
}

void TestAudioService::playsThePlaylistThroughGaplessly() {
    Notices notices;
    auto list = playlist(3, true);
    QElapsedTimer whole;
    whole.start();
    m_service->playPlaylist(list);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QCOMPARE(m_service->activePlaylist(), list);
    // The exact list shows that each track is announced once and in order. The tracks are heard in
    // real time, so this takes more than 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(notices.playingInfo, (QList<unsigned>{1, 2, 3}), 6000);
    // The engine measured each track it reached.
    QVERIFY(std::abs(list->tracks()[1]->calculatedDurationSeconds() - kShortSeconds) < 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(notices.finished, 1, 6000);
    const double wholeSeconds = double(whole.elapsed()) / 1000;
    QCOMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    // Reaching the end puts the index back to the first track.
    QCOMPARE(m_service->currentTrackIndex(), 0u);
    // Playing for each of the three tracks, then stopped at the end.
    QCOMPARE(notices.states, 4);
    QVERIFY(notices.amounts.size() > 5);

    // Only the last track is reported: the others ended by advancing.
    const auto events = audioPlayedEvents();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].value("id").toString(), "3");
    QCOMPARE(events[0].value("url").toString(), "https://media.example/tracks/short-3.wav");
    // The last track's own listening time: at least the track, and short of the whole run by
    // the two tracks before it at the least (heard in real time) and the finishing delay.
    const double duration = events[0].value("duration").toDouble();
    // If the whole run took 3.6 s, the duration has to lie between 0.9 s and just under 1.6 s. A
    // timer still running from the first track would give about 3 s and fail.
    QVERIFY2(duration >= 0.9 * kShortSeconds && duration < wholeSeconds - 2 * kShortSeconds,
             qPrintable(QStringLiteral("%1 of %2 s").arg(duration).arg(wholeSeconds)));
    // Nothing is left on show as now playing once the playlist has finished.
    QVERIFY(!kit::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
}

void TestAudioService::thePositionTicksOnlyWhilePlaying() {
    Notices notices;
    QVERIFY(!m_service->positionTicking()); // nothing plays yet: nothing wakes the thread
    m_service->playPlaylist(playlist(2));
    QTRY_VERIFY(m_service->positionTicking());
    QTRY_VERIFY(notices.amounts.size() >= 2);
    // Positions may repeat but must not go back while one track plays.
    QVERIFY(std::is_sorted(notices.amounts.cbegin(), notices.amounts.cend()));

    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    QTRY_VERIFY(!m_service->positionTicking());
    m_service->resume();
    QTRY_VERIFY(m_service->positionTicking());
    // Counted only after ticking has started again, so one more entry proves a tick that came
    // after the resume.
    const auto before = notices.amounts.size();
    QTRY_VERIFY(notices.amounts.size() > before); // the position moves on again
    m_service->stop();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QTRY_VERIFY(!m_service->positionTicking());

    // A file that cannot be played ends in the error state, with no tick either.
    auto broken = std::make_shared<Playlist>();
    auto cut = std::make_shared<Track>();
    cut->setIdentifier(QStringLiteral("9"));
    cut->setAudioURL(QUrl("https://media.example/tracks/cut.ogg"));
    broken->setTracks({cut});
    m_service->playPlaylist(broken);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Error);
    QTRY_VERIFY(!m_service->positionTicking());
    // The wait above can succeed before late work has run; once that is done, a tick started again
    // by mistake would show.
    QVERIFY(m_env->settle());
    QVERIFY(!m_service->positionTicking());
}

void TestAudioService::nextPrevAndStopReportEachTrackOnce() {
    // Holds only the delayed calls; the engine still plays in real time.
    kit::main::ManualClock clock; // the service's delayed calls wait for it
    Notices notices;
    auto list = playlist(3);
    m_service->playPlaylist(list, 1);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    m_service->next();
    // Compared without waiting: next() has moved the index by the time it returns, although the
    // engine is still changing tracks.
    QCOMPARE(m_service->currentTrackIndex(), 2u);
    // Makes sure the new track is really playing, yet far below the 3 s from which prev() would
    // restart it.
    QTRY_VERIFY(m_service->engine().secondsPlayed() > 0.1);
    m_service->prev(); // below 3 s with a previous track: the previous track
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    m_service->stop();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    m_service->stop(); // stopped already: no report
    m_service->playPlaylist(list, 2);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    m_service->next(); // past the last track
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QCOMPARE(m_service->currentTrackIndex(), 0u);

    QStringList reported;
    for (const auto& event : audioPlayedEvents())
        reported.append(event.value("id").toString());
    // In turn: next() leaves track 2, prev() leaves track 3, the first stop() ends track 2, the
    // second reports nothing, and next() past the end leaves track 3.
    QCOMPARE(reported, (QStringList{"2", "3", "2", "3"}));
    // Past the last track nothing plays again and no playlist-finished notice follows, however
    // long one waits: every delayed call falls due, and then nothing is left to do.
    clock.advance(60);
    QCOMPARE(clock.pendingCount(), 0);
    QVERIFY(m_env->settle());
    QCOMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QCOMPARE(notices.finished, 0);
}

void TestAudioService::nextWhilePausedStopsOnTheNewTrack() {
    Notices notices;
    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    // The index moves on, but the player goes from paused to stopped and does not start the new
    // track by itself.
    m_service->next();
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    const auto events = audioPlayedEvents();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].value("id").toString(), "1");
    // Drops the notice of the first track, so that the list below holds only what the resume
    // causes.
    notices.playingInfo.clear();
    m_service->resume(); // the new current track from its start
    // 2 counts from 1 and is the same track as index 1 in the next line.
    QTRY_COMPARE(notices.playingInfo, QList<unsigned>{2});
    QCOMPARE(m_service->currentTrackIndex(), 1u);
}

void TestAudioService::aMissingOrCorruptFileEndsInTheErrorStateWithTheTrackKept_data() {
    QTest::addColumn<QString>("url");
    // No file is ever written for this URL; the one in the next row has its unreadable file from
    // initTestCase().
    QTest::newRow("not downloaded") << "https://media.example/tracks/never.mp3";
    QTest::newRow("cut download") << "https://media.example/tracks/cut.ogg";
}

void TestAudioService::aMissingOrCorruptFileEndsInTheErrorStateWithTheTrackKept() {
    QFETCH(QString, url);
    Notices notices;
    auto list = playlist(3);
    // Only the middle track is replaced. Playable ones remain on both sides, so an index still at
    // 1 shows that the service did not skip to a neighbour.
    list->tracks()[1]->setAudioURL(QUrl(url));
    m_service->playPlaylist(list, 1);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Error);
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    // A single change of state: the error comes without the player having reported that it was
    // playing.
    QTRY_COMPARE(notices.states, 1);
    QVERIFY(!m_service->playing());
    // A later resume tries the same track again.
    m_service->resume();
    // Waits for the count and not for the state: the engine is in the error state already, so a
    // wait for Error could succeed before the resume had done anything.
    QTRY_COMPARE(notices.states, 3); // stopped, then the error again
    QCOMPARE(m_service->engine().state(), AudioEngineState::Error);
    QCOMPARE(m_service->currentTrackIndex(), 1u);
}

void TestAudioService::anIndexPastTheEndDoesNotReplaceThePlayingPlaylist() {
    auto first = playlist(2);
    m_service->playPlaylist(first);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    // Two tracks have the indexes 0 and 1, so 5 is refused and the call as a whole has no effect.
    m_service->playPlaylist(playlist(2), 5);
    // Compares the pointers: the very same playlist object is still active, not merely one with
    // equal tracks.
    QCOMPARE(m_service->activePlaylist(), first);
    QCOMPARE(m_service->engine().state(), AudioEngineState::Playing);
    m_service->stop();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    // Stopped, an empty playlist becomes the active one and nothing plays.
    auto empty = std::make_shared<Playlist>();
    m_service->playPlaylist(empty);
    QCOMPARE(m_service->activePlaylist(), empty);
    // A null playlist is ignored and does not clear the active one.
    m_service->playPlaylist(nullptr);
    QCOMPARE(m_service->activePlaylist(), empty);
}

void TestAudioService::seeksStayWithinTheTrack() {
    kit::main::ManualClock clock; // the refreshes after the seeks wait for it
    Notices notices;
    m_service->playPlaylist(playlist(1));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    // The upper limit of a seek is the track's length, so the length has to be known before the
    // seek to 40 s.
    QTRY_VERIFY(m_service->engine().trackLengthSeconds() > 0);
    // While paused the position moves only by seeking, which allows the narrow tolerances below.
    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    m_service->seek(0.6);
    QTRY_VERIFY(std::abs(m_service->engine().secondsPlayed() - 0.6) < 0.05);
    m_service->seek(-4);
    QTRY_VERIFY(m_service->engine().secondsPlayed() < 0.05);
    notices.playingInfo.clear();
    m_service->seek(40);
    // The target of 40 s is cut to the track's 5 s, just as -4 was raised to 0 above.
    QTRY_VERIFY(m_service->engine().secondsPlayed() > kLongSeconds - 0.05);
    QVERIFY(m_service->engine().secondsPlayed() <= kLongSeconds + 0.01);
    // The refresh 2 s after a seek, unless the player has stopped by then.
    QCOMPARE(clock.pendingCount(), 3);
    // 1.9 s is just short of the delay and must bring nothing; the further 0.1 s makes all three
    // due.
    clock.advance(1.9);
    QVERIFY(notices.playingInfo.isEmpty());
    clock.advance(0.1);
    QCOMPARE(notices.playingInfo.size(), 3);
    m_service->seek(0.2);
    m_service->stop();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    clock.advance(2);
    QCOMPARE(clock.pendingCount(), 0);
    // The fourth seek's refresh is no longer pending but has announced nothing, because the player
    // was stopped before it fell due.
    QCOMPARE(notices.playingInfo.size(), 3);
}

void TestAudioService::prevRestartsTheTrackFromThreeSeconds() {
    m_service->playPlaylist(playlist(3), 1);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QTRY_VERIFY(m_service->engine().trackLengthSeconds() > 0);
    // Exactly the limit, so this also checks that 3.0 s itself counts as a restart.
    m_service->seek(3.0);
    QTRY_VERIFY(m_service->engine().secondsPlayed() >= 3.0);
    m_service->prev(); // 3.0 s or more: the same track from its start
    QTRY_VERIFY(m_service->engine().secondsPlayed() < 1.0);
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    m_service->prev(); // below 3 s: the previous track
    QCOMPARE(m_service->currentTrackIndex(), 0u);
    // Waits until the previous track has begun to play before seeking in it.
    QTRY_VERIFY(m_service->engine().secondsPlayed() > 0.05);
    m_service->seek(1.0);
    QTRY_VERIFY(m_service->engine().secondsPlayed() >= 1.0);
    m_service->prev(); // at the first track: from its start, whatever the position
    // The bound is below the 1.0 s just reached, so the old position cannot satisfy it; only a
    // restart can.
    QTRY_VERIFY(m_service->engine().secondsPlayed() < 0.9);
    QCOMPARE(m_service->currentTrackIndex(), 0u);
}

void TestAudioService::aHeldSeekMovesFasterTheLongerItIsHeld() {
    // A minute of music, paused at its start: only the held seek moves the position.
    auto list = playlist(1);
    list->tracks()[0]->setAudioURL(QUrl("https://media.example/tracks/minute.wav"));
    const QString path = AudioFixtures::writeSine(m_documents.path(), "minute", Format::Wav, 60);
    QVERIFY(!path.isEmpty());
    // Removes a file left by an earlier run of this function, since the rename would not replace
    // it.
    QFile::remove(AudioService::urlForTrack(*list->tracks()[0]).toLocalFile());
    QVERIFY(QFile::rename(path, AudioService::urlForTrack(*list->tracks()[0]).toLocalFile()));
    m_service->playPlaylist(list);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    m_service->seek(0);
    QTRY_VERIFY(m_service->engine().secondsPlayed() < 0.01);

    // The steps come a quarter of a second apart, on the clock the test moves: each step is
    // taken once the previous one has reached the engine.
    kit::main::ManualClock clock;
    m_service->beginSeekingForwards();
    QVERIFY(m_service->seeking());
    // 20 steps: 11 of 0.5 s, 8 of 1 s, then one of 2 s.
    double expected = 0;
    for (int i = 1; i <= 20; ++i) {
        // Steps 1 to 11 add 5.5 s, steps 12 to 19 add 8 s and step 20 adds 2 s, 15.5 s in all.
        expected += i < 12 ? 0.5 : i < 20 ? 1.0 : 2.0;
        clock.advance(0.25);
        // Waits for each step to arrive: if the clock ran on before the engine had moved, a step
        // could start from an old position.
        QTRY_VERIFY2(std::abs(m_service->engine().secondsPlayed() - expected) < 0.01,
                     qPrintable(QString::number(m_service->engine().secondsPlayed())));
    }
    QCOMPARE(expected, 15.5);
    m_service->endSeekingForwards();
    QVERIFY(!m_service->seeking());
    clock.advance(1); // a step of the ended hold that was still due moves nothing
    QVERIFY(std::abs(m_service->engine().secondsPlayed() - 15.5) < 0.01);

    m_service->beginSeekingBackwards(); // a new hold starts again from small steps
    for (int i = 1; i <= 3; ++i) {
        clock.advance(0.25);
        // Three steps of 0.5 s lead from 15.5 s back to 14.0 s. Had the old hold's speed been
        // kept, the first step alone would be 2 s.
        QTRY_VERIFY(std::abs(m_service->engine().secondsPlayed() - (15.5 - 0.5 * i)) < 0.01);
    }
    m_service->endSeekingBackwards();
    clock.advance(1);
    QVERIFY(std::abs(m_service->engine().secondsPlayed() - 14.0) < 0.01);
}

void TestAudioService::corkRequestsInterruptPlayback_data() {
    QTest::addColumn<bool>("pausedFirst");
    QTest::newRow("while playing: resumes at the end") << false;
    QTest::newRow("while paused: stays paused") << true;
}

void TestAudioService::corkRequestsInterruptPlayback() {
    QFETCH(bool, pausedFirst);
    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    if (pausedFirst) {
        m_service->pause();
        QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    }
    // A request-state message is how a sink asks its pipeline to change state, for instance when
    // the sound server corks the stream. Posted from the test's sink, it reaches the engine as a
    // real one would.
    gst_element_post_message(m_sink,
                             gst_message_new_request_state(GST_OBJECT(m_sink), GST_STATE_PAUSED));
    // In the row that pauses first this holds at once, so there it does not show that the request
    // has been handled.
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    gst_element_post_message(m_sink,
                             gst_message_new_request_state(GST_OBJECT(m_sink), GST_STATE_PLAYING));
    // Once everything the uncork led to is done, the state is the one expected.
    QVERIFY(m_env->settle());
    QCOMPARE(m_service->engine().state(),
             pausedFirst ? AudioEngineState::Paused : AudioEngineState::Playing);
}

void TestAudioService::remoteCommands_data() {
    QTest::addColumn<int>("subtype");
    QTest::addColumn<bool>("pausedFirst");
    QTest::addColumn<AudioEngineState>("expected");
    // The expected current track, counted from 0.
    QTest::addColumn<unsigned>("index");
    // Play resumes and pause pauses; only the toggle toggles.
    QTest::newRow("play while playing") << 100 << false << AudioEngineState::Playing << 0u;
    QTest::newRow("play while paused") << 100 << true << AudioEngineState::Playing << 0u;
    QTest::newRow("pause while playing") << 101 << false << AudioEngineState::Paused << 0u;
    QTest::newRow("pause while paused") << 101 << true << AudioEngineState::Paused << 0u;
    QTest::newRow("stop") << 102 << false << AudioEngineState::Stopped << 0u;
    QTest::newRow("toggle while playing") << 103 << false << AudioEngineState::Paused << 0u;
    QTest::newRow("toggle while paused") << 103 << true << AudioEngineState::Playing << 0u;
    QTest::newRow("next") << 104 << false << AudioEngineState::Playing << 1u;
    // With no track before it the command restarts the first one, so the player goes on playing at
    // index 0.
    QTest::newRow("previous at the first track") << 105 << false << AudioEngineState::Playing << 0u;
    // A number without a command leaves the state and the track as they were.
    QTest::newRow("unknown subtype") << 110 << false << AudioEngineState::Playing << 0u;
}

void TestAudioService::remoteCommands() {
    QFETCH(int, subtype);
    QFETCH(bool, pausedFirst);
    QFETCH(AudioEngineState, expected);
    QFETCH(unsigned, index);
    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    if (pausedFirst) {
        m_service->pause();
        QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    }
    // Handed straight to the service, so this test needs no session bus. The cast lets a number
    // without a command through, as the last row requires.
    m_service->remoteControlReceived(
        kit::RemoteControlEvent{kit::RemoteControlSubtype(subtype), 0});
    // Several rows expect no change at all, which a wait for the state would accept before the
    // command had any effect.
    QVERIFY(m_env->settle());
    QCOMPARE(m_service->engine().state(), expected);
    QCOMPARE(m_service->currentTrackIndex(), index);
}

void TestAudioService::mprisShowsThePlayerAndDrivesIt() {
    if (!hasSessionBus())
        QSKIP("no private session bus");
    auto& commands = kit::RemoteCommandCenter::shared();
    QVERIFY(commands.beginReceivingRemoteControlEvents());
    const QString name = commands.busName();
    QVERIFY2(name.startsWith("org.mpris.MediaPlayer2."), qPrintable(name));
    // Passes each command that arrives over D-Bus on to the service. The lambda has no receiver
    // object that would end the connection, hence the disconnect at the end.
    auto connection = QObject::connect(
        &commands, &kit::RemoteCommandCenter::remoteControlReceived,
        [this](const kit::RemoteControlEvent& event) { m_service->remoteControlReceived(event); });

    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QTRY_COMPARE(playerProperty(name, "PlaybackStatus").toString(), "Playing");
    QVariantMap metadata = metadataOf(playerProperty(name, "Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), "Track 1");
    QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Artist 1"});
    QCOMPARE(metadata.value("xesam:trackNumber").toInt(), 1);
    // The length is in microseconds: 5 s are 5000000, with 10 ms of tolerance.
    QVERIFY(std::abs(metadata.value("mpris:length").toLongLong() - 5000000) < 10000);

    call(name, "org.mpris.MediaPlayer2.Player", "PlayPause");
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    QTRY_COMPARE(playerProperty(name, "PlaybackStatus").toString(), "Paused");
    call(name, "org.mpris.MediaPlayer2.Player", "PlayPause");
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);

    call(name, "org.mpris.MediaPlayer2.Player", "Next");
    // No wait is needed: the command has reached the service by the time its reply is back. The
    // metadata follows later and is waited for.
    QCOMPARE(m_service->currentTrackIndex(), 1u);
    QTRY_COMPARE(metadataOf(playerProperty(name, "Metadata")).value("xesam:title").toString(),
                 "Track 2");
    call(name, "org.mpris.MediaPlayer2.Player", "Play"); // playing already: plays on
    QVERIFY(m_env->settle());
    QCOMPARE(m_service->engine().state(), AudioEngineState::Playing);
    call(name, "org.mpris.MediaPlayer2.Player", "Stop");
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
    QTRY_COMPARE(playerProperty(name, "PlaybackStatus").toString(), "Stopped");

    // Asks the root interface of the same object, where the calls above used the player interface.
    // Only an answer that is no error matters here, not the value.
    const QDBusMessage identity = call(name, "org.freedesktop.DBus.Properties", "Get",
                                       {QStringLiteral("org.mpris.MediaPlayer2"), "CanQuit"});
    QCOMPARE(identity.type(), QDBusMessage::ReplyMessage);
    QObject::disconnect(connection);
    commands.endReceivingRemoteControlEvents();
    // Ending the reception has to give up the bus name too, or desktops would go on listing the
    // player.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value());
}

void TestAudioService::mprisFollowsSeeksAndTrackChangesAtOnce() {
    if (!hasSessionBus())
        QSKIP("no private session bus");
    auto& commands = kit::RemoteCommandCenter::shared();
    QVERIFY(commands.beginReceivingRemoteControlEvents());
    const QString name = commands.busName();
    auto connection = QObject::connect(
        &commands, &kit::RemoteCommandCenter::remoteControlReceived,
        [this](const kit::RemoteControlEvent& event) { m_service->remoteControlReceived(event); });
    MprisListener desktop;
    // The same connection name as in call(), so signals and replies arrive over one connection and
    // keep their order. The count of seeks at the end relies on it.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-client"));
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    // The slots are named as text and checked only when the program runs, so each connect has to
    // be verified.
    QVERIFY(client.connect(name, path, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                           QStringLiteral("Seeked"), &desktop, SLOT(onSeeked(qlonglong))));
    QVERIFY(client.connect(name, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), &desktop,
                           SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    const auto length = [](const QVariantMap& metadata) {
        return metadata.value(QStringLiteral("mpris:length")).toLongLong();
    };
    // True once the latest metadata names the track and has a length above zero. Metadata sent
    // before the length is known does not count, nor does an earlier announcement of the same
    // track.
    const auto announced = [&](int trackNumber) {
        return !desktop.metadata.isEmpty() &&
               desktop.metadata.last().value(QStringLiteral("xesam:trackNumber")).toInt() ==
                   trackNumber &&
               length(desktop.metadata.last()) > 0;
    };

    // A 40 s track, then a 5 s one.
    auto list = playlist(2);
    // 40 s leave room for two seeks of 10 s each without running into the end.
    list->tracks()[0]->setAudioURL(kSeekableTrack);
    m_service->playPlaylist(list);
    QTRY_VERIFY(announced(1));
    QVERIFY(std::abs(length(desktop.metadata.last()) - qlonglong(kSeekableSeconds * 1e6)) < 10000);
    // Starting to play is no seek.
    QCOMPARE(desktop.seeked.size(), 0);

    // Two relative seeks in a row: the second starts where the first went.
    const qlonglong before = playerProperty(name, "Position").toLongLong();
    call(name, "org.mpris.MediaPlayer2.Player", "Seek", {qlonglong(10000000)});
    call(name, "org.mpris.MediaPlayer2.Player", "Seek", {qlonglong(10000000)});
    const qlonglong after = playerProperty(name, "Position").toLongLong();
    // From a position of 300000 the result has to lie between 20300000 and 30300000. Had the
    // second seek started from the old position, it would be only about 10300000.
    QVERIFY2(after >= before + 20000000 && after < before + 30000000,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    QTRY_COMPARE(desktop.seeked.size(), 2);
    // Each seek is announced with its own target; playing on in between can only widen the gap
    // beyond 10 s.
    QVERIFY(desktop.seeked[1] - desktop.seeked[0] >= 10000000);
    QVERIFY(desktop.seeked[1] >= before + 20000000);
    // The service answers with the new position before the engine has reached it, so the engine is
    // waited for separately, here in seconds.
    QTRY_VERIFY(m_service->engine().secondsPlayed() >= before / 1e6 + 20);

    // Next and Previous: the new track's length comes with it; a change of track and a
    // resume are no seeks.
    call(name, "org.mpris.MediaPlayer2.Player", "Next");
    QTRY_VERIFY(announced(2));
    QVERIFY(std::abs(length(desktop.metadata.last()) - qlonglong(kLongSeconds * 1e6)) < 10000);
    // The second track has only just started. Had it played for 3 s, Previous would restart it and
    // the wait for track 1 would fail.
    call(name, "org.mpris.MediaPlayer2.Player", "Previous");
    QTRY_VERIFY(announced(1));
    QVERIFY(std::abs(length(desktop.metadata.last()) - qlonglong(kSeekableSeconds * 1e6)) < 10000);
    call(name, "org.mpris.MediaPlayer2.Player", "Pause");
    QTRY_COMPARE(playerProperty(name, "PlaybackStatus").toString(), "Paused");
    call(name, "org.mpris.MediaPlayer2.Player", "Play");
    QTRY_COMPARE(playerProperty(name, "PlaybackStatus").toString(), "Playing");
    // Signals and replies come in order: the seeks told so far are the two above.
    QCOMPARE(desktop.seeked.size(), 2);

    QObject::disconnect(connection);
    commands.endReceivingRemoteControlEvents();
}

void TestAudioService::theScreenSaverIsInhibitedWhilePlaying() {
    if (!hasSessionBus())
        QSKIP("no private session bus");
    // The fake gets a connection of its own, so the inhibitions really cross the bus from the idle
    // timer's session connection.
    QDBusConnection desktop =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screen-saver"));
    FakeScreenSaver saver;
    // The object is registered before the name, so whoever finds the service on the bus also finds
    // the object.
    QVERIFY(desktop.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService("org.freedesktop.ScreenSaver"));

    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(saver.held.size(), 1);
    // The cookie arrives with the screen saver's answer, after it has taken the inhibition.
    QTRY_VERIFY(kit::IdleTimer::shared().inhibiting());
    m_service->pause();
    QTRY_COMPARE(saver.held.size(), 0);
    m_service->resume();
    QTRY_COMPARE(saver.held.size(), 1);
    m_service->next(); // playing again on the next track: still one inhibition
    QTRY_COMPARE(m_service->currentTrackIndex(), 1u);
    QVERIFY(m_env->settle());
    // Changing tracks may send calls that are still on their way. Once the later Sync call is
    // answered they have been handled, and the count can be compared without waiting.
    QVERIFY(screenSaverHasHandledEarlierCalls());
    QCOMPARE(saver.held.size(), 1);
    m_service->stop();
    QTRY_COMPARE(saver.held.size(), 0);
    QVERIFY(!kit::IdleTimer::shared().inhibiting());

    // Taken down in the reverse order of the set-up, while the saver object still exists.
    desktop.unregisterService("org.freedesktop.ScreenSaver");
    desktop.unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver"));
}

void TestAudioService::pinnedNames() {
    // The texts are written out in full, so changing a constant fails here even though the code
    // that uses it would still agree with itself.
    QCOMPARE(AudioService::StateChangedNotification,
             "com.vortelane.AudioService.notification.state_changed");
    QCOMPARE(AudioService::AmountPlayedChangeNotification,
             "com.vortelane.AudioService.notification.amount_played_change");
    QCOMPARE(AudioService::PlayingInfoNotification,
             "com.vortelane.AudioService.notification.playing_info");
    QCOMPARE(AudioService::PlaylistFinishedNotification,
             "com.vortelane.AudioService.notification.playlist_finished");
    QCOMPARE(AudioService::AudioPlayedEvent, "AUDIO_PLAYED");
    Track track;
    // The space is hashed in its encoded form, %20. The query is part of the hashed text but not
    // of the extension, and the extension keeps its capitals: .MP3.
    track.setAudioURL(QUrl("https://media.example/music/Track 01.MP3?x=1"));
    // Documents/Downloads/<sha-256 of the URL's absolute text>.<path extension>
    const QString expected =
        QDir(m_documents.path())
            .filePath("Downloads/" +
                      QCryptographicHash::hash("https://media.example/music/Track%2001.MP3?x=1",
                                               QCryptographicHash::Sha256)
                          .toHex() +
                      ".MP3");
    QCOMPARE(AudioService::urlForTrack(track).toLocalFile(), expected);
}

// The moc output is included after it because the classes with Q_OBJECT are defined in this source
// and not in a header.
QTEST_MAIN(TestAudioService)
#include "tst_audioservice.moc"
