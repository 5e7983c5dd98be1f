#include "App/AppDelegateHelper.h"
#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailItemBuilder.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Essentials/View/Exercise/EssentialsExerciseController.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Essentials/View/Unlock/EssentialsUnlockViewController.h"
#include "Launch/StandInViewController.h"
#include "Services/Account/AccountService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Download/DownloadService.h"
#include "Services/Storage/ModelHelper.h"
#include "StudioTypes.h"
#include "Utilities/UserConfigService.h"
#include "Views/Audio/AudioDock.h"
#include "Views/Audio/AudioPlaylistController.h"
#include "Views/Audio/AudioViewController.h"
#include "support/AppTestEnvironment.h"
#include "support/ClassDetailScreen.h"
#include "support/ContentStores.h"
#include "support/TestPictures.h"

#include "kit/core/Promise.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ShareMenu.h"
#include "kit/ui/TextNode.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProgressBar>
#include <QtTest>

#include <thread>

namespace {

// With its detail loaded this class fills six rows, and tests address them by number: 0 is the
// header, 1 the button, 2 to 4 the routines and 5 the guide. Its playlist is "601" and its guide
// "class_1001".
const QString IntegratedClass = QStringLiteral("1001"); // 3 routines, 3 tracks, a guide
const QString OpenClass = QStringLiteral("1003");       // an "OPEN" playlist
const QString VideoClass = QStringLiteral("1007");      // one routine with a clip

} // namespace

/// Music as the app plays it; the videos a screen asks for are noted, not shown.
class WatchedMedia : public EssentialsMedia {
public:
    // Takes the caller's list by reference, so that list has to be alive whenever present() runs.
    WatchedMedia(ServiceLink<AudioService> audio, QList<QUrl>& watched)
        : EssentialsMedia(std::move(audio)), m_watched(watched) {}
    // Replaces the list instead of adding to it: a size of 1 means the latest request named one
    // video, not that there was one request.
    void present(const QList<QUrl>& urls) override { m_watched = urls; }

private:
    QList<QUrl>& m_watched;
};

// QtTest calls init() and cleanup() around each test function and, for a function with a _data
// partner, around each of its rows. A slot ending in _data must keep the name of the test it
// feeds, and its column names and types must match the QFETCH lines there.
class TestClassDetail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void routineModelValueEquality();
    void routineRowKeepsTheGivenModel();
    void shareTextFillsPlaceholdersOnce_data();
    void shareTextFillsPlaceholdersOnce();
    void buttonRowStates_data();
    void buttonRowStates();
    void itemBuilderRows_data();
    void itemBuilderRows();

    void detailArrivesAndRowsAppear();
    void failedRequestKeepsTheStoredClass();
    void syncAccessAndCellular_data();
    void syncAccessAndCellular();
    void syncWalksToPlayAndPlays();
    void rowsReplacedWhileTheyFadeIn();
    void openPlaylistOpensTheTrackList();
    void watchAndShare();
    void rowsOpenThePagerAndTheGuide();
    void headerAndButtonFitTheFirstScreen_data();
    void headerAndButtonFitTheFirstScreen();

private:
    void signIn(const QString& email, const QString& password);
    void storeSummaries();
    EssentialsClassDetailController* open(const QString& identifier);
    /// Opens the class and waits until its detail request has settled; null when it did not.
    EssentialsClassDetailController* openSettled(const QString& identifier);
    QStringList trackedEvents() const;
    /// Waits until the studio has received every one of `events`.
    bool trackedEventsContain(const QStringList& events) const;
    QString buttonTitle() const;

    // Declared first so that it is destroyed last: members go in reverse order, which takes the
    // window down before the stores and the stores before the environment, as cleanup() does by
    // hand.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
    std::unique_ptr<kit::Window> m_window;
    // Kept beside the window to push and pop screens and to see what is on top. It is set by
    // init() and cleared together with the window.
    kit::NavigationController* m_nav = nullptr;
    // The screen opened last. open() overwrites it, and buttonTitle() reads this one even when an
    // earlier screen pointer is still in a test's hands.
    EssentialsClassDetailController* m_detail = nullptr;
    /// The class detail requests the studio received for a class.
    int detailRequests(const QString& identifier) const;
};

// Runs once, before the first init(), so the variable is in place before a test starts the audio
// service.
void TestClassDetail::initTestCase() {
    // The real audio engine, into a silent output.
    qputenv("VL_AUDIO_OUTPUT", "silent");
}

// The order counts: the resource files are written first, then the configuration is loaded, and
// the theme and analytics set up after that. The stores and the window come last, because they
// need the finished application root and theme.
void TestClassDetail::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    // Analytics go to the studio, one event per batch.
    m_env->writeResource(
        QStringLiteral("config.json"),
        QJsonDocument(
            QJsonObject{{QStringLiteral("endpoint"), AppTestEnvironment::EndpointName},
                        {QStringLiteral("development"), true},
                        {QStringLiteral("keys"), QJsonObject{{QStringLiteral("analytics_write_key"),
                                                              QStringLiteral("wk")}}},
                        {QStringLiteral("features"), QJsonObject()},
                        {QStringLiteral("settings"),
                         QJsonObject{{QStringLiteral("analytics_url"),
                                      m_env->server().baseUrl().toString() + "/analytics/batch"},
                                     {QStringLiteral("analytics_flush_threshold"), 1}}}})
            .toJson());
    // A brand with colours, an app name and a marketing link.
    m_env->writeResource(
        QStringLiteral("customer.json"),
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("name"), QStringLiteral("Harbour Light")},
                {QStringLiteral("app_name"), QStringLiteral("Harbour Light")},
                {QStringLiteral("mobile_customer_id"), AppTestEnvironment::MobileCustomerId},
                {QStringLiteral("marketing_url"), QStringLiteral("https://harbour.example/")},
                {QStringLiteral("identifiers"),
                 QJsonObject{{AppTestEnvironment::EndpointName, AppTestEnvironment::CustomerCode}}},
                {QStringLiteral("theme"),
                 QJsonObject{{QStringLiteral("primary_color_css"), QStringLiteral("#896EC7")},
                             {QStringLiteral("secondary_color_css"), QStringLiteral("#3FB8AF")}}}})
            .toJson());
    // Tests compare titles and alert texts word for word, such as "Sync" or "Wait for Wi-Fi", so
    // the bundle needs the built-in strings before anything is shown.
    m_env->bundle().copyBuiltIn(QStringLiteral("strings"));
    m_env->loadConfiguration();
    BrandService::shared().loadTheme();
    AppDelegateHelper().registerAnalytics();
    AppDelegateHelper().applyTheme();
    // Each test starts on Wi-Fi. syncAccessAndCellular overrides this value once its screen has
    // settled, where 1 stands for Wi-Fi and 2 for cellular.
    SharedData::shared().setValue(SharedData::ReachabilityKey, int(ReachabilityStatusViaWiFi));
    m_stores = std::make_unique<ContentStores>(m_env->root());
    // The root's class-detail fetch, made (and its start-up run) before anything is stored.
    m_env->root().service<EssentialsSyncService>();
    AppStoryboards::registerStoryboards(m_env->root());
    m_window = std::make_unique<kit::Window>();
    m_nav = new kit::NavigationController(new StandInViewController(QStringLiteral("Essentials")));
    m_window->setRootViewController(m_nav);
    m_window->makeKeyAndVisible();
}

// Tears down in the reverse order of init(): the window with its screens goes while the stores and
// the environment they use still exist. The two plain pointers are cleared so that no later test
// can reach an old screen through them.
void TestClassDetail::cleanup() {
    m_detail = nullptr;
    m_window.reset();
    m_nav = nullptr;
    m_stores.reset();
    m_env.reset();
}

// Returns void because the QtTest macros leave a function with a bare return. For the same reason
// a failure here ends this helper, not the test that called it, though the test is still recorded
// as failed.
void TestClassDetail::signIn(const QString& email, const QString& password) {
    const auto promise = AccountService::shared().authenticate(email, password);
    QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000);
    QVERIFY(promise.isFulfilled());
}

// Fills the summary store that the screen draws its first header from, so it has to run before
// open(). The cut-off lies five years ahead, which lets classes with a release date in the near
// future through as well. The last check makes sure the class used by most tests is among them.
void TestClassDetail::storeSummaries() {
    const auto fetched = EssentialsClassAPI().v1_fetchClassSummariesReleasedBefore(
        QDateTime::currentDateTimeUtc().addYears(5), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isPending(), 15000);
    QVERIFY(fetched.isFulfilled());
    for (const auto& summary : fetched.value())
        QVERIFY(ModelHelper::successForSaveResult(m_stores->summaries.saveSummary(summary)));
    QVERIFY(m_stores->summaries.summaryWithIdentifier(IntegratedClass));
}

// The identifier is set before the push, since an unanimated push loads the view at once and the
// view needs to know its class. Returns without waiting: the detail may still be on its way, which
// is what the loading checks rely on.
EssentialsClassDetailController* TestClassDetail::open(const QString& identifier) {
    m_detail = new EssentialsClassDetailController(m_env->root());
    m_detail->setClassIdentifier(identifier);
    m_nav->pushViewController(m_detail, false);
    return m_detail;
}

// Uses qWaitFor instead of a QTRY macro because those cannot be used in a function that returns a
// value. Callers have to check the result for null before they go on.
EssentialsClassDetailController* TestClassDetail::openSettled(const QString& identifier) {
    auto* detail = open(identifier);
    const testsupport::ClassDetailScreen screen(detail);
    return QTest::qWaitFor([&] { return !screen.isLoading(); }, 15000) ? detail : nullptr;
}

// Flattens the batches received so far into event names, in the order received. Messages of a type
// other than "track" are left out. The configuration sends one event per batch, but the inner loop
// copes with more.
QStringList TestClassDetail::trackedEvents() const {
    QStringList events;
    for (const QJsonObject& batch : m_env->server().analyticsBatches())
        for (const QJsonValue& message : batch.value(QStringLiteral("batch")).toArray())
            if (message.toObject().value(QStringLiteral("type")) == QStringLiteral("track"))
                events.append(message.toObject().value(QStringLiteral("event")).toString());
    return events;
}

// Counts from the start of the test, because the server is new for each one. The first capture is
// the class identifier in the path, so requests for other classes do not add to the result. Tests
// use the total to prove that a second opening sent nothing (still 1) or did send something (2).
int TestClassDetail::detailRequests(const QString& identifier) const {
    int count = 0;
    for (const auto& request : m_env->server().requests(QStringLiteral("/essentials/classes/%@")))
        count += request.captures.value(0) == identifier ? 1 : 0;
    return count;
}

// Reads the server's batches afresh on each try, since events arrive some time after the tap that
// caused them. Order, repeats and additional events are ignored; false means that at least one
// name had not come within 15 seconds.
bool TestClassDetail::trackedEventsContain(const QStringList& events) const {
    const auto all = [&] {
        const QStringList tracked = trackedEvents();
        for (const QString& event : events)
            if (!tracked.contains(event))
                return false;
        return true;
    };
    return QTest::qWaitFor(all, 15000);
}

// Gives an empty string while the button does not exist yet, so it can be polled with QTRY_COMPARE
// from the moment a screen opens.
QString TestClassDetail::buttonTitle() const {
    ProgressButton* button = testsupport::ClassDetailScreen(m_detail).mainButton();
    return button ? button->title() : QString();
}

// --- models and rows ---

void TestClassDetail::routineModelValueEquality() {
    EssentialsClassDetailRoutineCellModel a;
    a.identifier = QStringLiteral("r1");
    a.position = QStringLiteral("1");
    a.title = QStringLiteral("Warm *up*");
    a.track = QStringLiteral("Tide");
    a.duration = QStringLiteral("3:05");
    EssentialsClassDetailRoutineCellModel b = a;
    QVERIFY(a.isEqualTo(&b));
    QCOMPARE(a.hash(), b.hash());
    QVERIFY(a.isEqualTo(&a));
    QVERIFY(!a.isEqualTo(nullptr));
    // A model of another type must compare unequal rather than be read as a routine.
    EssentialsClassDetailGuideCellModel guide;
    QVERIFY(!a.isEqualTo(&guide));

    // The hash as written down: h = hash(id), then 31h + each text, lastItem, showDisclosure.
    quint64 h = EssentialsClassDetailRoutineCellModel::textHash(a.identifier);
    // The order of the fields is part of the hash: position, title, track, duration. Swapping two
    // of them here would give another value.
    for (const auto& text : {a.position, a.title, a.track, a.duration})
        h = 31 * h + EssentialsClassDetailRoutineCellModel::textHash(text);
    // The two flags enter as 0 when they are false, yet each still multiplies by 31. Leaving out a
    // step would change the result.
    h = 31 * h + 0;
    h = 31 * h + 0;
    QCOMPARE(a.hash(), h);

    // One field absent against present differs; lastItem and showDisclosure count.
    b.track.reset();
    QVERIFY(!a.isEqualTo(&b));
    // Restores the track first, so that the next comparison fails because of lastItem alone.
    b = a;
    b.setLastItem(true);
    QVERIFY(!a.isEqualTo(&b));
    // With t as the hash after the duration, the full value is 31 * (31t + lastItem) +
    // showDisclosure. Setting lastItem therefore adds 31 and setting showDisclosure adds 1. The
    // arithmetic is unsigned and wraps, so both differences hold even when the hash overflows.
    QCOMPARE(b.hash(), a.hash() * 1 + 31); // lastItem enters one step before the last
    b = a;
    b.showDisclosure = true;
    QCOMPARE(b.hash(), a.hash() + 1);

    // Guide models equal only themselves.
    EssentialsClassDetailGuideCellModel g1, g2;
    g1.title = g2.title = QStringLiteral("Guide");
    QVERIFY(g1.hash() != g2.hash());
}

// The row drops the duration in a copy of its own. The caller's model has to stay as it was,
// because its hash serves as the row's key in the list and a change would make the key wrong.
void TestClassDetail::routineRowKeepsTheGivenModel() {
    EssentialsClassDetailRoutineCellModel model;
    model.identifier = QStringLiteral("r1");
    model.position = QStringLiteral("1");
    model.title = QStringLiteral("Warm up");
    model.duration = QStringLiteral("3:05");
    // Taken before the row is built, so a change made to the given model by the constructor would
    // show up in the comparison below.
    const quint64 before = model.hash();
    EssentialsClassDetailRoutineCell row(model, EssentialsClassDetailScreenSize::current());
    // The row shows no duration without a track, but the model given keeps its own.
    QVERIFY(!row.trackDurationNode()->hasText());
    QVERIFY(!row.model().duration);
    QCOMPARE(model.duration, std::optional<QString>(QStringLiteral("3:05")));
    QCOMPARE(model.hash(), before);
    // The height is left open so that the row chooses it: the width must be used in full, and the
    // height must reach at least 45 even for a title with no second line.
    const QSizeF size = row.measureAndLayout(QSizeF(375, kit::CellNode::UnboundedHeight));
    QCOMPARE(size.width(), 375.0);
    QVERIFY(size.height() >= 45);
    // Without a second line the title is centred on half the row's height.
    QCOMPARE(row.titleNode()->frame().center().y(), size.height() / 2);
    QCOMPARE(row.titleNode()->frame().x(), 60.0);
    // The node for the end of the list exists only for a model marked last, and this one is not.
    QVERIFY(!row.lastItemNode());
}

void TestClassDetail::shareTextFillsPlaceholdersOnce_data() {
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Doing %@ with %@!"
                           << "Core"
                           << "Doing Core with Harbour!";
    // Numbered placeholders let a translation turn the order round: 1 is the class title and 2 the
    // app name, wherever they stand.
    QTest::newRow("positional") << "%2$@: %1$@"
                                << "Core"
                                << "Harbour: Core";
    // Guards against filling in two passes. Putting the title in first would give "Doing 50%@ %n
    // %s with %@", and a second pass would then write the app name into the title's own
    // placeholder.
    QTest::newRow("title holds a placeholder") << "Doing %@ with %@"
                                               << "50%@ %n %s"
                                               << "Doing 50%@ %n %s with Harbour";
    // Of the formats other than the object placeholder, "%%" alone is turned into something else,
    // a single percent sign: "%d%%" comes out as "%d%", while "%d" and "%s" stay as written.
    QTest::newRow("other formats stay text") << "%d%% of %@ by %@ %s"
                                             << "Core"
                                             << "%d% of Core by Harbour %s";
    QTest::newRow("no placeholders") << "Come along"
                                     << "Core"
                                     << "Come along";
}

void TestClassDetail::shareTextFillsPlaceholdersOnce() {
    QFETCH(QString, translation);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(EssentialsClassDetailController::shareTextForTemplate(translation, title,
                                                                   QStringLiteral("Harbour")),
             expected);
}

void TestClassDetail::buttonRowStates_data() {
    // The states are given as raw numbers so that the test can also cast numbers that have no
    // state. Number 4 covers two looks, told apart by the progress: 0 reads "Waiting" and 0.25
    // reads "Syncing". Number 3 is not a state, and the test uses it as an unknown one.
    QTest::addColumn<qint64>("state");
    QTest::addColumn<float>("progress");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("tappable");
    QTest::addColumn<bool>("barShown");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("none") << qint64(0) << 0.0f << "" << false << false << false;
    QTest::newRow("loading") << qint64(1) << 0.0f << "Loading" << false << false << true;
    QTest::newRow("sync") << qint64(2) << 0.0f << "Sync" << true << false << false;
    QTest::newRow("waiting") << qint64(4) << 0.0f << "Waiting" << false << true << false;
    QTest::newRow("syncing") << qint64(4) << 0.25f << "Syncing" << false << true << false;
    QTest::newRow("play") << qint64(5) << 0.0f << "Play" << true << false << false;
    QTest::newRow("watch") << qint64(6) << 0.0f << "Watch" << true << false << false;
    QTest::newRow("inactive") << qint64(7) << 0.0f << "" << false << false << false;
}

void TestClassDetail::buttonRowStates() {
    QFETCH(qint64, state);
    QFETCH(float, progress);
    QFETCH(QString, title);
    QFETCH(bool, tappable);
    QFETCH(bool, barShown);
    QFETCH(bool, placeholder);
    auto model = std::make_shared<EssentialsClassDetailButtonCellModel>();
    model->state = EssentialsClassDetailButtonStateSync;
    model->setLastItem(true);
    ProgressButton* loaded = nullptr;
    EssentialsClassDetailButtonCell row(
        model, [&](ProgressButton* button) { loaded = button; },
        EssentialsClassDetailScreenSize::current());
    // The row holds its model back until its view is loaded, since there is no button to apply the
    // state to before didLoad(). After that call it reports the model it was built with.
    QVERIFY(!row.model());
    // Offered 320, the row still measures 375 wide. The button then gets 375 - 2 * 10 = 355 in
    // width, and of the 54 in height it takes 44 and leaves 10 below.
    QCOMPARE(row.measureAndLayout(QSizeF(320, 1000)), QSizeF(375, 54));
    QWidget host;
    host.resize(320, 54);
    row.didLoad(&host);
    QVERIFY(loaded);
    QCOMPARE(row.model(), model);
    QCOMPARE(row.buttonNode()->frame(), QRectF(10, 0, 355, 44));

    // Progress goes in before the state, because the title for state 4 depends on the progress the
    // button has at the moment the model is applied.
    loaded->setProgress(progress, false);
    // The same model object is changed and handed over again, so setModel() has to apply the state
    // even when the pointer is the one it already holds.
    model->state = EssentialsClassDetailButtonState(state);
    row.setModel(model);
    // The host widget is never shown, so isVisible() would be false for everything in it. The
    // checks use isHidden(), which tells whether the widget itself was hidden and not whether its
    // parent is on screen.
    QCOMPARE(loaded->title(), title);
    QCOMPARE(row.buttonNode()->userInteractionEnabled(), tappable);
    QCOMPARE(!loaded->progressView()->isHidden(), barShown || (placeholder && false));
    QCOMPARE(row.loadingNode()->isHidden(), !placeholder);
    QCOMPARE(row.buttonNode()->isHidden(), placeholder);
    QCOMPARE(row.loadingNode()->shimmerWanted(), placeholder);

    // States that do not exist change nothing; the footer stays single.
    for (qint64 unknown : {qint64(3), qint64(8), qint64(-1)}) {
        // The title and the tap setting must remain those of the last known state, for numbers
        // inside the range as well as above and below it.
        model->state = EssentialsClassDetailButtonState(unknown);
        row.setModel(model);
        QCOMPARE(loaded->title(), title);
        QCOMPARE(row.buttonNode()->userInteractionEnabled(), tappable);
    }
    // setModel() has run several times by now. Counting the footer among the subnodes shows that
    // repeated calls did not add it again, and it has to stay the first of them.
    int footers = 0;
    for (const auto& node : row.subnodes())
        footers += node.get() == row.footerNode() ? 1 : 0;
    QCOMPARE(footers, 1);
    QCOMPARE(row.subnodes().front().get(), row.footerNode());
    QVERIFY(row.extendsToTableBottom());
}

// The rows a snapshot makes: the header, the main button unless its state shows none, the
// routines and the guide, the last row alone marked last and keyed by its model's hash.
void TestClassDetail::itemBuilderRows_data() {
    // The state numbers are those of buttonRowStates_data. States 0, 6 and 7 make no button row,
    // so the cells run from the header straight to the routines, or end at the header when the
    // class itself has not been stored.
    QTest::addColumn<bool>("hasClass");
    QTest::addColumn<qint64>("state");
    QTest::addColumn<bool>("guide");
    QTest::addColumn<QStringList>("cells"); // H header, B button, R routine, G guide
    QTest::newRow("summary, loading") << false << qint64(1) << false << QStringList{"H", "B"};
    QTest::newRow("summary, no button") << false << qint64(0) << false << QStringList{"H"};
    QTest::newRow("class, sync") << true << qint64(2) << true
                                 << QStringList{"H", "B", "R", "R", "G"};
    QTest::newRow("class, play, no guide")
        << true << qint64(5) << false << QStringList{"H", "B", "R", "R"};
    QTest::newRow("class, watch: no button row")
        << true << qint64(6) << true << QStringList{"H", "R", "R", "G"};
    QTest::newRow("class, inactive: no button row")
        << true << qint64(7) << false << QStringList{"H", "R", "R"};
}

void TestClassDetail::itemBuilderRows() {
    QFETCH(bool, hasClass);
    QFETCH(qint64, state);
    QFETCH(bool, guide);
    QFETCH(QStringList, cells);
    EssentialsClassDetailSnapshot snapshot;
    snapshot.hasClass = hasClass;
    snapshot.title = QStringLiteral("Core");
    snapshot.buttonState = EssentialsClassDetailButtonState(state);
    // Without the class a snapshot carries little more than the summary's title and the button
    // state. That is what the screen shows before the detail arrives.
    if (hasClass) {
        snapshot.routines = {{QStringLiteral("r1"), QStringLiteral("Warm-up"),
                              QStringLiteral("Tide"), QStringLiteral("3:05")},
                             {QStringLiteral("r2"), QStringLiteral("Block A"), std::nullopt,
                              QStringLiteral("9:10")}};
        if (guide)
            snapshot.guideTitle = QStringLiteral("About Core");
    }
    // The builder needs nothing but the snapshot: it runs on a thread of its own here.
    kit::ListModel rows;
    std::thread worker(
        [&] { rows = EssentialsClassDetailItemBuilder().itemsForSnapshot(snapshot); });
    // The join has to come before the first read of the rows, which the worker writes through a
    // reference. No check may stand between the start and the join: a failing macro would return
    // and destroy a thread that is still joinable, which ends the program.
    worker.join();

    // Turns cell identifiers into the letters used by the data rows. An identifier not listed
    // becomes "?", so an unexpected row shows up in the comparison instead of vanishing.
    const QHash<QString, QString> kinds{
        {EssentialsClassDetailHeaderCell::cellIdentifier(), QStringLiteral("H")},
        {EssentialsClassDetailButtonCell::cellIdentifier(), QStringLiteral("B")},
        {EssentialsClassDetailRoutineCell::cellIdentifier(), QStringLiteral("R")},
        {QStringLiteral("EssentialsClassDetailGuideCell"), QStringLiteral("G")}};
    QStringList shown;
    for (const auto& item : rows.items())
        shown.append(kinds.value(item.cellIdentifier, QStringLiteral("?")));
    QCOMPARE(shown, cells);
    for (int i = 0; i < rows.count(); ++i) {
        const auto& item = rows.items()[i];
        const auto model = std::static_pointer_cast<const EssentialsClassDetailModel>(item.model);
        const bool last = i == rows.count() - 1;
        QCOMPARE(model->lastItem(), last);
        // Being last takes precedence over the fixed names. In "summary, loading" the header is
        // keyed "header" and the button, as the last row, by its hash; in "summary, no button" the
        // header itself is last and is keyed by its hash.
        if (last)
            QCOMPARE(item.identifier.toString(), QString::number(model->hash()));
        else if (shown[i] == QLatin1String("H"))
            QCOMPARE(item.identifier.toString(), QStringLiteral("header"));
        else if (shown[i] == QLatin1String("B"))
            QCOMPARE(item.identifier.toString(), QStringLiteral("button"));
        if (shown[i] == QLatin1String("B"))
            QCOMPARE(
                std::static_pointer_cast<const EssentialsClassDetailButtonCellModel>(model)->state,
                EssentialsClassDetailButtonState(state));
    }
    // The header is the first row in each case, and it offers sharing even when there is only a
    // summary to show.
    const auto header =
        std::static_pointer_cast<const EssentialsClassDetailHeaderCellModel>(rows.items()[0].model);
    QCOMPARE(header->title, std::optional<QString>(QStringLiteral("Core")));
    QVERIFY(header->showShare);
    if (hasClass) {
        // Numbered from 1; a routine keeps its own track title.
        const auto first = std::static_pointer_cast<const EssentialsClassDetailRoutineCellModel>(
            rows.items()[cells.indexOf(QStringLiteral("R"))].model);
        QCOMPARE(first->position, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(first->track, std::optional<QString>(QStringLiteral("Tide")));
        QCOMPARE(first->identifier, std::optional<QString>(QStringLiteral("r1")));
    }
}

// --- the screen against the studio ---

void TestClassDetail::detailArrivesAndRowsAppear() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    // The detail arrives late enough for the loading look to be on record.
    m_env->server().scriptNext(QStringLiteral("/essentials/classes/%@"),
                               StudioReply::fromRoute(5000));
    auto* detail = open(IntegratedClass);
    // The unanimated push has loaded the view by the time open() returns, so the table can be read
    // without waiting for the view itself.
    QVERIFY(detail->isViewLoaded());
    const testsupport::ClassDetailScreen screen(detail);
    // First: the summary's header and the main button loading.
    QTRY_COMPARE(screen.table()->model().count(), 2);
    QVERIFY(screen.isLoading());
    QTRY_VERIFY(screen.mainButton());
    // The button exists during loading but is hidden, with the loading node standing in its place.
    QVERIFY(screen.mainButton()->isHidden());
    // The image is set before the blur is done. Waiting for both keeps a half-finished backdrop
    // out of the saved picture.
    QTRY_VERIFY(!screen.backdrop()->image().isNull() && !screen.backdrop()->isBlurring());
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-loading"));
    {
        auto* loading = screen.buttonRow()->loadingNode()->view();
        QVERIFY(loading && loading->isVisible() && loading->isShimmering());
        kit::Label* label = loading->loadingLabel();
        QCOMPARE(label->text(), QStringLiteral("Loading"));
        // A label narrower than its size hint would cut off the word, so the two widths are
        // compared, and both are printed on failure.
        QVERIFY2(label->width() >= label->sizeHint().width(),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(label->width()).arg(label->sizeHint().width())));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 15000);
    QCOMPARE(detailRequests(IntegratedClass), 1);
    // Header, button, three routines and the guide, the guide last and alone in the footer.
    const kit::ListModel& rows = screen.table()->model();
    QCOMPARE(rows.count(), 6);
    QCOMPARE(rows.items()[0].cellIdentifier, QStringLiteral("EssentialsClassDetailHeaderCell"));
    QCOMPARE(rows.items()[1].cellIdentifier, QStringLiteral("EssentialsClassDetailButtonCell"));
    QCOMPARE(rows.items()[1].identifier.toString(), QStringLiteral("button"));
    QCOMPARE(rows.items()[5].cellIdentifier, QStringLiteral("EssentialsClassDetailGuideCell"));
    // Adds up the lastItem flags as 0 or 1 over the rows. A total of 1 means that no row kept the
    // mark from the shorter list shown during loading.
    int last = 0;
    for (const auto& item : rows.items())
        last += std::static_pointer_cast<const EssentialsClassDetailModel>(item.model)->lastItem();
    QCOMPARE(last, 1);
    const auto routine = std::static_pointer_cast<const EssentialsClassDetailRoutineCellModel>(
        rows.items()[2].model);
    // Routine rows are keyed by the hash of their model, so a change in a routine's texts gives
    // the row another key.
    QCOMPARE(rows.items()[2].identifier.toString(), QString::number(routine->hash()));
    QCOMPARE(routine->position, std::optional<QString>(QStringLiteral("1")));
    QVERIFY(routine->track && !routine->track->isEmpty()); // INTEGRATED: one track per routine
    QTRY_COMPARE(buttonTitle(), QStringLiteral("Sync"));
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-sync"));

    // Opening it again: the stored detail is current, nothing is requested.
    m_nav->popViewController(false);
    auto* again = open(IntegratedClass);
    QTRY_COMPARE(testsupport::ClassDetailScreen(again).table()->model().count(), 6);
    // Lets outstanding work finish first. Without it the count below could be read before a second
    // request had reached the server, and the check would pass for the wrong reason.
    QVERIFY(m_env->settle());
    QCOMPARE(detailRequests(IntegratedClass), 1);
}

// Opens the class twice: the first visit stores the detail, the second is made to ask again and
// gets a 503. The stored rows have to survive that answer.
void TestClassDetail::failedRequestKeepsTheStoredClass() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* first = openSettled(IntegratedClass);
    QVERIFY(first);
    m_nav->popViewController(false);

    // The summary changed on the server's side; the detail request now fails.
    auto summary = m_stores->summaries.summaryWithIdentifier(IntegratedClass);
    // A summary newer than the stored detail makes the screen ask again; with equal times it does
    // not, as detailArrivesAndRowsAppear shows. No save follows, so this step counts on the store
    // handing out the object it keeps.
    summary->setServerUpdatedAt(summary->serverUpdatedAt().addSecs(60));
    m_env->server().scriptNext(QStringLiteral("/essentials/classes/%@"),
                               StudioReply::failure(503, QStringLiteral("down")));
    auto* detail = open(IntegratedClass);
    const testsupport::ClassDetailScreen screen(detail);
    // Waits for the failing request to arrive before looking at the loading state. Otherwise the
    // check could pass before the second request had been sent at all.
    QTRY_COMPARE_WITH_TIMEOUT(detailRequests(IntegratedClass), 2, 15000);
    // The failure ends the loading; the stored rows stay, with the stored class's button.
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 15000);
    QCOMPARE(screen.table()->model().count(), 6);
    QCOMPARE(buttonTitle(), QStringLiteral("Sync"));
}

void TestClassDetail::syncAccessAndCellular_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("classId");
    QTest::addColumn<int>("reachability");
    QTest::addColumn<bool>("cellularAllowed");
    QTest::addColumn<int>("alertAnswer"); // -1: no alert expected
    // True means the transfers were handed to the download service, not that they ran. Both
    // cellular answers therefore expect true: "Wait for Wi-Fi" queues the files too, and only the
    // setting and the events differ.
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<QStringList>("events");
    const QString maya = QStringLiteral("maya.okafor@example.com");
    const QString tomas = QStringLiteral("tomas.reyes@example.com");
    QTest::newRow("subscriber on wi-fi") << maya << "harbour-demo-7" << IntegratedClass << 1
                                         << false << -1 << true << QStringList{"SYNCING_CLASS"};
    QTest::newRow("subscriber, cellular allowed")
        << maya << "harbour-demo-7" << IntegratedClass << 2 << true << -1 << true
        << QStringList{"SYNCING_CLASS"};
    QTest::newRow("cellular, close")
        << maya << "harbour-demo-7" << IntegratedClass << 2 << false << 0 << true
        << QStringList{"SYNCING_CLASS", "SYNC_CELLULAR_BLOCKED"};
    QTest::newRow("cellular, enable")
        << maya << "harbour-demo-7" << IntegratedClass << 2 << false << 1 << true
        << QStringList{"SYNCING_CLASS", "SYNC_CELLULAR_BLOCKED", "SYNC_ENABLED_CELLULAR"};
    // This member may sync class 1004 but not the integrated class in the next row. The pair shows
    // that a purchase counts for the class bought and does not open the others.
    QTest::newRow("purchased without subscription")
        << tomas << "harbour-demo-8" << QStringLiteral("1004") << 1 << false << -1 << true
        << QStringList{"SYNCING_CLASS"};
    QTest::newRow("neither: unlock") << tomas << "harbour-demo-8" << IntegratedClass << 1 << false
                                     << -1 << false << QStringList{"UNLOCK_SHOWN"};
}

// Signs in as the row's member, opens the class, sets up the connection and taps the main button.
// The tap leads to a hand-over at once, to an alert first, or to the unlock screen.
void TestClassDetail::syncAccessAndCellular() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, classId);
    QFETCH(int, reachability);
    QFETCH(bool, cellularAllowed);
    QFETCH(int, alertAnswer);
    QFETCH(bool, downloads);
    QFETCH(QStringList, events);
    signIn(email, password);
    storeSummaries();
    auto* detail = openSettled(classId);
    QVERIFY(detail);
    // Both values are set after the screen has settled and before the tap, so loading the class is
    // not affected by them and the tap is decided by them.
    UserConfigService::setAllowCellularDownloads(cellularAllowed);
    SharedData::shared().setValue(SharedData::ReachabilityKey, reachability);
    // Keep the transfers from starting on this link: only the hand-over counts here. The
    // member taps the main button: Sync, or Play where an earlier row left the music here.
    QTRY_VERIFY(buttonTitle() == QStringLiteral("Sync") ||
                (!downloads && buttonTitle() == QStringLiteral("Play")));
    testsupport::ClassDetailScreen(detail).mainButton()->click();
    if (alertAnswer >= 0) {
        QCOMPARE(kit::Alert::visibleAlerts().size(), 1);
        kit::Alert* alert = kit::Alert::visibleAlerts().first();
        // The bundle's words: waiting for Wi-Fi (index 0) or using cellular data (index 1).
        QCOMPARE(alert->title(), QStringLiteral("Download over cellular data?"));
        QVERIFY2(alert->message().contains(QStringLiteral("Wi-Fi")), qPrintable(alert->message()));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("Wait for Wi-Fi"));
        QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("Use Cellular Data"));
        // Nothing may be queued while the question is open. The hand-over comes with the answer,
        // which the check after this block confirms.
        QVERIFY(DownloadService::shared().downloads().isEmpty());
        alert->tap(alertAnswer);
        // Index 1 stores the permission for later downloads; index 0 has to leave it off.
        QCOMPARE(UserConfigService::allowCellularDownloads(), alertAnswer == 1);
    } else {
        QVERIFY(kit::Alert::visibleAlerts().isEmpty());
    }
    QCOMPARE(!DownloadService::shared().downloads().isEmpty(), downloads);
    if (!downloads) {
        // The tap has to end on the unlock screen, for the program the class belongs to and not
        // for the class itself.
        auto* unlock = qobject_cast<EssentialsUnlockViewController*>(m_nav->topViewController());
        QVERIFY(unlock);
        QCOMPARE(unlock->programIdentifier(), QStringLiteral("501"));
    }
    QVERIFY2(trackedEventsContain(events), qPrintable(trackedEvents().join(u',')));
}

void TestClassDetail::syncWalksToPlayAndPlays() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* detail = openSettled(IntegratedClass);
    QVERIFY(detail);
    const testsupport::ClassDetailScreen screen(detail);
    QTRY_COMPARE(buttonTitle(), QStringLiteral("Sync"));
    const auto playlist = m_stores->playlists.playlistWithIdentifier(QStringLiteral("601"));
    QVERIFY(playlist && playlist->tracks().size() == 3);
    const QList<QUrl> urls = PlaylistService::urlsForPlaylist(playlist);
    QCOMPARE(urls.size(), 3);
    // The first file stops part-way until the test lets it go (the bar moves while it
    // waits); the second is cut off half-way, as a server that drops the connection.
    m_env->server().scriptNext(urls[0].path(),
                               StudioReply::heldAfter(StudioReply::fromRoute(0), 32 * 1024));
    m_env->server().scriptNext(urls[1].path(),
                               StudioReply::fromRoute(0, StudioReply::Fault::CutBody));
    screen.mainButton()->click();
    QVERIFY(screen.isPolling());
    QCOMPARE(buttonTitle(), QStringLiteral("Waiting"));
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(buttonTitle(), QStringLiteral("Syncing"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(screen.mainButton()->progress() > 0, 20000);
    QVERIFY(!screen.mainButton()->progressView()->isHidden());
    // Rows made again while the music downloads (as when the class's detail arrives) show
    // the bar where the download is, not back at 0.
    screen.table()->reloadData(screen.table()->model());
    const float onDevice = PlaylistService::shared()
                               .syncProgressForPlaylistWithIdentifier(QStringLiteral("601"))
                               .downloadProgress;
    QVERIFY(onDevice > 0);
    QCOMPARE(screen.mainButton()->progress(), float(qRound(onDevice * 1000.0f)) / 1000.0f);
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-syncing"));
    m_env->server().releaseHeld();
    // Never stuck at Syncing: the cut file ends at Sync (the retry) unless the download
    // service already resumed it; a tap on Sync fetches what is missing.
    QTRY_VERIFY_WITH_TIMEOUT(
        buttonTitle() == QStringLiteral("Sync") || buttonTitle() == QStringLiteral("Play"), 60000);
    if (buttonTitle() == QStringLiteral("Sync")) {
        QVERIFY(!screen.isPolling());
        screen.mainButton()->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(buttonTitle(), QStringLiteral("Play"), 60000);
    QVERIFY(!screen.isPolling());
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-play"));

    screen.mainButton()->click();
    // The first track plays in the audio service and the full player is pushed.
    QVERIFY(AudioService::shared().activePlaylist());
    QCOMPARE(AudioService::shared().activePlaylist()->identifier(), QStringLiteral("601"));
    QCOMPARE(AudioService::shared().currentTrackIndex(), 0u);
    QTRY_VERIFY_WITH_TIMEOUT(AudioService::shared().playing(), 15000);
    QVERIFY(qobject_cast<AudioViewController*>(m_nav->topViewController()));
    QVERIFY(trackedEventsContain({QStringLiteral("SYNCING_CLASS"), QStringLiteral("PLAY_CLASS")}));
    // Back on the class: the dock's toolbar shows while audio plays, and the list ends where
    // the dock begins, with its last row whole when scrolled to the end.
    m_nav->popViewController(false);
    QTRY_VERIFY(!m_nav->isToolbarHidden());
    QVERIFY(m_nav->toolbar()->findChild<AudioDock*>());
    kit::NodeTable* table = screen.table();
    const auto bottomOf = [this](QWidget* widget) {
        return widget->mapTo(m_window.get(), QPoint(0, widget->height())).y();
    };
    for (const QSize& size : {QSize(375, 667), QSize(320, 480)}) {
        m_window->resize(size);
        QTRY_COMPARE(m_nav->toolbar()->height(), kit::Toolbar::Height);
        const int dockTop = m_nav->toolbar()->mapTo(m_window.get(), QPoint(0, 0)).y();
        QCOMPARE(dockTop, size.height() - kit::Toolbar::Height);
        // Below the see-through bar, and no band of artwork below it.
        QCOMPARE(table->geometry(),
                 detail->view()->rect().adjusted(0, detail->topLayoutGuideLength(), 0, 0));
        QCOMPARE(bottomOf(table), dockTop);
        const kit::IndexPath last{0, table->numberOfRows(0) - 1};
        table->setContentOffsetY(table->contentHeight());
        const QRectF lastRow = table->rectForRow(last).translated(0, -table->contentOffsetY());
        QVERIFY2(lastRow.top() >= 0 && lastRow.bottom() <= table->viewport()->height(),
                 qPrintable(QStringLiteral("last row %1..%2 in %3")
                                .arg(lastRow.top())
                                .arg(lastRow.bottom())
                                .arg(table->viewport()->height())));
        QCOMPARE(table->viewport()->width(), size.width()); // no scroll bar over the rows
        testsupport::savePicture(
            m_window.get(),
            QStringLiteral("classdetail-dock-%1x%2").arg(size.width()).arg(size.height()));
    }
    // Paused, the dock goes and the list reaches the bottom again.
    AudioService::shared().pause();
    QTRY_VERIFY(m_nav->isToolbarHidden());
    QTRY_COMPARE(bottomOf(table), m_window->height());
}

// Runs with real animations to catch rows being replaced in the middle of a fade, when the old
// header's view and controls are still alive beside the new ones.
void TestClassDetail::rowsReplacedWhileTheyFadeIn() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* detail = open(IntegratedClass);
    const testsupport::ClassDetailScreen screen(detail);
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 15000);
    QTRY_COMPARE(buttonTitle(), QStringLiteral("Sync"));
    // Looks the header up on each call, because the pointer changes when the rows are replaced.
    const auto header = [&screen] { return screen.header(); };
    // Turns of a loop of the test's own: they run no deferred deletion, so a replaced row's
    // view, with its fade and its controls, stays beside the new rows while the screen runs.
    const auto spin = [](const std::function<bool()>& done) {
        // WaitForMoreEvents blocks until something happens. The timer wakes the loop every 10 ms,
        // so the condition and the deadline are looked at even when the screen is quiet.
        QTimer wake;
        wake.start(10);
        const QDeadlineTimer deadline(15000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Asks once more, so a condition met just as the time ran out still counts.
        return done();
    };

    // The header fades in on every layout, as a member sees it: a narrower window lays it
    // out again, and Sync replaces the rows while it fades.
    kit::Animation::setInstant(false);
    auto* fading = header();
    // The fade has to start from a fully shown header, or the wait for an opacity below 1 would
    // prove nothing.
    QVERIFY(fading && fading->artwork()->opacity() == 1);
    m_window->resize(m_window->width() - 40, m_window->height());
    QVERIFY(spin([&] { return fading->artwork()->opacity() < 1; }));
    // A QPointer turns null when its widget is deleted, which tells the test whether the old
    // control still exists before it emits from it.
    QPointer<QAbstractButton> oldWatch = fading->watchControl();
    QVERIFY(oldWatch);
    // A press on Watch that the rows are replaced under: the replaced header keeps fading,
    // and letting go before its view goes (when it has not gone yet) opens nothing.
    emit oldWatch->pressed();
    screen.mainButton()->click();
    // Compares addresses only. The old header may be gone once the rows are replaced, so it is not
    // to be dereferenced from here on.
    QVERIFY(spin([&] { return header() && header() != fading; }));
    if (oldWatch)
        emit oldWatch->released();
    QVERIFY(spin([&] { return header()->artwork()->opacity() == 1; }));
    // The QTRY macros run deferred deletions while they wait, unlike the loop above, so this is
    // where the old view is finally destroyed.
    QTRY_VERIFY(!oldWatch);
    // The setting is global and would outlive this test, so instant animation is switched back on
    // for the ones that follow.
    kit::Animation::setInstant(true);
    // The press begun on the old Watch control and let go after the replacement must not have
    // opened a screen.
    QCOMPARE(m_nav->topViewController(), detail);
    QTRY_COMPARE_WITH_TIMEOUT(buttonTitle(), QStringLiteral("Play"), 60000);
}

// For this class, play() opens the list of tracks and leaves the choice to the member, so no
// playlist may be active in the audio service afterwards. It is called directly, without syncing
// first.
void TestClassDetail::openPlaylistOpensTheTrackList() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* detail = openSettled(OpenClass);
    QVERIFY(detail);
    detail->play();
    auto* list = qobject_cast<AudioPlaylistController*>(m_nav->topViewController());
    QVERIFY(list);
    QCOMPARE(list->playlistIdentifier(), std::optional<QString>(QStringLiteral("603")));
    QVERIFY(!AudioService::shared().activePlaylist());
}

void TestClassDetail::watchAndShare() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    QList<QUrl> watched;
    AppRoot& root = m_env->root();
    // Registered before the screen opens, so that the screen gets this object when it asks for its
    // media service. The audio link is lazy and the factory runs on demand, so adding it here does
    // not start the audio service.
    root.add<EssentialsMedia>(AppRoot::Stage::Presentation, [&root, &watched] {
        return new WatchedMedia(root.lazyLink<AudioService>(), watched);
    });
    auto* detail = openSettled(VideoClass);
    QVERIFY(detail);
    const testsupport::ClassDetailScreen screen(detail);
    EssentialsClassDetailHeaderCell* header = screen.header();
    QVERIFY(header && header->model().showWatch);
    // The member taps the header's Watch, then its Share.
    QTRY_VERIFY(header->watchControl() && header->watchControl()->isVisible());
    QTest::mouseClick(header->watchControl(), Qt::LeftButton);
    QCOMPARE(watched.size(), 1);
    QVERIFY(watched.first().path().endsWith(QStringLiteral(".webm")));

    QVERIFY(header->shareControl() && header->shareControl()->isVisible());
    QTest::mouseClick(header->shareControl(), Qt::LeftButton);
    // The menu does not come with the click itself, so it is awaited before its copy action is
    // used.
    QTRY_VERIFY_WITH_TIMEOUT(screen.shareMenu(), 15000);
    screen.shareMenu()->copyAction()->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    // The class title, then the app's name, in the bundle's sentence.
    const auto cls = m_stores->classes.classWithIdentifier(VideoClass);
    // The title must not be empty, or the comparison below would accept a sentence with nothing
    // between the quotation marks.
    QVERIFY(cls && !cls->title().isEmpty());
    QVERIFY2(
        copied.startsWith(
            QStringLiteral("I'm training with “%1” in the Harbour Light app.").arg(cls->title())),
        qPrintable(copied));
    QVERIFY2(copied.contains(QStringLiteral("https://harbour.example/")), qPrintable(copied));
    QVERIFY(!screen.shareMenu()->content().image.isNull()); // the class artwork
    QVERIFY(trackedEventsContain({QStringLiteral("CLASS_WATCH"), QStringLiteral("SHARED_CLASS")}));
}

// Checks which rows react to a press, then follows a routine row and the guide row to the screens
// they open.
void TestClassDetail::rowsOpenThePagerAndTheGuide() {
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* detail = openSettled(IntegratedClass);
    QVERIFY(detail);
    const testsupport::ClassDetailScreen screen(detail);
    kit::NodeTable* table = screen.table();
    // Only routine and guide rows highlight under a press.
    for (const auto& [row, highlights] : {std::pair{0, false}, {1, false}, {2, true}, {5, true}}) {
        // The press is held while the highlight is read. Releasing at (-5, -5), outside the view,
        // cancels it, so the navigation stack is unchanged after the loop.
        QWidget* view = table->nodeForRow({0, row})->view();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(table->nodeForRow({0, row})->isHighlighted(), highlights);
        // Let go outside the row: nothing is selected.
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(-5, -5));
    }
    QCOMPARE(m_nav->topViewController(), detail);

    // Row 3 is the second routine, since the routines start at row 2. Using one that is not the
    // first shows that the pager opens at the tapped routine and not simply at the beginning.
    const auto routine = std::static_pointer_cast<const EssentialsClassDetailRoutineCellModel>(
        table->model().item({0, 3}).model);
    testsupport::ClassDetailScreen::click(table->nodeForRow({0, 3}));
    auto* pager = qobject_cast<EssentialsExerciseController*>(m_nav->topViewController());
    QVERIFY(pager);
    QCOMPARE(pager->classIdentifier(), IntegratedClass);
    QCOMPARE(pager->routineIdentifier(), *routine->identifier);
    m_nav->popViewController(false);

    testsupport::ClassDetailScreen::click(table->nodeForRow({0, 5}));
    auto* guide = qobject_cast<EssentialsGuideViewController*>(m_nav->topViewController());
    QVERIFY(guide);
    // The guide's identifier is made of "class_" and the class identifier, here 1001.
    QCOMPARE(guide->guideIdentifier(), QStringLiteral("class_1001"));
    m_nav->popViewController(false);
    // Coming back asks for nothing again.
    QVERIFY(m_env->settle());
    QCOMPARE(detailRequests(IntegratedClass), 1);
}

// Whatever the window's size and however long the names, the header keeps to a share of the
// screen and the main button shows whole on the first screen, at the full width of the rows.
void TestClassDetail::headerAndButtonFitTheFirstScreen_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("longNames");
    // A default QSize is invalid, and the test reads that as no change of size.
    QTest::addColumn<QSize>("resizedTo"); // the window's size once the rows show, if it changes
    QTest::newRow("phone upright") << QSize(375, 667) << false << QSize();
    QTest::newRow("small phone") << QSize(320, 480) << false << QSize();
    QTest::newRow("phone turned") << QSize(667, 375) << false << QSize();
    QTest::newRow("desktop 800x600") << QSize(800, 600) << false << QSize();
    QTest::newRow("desktop upright") << QSize(600, 800) << false << QSize();
    QTest::newRow("5,000-character names") << QSize(375, 667) << true << QSize();
    QTest::newRow("5,000-character names, small phone") << QSize(320, 480) << true << QSize();
    QTest::newRow("5,000-character names, turned") << QSize(667, 375) << true << QSize();
    // Only the height changes: the table keeps its rows' width, the header follows the screen.
    QTest::newRow("desktop made lower") << QSize(800, 600) << false << QSize(800, 420);
    QTest::newRow("phone turned, made taller") << QSize(667, 375) << false << QSize(667, 520);
}

// Opens the class once to have its detail stored, changes names and window size as the row asks,
// then opens it again and measures the result. Each size expected below is worked out from the
// window's size.
void TestClassDetail::headerAndButtonFitTheFirstScreen() {
    QFETCH(QSize, window);
    QFETCH(bool, longNames);
    QFETCH(QSize, resizedTo);
    signIn(QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    storeSummaries();
    auto* first = openSettled(IntegratedClass);
    QVERIFY(first);
    m_nav->popViewController(false);
    // The phrase with its closing space has 38 characters, and 38 * 132 = 5016, just past the
    // 5,000 the data rows name.
    const QString huge = QStringLiteral("Lighthouse Climb and Harbour Strength ").repeated(132);
    QVERIFY(huge.size() >= 5000);
    if (longNames) {
        // The stored class and its first routine, as the cache holds them.
        const auto cls = m_stores->classes.classWithIdentifier(IntegratedClass);
        QVERIFY(cls && !cls->routines().isEmpty());
        // Changes the stored objects themselves. The second opening takes its rows from the store,
        // so the long names appear without the server having to send them.
        cls->setTitle(huge);
        cls->routines().first()->setTitle(huge);
    }
    // The window is resized before the second opening, so the screen is laid out for this size
    // from the start. The line below confirms that the screen bounds have followed.
    m_window->resize(window);
    QCOMPARE(kit::Screen::main().bounds().size(), QSizeF(window));

    auto* detail = open(IntegratedClass);
    const testsupport::ClassDetailScreen screen(detail);
    kit::NodeTable* table = screen.table();
    QTRY_COMPARE(table->numberOfRows(0), 6);
    QTRY_COMPARE(buttonTitle(), QStringLiteral("Sync"));
    if (resizedTo.isValid()) {
        m_window->resize(resizedTo);
        // The checks from here on use the new size in place of the one the row began with.
        window = resizedTo;
        QTRY_COMPARE(kit::Screen::main().bounds().size(), QSizeF(window));
        QTRY_COMPARE(table->viewport()->width(), window.width());
        // The header is measured again for the new height.
        QTRY_COMPARE(screen.header()->artwork()->frame().height() / window.height(),
                     (std::min(window.width(), window.height()) / 2.0) /
                         std::max(window.width(), window.height()));
    }
    const qreal visible = table->viewport()->height();
    QCOMPARE(table->viewport()->width(), window.width());
    auto* header = dynamic_cast<EssentialsClassDetailHeaderCell*>(table->nodeForRow({0, 0}));
    QVERIFY(header);

    // The artwork: a third of the width and half again as high on a screen held upright; on
    // a wider screen, the share of the screen's height it has upright.
    const qreal shortSide = std::min(window.width(), window.height());
    const qreal longSide = std::max(window.width(), window.height());
    const QRectF artwork = header->artwork()->frame();
    QCOMPARE(artwork.height(), 1.5 * artwork.width());
    // Upright, the height is 1.5 * width / 3, which is half the short side: 375x667 gives 125 by
    // 187.5, a share of 187.5 / 667, about 0.28. Turned to 667x375 the same share of 375 gives
    // about 105 in height and 70 in width. For 800x420 it is 210 / 800 = 0.2625, or 110.25 in
    // height.
    if (window.width() < window.height())
        QCOMPARE(artwork.width(), window.width() / 3.0);
    else
        QCOMPARE(artwork.height() / window.height(), (shortSide / 2) / longSide);
    if (window == QSize(320, 480))
        QVERIFY(table->rectForRow({0, 0}).height() >= 180);

    // The main button shows whole under the header, and so does the first routine unless
    // its name is as long as the header's; with names of a usual length the header takes
    // little more than half of the list at most.
    const QRectF headerRow = table->rectForRow({0, 0});
    const QString share = QStringLiteral("header %1 of %2").arg(headerRow.height()).arg(visible);
    QVERIFY2(table->rectForRow({0, 1}).bottom() <= visible, qPrintable(share));
    if (!longNames) {
        // Applies to names of usual length only. With the long ones the header may grow further,
        // as long as the button below it stays in view.
        QVERIFY2(headerRow.height() <= 0.55 * visible, qPrintable(share));
        QVERIFY2(table->rectForRow({0, 2}).bottom() <= visible, qPrintable(share));
    }
    ProgressButton* button = screen.mainButton();
    QVERIFY(button && button->isVisible());
    // Maps the button into the window, because a widget can count as visible while it is partly
    // scrolled or clipped out of sight.
    const QRect onWindow(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
    QVERIFY(m_window->rect().contains(onWindow));

    // Long names end in an ellipsis: three lines in the header, two in a routine row.
    const auto lineHeight = [](const kit::TextDisplayNode* node) {
        // Given a width of a million the text does not wrap, so this is the height of one line.
        // Dividing a node's height by it gives the number of lines shown.
        return kit::measureAttributedText(node->attributedText(), {1e6, 1e6}).height();
    };
    const qreal titleLines =
        header->title()->calculatedSize().height() / lineHeight(header->title());
    // The 0.01 absorbs rounding in the division.
    QVERIFY2(titleLines <= EssentialsClassDetailRows::HeaderTitleLines + 0.01,
             qPrintable(QString::number(titleLines)));
    auto* routine = dynamic_cast<EssentialsClassDetailRoutineCell*>(table->nodeForRow({0, 2}));
    QVERIFY(routine);
    const qreal routineLines =
        routine->titleNode()->calculatedSize().height() / lineHeight(routine->titleNode());
    QVERIFY(routineLines <= EssentialsClassDetailRows::RowTitleLines + 0.01);
    if (longNames) {
        // Together with the upper limits above, this pins the long names to exactly the permitted
        // number of lines. A title cut after one line would pass the upper limit alone.
        QVERIFY(titleLines > EssentialsClassDetailRows::HeaderTitleLines - 0.01);
        QVERIFY(routineLines > EssentialsClassDetailRows::RowTitleLines - 0.01);
    }
    QTRY_VERIFY(!screen.backdrop()->image().isNull() && !screen.backdrop()->isBlurring());
    testsupport::savePicture(m_window.get(), QStringLiteral("classdetail-%1x%2%3")
                                                 .arg(window.width())
                                                 .arg(window.height())
                                                 .arg(longNames ? "-long-names" : ""));
}

// Generates main() with the application object the widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestClassDetail)
#include "tst_classdetail.moc"
