/*
 * Drives the audio dock, the full player and the open playlist screen through their widgets,
 * against an AudioService whose GStreamer engine plays generated sine files to a silent output.
 * init() builds a fresh environment, puts three WAV files where AudioService::urlForTrack() points
 * and registers the service; cleanup() takes it all apart, window first. playlist() makes tracks
 * whose URLs lead to those files. showHost() and showPlaylistScreen() fill m_window and
 * m_navigation, so one of them must run before dock() or any use of the navigation stack. Playback
 * reports its progress through the event loop, so results that follow it are polled with the QTRY
 * macros.
 */
#include "App/AppRoot.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Analytics/DurationService.h"
#include "Services/Audio/AudioService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioDock.h"
#include "Views/Audio/AudioPlaylistCell.h"
#include "Views/Audio/AudioPlaylistController.h"
#include "Views/Audio/AudioStoryboard.h"
#include "Views/Audio/AudioViewController.h"

#include "support/AppTestEnvironment.h"
#include "support/AudioFixtures.h"
#include "support/TestPictures.h"

#include "kit/media/GStreamerAudioEngine.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/Button.h"
#include "kit/ui/CircularSlider.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"

#include <QDir>
#include <QTest>

using kit::AudioEngineState;

namespace {

// Length of each generated file. The player tests accept a slider maximum above 29.5, which leaves
// half a second for the length the engine reports.
constexpr double kTrackSeconds = 30.0;

/// A content screen that hosts the dock as the content screens do.
class HostScreen : public kit::ViewController, public AudioDockDelegate {
public:
    // Counts the calls the dock makes to its delegate, so a test can tell that notifications
    // reached this screen.
    int stateChanges = 0;
    void openAudioPlayer() override { AudioDock::pushAudioPlayer(navigationController()); }
    void playerStateChanged() override {
        ++stateChanges;
        // Asking for the dock at each change is what lets the toolbar come and go with playback:
        // without it a pause would leave the toolbar up and a resume would not bring it back.
        AudioDock::showAudioDock(this);
    }

protected:
    // Runs when the screen first appears and again when a pop uncovers it. The second case matters
    // because the full player removes the dock, and this call makes the new one.
    void viewWillAppear(bool animated) override { AudioDock::showAudioDock(this, animated); }
};

} // namespace

class TestAudioScreens : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and around each data row, so no
    // window, playlist or playback carries over.
    void init();
    void cleanup();

    void theDockFollowsPlaybackInTheHostsToolbar();
    void theDockSlidesAllTheWayInAndItsTimeRuns();
    void aTouchLeavingTheDockOpensNothing();
    void theFullPlayerDrivesTheEngine();
    void holdingNextSeeksUntilReleased();
    void aPlayerShownAgainRedrawsOncePerNotification();
    void leavingThePlayerWhilePausedStopsTheMusic_data();
    void leavingThePlayerWhilePausedStopsTheMusic();
    void theOpenPlaylistScreenStartsAtTheChosenRow();
    void aMissingOrEmptyPlaylistShowsNoRows_data();
    void aMissingOrEmptyPlaylistShowsNoRows();
    void cellModelsCompareTheirTexts_data();
    void cellModelsCompareTheirTexts();
    void pinnedNames();

private:
    AudioPlaylistController* showPlaylistScreen(const QString& identifier);
    std::shared_ptr<Playlist> playlist(int tracks);
    HostScreen* showHost();
    AudioDock* dock() const;

    std::unique_ptr<AppTestEnvironment> m_env;
    // Not owned: it points at the service init() registers with the environment's AppRoot, so it
    // is valid only while m_env lives.
    AudioService* m_service = nullptr;
    std::unique_ptr<kit::Window> m_window;
    // Set by showHost() or showPlaylistScreen() and null until then. It is the window's root view
    // controller, so it must not be used after m_window is reset.
    kit::NavigationController* m_navigation = nullptr;
};

void TestAudioScreens::init() {
    // A process-wide switch: pushes and toolbar changes finish without running an animation.
    // cleanup() turns it back, and the sliding test turns it off for itself.
    kit::Animation::setInstant(true);
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Studio);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->loadConfiguration();
    // Made before the loop moves files into place, since QFile::rename() creates no folders.
    QVERIFY(QDir(m_env->documentsPath()).mkpath(QStringLiteral("Downloads")));
    // File i holds a tone of 220 * i Hz, so 220, 440 and 660 Hz. The Track here needs nothing but
    // its URL, from which the file's final place is worked out.
    for (int i = 1; i <= 3; ++i) {
        Track track;
        track.setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/%1.wav").arg(i)));
        QString error;
        const QString path =
            AudioFixtures::writeSine(m_env->documentsPath(), QString::number(i),
                                     AudioFixtures::Format::Wav, kTrackSeconds, 220.0 * i, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        // The sine is written under a plain number and then moved to the path the service derives
        // from the track's URL. playlist() builds its URLs from the same pattern, so its tracks
        // find these files; the two patterns have to change together.
        QVERIFY(QFile::rename(path, AudioService::urlForTrack(track).toLocalFile()));
    }
    kit::GStreamerAudioEngine::Options options;
    options.output = kit::GStreamerAudioEngine::Options::Output::Silent;
    AppRoot& root = m_env->root();
    // The factory copies options, which is a local of init(), but refers to root, which belongs to
    // m_env and outlives this function. The two services it passes on are looked up when the
    // factory runs.
    root.add<AudioService>(AppRoot::Stage::Workers, [options, &root] {
        return new AudioService(std::make_unique<kit::GStreamerAudioEngine>(options),
                                root.service<DurationService>(), root.service<AnalyticsService>());
    });
    // Has to follow the registration above, which is what makes this environment's service
    // available.
    m_service = &AudioService::shared();
    // Ties the storyboard's name to a factory that makes a new player on each call, the type the
    // tests look for on top of the stack after a tap on the dock.
    kit::Storyboard::registerStoryboard(AudioStoryboard::Name,
                                        [] { return new AudioViewController; });
}

void TestAudioScreens::cleanup() {
    // The window and its screens go before the service and the environment they use, and the plain
    // pointers are cleared so that none dangles. Resetting an empty pointer does nothing, so this
    // also works when init() stopped early.
    m_window.reset();
    m_navigation = nullptr;
    m_service = nullptr;
    m_env.reset();
    kit::Animation::setInstant(false);
}

// Builds a playlist with the identifier "77" and tracks numbered from 1. playlist(3) gives the
// titles "Track 1", "Track 2" and "Intro"; playlist(0) gives a list without tracks. init() writes
// files for three tracks only, so a larger count would add tracks that have no file.
std::shared_ptr<Playlist> TestAudioScreens::playlist(int tracks) {
    auto list = std::make_shared<Playlist>();
    list->setIdentifier(QStringLiteral("77"));
    Playlist::Tracks items;
    for (int i = 1; i <= tracks; ++i) {
        auto track = std::make_shared<Track>();
        track->setIdentifier(QString::number(i));
        track->setTitle(i == 3 ? QStringLiteral("Intro") : QStringLiteral("Track %1").arg(i));
        track->setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/%1.wav").arg(i)));
        items.append(track);
    }
    list->setTracks(items);
    return list;
}

// Puts a HostScreen at the bottom of a new navigation stack in a phone-sized window. The window is
// shown last, so the screen appears with its size and its toolbar already in place.
HostScreen* TestAudioScreens::showHost() {
    auto* host = new HostScreen;
    m_navigation = new kit::NavigationController(host);
    m_window = std::make_unique<kit::Window>();
    m_window->resize(375, 667);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    return host;
}

// Finds the dock by its tag in the toolbar of the current stack. The result is null when the
// toolbar holds no such view, which the tests use to see that the dock was removed. It is looked
// up anew each time because a dock can be replaced.
AudioDock* TestAudioScreens::dock() const {
    return qobject_cast<AudioDock*>(m_navigation->toolbar()->viewWithTag(AudioDock::staticTag()));
}

void TestAudioScreens::theDockFollowsPlaybackInTheHostsToolbar() {
    HostScreen* host = showHost();
    // Nothing plays: the dock is made all the same, inside the hidden toolbar, and stays
    // empty until the first notification.
    QTRY_VERIFY(dock());
    QVERIFY(m_navigation->isToolbarHidden());
    QCOMPARE(dock()->delegate(), host);
    QCOMPARE(dock()->icon()->text(), QStringLiteral("\u25B3"));
    QCOMPARE(dock()->title()->text(), QString());

    // The start index counts from zero while the dock's text counts from one: index 2 is the third
    // track, shown as "3. Intro".
    m_service->playPlaylist(playlist(3), 2);
    QTRY_VERIFY(!m_navigation->isToolbarHidden());
    QTRY_COMPARE(dock()->title()->text(), QStringLiteral("3. Intro"));
    QTRY_COMPARE(dock()->duration()->text(), QStringLiteral("0:01"));
    QVERIFY(host->stateChanges > 0);
    testsupport::savePicture(m_window.get(), QStringLiteral("audio-dock"));

    // The texts follow the track.
    m_service->prev();
    QTRY_COMPARE(dock()->title()->text(), QStringLiteral("2. Track 2"));

    // A pause (from anywhere) hides the toolbar at the next notification; resuming shows it.
    m_service->pause();
    QTRY_VERIFY(m_navigation->isToolbarHidden());
    m_service->resume();
    QTRY_VERIFY(!m_navigation->isToolbarHidden());

    // A second screen of the stack shares the one dock and becomes its delegate.
    AudioDock* first = dock();
    auto* second = new HostScreen;
    m_navigation->pushViewController(second, false);
    QTRY_COMPARE(m_navigation->topViewController(), second);
    QCOMPARE(dock(), first);
    QCOMPARE(dock()->delegate(), second);

    // Its tap opens the full player on top, which hides the toolbar and removes the dock.
    QTest::mouseClick(dock()->button(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<AudioViewController*>(m_navigation->topViewController()));
    // The two hosts and the player: the tap pushed one screen and replaced none.
    QCOMPARE(m_navigation->viewControllers().size(), 3);
    QTRY_VERIFY(m_navigation->isToolbarHidden());
    QTRY_VERIFY(!dock());

    // Popping back while the music plays: the host makes a new dock and shows it.
    m_navigation->popViewController(false);
    QTRY_VERIFY(dock());
    QVERIFY(!m_navigation->isToolbarHidden());
    QCOMPARE(dock()->delegate(), second);

    // Stopped: hidden at the next notification.
    m_service->stop();
    QTRY_VERIFY(m_navigation->isToolbarHidden());
}

void TestAudioScreens::theDockSlidesAllTheWayInAndItsTimeRuns() {
    // As a member sees it: the toolbar slides in while the dock refreshes ten times a
    // second, each refresh asking its host to show the toolbar again.
    kit::Animation::setInstant(false);
    HostScreen* host = showHost();
    QTRY_VERIFY(dock());
    m_service->playPlaylist(playlist(3), 0);
    // A refresh that started the slide over again would keep the height short of its full value,
    // and this wait would run out.
    QTRY_COMPARE(m_navigation->toolbar()->height(), kit::Toolbar::Height);
    // Full height alone does not prove that the slide is over, so the visible region is compared
    // only when no animation runs.
    QTRY_COMPARE(kit::Animation::runningCount(), 0);
    // The visible region equals the whole rectangle only if nothing clips or covers a part of the
    // dock.
    QCOMPARE(dock()->visibleRegion(), QRegion(dock()->rect()));
    QVERIFY(host->stateChanges > 2);
    QTRY_COMPARE(dock()->duration()->text(), QStringLiteral("0:01"));
    // Going from 0:01 to 0:02 shows that the time keeps running after the slide. The wait is ten
    // seconds instead of the macro's usual five.
    QTRY_COMPARE_WITH_TIMEOUT(dock()->duration()->text(), QStringLiteral("0:02"), 10000);
    QCOMPARE(m_navigation->toolbar()->height(), kit::Toolbar::Height);
    testsupport::savePicture(m_window.get(), QStringLiteral("audio-dock-slid-in"));
}

void TestAudioScreens::aTouchLeavingTheDockOpensNothing() {
    showHost();
    m_service->playPlaylist(playlist(1));
    QTRY_VERIFY(!m_navigation->isToolbarHidden());
    kit::Button* button = dock()->button();
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QVERIFY(button->isDown());
    // A y of -40 lies above the button's top edge, so the release happens outside and must not
    // count as a click.
    QTest::mouseMove(button, QPoint(button->width() / 2, -40));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() / 2, -40));
    // Runs whatever the release may have queued, so that a push arriving late would still be seen
    // by the count below.
    QCoreApplication::processEvents();
    QCOMPARE(m_navigation->viewControllers().size(), 1);
    // Without a delegate a tap opens nothing either.
    dock()->setDelegate(nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_navigation->viewControllers().size(), 1);
    m_service->stop();
}

void TestAudioScreens::theFullPlayerDrivesTheEngine() {
    showHost();
    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    auto* player = new AudioViewController;
    m_navigation->pushViewController(player, false);
    QTRY_COMPARE(m_navigation->topViewController(), player);
    QCOMPARE(player->trackTime()->text(), QStringLiteral("0:00"));
    QCOMPARE(player->play()->title(), AudioViewController::PlayingGlyph);
    QTRY_COMPARE(player->trackTitle()->text(), QStringLiteral("1. Track 1"));
    // Polled because the length can arrive after playback has begun. The later drag relies on this
    // range, as it aims at points by their value in seconds.
    QTRY_VERIFY(player->slider()->maximumValue() > kTrackSeconds - 0.5);

    // Play/pause.
    QTest::mouseClick(player->play(), Qt::LeftButton);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    QTRY_COMPARE(player->play()->title(), AudioViewController::PausedGlyph);
    QTest::mouseClick(player->play(), Qt::LeftButton);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QTRY_COMPARE(player->play()->title(), AudioViewController::PlayingGlyph);

    // Next and previous (early in a track: the previous track).
    QTest::mouseClick(player->next(), Qt::LeftButton);
    QTRY_COMPARE(player->trackTitle()->text(), QStringLiteral("2. Track 2"));
    QTest::mouseClick(player->prev(), Qt::LeftButton);
    QTRY_COMPARE(player->trackTitle()->text(), QStringLiteral("1. Track 1"));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);

    // Dragging the handle seeks in whole seconds; the player does not move the handle under
    // the finger, and moving it from the player seeks nothing. Paused while the finger
    // drags, the position is where the last seek put it.
    kit::CircularSlider* slider = player->slider();
    // The track was changed twice above, so the ring's range is awaited again before points are
    // computed from it.
    QTRY_VERIFY(slider->maximumValue() > kTrackSeconds - 0.5);
    m_service->pause();
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    // The last position report of the playing track moves the handle: it lands first.
    QVERIFY(m_env->settle());
    // Paused, the ring still spans the whole track.
    QVERIFY2(slider->maximumValue() > kTrackSeconds - 0.5,
             qPrintable(QString::number(slider->maximumValue())));
    const QPoint start = slider->handleCentre().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    QVERIFY(player->seeking());
    QPoint target;
    // Each step is 5 of 30 seconds, a sixth of the range, and the last one stops at 20, well short
    // of the track's end.
    for (const float step : {5.0f, 10.0f, 15.0f, 20.0f}) { // along the ring, clockwise
        target = slider->pointForValue(step).toPoint();
        QTest::mouseMove(slider, target);
    }
    // On a real display a move can reach the ring a little after the call.
    QTRY_VERIFY2(std::abs(slider->value() - 20.0f) < 1.0f,
                 qPrintable(QString::number(slider->value())));
    const float dragged = slider->value();
    // Adding 0.5 and cutting off the fraction rounds to the nearest whole second: 19.7 becomes
    // 20.2 and then 20, and 20.3 becomes 20.8 and then 20.
    const int expected = int(std::trunc(dragged + 0.5f));
    // Lets the last seek finish. The narrow tolerance of 0.05 below holds only because the engine
    // is paused and the position stands still.
    QVERIFY(m_env->settle());
    QVERIFY2(std::abs(m_service->engine().secondsPlayed() - expected) < 0.05,
             qPrintable(QString::number(m_service->engine().secondsPlayed())));
    // Playing again, the played amount is posted while the finger rests on the handle.
    int amounts = 0;
    // The lambda refers to amounts, which is declared before the observation and is therefore
    // destroyed after it.
    const kit::Observation counting = kit::NotificationCenter::defaultCenter().addObserver(
        AudioService::AmountPlayedChangeNotification, nullptr,
        [&amounts](const kit::Notification&) { ++amounts; });
    m_service->resume();
    // Three posts are three occasions on which the player could have moved the handle. The exact
    // comparison that follows shows it did not.
    QTRY_VERIFY(amounts >= 3);
    QCOMPARE(slider->value(), dragged);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, target);
    QVERIFY(!player->seeking());
    // With the finger gone the handle follows the engine again. Both values move during playback,
    // hence the half second allowed between them.
    QTRY_VERIFY(std::abs(slider->value() - m_service->engine().secondsPlayed()) < 0.5);
    testsupport::savePicture(m_window.get(), QStringLiteral("audio-player"));
    m_service->stop();
}

void TestAudioScreens::holdingNextSeeksUntilReleased() {
    showHost();
    m_service->playPlaylist(playlist(3));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    auto* player = new AudioViewController;
    m_navigation->pushViewController(player, false);
    QTRY_COMPARE(m_navigation->topViewController(), player);
    kit::Button* next = player->next();
    QTest::mousePress(next, Qt::LeftButton, {}, next->rect().center());
    // Pressing alone does not seek; the button has to be held for a while first, so the start is
    // polled for up to three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->seeking(), 3000);
    // The position runs ahead of the clock while held.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->engine().secondsPlayed() > 6, 8000);
    QTest::mouseRelease(next, Qt::LeftButton, {}, next->rect().center());
    // Checked without waiting: the release itself has to end the seeking.
    QVERIFY(!m_service->seeking());
    // A held press is no tap: still the first track.
    QCOMPARE(m_service->currentTrackIndex(), 0u);
    // The last step given has been done: the position is no longer moved.
    QVERIFY(m_env->settle());
    // Asked again after the queued work has run, since a step still waiting at the release could
    // have started the seeking anew.
    QVERIFY(!m_service->seeking());
    m_service->stop();
}

void TestAudioScreens::aPlayerShownAgainRedrawsOncePerNotification() {
    showHost();
    // The popped player may be destroyed while the test goes on. A QPointer turns null in that
    // case, which the checks on first below depend on.
    QPointer<AudioViewController> first = new AudioViewController;
    m_navigation->pushViewController(first, false);
    QTRY_COMPARE(m_navigation->topViewController(), first.data());
    m_navigation->popViewController(false);
    // Holds in both cases: if the first player is alive it is no longer on top, and if it is gone
    // data() is null while the host on top is not.
    QTRY_VERIFY(m_navigation->topViewController() != first.data());
    auto* second = new AudioViewController;
    m_navigation->pushViewController(second, false);
    QTRY_COMPARE(m_navigation->topViewController(), second);

    const int firstBefore = first ? first->redrawCount() : 0;
    const int secondBefore = second->redrawCount();
    // The counters are compared right after this call, so the redraw has to happen inside post().
    // A player registered twice would add 2 instead of 1, and a popped one still listening would
    // change its own count.
    kit::NotificationCenter::defaultCenter().post(AudioService::StateChangedNotification);
    QCOMPARE(second->redrawCount(), secondBefore + 1);
    if (first)
        QCOMPARE(first->redrawCount(), firstBefore);
    // Nothing plays: an empty snapshot shows no "(null)".
    QCOMPARE(second->trackTitle()->text(), QStringLiteral("1. "));
}

// The "playing" row is the counterpart: it shows that leaving the player does not stop the music
// by itself, only leaving it while paused.
void TestAudioScreens::leavingThePlayerWhilePausedStopsTheMusic_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("paused") << true;
    QTest::newRow("playing") << false;
}

void TestAudioScreens::leavingThePlayerWhilePausedStopsTheMusic() {
    QFETCH(bool, paused);
    showHost();
    m_service->playPlaylist(playlist(2));
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    auto* player = new AudioViewController;
    m_navigation->pushViewController(player, false);
    QTRY_COMPARE(m_navigation->topViewController(), player);
    if (paused) {
        m_service->pause();
        QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Paused);
    }
    m_navigation->popViewController(false);
    QTRY_VERIFY(m_navigation->topViewController() != player);
    if (paused) {
        QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Stopped);
        QVERIFY(m_navigation->isToolbarHidden());
    } else {
        QCOMPARE(m_service->engine().state(), AudioEngineState::Playing);
        QVERIFY(!m_navigation->isToolbarHidden());
        QVERIFY(dock());
    }
    m_service->stop();
}

// The identifier is set before the screen goes into a window, so it is known by the time the
// screen appears and looks for its playlist.
AudioPlaylistController* TestAudioScreens::showPlaylistScreen(const QString& identifier) {
    auto* screen = new AudioPlaylistController;
    screen->setPlaylistIdentifier(identifier);
    m_navigation = new kit::NavigationController(screen);
    m_window = std::make_unique<kit::Window>();
    m_window->resize(375, 667);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    return screen;
}

void TestAudioScreens::theOpenPlaylistScreenStartsAtTheChosenRow() {
    auto stored = playlist(3);
    stored->setMode(QStringLiteral("OPEN"));
    // The three durations cover the cases of the row's text: 65 is 1 * 60 + 5 and gives "1:05", 0
    // gives an empty text, and 200 is 3 * 60 + 20 and gives "3:20".
    stored->tracks()[0]->setDurationSeconds(65);
    stored->tracks()[1]->setDurationSeconds(0);
    stored->tracks()[1]->setTitle(QStringLiteral(
        "A title far too long for one line of the row, so that it has to wrap inside its label"));
    stored->tracks()[2]->setDurationSeconds(200);
    // Saved before the screen is made, because the screen is handed only the identifier and not
    // the playlist.
    QVERIFY(PlaylistService::shared().savePlaylist(stored));

    AudioPlaylistController* screen = showPlaylistScreen(stored->identifier());
    kit::TableView* table = screen->tableView();
    QTRY_COMPARE(table->numberOfItems(0), 3);
    // Waits for the cell of the last row, so that the cells above it can be read without further
    // polling.
    QTRY_VERIFY(table->cellForItem({0, 2}));
    auto* first = qobject_cast<AudioPlaylistCell*>(table->cellForItem({0, 0}));
    QVERIFY(first);
    QCOMPARE(first->position()->text(), QStringLiteral("1."));
    QCOMPARE(first->title()->text(), QStringLiteral("Track 1"));
    QCOMPARE(first->duration()->text(), QStringLiteral("1:05"));
    auto* second = qobject_cast<AudioPlaylistCell*>(table->cellForItem({0, 1}));
    QCOMPARE(second->duration()->text(), QString());      // 0 seconds: no duration
    QCOMPARE(table->frameForItem({0, 1}).height(), 44.0); // a long title wraps in the row
    QCOMPARE(qobject_cast<AudioPlaylistCell*>(table->cellForItem({0, 2}))->duration()->text(),
             QStringLiteral("3:20"));
    // Nothing plays: the dock waits in the hidden toolbar.
    QVERIFY(m_navigation->isToolbarHidden());
    QCOMPARE(dock()->delegate(), screen);
    // The picture below should show the finished backdrop, so the blur has to be done first.
    QTRY_VERIFY(!screen->background()->isBlurring());
    testsupport::savePicture(m_window.get(), QStringLiteral("audio-open-playlist"));

    // The third row starts the playlist at index 2 and opens the player.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRectForItem({0, 2}).center());
    QTRY_VERIFY(qobject_cast<AudioViewController*>(m_navigation->topViewController()));
    QCOMPARE(m_service->currentTrackIndex(), 2u);
    QTRY_COMPARE(m_service->engine().state(), AudioEngineState::Playing);
    QCOMPARE(m_service->activePlaylist()->identifier(), stored->identifier());

    // Back while playing: the toolbar shows the dock, whose tap opens the player again.
    const int reloads = table->reloadCount();
    // Both counters are read before the pop, so any reload or batch update caused by coming back
    // shows up as a difference.
    const int updates = table->batchUpdateCount();
    m_navigation->popViewController(false);
    QTRY_COMPARE(m_navigation->topViewController(), screen);
    QTRY_VERIFY(!m_navigation->isToolbarHidden());
    QCOMPARE(dock()->delegate(), screen);
    // The same tracks again: the table is left alone.
    QCOMPARE(table->reloadCount(), reloads);
    QCOMPARE(table->batchUpdateCount(), updates);
    testsupport::savePicture(m_window.get(), QStringLiteral("audio-open-playlist-playing"));
    QTest::mouseClick(dock()->button(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<AudioViewController*>(m_navigation->topViewController()));
    m_navigation->popViewController(false);
    QTRY_COMPARE(m_navigation->topViewController(), screen);

    // A changed title: one batch update.
    stored->tracks()[0]->setTitle(QStringLiteral("Renamed"));
    QVERIFY(PlaylistService::shared().savePlaylist(stored));
    // The screen is already on top and will not appear again, so the refresh is asked for
    // directly. The counters are compared at once, which means the update has to be made within
    // this call.
    screen->populate();
    QCOMPARE(table->batchUpdateCount(), updates + 1);
    QCOMPARE(table->reloadCount(), reloads);
    QTRY_COMPARE(qobject_cast<AudioPlaylistCell*>(table->cellForItem({0, 0}))->title()->text(),
                 QStringLiteral("Renamed"));
    m_service->stop();
}

void TestAudioScreens::aMissingOrEmptyPlaylistShowsNoRows_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("no tracks") << true;
    QTest::newRow("no such playlist") << false;
}

void TestAudioScreens::aMissingOrEmptyPlaylistShowsNoRows() {
    QFETCH(bool, stored);
    if (stored) {
        auto empty = playlist(0);
        empty->setMode(QStringLiteral("OPEN"));
        QVERIFY(PlaylistService::shared().savePlaylist(empty));
    }
    // The same identifier playlist() sets. In the "no such playlist" row nothing was saved under
    // it, and the fresh environment holds none from another test.
    AudioPlaylistController* screen = showPlaylistScreen(QStringLiteral("77"));
    // A table that has not loaded yet has no rows either, so the count below is read only after
    // the backdrop is finished.
    QTRY_VERIFY(!screen->background()->isBlurring());
    QCOMPARE(screen->tableView()->numberOfItems(0), 0);
    QVERIFY(screen->model().isEmpty());
    // Tapping nowhere plays nothing; the backdrop is the placeholder's blur.
    QVERIFY(!screen->background()->image().isNull());
    QCOMPARE(m_service->engine().state(), AudioEngineState::Stopped);
}

// The titles are optional so that a missing text can be told from a present one. The first row
// gives the second model the index 5 to show that the index has no part in equality.
void TestAudioScreens::cellModelsCompareTheirTexts_data() {
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<std::optional<QString>>("otherTitle");
    QTest::addColumn<unsigned>("otherIndex");
    QTest::addColumn<bool>("equal");
    const std::optional<QString> none;
    QTest::newRow("same texts, other index")
        << std::optional<QString>("A") << std::optional<QString>("A") << 5u << true;
    QTest::newRow("other title") << std::optional<QString>("A") << std::optional<QString>("B") << 0u
                                 << false;
    QTest::newRow("both missing") << none << none << 0u << true;
    QTest::newRow("one missing") << std::optional<QString>("A") << none << 0u << false;
}

void TestAudioScreens::cellModelsCompareTheirTexts() {
    QFETCH(std::optional<QString>, title);
    QFETCH(std::optional<QString>, otherTitle);
    QFETCH(unsigned, otherIndex);
    QFETCH(bool, equal);
    AudioPlaylistCellModel a;
    a.position = QStringLiteral("1.");
    a.title = title;
    a.duration = QStringLiteral("1:05");
    // Copying first leaves the index and the title as the only fields that can differ.
    AudioPlaylistCellModel b = a;
    b.index = otherIndex;
    b.title = otherTitle;
    QCOMPARE(a.isEqual(b), equal);
    // Compared both ways round, since a missing title on one side must give the same answer as on
    // the other.
    QCOMPARE(b.isEqual(a), equal);
    // Equal models must have equal hashes. Unequal ones may still collide, so nothing is asked of
    // them.
    if (equal)
        QCOMPARE(a.hash(), b.hash());
    // Unsigned arithmetic that wraps.
    const quint32 expected =
        (quint32(qHash(QStringLiteral("1."))) * 31u + (title ? quint32(qHash(*title)) : 0u)) * 31u +
        quint32(qHash(QStringLiteral("1:05")));
    // The hash runs over position, title and duration in that order, multiplying by 31 between
    // them, with 0 for a missing title. Text hashes of 2, 3 and 5 would give (2 * 31 + 3) * 31 + 5
    // = 2020; larger results wrap at 32 bits.
    QCOMPARE(a.hash(), expected);
}

// Holds these values as literals. Other tests use some of them by name, as dock() does with the
// tag, and would go on passing if the value changed.
void TestAudioScreens::pinnedNames() {
    QCOMPARE(AudioPlaylistCell::cellIdentifier(), QStringLiteral("AudioPlaylistCell"));
    QCOMPARE(AudioPlaylistController::RowHeight, 44.0);
    QCOMPARE(AudioDock::staticTag(), 313370);
    QCOMPARE(AudioStoryboard::Name, QStringLiteral("Audio"));
    QCOMPARE(AudioViewController::PlayingGlyph, QString(QChar(0x2551)));
    QCOMPARE(AudioViewController::PausedGlyph, QString(QChar(0x25B6)));
}

// Supplies the program's main(). The moc output is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_MAIN(TestAudioScreens)
#include "tst_audioscreens.moc"
