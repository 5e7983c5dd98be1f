/*
 * Carries the app from process start to a running event loop, then passes system events on to the
 * services. First it settles which process is the single instance, makes the root and shows the
 * launch image; the image's callback runs the start-up steps through the helper, replays links
 * that arrived meanwhile, and only then follows the window and the quit. Links from the program's
 * arguments and from later starts meet in applicationOpenURL. A flag in SharedData tells the
 * helper whether a link reached a running app or launched it.
 */
#include "App/AppDelegate.h"

#include "App/AppDelegateHelper.h"
#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Launch/LaunchBackground.h"
#include "Launch/VortelaneNavigationController.h"
#include "Launch/VortelaneViewController.h"
#include "Services/Audio/AudioService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Download/DownloadService.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/MemoryPressure.h"
#include "kit/desktop/DesktopEntry.h"
#include "kit/desktop/InstanceChannel.h"
#include "kit/net/TransferSession.h"
#include "kit/ui/ApplicationLifecycle.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/Screen.h"
#include "kit/ui/StartupTrace.h"
#include "kit/ui/Window.h"

#include <QApplication>

#include <utility>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

// The helper and the channel are children of this object, yet are deleted by hand: QObject deletes
// its children after this body, when the root is already gone. A deleted child leaves its parent's
// list, so neither is deleted twice.
AppDelegate::~AppDelegate() {
    // The handler captures this, so it goes before the objects it would reach.
    kit::TransferSession::setBackgroundEventsHandler({});
    // Screens first, then the start-up helper (its reachability handler writes shared
    // state), then the services (the download service's transfer sessions among the
    // workers, which stop first).
    delete m_window.data();
    delete m_helper;
    delete m_channel;
    // Null when run found a root already living; that one belongs to its maker and stays.
    m_root.reset();
}

int AppDelegate::run(QApplication& application) {
    const auto& bundle = kit::Bundle::main();
    QApplication::setApplicationName(bundle.infoValue(QStringLiteral("CFBundleDisplayName")));
    const auto url = launchURLFromArguments(QApplication::arguments());

    // The channel first: a second start hands its URL over and ends before it touches
    // anything else (database, keychain, configuration).
    m_channel = new kit::InstanceChannel(bundle.bundleIdentifier(), this);
    switch (m_channel->claim()) {
    case kit::InstanceChannel::Claim::RunningElsewhere:
        // A start without a link sends an empty message, which handOver takes as a plain request
        // to come to the front. The URL travels fully encoded because handOver parses it again in
        // strict mode.
        if (m_channel->sendToRunningInstance(url ? url->toString(QUrl::FullyEncoded) : QString()))
            return 0;
        kit::Log::warning(QStringLiteral("The running instance did not take the hand-over"));
        return 1;
    case kit::InstanceChannel::Claim::Listening:
        // Messages are read by the event loop and taken once the start-up is done.
        connect(m_channel, &kit::InstanceChannel::messageReceived, this, &AppDelegate::handOver);
        break;
    case kit::InstanceChannel::Claim::Failed:
        break; // logged; this instance runs on its own
    }

    // A test's root may live already; otherwise this start makes it.
    if (!AppRoot::exists())
        m_root = std::make_unique<AppRoot>();

    // As the system does, the launch image is on screen while the app starts: the start-up
    // runs once its frame is out.
    saveLaunchScreenMetadata();
    LaunchBackground::prefetchLaunchImages();
    m_window = new kit::Window;
    m_window->setWindowTitle(bundle.infoValue(QStringLiteral("CFBundleDisplayName")));
    m_window->showLaunchImage(&LaunchBackground::launchImageForLaunchOrientation,
                              [this, &application, url] { finishLaunching(application, url); });
    return application.exec();
}

void AppDelegate::finishLaunching(QApplication& application, const std::optional<QUrl>& url) {
    applicationDidFinishLaunchingWithOptions({url});
    // Set before the replay: while this is false handOver only queues, so the messages would go
    // straight back into the list. The exchange empties the list, and the loop runs over what was
    // taken, in order of arrival.
    m_launched = true;
    for (const QString& message : std::exchange(m_handOvers, {}))
        handOver(message);

    const auto& bundle = kit::Bundle::main();
    // The scheme comes from the configuration, which the start-up has just loaded. A failed
    // install is logged and the start goes on.
    const QString scheme = ConfigService::shared().customURLScheme();
    if (!kit::DesktopEntry::install(kit::DesktopEntry::userApplicationsDirectory(),
                                    bundle.bundleIdentifier(), scheme,
                                    bundle.infoValue(QStringLiteral("CFBundleDisplayName")),
                                    QApplication::applicationFilePath()))
        kit::Log::information(QStringLiteral("The desktop entry for links was not installed"));
    // Last, so that window changes during the start-up do not reach the download service through
    // these slots, and the termination wait is read from a loaded configuration.
    watchApplicationLife(application);
}

// Needs a live root but not run: it makes a window when there is none. Call it once per delegate,
// as a second helper would add its own log sinks beside the first one's.
bool AppDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) {
    saveLaunchScreenMetadata();
    // The fonts and the launch images are read on worker threads while the start-up runs.
    kit::FontRegistry::shared().preload();
    LaunchBackground::prefetchLaunchImages();
    // The steps lean on one another. The configuration is loaded before reachability, crash
    // reporting and analytics look for the endpoint and the keys in it, and the database is open
    // before analytics asks for the account. A trace mark follows the step it names.
    m_helper = createHelper();
    m_helper->trackLaunch();
    kit::StartupTrace::mark(QStringLiteral("trackLaunch"));
    m_helper->configureLogging();
    kit::StartupTrace::mark(QStringLiteral("configureLogging"));
    m_helper->initialiseDatabase();
    kit::StartupTrace::mark(QStringLiteral("initialiseDatabase"));
    m_helper->loadConfiguration();
    kit::StartupTrace::mark(QStringLiteral("loadConfiguration"));
    m_helper->applyTheme();
    kit::StartupTrace::mark(QStringLiteral("applyTheme"));
    m_helper->trackReachability();
    kit::StartupTrace::mark(QStringLiteral("trackReachability"));
    m_helper->registerCrashReporting();
    kit::StartupTrace::mark(QStringLiteral("registerCrashReporting"));
    m_helper->registerAnalytics();
    kit::StartupTrace::mark(QStringLiteral("registerAnalytics"));
    // Low memory empties the content caches.
    AppRoot::current().service<kit::MemoryPressureMonitor>().start();
    m_helper->registerPushService();
    m_helper->registerForPushNotifications();
    m_helper->applyTheme();
    kit::StartupTrace::mark(QStringLiteral("applyTheme"));
    // The idle timer stays enabled: nothing to do on this platform.
    // Background sessions made again report their events through the delegate.
    kit::TransferSession::setBackgroundEventsHandler(
        [this](const QString& identifier, std::function<void()> completion) {
            applicationHandleEventsForBackgroundURLSession(identifier, std::move(completion));
        });
    // Called with the events handler in place, so a background session that reports from here on
    // reaches the delegate.
    DownloadService::shared().didFinishLaunching();
    // Media keys, the lock screen and the desktop's player widgets reach the audio service.
    auto& remoteCommands = kit::RemoteCommandCenter::shared();
    remoteCommands.beginReceivingRemoteControlEvents();
    // Qt::UniqueConnection refuses a duplicate, so one key press stays one call even if this line
    // runs again for the same delegate.
    connect(&remoteCommands, &kit::RemoteCommandCenter::remoteControlReceived, this,
            &AppDelegate::remoteControlReceivedWithEvent, Qt::UniqueConnection);

    AppRoot& root = AppRoot::current();
    // Comes before the link and the first screen, because the helper finds the update-password
    // screen by its storyboard's name.
    AppStoryboards::registerStoryboards(root);
    // A link that started the app is taken before the first screen decides the launch.
    if (options.url)
        applicationOpenURL(*options.url);

    // Null when the start-up was not entered through run, or when the launch window has been
    // destroyed since, as QPointer clears itself.
    if (!m_window) {
        m_window = new kit::Window;
        m_window->setWindowTitle(
            kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName")));
    }
    m_window->setRootViewController(
        new VortelaneNavigationController(new VortelaneViewController(root)));
    m_window->makeKeyAndVisible();
    kit::StartupTrace::mark(QStringLiteral("root screen"));
    return true;
}

// Called from the start-up and not from the constructor, where a subclass's override would not yet
// be reached.
AppDelegateHelper* AppDelegate::createHelper() {
    return new AppDelegateHelper(this);
}

void AppDelegate::remoteControlReceivedWithEvent(const kit::RemoteControlEvent& event) {
    AudioService::shared().remoteControlReceived(event);
}

// Runs twice in a start through run: before the launch image is shown, and again at the head of
// the start-up, where a changed size or orientation replaces the first values.
void AppDelegate::saveLaunchScreenMetadata() {
    // The bounds already follow the status bar here: no swap is needed.
    auto& screen = kit::Screen::main();
    auto& shared = SharedData::shared();
    shared.setValue(SharedData::LaunchBoundsKey, screen.bounds());
    shared.setValue(SharedData::LaunchScaleKey, screen.scale());
    shared.setValue(SharedData::LaunchOrientationKey, screen.statusBarOrientation());
}

// The helper tests whether this flag is present, not its value: present means the app was already
// running, so a reset link opens its screen at once. It stays until a link with a token uses it
// up.
void AppDelegate::applicationWillEnterForeground() {
    SharedData::shared().setValue(SharedData::ResetPasswordBackgroundLaunchKey, true);
    DownloadService::shared().didEnterForeground();
}

void AppDelegate::applicationDidEnterBackground() {
    DownloadService::shared().didEnterBackground();
}

void AppDelegate::applicationWillTerminate() {
    auto& lifecycle = kit::ApplicationLifecycle::shared();
    // The task's number is stored before the download service is called, because the callback ends
    // the task by that number and may come at once.
    m_terminationTask = lifecycle.beginBackgroundTask(
        [] { kit::Log::system(QStringLiteral("Expired termination")); });
    // The callback may outlive the delegate; the guarded pointer is null then, and only the log
    // line is written.
    QPointer<AppDelegate> self(this);
    DownloadService::shared().willTerminate([self] {
        kit::Log::system(QStringLiteral("Ready to terminate"));
        if (!self)
            return;
        kit::ApplicationLifecycle::shared().endBackgroundTask(self->m_terminationTask);
        self->m_terminationTask = kit::ApplicationLifecycle::InvalidBackgroundTask;
    });
}

void AppDelegate::applicationHandleEventsForBackgroundURLSession(
    const QString& identifier, std::function<void()> completionHandler) {
    DownloadService::shared().handleEventsForBackgroundURLSession(identifier,
                                                                  std::move(completionHandler));
}

int AppDelegate::terminationWaitSeconds() {
    // A setting of 45 gives 45 and 900 is cut to 600; 0, -5, a missing setting or no configuration
    // give 10. The limit is applied in 64 bits, before the narrowing to int, so a huge number
    // cannot wrap round.
    const auto config = ConfigService::shared().config();
    const auto seconds = config
                             ? config->intSettingForKey(QStringLiteral("termination_wait_seconds"))
                             : std::nullopt;
    return seconds && *seconds > 0 ? int(std::min<qint64>(*seconds, 600)) : 10;
}

bool AppDelegate::applicationOpenURL(const QUrl& url, const QString& sourceApplication,
                                     const QVariant& annotation) {
    Q_UNUSED(sourceApplication);
    Q_UNUSED(annotation);
    // The helper is null until the start-up has made it, and a link would be dropped then. The
    // queue in handOver holds back links that come that early.
    if (isResetLink(url) && m_helper)
        m_helper->handleResetOpenWithURL(url);
    return false;
}

// With "myapp" configured, the scheme MYAPP with the host Reset passes, while the host "login"
// fails. The path is not looked at here; the helper checks it for the token.
bool AppDelegate::isResetLink(const QUrl& url) {
    const QString scheme = ConfigService::shared().customURLScheme();
    return url.isValid() && kit::DesktopEntry::isValidScheme(scheme) &&
           url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
           url.host().compare(ResetHost, Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> AppDelegate::launchURLFromArguments(const QStringList& arguments) {
    // Argument 0 is the program. An option such as --verbose has no scheme and a local file URL
    // has no host, so both are passed over. The first URL that fits is taken even when it is no
    // reset link; isResetLink decides that later.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

void AppDelegate::handOver(const QString& message) {
    if (!m_launched) {
        // Taken once the start-up has run.
        m_handOvers.append(message);
        return;
    }
    if (m_window) {
        // Brings a minimised window back, which raise and activateWindow alone would not do.
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    // Goes before the link, since it sets the flag that lets the helper push the update screen.
    // Without the flag the token would be stored and no screen opened.
    applicationWillEnterForeground();
    if (!message.isEmpty())
        applicationOpenURL(QUrl(message, QUrl::StrictMode));
}

// Meant for one call per delegate: these are plain connections, so a second call would run the
// slots twice per signal. Qt drops them when the delegate is destroyed.
void AppDelegate::watchApplicationLife(QApplication& application) {
    auto& lifecycle = kit::ApplicationLifecycle::shared();
    lifecycle.setTerminationWait(std::chrono::seconds(terminationWaitSeconds()));
    lifecycle.watchWindow(m_window);
    lifecycle.installTerminationHandling(application);
    connect(&lifecycle, &kit::ApplicationLifecycle::didEnterBackground, this,
            &AppDelegate::applicationDidEnterBackground);
    connect(&lifecycle, &kit::ApplicationLifecycle::willEnterForeground, this,
            &AppDelegate::applicationWillEnterForeground);
    connect(&lifecycle, &kit::ApplicationLifecycle::willTerminate, this,
            &AppDelegate::applicationWillTerminate);
}
