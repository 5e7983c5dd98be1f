/*
 * Runs the app delegate's start-up, link handling and remote controls against a local test server.
 * `RecordingDelegate` puts a `RecordingHelper` in place of the real start-up object; it notes the
 * name of each step, so a test can compare the order or show that no step ran. Some tests call
 * `applicationDidFinishLaunchingWithOptions` directly, some go through `run` with its event loop
 * and instance channel, and others use a helper or a version tracker alone. Much of what they
 * check is read from process-wide objects such as `SharedData`, so each case gets its own
 * environment in `init`.
 */
#include "App/AppDelegate.h"
#include "App/AppDelegateHelper.h"
#include "App/AppVersionTracker.h"
#include "App/SharedData.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Launch/LaunchBackground.h"
#include "Launch/LaunchDirector.h"
#include "Launch/VortelaneNavigationController.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Audio/AudioService.h"
#include "Views/Login/UpdatePasswordController.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/UserDefaults.h"
#include "kit/desktop/InstanceChannel.h"
#include "kit/net/AnalyticsClient.h"
#include "kit/net/Reachability.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

#include "support/AppTestEnvironment.h"
#include "support/LaunchTestData.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

/// A start-up object that writes each step's name before running it.
class RecordingHelper : public AppDelegateHelper {
public:
    // The list is borrowed from the delegate and has to outlive every step run here.
    explicit RecordingHelper(QStringList* steps, QObject* parent)
        : AppDelegateHelper(parent), m_steps(steps) {}

    bool probeChannel = false;

    // Tries the channel before noting its own name, so that a channel already held puts its line
    // at the head of the list. The flag is tested first: without it no claim is made, and tests
    // with no private runtime folder leave the channel alone.
    void trackLaunch() override {
        // Whether a start made now would find this instance holding the channel.
        if (probeChannel && kit::InstanceChannel(kit::Bundle::main().bundleIdentifier()).claim() ==
                                kit::InstanceChannel::Claim::RunningElsewhere)
            record(QStringLiteral("channel taken"));
        // The launch geometry is stored before the start-up object runs.
        record(SharedData::shared().contains(SharedData::LaunchBoundsKey)
                   ? QStringLiteral("trackLaunch")
                   : QStringLiteral("trackLaunch before the launch geometry"));
        AppDelegateHelper::trackLaunch();
    }
    void configureLogging() override {
        record(QStringLiteral("configureLogging"));
        AppDelegateHelper::configureLogging();
    }
    void initialiseDatabase() override {
        record(QStringLiteral("initialiseDatabase"));
        AppDelegateHelper::initialiseDatabase();
    }
    void loadConfiguration() override {
        record(QStringLiteral("loadConfiguration"));
        AppDelegateHelper::loadConfiguration();
    }
    void applyTheme() override {
        record(QStringLiteral("applyTheme"));
        AppDelegateHelper::applyTheme();
    }
    void trackReachability() override {
        record(QStringLiteral("trackReachability"));
        AppDelegateHelper::trackReachability();
    }
    void registerCrashReporting() override {
        record(QStringLiteral("registerCrashReporting"));
        AppDelegateHelper::registerCrashReporting();
    }
    void registerAnalytics() override {
        record(QStringLiteral("registerAnalytics"));
        AppDelegateHelper::registerAnalytics();
    }
    // The two push steps are noted but not passed on to the base class, unlike the steps above, so
    // nothing it does for push happens in these tests.
    void registerPushService() override { record(QStringLiteral("registerPushService")); }
    void registerForPushNotifications() override {
        record(QStringLiteral("registerForPushNotifications"));
    }

private:
    void record(const QString& step) { m_steps->append(step); }
    QStringList* m_steps;
};

class RecordingDelegate : public AppDelegate {
public:
    // Stays empty until the helper's first step, which lets a test tell a start-up that has not
    // begun from one that has.
    QStringList steps;
    bool probeChannel = false;

protected:
    // Copies `probeChannel` when the delegate asks for its helper, so a test has to set the flag
    // before it starts the delegate.
    AppDelegateHelper* createHelper() override {
        auto* helper = new RecordingHelper(&steps, this);
        helper->probeChannel = probeChannel;
        return helper;
    }
};

// Names the test environment's own endpoint, so that the helper finds the local server; only the
// keys and settings differ between the tests that use it.
QByteArray configWith(const QJsonObject& keys, const QJsonObject& settings) {
    return QJsonDocument(QJsonObject{{QStringLiteral("endpoint"), AppTestEnvironment::EndpointName},
                                     {QStringLiteral("development"), true},
                                     {QStringLiteral("keys"), keys},
                                     {QStringLiteral("features"), QJsonObject()},
                                     {QStringLiteral("settings"), settings}})
        .toJson();
}

// Null when there is no window or when its root is another kind of controller, so the tests check
// the result before they use it.
kit::NavigationController* rootNavigation(const AppDelegate& delegate) {
    return delegate.window()
               ? qobject_cast<kit::NavigationController*>(delegate.window()->rootViewController())
               : nullptr;
}

} // namespace

// QtTest calls `init` and `cleanup` around each test and around each row of a `_data` function,
// and runs the slots in the order they are declared.
class TestAppDelegate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpRunsItsStepsInOrder();
    void versionTrackerKeepsTheLaunchHistory();
    void reachabilityStartsAtZeroAndFollowsReports();
    void reachabilityWithoutTheEndpointWatchesTheInternet();
    void analyticsNeedsTheWriteKey();
    void analyticsIdentifiesTheStoredAccount();
    void flushThreshold_data();
    void flushThreshold();
    void analyticsFlushesOnATimerAndKeepsUnsentCalls_data();
    void analyticsFlushesOnATimerAndKeepsUnsentCalls();
    void resetLinks_data();
    void resetLinks();
    void resetLinkWhileRunningPushesTheUpdateScreen();
    void resetLinkThatLaunchedTheAppPushesNothing();
    void launchURLFromArguments();
    void theChannelIsTakenBeforeTheStartUp();
    void theLaunchImageIsOnScreenBeforeTheStartUp();
    void aSecondStartHandsOverAndStartsNothing();
    void resetMailLinkEndToEnd();
    void remoteControlsReachTheAudioService();

private:
    /// A private runtime folder for the channel and a data folder for the desktop entry.
    void useDesktopFolders();

    std::unique_ptr<AppTestEnvironment> m_environment;
    // Null except in tests that call `useDesktopFolders`; resetting it removes the folder from
    // disk.
    std::unique_ptr<QTemporaryDir> m_desktop;
};

// When a check fails here QtTest leaves out the test itself, so the tests use `m_environment`
// without asking again whether it is ready.
void TestAppDelegate::init() {
    m_environment = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_environment->isReady(), qPrintable(m_environment->errorString()));
}

void TestAppDelegate::cleanup() {
    m_environment.reset();
    m_desktop.reset();
}

// Call this before a channel is claimed or a delegate runs: the folders are handed over through
// the process environment, and a value set later would come too late.
void TestAppDelegate::useDesktopFolders() {
    m_desktop = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(m_desktop->filePath(QStringLiteral("runtime"))));
    // The XDG rules ask for a runtime folder that only its owner can read, write and enter, which
    // is mode 0700.
    QFile::setPermissions(m_desktop->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_desktop->filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("XDG_DATA_HOME", m_desktop->filePath(QStringLiteral("data")).toUtf8());
}

// Starts the app through `run` and lets the helper's first step claim the channel a second time
// under the same identifier. The probe's line comes first only when that claim was refused because
// this process held the channel already; had it been free, the list would begin with
// `trackLaunch`.
void TestAppDelegate::theChannelIsTakenBeforeTheStartUp() {
    useDesktopFolders();
    RecordingDelegate delegate;
    delegate.probeChannel = true;
    // The start-up runs once the launch image is on screen: quit when it has run.
    QTimer started;
    // Looks every 10 ms for the helper, which does not exist before the start-up; `quit` then ends
    // the event loop inside `run` with the result 0.
    connect(&started, &QTimer::timeout, qApp, [&delegate] {
        if (delegate.helper())
            QCoreApplication::quit();
    });
    started.start(10);
    // If the start-up never comes, the loop ends after 10 seconds instead of hanging, and the
    // check on the steps below fails.
    QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    QCOMPARE(delegate.run(*qobject_cast<QApplication*>(qApp)), 0);
    // A start made while this one was starting up would have found it.
    QVERIFY2(delegate.steps.startsWith(QStringLiteral("channel taken")),
             qPrintable(delegate.steps.join(QLatin1Char(','))));
    QVERIFY(delegate.window());
}

// Looks at the delegate twice: in the first turn of the event loop, when the window must be
// visible and no step noted, and after `run`, when the helper must exist.
void TestAppDelegate::theLaunchImageIsOnScreenBeforeTheStartUp() {
    useDesktopFolders();
    m_environment->bundle().copyBuiltIn(QStringLiteral("images"));
    RecordingDelegate delegate;
    QStringList stepsAtFirstFrame;
    QImage firstFrame;
    bool sawFrame = false;
    // The first turn of the event loop comes before the start-up.
    QTimer::singleShot(0, qApp, [&] {
        sawFrame = delegate.window() && delegate.window()->isVisible();
        stepsAtFirstFrame = delegate.steps;
        // `grab` renders the window with its launch view on the spot, so the picture does not
        // depend on the platform having painted by then.
        if (sawFrame)
            firstFrame = delegate.window()->grab().toImage();
    });
    QTimer started;
    connect(&started, &QTimer::timeout, qApp, [&delegate] {
        if (delegate.helper())
            QCoreApplication::quit();
    });
    started.start(10);
    QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    QCOMPARE(delegate.run(*qobject_cast<QApplication*>(qApp)), 0);

    // Checked before the steps, because an empty list alone would also fit a window that was not
    // shown yet.
    QVERIFY(sawFrame);
    QCOMPARE(stepsAtFirstFrame, QStringList());
    QVERIFY(delegate.helper());
    // The frame is the launch image, drawn over the whole window: its centre column at the
    // top is the image's top colour.
    const QImage launch = LaunchBackground::launchImageForLaunchOrientation();
    QVERIFY(!launch.isNull());
    // Window and image can differ in size, so each is sampled at half its own width. The row is 1
    // in both, and a difference of up to 2 in each colour channel is allowed for the rounding of
    // smooth scaling.
    const QColor expected = launch.pixelColor(launch.width() / 2, 1);
    const QColor seen = firstFrame.pixelColor(firstFrame.width() / 2, 1);
    QVERIFY2(qAbs(expected.red() - seen.red()) <= 2 && qAbs(expected.green() - seen.green()) <= 2 &&
                 qAbs(expected.blue() - seen.blue()) <= 2,
             qPrintable(expected.name() + QLatin1Char(' ') + seen.name()));
}

// The test plays the first instance by holding the channel itself. The delegate started after it
// finds the channel taken, sends one message to the holder and ends.
void TestAppDelegate::aSecondStartHandsOverAndStartsNothing() {
    useDesktopFolders();
    kit::InstanceChannel running(kit::Bundle::main().bundleIdentifier());
    QCOMPARE(running.claim(), kit::InstanceChannel::Claim::Listening);
    QSignalSpy received(&running, &kit::InstanceChannel::messageReceived);

    RecordingDelegate second;
    // No timer quits the loop here, unlike in the two tests above: `run` has to return by itself
    // after the hand-over.
    QCOMPARE(second.run(*qobject_cast<QApplication*>(qApp)), 0);
    // The message comes in through this process's event loop, which `QTRY_COMPARE` keeps turning
    // while it waits.
    QTRY_COMPARE(received.count(), 1);
    // No start-up step ran: no database, no keychain, no window.
    QCOMPARE(second.steps, QStringList());
    QVERIFY(!second.window());
    QVERIFY(!second.helper());
    // A hand-over must leave the channel with the instance that holds it.
    QVERIFY(running.isListening());
}

void TestAppDelegate::startUpRunsItsStepsInOrder() {
    // Made before the delegate, so that it catches the version line written during the start-up.
    LogCapture log;
    RecordingDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));

    // `applyTheme` is expected twice, right after the configuration is loaded and again as the
    // last step. If the launch geometry were stored too late, the first entry would carry its
    // longer name and the comparison would fail.
    QCOMPARE(delegate.steps,
             (QStringList{"trackLaunch", "configureLogging", "initialiseDatabase",
                          "loadConfiguration", "applyTheme", "trackReachability",
                          "registerCrashReporting", "registerAnalytics", "registerPushService",
                          "registerForPushNotifications", "applyTheme"}));
    // The version line goes to the plain system log.
    QVERIFY(log.systemLines().contains(
        QStringLiteral("Version: %1, Build: %2")
            .arg(kit::Bundle::main().infoValue("CFBundleShortVersionString"),
                 kit::Bundle::main().infoValue("CFBundleVersion"))));
    // The launch geometry of the simulated phone, in portrait.
    const auto& shared = SharedData::shared();
    // These are points: at the scale of 2 below, 375 x 667 makes a screen of 750 x 1334 pixels.
    QCOMPARE(shared.value(SharedData::LaunchBoundsKey).toRectF(), QRectF(0, 0, 375, 667));
    QCOMPARE(shared.value(SharedData::LaunchScaleKey).toDouble(), 2.0);
    QCOMPARE(shared.value(SharedData::LaunchOrientationKey).toInt(), 1);

    // Then the root navigation controller is the window's root screen.
    auto* navigation = rootNavigation(delegate);
    // The cast gives null for a plain navigation controller as well, so this also checks for the
    // app's own subclass.
    QVERIFY(qobject_cast<VortelaneNavigationController*>(navigation));
    QCOMPARE(kit::Window::keyWindow(), delegate.window());
}

void TestAppDelegate::versionTrackerKeepsTheLaunchHistory() {
    // What the version history of the settings reads: each version and build once, in the
    // order of their first launch.
    AppVersionTracker first;
    QVERIFY(first.history().isEmpty());
    first.track(QStringLiteral("1.0.0"), QStringLiteral("7"));
    QCOMPARE(first.history(), QStringList{"1.0.0 (7)"});

    // A new tracker stands for the next launch, so the history it reports has to come from what
    // the earlier one stored. Version and build are unchanged, and no second entry is added.
    AppVersionTracker again;
    again.track(QStringLiteral("1.0.0"), QStringLiteral("7"));
    QCOMPARE(again.history(), QStringList{"1.0.0 (7)"});

    AppVersionTracker update;
    // A new pair of version and build goes behind the old one, which stays.
    update.track(QStringLiteral("1.1.0"), QStringLiteral("9"));
    QCOMPARE(update.history(), (QStringList{"1.0.0 (7)", "1.1.0 (9)"}));
    QCOMPARE(kit::UserDefaults::standard().value(AppVersionTracker::HistoryKey).toStringList(),
             (QStringList{"1.0.0 (7)", "1.1.0 (9)"}));
}

void TestAppDelegate::reachabilityStartsAtZeroAndFollowsReports() {
    // Counting starts before the tracking does, so a notice for the starting 0 would be seen too.
    int notices = 0;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("com.vortelane.SharedData.reachability_changed"), nullptr,
        [&](const kit::Notification&) { ++notices; });

    AppDelegateHelper helper;
    helper.trackReachability();
    // Until the first report the status is 0.
    QCOMPARE(SharedData::shared().value(QStringLiteral("Reachability")), QVariant(0));
    QVERIFY(helper.responder());
    // The endpoint's host without its port.
    QCOMPARE(helper.responder()->host(), QStringLiteral("127.0.0.1"));
    QVERIFY(helper.responder()->hasHandler(QStringLiteral("Reachability")));

    // The first report comes through the event loop and moves the value from 0 to 1. Had the
    // starting 0 been announced as well, the count would reach 1 while the value was still 0, and
    // the next check would fail.
    QTRY_COMPARE(notices, 1);
    QCOMPARE(SharedData::shared().value(QStringLiteral("Reachability")), QVariant(1));

    // Plays a change of network: the value goes from 1 to 2 with exactly one more notice.
    kit::Reachability::forceStatus(kit::Reachability::ViaWWAN);
    QTRY_COMPARE(notices, 2);
    QCOMPARE(SharedData::shared().value(QStringLiteral("Reachability")), QVariant(2));
}

// Writes the whole file itself, since `configWith` would name an endpoint that exists. An unknown
// name must not stop the tracking: the responder has an empty host, and the status still goes from
// 0 to 1 with the first report.
void TestAppDelegate::reachabilityWithoutTheEndpointWatchesTheInternet() {
    // The configured endpoint name is not among the endpoints.
    m_environment->writeResource(
        QStringLiteral("config.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("elsewhere")},
                                  {QStringLiteral("keys"), QJsonObject()},
                                  {QStringLiteral("features"), QJsonObject()},
                                  {QStringLiteral("settings"), QJsonObject()}})
            .toJson());
    // The written file takes effect through this call, so it comes before the helper is made, as
    // in the other tests that write `config.json`.
    m_environment->loadConfiguration();
    AppDelegateHelper helper;
    helper.trackReachability();
    QVERIFY(helper.responder());
    QCOMPARE(helper.responder()->host(), QString());
    QCOMPARE(SharedData::shared().value(QStringLiteral("Reachability")), QVariant(0));
    QTRY_COMPARE(SharedData::shared().value(QStringLiteral("Reachability")), QVariant(1));
}

// The analytics address and a stored account are both present and only the write key is left out,
// so that the absent client can be put down to the key.
void TestAppDelegate::analyticsNeedsTheWriteKey() {
    m_environment->writeResource(
        QStringLiteral("config.json"),
        configWith({}, {{QStringLiteral("analytics_url"),
                         m_environment->server().baseUrl().toString() + "/analytics/batch"}}));
    m_environment->loadConfiguration();
    QVERIFY(LaunchTestData::storeAccount(QStringLiteral("tok")));
    AppDelegateHelper().registerAnalytics();
    QVERIFY(!kit::AnalyticsClient::shared());
    // The stored account is not identified either.
    QCOMPARE(AnalyticsService::shared().account(), std::nullopt);
}

// A flush threshold of 1 lets a single call fill a batch, so the identify message is sent at once
// and the test need not sit out the flush timer.
void TestAppDelegate::analyticsIdentifiesTheStoredAccount() {
    m_environment->writeResource(
        QStringLiteral("config.json"),
        configWith({{QStringLiteral("analytics_write_key"), QStringLiteral("wk-test")}},
                   {{QStringLiteral("analytics_url"),
                     m_environment->server().baseUrl().toString() + "/analytics/batch"},
                    {QStringLiteral("analytics_flush_threshold"), 1}}));
    m_environment->loadConfiguration();
    QVERIFY(LaunchTestData::storeAccount(QStringLiteral("tok")));
    // This helper is gone at the end of the statement; the client it registered is reached through
    // `AnalyticsClient::shared` from then on.
    AppDelegateHelper().registerAnalytics();
    QVERIFY(kit::AnalyticsClient::shared());
    // The id belongs to the account that `storeAccount` wrote; the test itself passes only the
    // token.
    QCOMPARE(AnalyticsService::shared().account(), std::optional<QString>("4207"));
    QTRY_COMPARE(m_environment->server().analyticsBatches().size(), 1);
    // One request carries an array of messages under `batch`. The identify call is made while
    // analytics is being registered, so it is the first message of the first batch.
    const QJsonObject message = m_environment->server()
                                    .analyticsBatches()
                                    .first()
                                    .value(QStringLiteral("batch"))
                                    .toArray()
                                    .first()
                                    .toObject();
    QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    QCOMPARE(message.value(QStringLiteral("userId")).toString(), QStringLiteral("4207"));
}

void TestAppDelegate::flushThreshold_data() {
    QTest::addColumn<QJsonValue>("threshold");
    QTest::addColumn<int>("flushAt");
    // Read from a default configuration instead of written as a number, so the rows still hold
    // when the default changes.
    const int fallback = kit::AnalyticsConfiguration().flushAt;
    // A null value stands for a setting that is absent: the test then leaves the key out of the
    // file.
    QTest::newRow("none") << QJsonValue() << fallback;
    QTest::newRow("0 keeps the default") << QJsonValue(0) << fallback;
    QTest::newRow("5") << QJsonValue(5) << 5;
    // A string is not converted, even when it reads as a number: "5" in quotes gives the default
    // and not 5.
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("5")) << fallback;
}

void TestAppDelegate::flushThreshold() {
    QFETCH(QJsonValue, threshold);
    QFETCH(int, flushAt);
    QJsonObject settings{{QStringLiteral("analytics_url"),
                          m_environment->server().baseUrl().toString() + "/analytics/batch"}};
    if (!threshold.isUndefined() && !threshold.isNull())
        settings.insert(QStringLiteral("analytics_flush_threshold"), threshold);
    m_environment->writeResource(
        QStringLiteral("config.json"),
        configWith({{QStringLiteral("analytics_write_key"), QStringLiteral("wk-test")}}, settings));
    m_environment->loadConfiguration();

    AppDelegateHelper().registerAnalytics();
    QVERIFY(kit::AnalyticsClient::shared());
    QCOMPARE(kit::AnalyticsClient::shared()->flushAt(), flushAt);
}

void TestAppDelegate::analyticsFlushesOnATimerAndKeepsUnsentCalls_data() {
    QTest::addColumn<QJsonValue>("interval");
    QTest::addColumn<double>("flushInterval");
    // Intervals are in seconds. A 0 gives the default of 30 and not a timer without pause, while 5
    // is taken as it is.
    QTest::newRow("none: 30 s") << QJsonValue() << 30.0;
    QTest::newRow("0 keeps the default") << QJsonValue(0) << 30.0;
    QTest::newRow("5") << QJsonValue(5) << 5.0;
}

// Reads the settings back from the client's configuration, so no row has to wait for a timer to
// fire.
void TestAppDelegate::analyticsFlushesOnATimerAndKeepsUnsentCalls() {
    QFETCH(QJsonValue, interval);
    QFETCH(double, flushInterval);
    QJsonObject settings{{QStringLiteral("analytics_url"),
                          m_environment->server().baseUrl().toString() + "/analytics/batch"}};
    if (!interval.isUndefined())
        settings.insert(QStringLiteral("analytics_flush_interval_seconds"), interval);
    m_environment->writeResource(
        QStringLiteral("config.json"),
        configWith({{QStringLiteral("analytics_write_key"), QStringLiteral("wk-test")}}, settings));
    m_environment->loadConfiguration();

    AppDelegateHelper().registerAnalytics();
    auto* client = kit::AnalyticsClient::shared();
    QVERIFY(client);
    QCOMPARE(client->configuration().flushInterval, flushInterval);
    // The queue has to be a file in the documents folder, and here that is the folder of this
    // test's environment.
    QCOMPARE(client->configuration().queueFile,
             m_environment->documentsPath() + QStringLiteral("/AnalyticsQueue.json"));
}

// A link counts when its scheme is the app's, its host is `reset` and its path has exactly one
// component, which becomes the token. The rows after the encoded token each break one of these
// rules.
void TestAppDelegate::resetLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QVariant>("token");
    // An invalid variant, which is what `SharedData` has to answer for a token that was not
    // stored.
    const QVariant none;
    // The fixture brand's scheme: its mobile customer id and the build type.
    QTest::newRow("valid token") << "harbour-alpha://reset/abc123" << QVariant("abc123");
    QTest::newRow("trailing slash") << "harbour-alpha://reset/abc123/" << QVariant("abc123");
    // `QUrl` turns the scheme to lower case when it parses, so this link equals the one in the
    // first row.
    QTest::newRow("scheme in capitals") << "HARBOUR-ALPHA://reset/abc123" << QVariant("abc123");
    // The path has to be split before it is decoded: `a%2Fb%20c` is then one component and becomes
    // `a/b c`. Decoding first would give two components, `a` and `b c`, and so no token.
    QTest::newRow("encoded token stays one component")
        << "harbour-alpha://reset/a%2Fb%20c" << QVariant("a/b c");
    QTest::newRow("no token") << "harbour-alpha://reset" << none;
    QTest::newRow("no token, slash") << "harbour-alpha://reset/" << none;
    QTest::newRow("two components") << "harbour-alpha://reset/abc/def" << none;
    // Host and path are right in this row and the next; only the scheme keeps them from counting.
    QTest::newRow("wrong scheme") << "pellum-alpha://reset/abc123" << none;
    QTest::newRow("web link") << "https://reset/abc123" << none;
    QTest::newRow("other host") << "harbour-alpha://open/abc123" << none;
}

void TestAppDelegate::resetLinks() {
    QFETCH(QString, url);
    QFETCH(QVariant, token);
    AppDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));
    // Good and bad links get the same answer, so the stored token is what tells them apart.
    QVERIFY(!delegate.applicationOpenURL(QUrl(url))); // NO in every case
    QCOMPARE(SharedData::shared().value(QStringLiteral("AccountService_resetPasswordToken")),
             token);
}

// Coming to the foreground sets a flag, and a valid link that follows uses it up: the token is
// stored, the flag removed and one update screen pushed, all before `applicationOpenURL` returns.
void TestAppDelegate::resetLinkWhileRunningPushesTheUpdateScreen() {
    AppDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));
    auto* navigation = rootNavigation(delegate);
    QVERIFY(navigation);
    // Measured before the link is opened, so the checks below hold however many screens the
    // start-up has stacked.
    const int depth = navigation->viewControllers().size();

    delegate.applicationWillEnterForeground();
    QCOMPARE(
        SharedData::shared().value(QStringLiteral("AccountService_resetPasswordBackgroundLaunch")),
        QVariant(true));
    QVERIFY(!delegate.applicationOpenURL(QUrl(QStringLiteral("harbour-alpha://reset/tok-1"))));

    QCOMPARE(SharedData::shared().value(QStringLiteral("AccountService_resetPasswordToken")),
             QVariant(QStringLiteral("tok-1")));
    QVERIFY(!SharedData::shared().contains(
        QStringLiteral("AccountService_resetPasswordBackgroundLaunch")));
    QCOMPARE(navigation->viewControllers().size(), depth + 1);
    QVERIFY(qobject_cast<UpdatePasswordController*>(navigation->topViewController()));

    // A wrong link while in the foreground keeps the flag and pushes nothing.
    delegate.applicationWillEnterForeground();
    // `a/b` makes two path components and so gives no token.
    delegate.applicationOpenURL(QUrl(QStringLiteral("harbour-alpha://reset/a/b")));
    QVERIFY(SharedData::shared().contains(
        QStringLiteral("AccountService_resetPasswordBackgroundLaunch")));
    QCOMPARE(navigation->viewControllers().size(), depth + 1);
}

// The link comes with the launch options and `applicationWillEnterForeground` is not called, so
// the flag that lets the handler push a screen is not set. The token waits in `SharedData` until
// the launch decision reads it.
void TestAppDelegate::resetLinkThatLaunchedTheAppPushesNothing() {
    AppDelegate delegate;
    AppDelegate::LaunchOptions options;
    options.url = QUrl(QStringLiteral("harbour-alpha://reset/cold-7"));
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions(options));
    QCOMPARE(SharedData::shared().value(QStringLiteral("AccountService_resetPasswordToken")),
             QVariant(QStringLiteral("cold-7")));
    // The link handler itself pushed nothing...
    auto* navigation = rootNavigation(delegate);
    QVERIFY(navigation);
    // Counts over the whole stack and not just the top screen, so that a screen pushed twice would
    // be noticed.
    const auto updateScreens = [navigation] {
        int count = 0;
        for (auto* screen : navigation->viewControllers())
            count += qobject_cast<UpdatePasswordController*>(screen) != nullptr;
        return count;
    };
    // Checked before the test turns the event loop again, which is when the decision gets its
    // chance.
    QCOMPARE(updateScreens(), 0);
    // ...the welcome screen's launch decision finds the token and pushes the screen once.
    QTRY_COMPARE(updateScreens(), 1);
    // Lets outstanding work finish first: a second push could come late, and the count has to stay
    // at 1.
    QVERIFY(m_environment->settle());
    QCOMPARE(updateScreens(), 1);
}

void TestAppDelegate::launchURLFromArguments() {
    QCOMPARE(AppDelegate::launchURLFromArguments({"vortelane", "harbour-alpha://reset/x"}),
             std::optional<QUrl>(QUrl("harbour-alpha://reset/x")));
    QCOMPARE(AppDelegate::launchURLFromArguments({"vortelane"}), std::nullopt);
    // A file path has no scheme and `--flag` is an option, so neither is taken for a link. The
    // first argument is the program's own name.
    QCOMPARE(AppDelegate::launchURLFromArguments({"vortelane", "/tmp/file", "--flag"}),
             std::nullopt);
}

// Follows one token from the server's mail through `SharedData` and the update screen to the
// request that spends it. The test server stands at both ends, so the token it mailed can be
// compared with the one it gets back.
void TestAppDelegate::resetMailLinkEndToEnd() {
    AppDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));
    auto* navigation = rootNavigation(delegate);
    QVERIFY(navigation);

    // The studio mails a link of the app's own scheme.
    const auto request = AccountService::shared().requestPasswordResetForEmail(
        QStringLiteral("maya.okafor@example.com"));
    // Turns the event loop until the request has settled; the server has noted the mail by then.
    QTRY_VERIFY(!request.isPending());
    QCOMPARE(m_environment->server().resetMails().size(), 1);
    const auto mail = m_environment->server().resetMails().first();
    QVERIFY(mail.link.startsWith(QStringLiteral("harbour-alpha://reset/")));

    // The member opens it while the app runs in the background.
    delegate.applicationWillEnterForeground();
    // Pushes the update screen at once, because the line above has set the foreground flag.
    delegate.applicationOpenURL(QUrl(mail.link));
    QVERIFY(qobject_cast<UpdatePasswordController*>(navigation->topViewController()));
    // As long as the token is stored, a fresh launch decision asks for the update screen as well.
    QVERIFY(LaunchDirector().launch().value().updatePassword);

    // The token goes into the request path as one segment...
    const auto update = AccountService::shared().updatePassword(QStringLiteral("harbour-new-11"));
    QTRY_VERIFY(!update.isPending());
    QVERIFY(update.isFulfilled());
    // In the server's route pattern `%@` stands for one segment of the path, and `captures` holds
    // what was found there.
    const auto sent = m_environment->server().lastRequest(QStringLiteral("/auth/%@/password"));
    QVERIFY(sent);
    // A single capture equal to the mailed token shows that it arrived whole and unchanged.
    QCOMPARE(sent->captures, QStringList{mail.token});
    // ...and once spent it is gone: no later decision offers the update screen again.
    QVERIFY(!SharedData::shared().contains(QStringLiteral("AccountService_resetPasswordToken")));
    QVERIFY(!LaunchDirector().launch().value().updatePassword);
}

// The delegate's full start-up has to run first, since the test sends its command to the shared
// command centre and never calls the audio service's toggle itself.
void TestAppDelegate::remoteControlsReachTheAudioService() {
    RecordingDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));
    auto& audio = AudioService::shared();
    // Goes up with each state change of the service: the failed first try brings it to 1, and the
    // toggle adds two more.
    int reports = 0;
    const auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        AudioService::StateChangedNotification, nullptr,
        [&reports](const kit::Notification&) { ++reports; });
    // A playlist whose one track was never downloaded: each try ends in the error state.
    auto track = std::make_shared<Track>();
    track->setIdentifier(QStringLiteral("9"));
    track->setAudioURL(QUrl(QStringLiteral("https://media.example/never-downloaded.mp3")));
    auto playlist = std::make_shared<Playlist>();
    playlist->setTracks({track});
    audio.playPlaylist(playlist);
    // The error is the one report of the first try. It is also the state the toggle starts from,
    // so the toggle has to try again and not pause.
    QTRY_COMPARE(reports, 1);
    QCOMPARE(audio.engine().state(), kit::AudioEngineState::Error);

    // The desktop's toggle reaches the service, which tries the track again.
    kit::RemoteCommandCenter::shared().send(kit::RemoteControlSubtype::TogglePlayPause);
    QTRY_COMPARE(reports, 3); // stopped, then the error again
    // The second try stays with the same track, the first of the playlist.
    QCOMPARE(audio.currentTrackIndex(), 0u);
}

// Makes the one `QApplication` of the process, which the tests hand to `run` through `qApp`.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
