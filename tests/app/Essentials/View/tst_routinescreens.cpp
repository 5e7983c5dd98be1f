// The routine pager and its pages over the demo catalogue, and the guide and unlock screens,
// driven offscreen against the in-process studio server.

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Essentials/View/Exercise/EssentialsExerciseController.h"
#include "Essentials/View/Exercise/EssentialsExerciseDetailController.h"
#include "Essentials/View/Exercise/EssentialsExerciseDividerCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseGuideCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseTemplateCell.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Essentials/View/Unlock/EssentialsUnlockViewController.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"
#include "Services/Storage/ModelHelper.h"
#include "Views/Audio/AudioStoryboard.h"
#include "support/AppTestEnvironment.h"
#include "support/BaitPicture.h"
#include "support/ContentStores.h"
#include "support/DesktopUrlCatcher.h"
#include "support/PrivateDesktop.h"
#include "support/TestPictures.h"
#include "support/UrlOpenerCapture.h"

#include "kit/core/CpuPool.h"
#include "kit/json/JsonMapper.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/UrlOpener.h"
#include "kit/ui/VideoPlayButton.h"
#include "kit/ui/Window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

// Runs the event loop for up to 15 seconds until the promise is no longer pending, then hands it
// back. The macro sits in a lambda because on failure it executes a bare return, which would not
// compile in a function that returns a value. A timeout is recorded as a test failure but the
// pending promise is still returned, so callers have to check isFulfilled().
template <class T> kit::Promise<T> settled(kit::Promise<T> promise) {
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000); }();
    return promise;
}

// One demo studio with one of its members. useStudio() writes the code into the brand file, and
// loadClass() signs in with the email and password.
struct Studio {
    QString code;
    QString email;
    QString password;
};
// Data rows refer to a studio by its code, such as "HARBOR", and not by the name of the constant.
const Studio Harbour{QStringLiteral("HARBOR"), QStringLiteral("maya.okafor@example.com"),
                     QStringLiteral("harbour-demo-7")};
const Studio Northfold{QStringLiteral("NORTHF"), QStringLiteral("ines.moreau@example.com"),
                       QStringLiteral("northfold-demo-3")};
const Studio Ember{QStringLiteral("EMBERR"), QStringLiteral("kofi.mensah@example.com"),
                   QStringLiteral("ember-demo-4")};

/// A stand-in screen that records what opened it.
class Marker : public kit::ViewController {
    Q_OBJECT
public:
    // The name is fixed when the storyboard factory runs, so a test can tell which registration
    // produced the screen on top of the stack.
    explicit Marker(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }

private:
    QString m_name;
};

/// Renders the window once its layouts have settled.
QString picture(const QString& name) {
    // Qt posts layout requests as events, so a picture taken straight after showing a screen could
    // catch the old geometry. A null receiver delivers the pending requests of every object in
    // this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* window = kit::Window::keyWindow();
    return window ? testsupport::savePicture(window, name) : QString();
}

// Markers are told apart by their own name, since they all share one class name. Other screens
// give their class name, and a null screen gives an empty string.
QString screenName(kit::ViewController* screen) {
    if (auto* marker = qobject_cast<Marker*>(screen))
        return marker->name();
    return screen ? QString::fromLatin1(screen->metaObject()->className()) : QString();
}

/// Notes the music and the videos the screens hand over; plays and shows nothing.
class RecordingMedia : public EssentialsMedia {
public:
    // Holds references to the fixture's lists, so a test reads the recordings directly without
    // reaching this object. The lists therefore have to outlive it, which they do because
    // cleanup() destroys the environment while the fixture is still alive.
    RecordingMedia(QList<QPair<QString, quint64>>& played, QList<QList<QUrl>>& movies)
        : EssentialsMedia({}), m_played(played), m_movies(movies) {}
    void play(const std::shared_ptr<Playlist>& playlist, quint64 index) override {
        // A null playlist is noted with an empty identifier, so the call still counts in the list.
        m_played.append({playlist ? playlist->identifier() : QString(), index});
    }
    void present(const QList<QUrl>& urls) override { m_movies.append(urls); }

private:
    QList<QPair<QString, quint64>>& m_played;
    QList<QList<QUrl>>& m_movies;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// gets a new environment, new stores and empty recordings. Most tests then call loadClass(),
// openPager() and, when they look at rows, shownPage(), in that order, because each step relies on
// what the one before has stored or shown.
class TestRoutineScreens : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pagerOpensAtTheTappedRoutineAndPagesThroughAll();
    void headerShowsTheRoutineAndItsTrack();
    void watchAndPlayGoThroughTheMediaSeam();
    void singleRoutineClassHeader_data();
    void singleRoutineClassHeader();
    void pagesOfEachTemplateKind_data();
    void pagesOfEachTemplateKind();
    void guideRowOpensTheRoutinesGuide();
    void buildOfAPageThatIsGoneIsDropped();
    void articleScreensReadNoFileTheHtmlNames_data();
    void articleScreensReadNoFileTheHtmlNames();
    void guideScreenArtworkAndVideoRules();
    void unlockScreenSignInAndSupport();
    void unlockScreenWithoutMail();
    void longNamesKeepTheHeaderSmall();

private:
    /// Signs the studio's member in, stores the studio's programs, and the class with its
    /// playlist as the class-detail sync would.
    std::shared_ptr<EssentialsClass> loadClass(const Studio& studio, const QString& classId);
    // With an empty `supportEmail` the brand file carries no support address at all.
    void useStudio(const Studio& studio, const QString& supportEmail = {});
    /// Shows `screen` on top of a navigation stack in a phone-sized window.
    void show(kit::ViewController* screen);
    // Gives null when the class is not stored or the index is past its last routine, so tests
    // verify the result before using it.
    EssentialsExerciseController* openPager(const QString& classId, int routineIndex);
    /// Waits for the current page's rows.
    EssentialsExerciseDetailController* shownPage(EssentialsExerciseController* pager);

    // Must outlive the stores and the screens, which are all built on its root.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
    // Images come through this test's own HTTP client (the root's), cached in memory only.
    std::unique_ptr<kit::Window> m_window;
    // Usable only while `m_window` exists: show() creates the two together and cleanup() clears
    // them together.
    kit::NavigationController* m_navigation = nullptr;
    // Set by openPager() and not by loadClass(), so it is null in tests that never open the pager.
    std::shared_ptr<EssentialsClass> m_class;
    // Each entry is a playlist identifier with the index of the track to start at. Filled by
    // RecordingMedia through its reference, as is `m_movies`.
    QList<QPair<QString, quint64>> m_played;
    QList<QList<QUrl>> m_movies;
};

// The environment comes first because the stores, the storyboards and the media service are all
// attached to its root.
void TestRoutineScreens::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
    // A process-wide switch, which is why cleanup() turns it off again.
    kit::Animation::setInstant(true);
    AppStoryboards::registerStoryboards(m_env->root());
    // These two destinations are registered as markers, after the app's own storyboards, so a test
    // can check where navigation went without running the real screens.
    kit::Storyboard::registerStoryboard(AudioStoryboard::Name,
                                        [] { return new Marker(QStringLiteral("Audio")); });
    kit::Storyboard::registerStoryboard(AppStoryboards::Launch,
                                        [] { return new Marker(QStringLiteral("Launch")); });
    // The same fixture object serves all test functions, so recordings would carry over from one
    // test to the next without this.
    m_played.clear();
    m_movies.clear();
    // Registered before any screen is made, so that the screens under test find the recorder where
    // they would otherwise find the real media service.
    m_env->root().add<EssentialsMedia>(AppRoot::Stage::Presentation,
                                       [this] { return new RecordingMedia(m_played, m_movies); });
}

void TestRoutineScreens::cleanup() {
    // Alerts are listed globally and not per window, and unlockScreenWithoutMail() ends with one
    // still showing. Left open, it would be counted by a later test.
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    // Teardown runs opposite to set-up: the window with its screens, then the class, the stores
    // and last the environment whose root they all used.
    m_window.reset();
    m_navigation = nullptr;
    m_class.reset();
    kit::Animation::setInstant(false);
    m_stores.reset();
    m_env.reset();
}

// Makes the app belong to the given studio by writing customer.json and loading the configuration
// again. The file has to be written before the load. It may be called again during a test, as
// unlockScreenSignInAndSupport() does to add a support address after signing in.
void TestRoutineScreens::useStudio(const Studio& studio, const QString& supportEmail) {
    QJsonObject brand{{QStringLiteral("name"), QStringLiteral("Studio")},
                      {QStringLiteral("mobile_customer_id"), AppTestEnvironment::MobileCustomerId},
                      {QStringLiteral("identifiers"),
                       QJsonObject{{AppTestEnvironment::EndpointName, studio.code}}}};
    // The key is left out when there is no address, so the app sees a missing setting and not an
    // empty one.
    if (!supportEmail.isEmpty())
        brand.insert(QStringLiteral("support_email"), supportEmail);
    m_env->writeResource(QStringLiteral("customer.json"), QJsonDocument(brand).toJson());
    m_env->loadConfiguration();
}

// Goes through the app's own services against the in-process server, waiting for each step before
// the next: configuration, sign-in, programs, class detail, playlist. Returns null as soon as a
// required step fails.
std::shared_ptr<EssentialsClass> TestRoutineScreens::loadClass(const Studio& studio,
                                                               const QString& classId) {
    useStudio(studio);
    auto signedIn = settled(AccountService::shared().authenticate(studio.email, studio.password));
    if (!signedIn.isFulfilled())
        return nullptr;
    if (!settled(m_env->root().service<ProgramService>().syncPrograms()).isFulfilled())
        return nullptr;
    auto fetched = settled(m_stores->classes.fetchClassDetailsForIdentifier(classId));
    if (!fetched.isFulfilled() || !m_stores->saveWholeClass(fetched.value()))
        return nullptr;
    // Not every class has a playlist, so an empty identifier skips the fetch. A playlist that
    // fails to arrive does not fail the load either, and tests that depend on a track check for it
    // themselves.
    if (!fetched.value()->playlistIdentifier().isEmpty()) {
        auto playlist = settled(
            m_stores->playlists.fetchPlaylistForIdentifier(fetched.value()->playlistIdentifier()));
        if (playlist.isFulfilled())
            kit::RecordStore::inDatabase(
                [&](kit::Database&) { m_stores->playlists.savePlaylist(playlist.value()); });
    }
    // Returns the class as the store gives it and not the fetched object, so a class that was not
    // stored properly shows up here.
    return m_stores->classes.classWithIdentifier(classId);
}

// The first call builds the window around a navigation stack whose root is a marker. Later calls
// push onto the same stack, so a test that shows two screens has three controllers in it.
void TestRoutineScreens::show(kit::ViewController* screen) {
    if (!m_window) {
        m_navigation = new kit::NavigationController(new Marker(QStringLiteral("ClassDetail")));
        m_window = std::make_unique<kit::Window>();
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
    }
    m_navigation->pushViewController(screen, false);
}

EssentialsExerciseController* TestRoutineScreens::openPager(const QString& classId,
                                                            int routineIndex) {
    m_class = m_stores->classes.classWithIdentifier(classId);
    // The index counts from 0, so a class of six routines accepts 0 to 5. A higher one gives null
    // instead of reaching at() out of range.
    if (!m_class || routineIndex >= m_class->routines().size())
        return nullptr;
    // The pager receives identifiers only and looks up the class itself, which is why the class
    // must be in the store by now.
    auto* pager = new EssentialsExerciseController(
        m_env->root(), classId, m_class->routines().at(routineIndex)->identifier());
    show(pager);
    return pager;
}

EssentialsExerciseDetailController*
TestRoutineScreens::shownPage(EssentialsExerciseController* pager) {
    auto* page = pager->currentPage();
    if (!page)
        return nullptr;
    // Rows are built in the background, so a page just opened has an empty model for a moment. The
    // lambda serves the same purpose as in settled(): a timeout marks the test as failed, yet the
    // page is still returned.
    [&] { QTRY_VERIFY(!page->model().isEmpty()); }();
    return page;
}

void TestRoutineScreens::pagerOpensAtTheTappedRoutineAndPagesThroughAll() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    auto* pager = openPager(QStringLiteral("1007"), 2);
    QVERIFY(pager);
    const int count = int(m_class->routines().size());
    QCOMPARE(count, 6);

    // The title counts from one and index() from zero, so the routine at index 2 reads "3".
    QCOMPARE(pager->navigationItem()->title(), QStringLiteral("3"));
    QCOMPARE(pager->currentPage()->index(), quint64(2));
    QVERIFY(pager->prev()->isEnabled());
    QVERIFY(pager->next()->isEnabled());
    QCOMPARE(pager->routineIdentifier(), m_class->routines().at(2)->identifier());

    // The bar's buttons, to the last routine and back to the first.
    for (int i = 3; i < count; ++i) {
        // Each click moves from index i - 1 to i. Starting at index 2 of six routines, the three
        // clicks give the titles "4", "5" and "6".
        pager->next()->click();
        QTRY_COMPARE(pager->navigationItem()->title(), QString::number(i + 1));
    }
    QVERIFY(!pager->next()->isEnabled());
    QVERIFY(pager->prev()->isEnabled());
    pager->next()->click(); // nothing past the last
    // Confirms that the click on the disabled button left the page where it was, at index 5.
    QCOMPARE(pager->currentPage()->index(), quint64(count - 1));
    // Five clicks back from the last page, giving the titles "5" down to "1".
    for (int i = count - 2; i >= 0; --i) {
        pager->prev()->click();
        QTRY_COMPARE(pager->navigationItem()->title(), QString::number(i + 1));
    }
    QVERIFY(!pager->prev()->isEnabled());

    // Keys and a swipe turn the pages as well, and the header follows.
    QWidget* pages = pager->pageController()->view();
    // The key presses below are meant for the page view, so it takes the focus first.
    pages->setFocus();
    QTest::keyClick(pages, Qt::Key_Right);
    QTRY_COMPARE(pager->navigationItem()->title(), QStringLiteral("2"));
    QTest::keyClick(pages, Qt::Key_Left);
    QTRY_COMPARE(pager->navigationItem()->title(), QStringLiteral("1"));
    const int y = pages->height() / 2;
    QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(pages->width() - 10, y));
    // Drags from 10 pixels inside the right edge to 10 inside the left in eight equal moves. In a
    // view 420 wide the press is at 410, the moves go to 360, 310 and so on, and the last lands on
    // 10, where the button is released.
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(pages, QPoint(pages->width() - 10 - (pages->width() - 20) * step / 8, y));
    QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(10, y));
    QTRY_COMPARE(pager->navigationItem()->title(), QStringLiteral("2"));
    // The identifier has to follow the swipe too, not just the title.
    QCOMPARE(pager->routineIdentifier(), m_class->routines().at(1)->identifier());

    // Every page was made once and kept.
    QCOMPARE(pager->pageCount(), count);
    // Asking twice for one index must give the same object, and an index equal to the count must
    // give null.
    auto* first = pager->controllerForIndex(0);
    QCOMPARE(pager->controllerForIndex(0), first);
    QVERIFY(!pager->controllerForIndex(quint64(count)));
}

void TestRoutineScreens::headerShowsTheRoutineAndItsTrack() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    auto* pager = openPager(QStringLiteral("1007"), 1);
    QVERIFY(pager);
    const auto routine = m_class->routines().at(1);
    QCOMPARE(pager->routineTitle()->text(), routine->title());
    const auto track = m_stores->classes.trackForRoutine(*routine);
    QVERIFY(track); // the class is "INTEGRATED", one track per routine
    // Works out the expected line independently of the pager. A track of 185 seconds gives 3
    // minutes and 5 seconds, padded to "3:05", and a duration of 0 leaves the title alone.
    const QString expected = track->durationSeconds()
                                 ? QStringLiteral("%1 %2:%3")
                                       .arg(track->title())
                                       .arg(track->durationSeconds() / 60)
                                       .arg(track->durationSeconds() % 60, 2, 10, QLatin1Char('0'))
                                 : track->title();
    QCOMPARE(pager->routineTrack()->text(), expected);
    // A routine with a video shows watch; the music is still to be downloaded: no play.
    QVERIFY(!routine->videoURL().isEmpty());
    // isVisibleTo() asks whether the button would show inside the pager's view, so the answer does
    // not depend on the window itself being visible.
    QVERIFY(pager->watch()->isVisibleTo(pager->view()));
    QVERIFY(!pager->play()->isVisibleTo(pager->view()));
    // The texts stop 10 points before the watch button's place.
    QCOMPARE(pager->routineTitle()->geometry().right() + 1 + 10, pager->watch()->x());
    // The buttons are square with this side, so a header with short texts still has to be tall
    // enough for them.
    QVERIFY(pager->header()->height() >= EssentialsExerciseController::ButtonSide);

    pager->next()->click();
    QTRY_COMPARE(pager->navigationItem()->title(), QStringLiteral("3"));
    QVERIFY(!pager->watch()->isVisibleTo(pager->view())); // no video on this routine
    // The text still stops at the same place with the button hidden, so its width does not jump
    // from page to page. QRect::right() is the last pixel inside, hence the + 1: a label ending at
    // pixel 309 puts the button at 309 + 1 + 10 = 320.
    QCOMPARE(pager->routineTitle()->geometry().right() + 1 + 10, pager->watch()->x());
}

void TestRoutineScreens::watchAndPlayGoThroughTheMediaSeam() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    auto* pager = openPager(QStringLiteral("1007"), 1);
    QVERIFY(pager);
    // The handler is called directly, and exactly one list holding the one video must reach the
    // media service.
    pager->watchTapped();
    QCOMPARE(m_movies.size(), 1);
    QCOMPARE(m_movies.first(), QList<QUrl>{m_class->routines().at(1)->videoURL()});

    pager->nextTapped();
    QTRY_COMPARE(pager->navigationItem()->title(), QStringLiteral("3"));
    // Called directly so that the result does not depend on the play button being shown, which it
    // is not while the music still has to be downloaded.
    pager->playTapped();
    QCOMPARE(m_played.size(), 1);
    QCOMPARE(m_played.first().first, m_class->playlistIdentifier());
    QCOMPARE(m_played.first().second, quint64(2)); // the routine's track
    // Besides starting the music, play opens the audio screen on top of the pager.
    QCOMPARE(screenName(m_navigation->topViewController()), QStringLiteral("Audio"));
}

// A class of one routine whose playlist has one track: the header's track line and buttons.
void TestRoutineScreens::singleRoutineClassHeader_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<QString>("trackLine");
    // 185 seconds is 3 times 60 plus 5, and the single digit is padded to "05".
    QTest::newRow("integrated, 185 s") << "INTEGRATED" << quint64(185) << "Harbour Lights 3:05";
    QTest::newRow("integrated, no duration") << "INTEGRATED" << quint64(0) << "Harbour Lights";
    // The playlist holds the same track with the same duration, so the empty line comes from the
    // mode alone.
    QTest::newRow("open") << "OPEN" << quint64(185) << "";
}

// Builds its class and playlist by hand, with no sign-in and no server request, so that each row
// controls the mode and the duration exactly.
void TestRoutineScreens::singleRoutineClassHeader() {
    QFETCH(QString, mode);
    QFETCH(quint64, seconds);
    QFETCH(QString, trackLine);
    // Has the shape of a class-detail answer and goes through the same mapper. The playlist id
    // 9077 is what ties the class to the playlist saved below. The routine has no video, no
    // exercises and no guide, which the later checks rely on.
    const QJsonObject json{
        {"id", 9001},
        {"name", "One"},
        {"complete", true},
        {"status", "PUBLISHED"},
        {"release_date", "2026-03-01T09:00:00Z"},
        {"program_id", 501},
        {"playlist", QJsonObject{{"id", 9077}, {"mode", mode}}},
        {"created_at", "2026-02-01T08:00:00Z"},
        {"updated_at", "2026-03-02T10:30:15Z"},
        {"routines", QJsonArray{QJsonObject{{"id", 9101}, {"name", "All of it"}}}}};
    const auto mapped = kit::JsonMapper::model<EssentialsClassDetailAPIModelV1>(json);
    QVERIFY(mapped.ok());
    QVERIFY(m_stores->saveWholeClass(mapped.value().classModel()));
    auto track = std::make_shared<Track>();
    track->setIdentifier(QStringLiteral("9701"));
    track->setTitle(QStringLiteral("Harbour Lights"));
    track->setDurationSeconds(seconds);
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(QStringLiteral("9077"));
    playlist->setMode(mode);
    playlist->setTracks({track});
    // Carries the result out of the database block so that it can be verified outside the lambda.
    bool saved = false;
    kit::RecordStore::inDatabase(
        [&](kit::Database&) { saved = m_stores->playlists.savePlaylist(playlist); });
    QVERIFY(saved);

    auto* pager = openPager(QStringLiteral("9001"), 0);
    QVERIFY(pager);
    QCOMPARE(pager->navigationItem()->title(), QStringLiteral("1"));
    QCOMPARE(pager->routineTitle()->text(), QStringLiteral("All of it"));
    QCOMPARE(pager->routineTrack()->text(), trackLine);
    // With one routine the first page is also the last, so both directions are closed.
    QVERIFY(!pager->prev()->isEnabled());
    QVERIFY(!pager->next()->isEnabled());
    QVERIFY(!pager->watch()->isVisibleTo(pager->view()));
    // No file to download: play shows for an "INTEGRATED" class only.
    QCOMPARE(pager->play()->isVisibleTo(pager->view()), mode == QStringLiteral("INTEGRATED"));
    // Nothing to swipe to.
    QVERIFY(!pager->pageController()->goToNext(false));
    QVERIFY(!pager->pageController()->goToPrevious(false));
    QCOMPARE(pager->pageCount(), 1);
    auto* page = shownPage(pager);
    QVERIFY(page);
    // Divider, "No Content", divider.
    QCOMPARE(page->model().count(), 3);
}

void TestRoutineScreens::pagesOfEachTemplateKind_data() {
    QTest::addColumn<QString>("studio");
    QTest::addColumn<QString>("classId");
    QTest::addColumn<QString>("cellIdentifier");
    // The number of columns an exercise must have to be shown by that cell kind, and also the
    // number of the last value label in the cell.
    QTest::addColumn<int>("values");
    QTest::newRow("A") << "HARBOR"
                       << "1007"
                       << "EssentialsExerciseACell" << 2;
    QTest::newRow("B") << "HARBOR"
                       << "1017"
                       << "EssentialsExerciseBCell" << 3;
    QTest::newRow("C") << "NORTHF"
                       << "1032"
                       << "EssentialsExerciseCCell" << 4;
    QTest::newRow("D") << "EMBERR"
                       << "1034"
                       << "EssentialsExerciseDCell" << 7;
}

void TestRoutineScreens::pagesOfEachTemplateKind() {
    QFETCH(QString, studio);
    QFETCH(QString, classId);
    QFETCH(QString, cellIdentifier);
    QFETCH(int, values);
    // Turns the code in the data row back into a studio. Any code other than the first two selects
    // Ember, so a row for a fourth studio needs its own case here.
    const Studio& s = studio == Harbour.code     ? Harbour
                      : studio == Northfold.code ? Northfold
                                                 : Ember;
    QVERIFY(loadClass(s, classId));
    auto* pager = openPager(classId, 1); // the routine with a guide
    QVERIFY(pager);
    auto* page = shownPage(pager);
    QVERIFY(page);

    // Every stored exercise of the routine with the kind's column count has its row, in order.
    const auto routine = m_class->routines().at(1);
    QStringList expected;
    // Dividers are stored as exercises as well but get a different row, so they are left out.
    // Exercises with another column count belong to another template and are skipped too.
    for (const auto& exercise : routine->exercises())
        if (!exercise->divider() && exercise->columns().size() == values)
            expected << exercise->identifier();
    // Without this, a routine with no matching exercise would compare two empty lists and pass.
    QVERIFY(!expected.isEmpty());
    QStringList rows;
    const auto& items = page->model().items();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].cellIdentifier != cellIdentifier)
            continue;
        rows << items[i].identifier.toString();
        // Rows are addressed as {section, row}, and the page has its rows in section 0. The cast
        // gives null for a node of another type, which the next check reports.
        auto* cell =
            dynamic_cast<EssentialsExerciseTemplateCell*>(page->tableView()->nodeForRow({0, i}));
        QVERIFY(cell);
        // The cell has to be laid out across the whole window. Its labels count from one, so c(1)
        // is the leftmost, 10 points in, and c(values) is the last.
        QCOMPARE(cell->calculatedSize().width(), qreal(page->view()->window()->width()));
        QCOMPARE(cell->c(1)->frame().x(), qreal(10));
        QVERIFY(cell->c(values));
    }
    QCOMPARE(rows, expected);
    // The guide row is there, between two dividers, and it alone highlights.
    int guideRow = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].cellIdentifier == EssentialsExerciseGuideCell::cellIdentifier())
            guideRow = i;
    // Greater than 0 and not just found, because the next line reads the row before it.
    QVERIFY(guideRow > 0);
    QCOMPARE(items[guideRow - 1].cellIdentifier, EssentialsExerciseDividerCell::cellIdentifier());
    QVERIFY(page->shouldHighlightRow(page->tableView(), {0, guideRow}));
    // Steps over the divider to the row above it. With the guide at row 6, row 5 is the divider
    // and row 4 must not highlight.
    QVERIFY(!page->shouldHighlightRow(page->tableView(), {0, guideRow - 2}));

    // The row's tag is part of the file name, so the four pictures do not overwrite each other.
    QVERIFY(!picture(QStringLiteral("routine-page-template-%1")
                         .arg(QString::fromLatin1(QTest::currentDataTag())))
                 .isEmpty());
}

void TestRoutineScreens::guideRowOpensTheRoutinesGuide() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    auto* pager = openPager(QStringLiteral("1007"), 1);
    QVERIFY(pager);
    auto* page = shownPage(pager);
    QVERIFY(page);
    int guideRow = -1;
    const auto& items = page->model().items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].cellIdentifier == EssentialsExerciseGuideCell::cellIdentifier())
            guideRow = i;
    QVERIFY(guideRow >= 0);
    // Tapping an exercise row does nothing.
    page->didSelectRow(page->tableView(), {0, guideRow - 2});
    // The selection must not have pushed anything, so the pager is still on top.
    QCOMPARE(m_navigation->topViewController(), pager);
    // A click on the guide row opens the guide of that routine.
    QWidget* row = page->tableView()->nodeForRow({0, guideRow})->view();
    QVERIFY(row);
    // Goes through the row's real widget and not through didSelectRow(), so the table's own click
    // handling is covered as well.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY(qobject_cast<EssentialsGuideViewController*>(m_navigation->topViewController()));
    auto* guide = qobject_cast<EssentialsGuideViewController*>(m_navigation->topViewController());
    // A routine's guide is stored under "routine_" followed by the routine's identifier, so the
    // screen needs nothing but that string to find it.
    QCOMPARE(guide->guideIdentifier(),
             QStringLiteral("routine_%1").arg(m_class->routines().at(1)->identifier()));
    QCOMPARE(guide->heading()->text(), m_class->routines().at(1)->guide()->title());
    QVERIFY(!picture(QStringLiteral("routine-guide")).isEmpty());

    // Back on the pager the page and its rows are the same.
    const int reloads = page->tableView()->reloadCount();
    m_navigation->popViewController(false);
    QCOMPARE(pager->currentPage(), page);
    QCOMPARE(page->tableView()->reloadCount(), reloads);
}

void TestRoutineScreens::buildOfAPageThatIsGoneIsDropped() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    // Looked up in the store directly, since no pager is opened here and `m_class` stays null.
    const QString routineId = m_stores->classes.classWithIdentifier(QStringLiteral("1007"))
                                  ->routines()
                                  .at(1)
                                  ->identifier();
    auto* page = new EssentialsExerciseDetailController(m_env->root(), routineId);
    page->view(); // loads, copies the routine and starts the build
    // A QPointer turns null when its object is destroyed, which shows below that the table goes
    // away together with the page.
    QPointer<kit::NodeTable> table = page->tableView();
    // Deleted before the event loop runs again, so the background build has had no chance to
    // deliver its rows.
    delete page;
    QVERIFY(!table);
    // The worker finishes and hands over to nobody.
    QVERIFY(kit::CpuPool::waitForDone(15000));
    // There is no assertion after this: the test is that delivering the worker's result does not
    // touch the deleted page.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // A page that lives gets its rows.
    auto* kept = new EssentialsExerciseDetailController(m_env->root(), routineId);
    // Connected before view() starts the build, so the signal cannot be missed.
    QSignalSpy shown(kept, &EssentialsExerciseDetailController::rowsShown);
    QVERIFY(kept->model().isEmpty());
    kept->view();
    QVERIFY(kept->model().isEmpty()); // built in the background, not at once
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY(!kept->model().isEmpty());
    // This page was never put on the navigation stack, so the test has to delete it.
    delete kept;
}

void TestRoutineScreens::articleScreensReadNoFileTheHtmlNames_data() {
    QTest::addColumn<bool>("unlock");
    QTest::newRow("guide") << false;
    QTest::newRow("unlock") << true;
}

void TestRoutineScreens::articleScreensReadNoFileTheHtmlNames() {
    QFETCH(bool, unlock);
    // A real picture where the HTML points, in every way it can point at a local file, and
    // addresses on the studio.
    BaitPicture bait;
    QVERIFY(bait.isReady());
    const QString path = bait.path();
    const QString base = m_env->server().baseUrl().toString();
    // %1 is the local picture, named as a plain path, as a file URL and in a style; %2 is the
    // server, named in an image, a style sheet and a style. Both go into one arg() call, which
    // replaces them in a single pass, so a percent sign in the path cannot be taken for a
    // placeholder.
    const QString body =
        QStringLiteral("<p>Bring water.</p><img src=\"%1\"><img src=\"file://%1\" width=\"80\" "
                       "height=\"50\"><img src=\"%2/media/remote-picture.jpg\">"
                       "<link rel=\"stylesheet\" href=\"%2/media/theme.css\">"
                       "<p style=\"background-image: url(file://%1)\">Go</p>"
                       "<p style=\"background-image: url(%2/media/bg.png)\">On</p>")
            .arg(path, base);
    // The unlock text belongs to a program, so that case needs the synced programs that
    // loadClass() brings. A guide stands on its own and only has to be saved.
    if (unlock) {
        QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
        auto program =
            m_env->root().service<ProgramService>().programWithIdentifier(QStringLiteral("501"));
        QVERIFY(program);
        program->setUnlockBody(body);
        QVERIFY(ModelHelper::successForSaveResult(program->save()));
    } else {
        useStudio(Harbour);
        auto guide = std::make_shared<EssentialsGuide>();
        guide->setIdentifier(QStringLiteral("class_77"));
        guide->setTitle(QStringLiteral("Before you start"));
        guide->setBody(body);
        m_stores->guides.saveGuide(guide);
    }
    // Requests from the set-up have to finish before the log is cleared, otherwise a late one
    // would be counted against the screen.
    QVERIFY(m_env->settle());
    m_env->server().clearRequests();
    bait.touched();

    // The two screens are different types with a common base, and the conditional needs one result
    // type. Casting one side to the base lets the other convert to it.
    EssentialsArticleViewController* screen =
        unlock ? static_cast<EssentialsArticleViewController*>(
                     new EssentialsUnlockViewController(m_env->root(), QStringLiteral("501")))
               : new EssentialsGuideViewController(m_env->root(), QStringLiteral("class_77"));
    show(screen);
    // Drawing the screen makes the article lay out and paint its HTML, so a picture it was willing
    // to load would be asked for here. The result is the path of the saved image, which is
    // searched below.
    const QString shown = picture(unlock ? QStringLiteral("unlock-screen-html")
                                         : QStringLiteral("guide-screen-html"));
    QVERIFY(!shown.isEmpty());
    // Shows that the HTML was really rendered. With an empty article the checks below would pass
    // without proving anything.
    QVERIFY(screen->body()->toPlainText().contains(QStringLiteral("Bring water.")));
    // Lets requests still under way reach the server's log before it is read.
    QVERIFY(m_env->settle());

    QCOMPARE(bait.touched(), QStringList());
    // (-1, -1) lies outside any image, so it stands for the bait's colour appearing nowhere in the
    // picture.
    QCOMPARE(testsupport::firstPixelOf(QImage(shown), BaitPicture::color()), QPoint(-1, -1));
    // The screen's own artwork comes through the image downloader; nothing the HTML names.
    for (const auto& request : m_env->server().requests())
        for (const char* named : {"remote-picture.jpg", "theme.css", "bg.png"})
            QVERIFY2(!request.path.endsWith(QLatin1String(named)), qPrintable(request.path));
}

void TestRoutineScreens::guideScreenArtworkAndVideoRules() {
    useStudio(Harbour);
    auto withVideo = std::make_shared<EssentialsGuide>();
    withVideo->setIdentifier(QStringLiteral("routine_1"));
    withVideo->setVideoURL(QUrl(QStringLiteral("http://127.0.0.1:1/clip.webm")));
    m_stores->guides.saveGuide(withVideo);
    auto* screen = new EssentialsGuideViewController(m_env->root(), QStringLiteral("routine_1"));
    show(screen);
    QVERIFY(screen->playButton()->isVisibleTo(screen->view()));
    QCOMPARE(screen->artwork()->image().size(), EssentialsArticleViewController::noImage().size());
    // When there is a picture to show, its aspect ratio decides the height of the artwork. The
    // missing guide below has the priorities the other way round.
    QCOMPARE(screen->artworkAspectRatio().priority, EssentialsArticleViewController::Required);
    QVERIFY(screen->body()->toPlainText().isEmpty()); // an absent body is an empty body
    screen->playButton()->click();
    QCOMPARE(m_movies, QList<QList<QUrl>>{{withVideo->videoURL()}});

    // Nothing stored: no picture, the height rule governs, no play button.
    auto* missing = new EssentialsGuideViewController(m_env->root(), QStringLiteral("nope"));
    show(missing);
    QVERIFY(missing->artwork()->image().isNull());
    QVERIFY(!missing->playButton()->isVisibleTo(missing->view()));
    QCOMPARE(missing->artworkHeight().priority, EssentialsArticleViewController::Required);
    QCOMPARE(missing->artworkAspectRatio().priority, EssentialsArticleViewController::Low);
    // With no guide there is no video to hand over, so the count stays at the 1 left by the first
    // screen.
    missing->playTapped();
    QCOMPARE(m_movies.size(), 1);
}

void TestRoutineScreens::unlockScreenSignInAndSupport() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    // loadClass() configured the studio without a support address, so the brand is written again
    // with one. The member stays signed in. The plus sign in the address is there to show that it
    // survives in the mailto URL.
    useStudio(Harbour, QStringLiteral("help+members@harbour.example"));
    // A signed-in member: no sign-in row.
    auto* member = new EssentialsUnlockViewController(m_env->root(), QStringLiteral("501"));
    show(member);
    QCOMPARE(member->signInHeight(), 0);
    QVERIFY(!member->primary()->isVisibleTo(member->view()));
    QCOMPARE(member->heading()->text(), QStringLiteral("Unlock Core Flow"));
    QVERIFY(member->body()->toPlainText().contains(QStringLiteral("Harbour Light membership")));
    QVERIFY(member->playButton()->isVisibleTo(member->view())); // artwork and video

    // Support: a mailto URL with its fields encoded.
    UrlOpenerCapture opened;
    // The capture has to exist before the click, so that the URL ends up in its list.
    member->secondary()->click();
    QCOMPARE(opened.urls().size(), 1);
    const QUrl mail = opened.urls().first();
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), QStringLiteral("help+members@harbour.example"));
    // Fully decoded values turn encoded spaces back into plain ones, so the fields can be compared
    // with the text as a person would read it.
    const QUrlQuery query(mail);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("Need Help Signing In"));
    QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
             QStringLiteral("I need help signing in."));

    // A visitor: the sign-in row, and sign-in replaces the stack with the welcome flow.
    AccountService::shared().signout();
    // A second screen is made after signing out, on top of the member's, to be built in the
    // signed-out state.
    auto* visitor = new EssentialsUnlockViewController(m_env->root(), QStringLiteral("501"));
    show(visitor);
    QCOMPARE(visitor->signInHeight(), EssentialsUnlockViewController::SignInRowHeight);
    QVERIFY(visitor->primary()->isVisibleTo(visitor->view()));
    QVERIFY(!picture(QStringLiteral("unlock-screen")).isEmpty());
    visitor->primary()->click();
    // The stack holds three controllers before the click: the root marker, the member's screen and
    // the visitor's. Afterwards only the launch screen may remain, so the user cannot go back to
    // any of them.
    QTRY_COMPARE(m_navigation->viewControllers().size(), 1);
    QCOMPARE(screenName(m_navigation->topViewController()), QStringLiteral("Launch"));
}

void TestRoutineScreens::unlockScreenWithoutMail() {
    // A support address is configured, so a hidden support button can only be due to the desktop
    // having no mail program.
    useStudio(Harbour, QStringLiteral("help@harbour.example"));
    PrivateDesktop desktop; // no program for mail links
    auto* screen = new EssentialsUnlockViewController(m_env->root(), QStringLiteral("none"));
    show(screen);
    QVERIFY(!screen->secondary()->isVisibleTo(screen->view()));
    DesktopUrlCatcher opened(QStringLiteral("mailto"));
    // The button is hidden, so its handler is called directly. It must open no mail link and
    // explain itself in a single alert.
    screen->secondaryButtonTapped();
    QVERIFY(opened.urls().isEmpty());
    const auto alerts = kit::Alert::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first()->title(), QStringLiteral("Sorry"));
    QCOMPARE(alerts.first()->message(),
             QStringLiteral("Your device is not configured to send email"));
    QCOMPARE(alerts.first()->cancelButtonTitle(), QStringLiteral("OK"));
}

// A routine and a track of 5,000 characters each: the header keeps to two lines of each,
// ending in an ellipsis, and the page below keeps most of the screen.
void TestRoutineScreens::longNamesKeepTheHeaderSmall() {
    QVERIFY(loadClass(Harbour, QStringLiteral("1007")));
    // The text is 24 characters long with its trailing space, so 210 copies make 5,040.
    const QString huge = QStringLiteral("Harbour Strength Ladder ").repeated(210);
    QVERIFY(huge.size() >= 5000);
    // Changes the class the store holds in memory, without saving it. The pager looks the class up
    // by its identifier and gets this same object, which the comparison of the title below
    // confirms.
    m_stores->classes.classWithIdentifier(QStringLiteral("1007"))->routines().at(1)->setTitle(huge);
    auto* pager = openPager(QStringLiteral("1007"), 1);
    QVERIFY(pager);
    // The label keeps the whole text; only what it draws is cut short.
    QCOMPARE(pager->routineTitle()->text(), huge);
    // A label with one short word in the same font gives the height of one line, so the test does
    // not depend on the fonts of the machine. If a line is 20 high, the title must be 40.
    kit::Label oneLine(QStringLiteral("Harbour"));
    oneLine.setFont(pager->routineTitle()->font());
    const int line = oneLine.sizeHint().height();
    QCOMPARE(pager->routineTitle()->height(), 2 * line);
    const int viewHeight = pager->view()->height();
    // In a view 600 high the header must stay below 200. Both numbers are printed on failure.
    QVERIFY2(pager->header()->height() < viewHeight / 3,
             qPrintable(QStringLiteral("%1 of %2").arg(pager->header()->height()).arg(viewHeight)));
    // QRect::bottom() is the last row inside, hence the + 1: a header ending at row 119 puts the
    // pages at 120, with no gap and no overlap.
    QCOMPARE(pager->pageController()->view()->geometry().top(),
             pager->header()->geometry().bottom() + 1);
    // The page under the tall header must still get its rows.
    QVERIFY(shownPage(pager));
    QVERIFY(!picture(QStringLiteral("routine-long-name")).isEmpty());
}

// Creates the application object and runs the tests. The .moc file is included because classes
// with Q_OBJECT are defined in this source file, so their generated code has to be compiled along
// with it.
QTEST_MAIN(TestRoutineScreens)
#include "tst_routinescreens.moc"
