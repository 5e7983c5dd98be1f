#include "App/AppDelegate.h"

#include "App/AppDelegateHelper.h"
#include "App/AppStoryboards.h"
#include "App/DesktopEntry.h"
#include "App/InstanceChannel.h"
#include "App/SharedData.h"
#include "Launch/LaunchBackground.h"
#include "Launch/VortelaneNavigationController.h"
#include "Launch/VortelaneViewController.h"
#include "Services/Audio/AudioService.h"
#include "Services/Config/ConfigService.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

#include <QApplication>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() {
    delete m_window.data();
}

int AppDelegate::run(QApplication& application) {
    const auto& bundle = kit::Bundle::main();
    QApplication::setApplicationName(bundle.infoValue(QStringLiteral("CFBundleDisplayName")));
    const auto url = launchURLFromArguments(QApplication::arguments());

    m_channel = new InstanceChannel(bundle.bundleIdentifier(), this);
    if (m_channel->sendToRunningInstance(url ? url->toString(QUrl::FullyEncoded) : QString()))
        return 0;

    applicationDidFinishLaunchingWithOptions({url});

    const QString scheme = ConfigService::shared().customURLScheme();
    if (!DesktopEntry::install(DesktopEntry::userApplicationsDirectory(), bundle.bundleIdentifier(),
                               scheme, bundle.infoValue(QStringLiteral("CFBundleDisplayName")),
                               QApplication::applicationFilePath()))
        kit::Log::information(QStringLiteral("The desktop entry for links was not installed"));
    if (m_channel->listen())
        connect(m_channel, &InstanceChannel::messageReceived, this, &AppDelegate::handOver);
    connect(&application, &QGuiApplication::applicationStateChanged, this,
            &AppDelegate::applicationStateChanged);
    return application.exec();
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const LaunchOptions& options) {
    saveLaunchScreenMetadata();
    // The fonts and the launch images are read on worker threads while the start-up runs.
    kit::FontRegistry::shared().preload();
    LaunchBackground::prefetchLaunchImages();
    m_helper = createHelper();
    m_helper->trackLaunch();
    m_helper->configureLogging();
    m_helper->initialiseDatabase();
    m_helper->loadConfiguration();
    m_helper->applyTheme();
    m_helper->trackReachability();
    m_helper->registerCrashReporting();
    m_helper->registerAnalytics();
    m_helper->registerPushService();
    m_helper->registerForPushNotifications();
    m_helper->applyTheme();
    // The idle timer stays enabled: nothing to do on this platform.
    // Media keys, the lock screen and the desktop's player widgets reach the audio service.
    auto& remoteCommands = kit::RemoteCommandCenter::shared();
    remoteCommands.beginReceivingRemoteControlEvents();
    connect(&remoteCommands, &kit::RemoteCommandCenter::remoteControlReceived, this,
            &AppDelegate::remoteControlReceivedWithEvent, Qt::UniqueConnection);

    AppStoryboards::registerStoryboards();
    // A link that started the app is taken before the first screen decides the launch.
    if (options.url)
        applicationOpenURL(*options.url);

    m_window = new kit::Window;
    m_window->setWindowTitle(kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName")));
    m_window->setRootViewController(new VortelaneNavigationController(new VortelaneViewController));
    m_window->makeKeyAndVisible();
    return true;
}

AppDelegateHelper* AppDelegate::createHelper() {
    return new AppDelegateHelper(this);
}

void AppDelegate::remoteControlReceivedWithEvent(const kit::RemoteControlEvent& event) {
    AudioService::shared().remoteControlReceived(event);
}

void AppDelegate::saveLaunchScreenMetadata() {
    // The bounds already follow the status bar here: no swap is needed.
    auto& screen = kit::Screen::main();
    auto& shared = SharedData::shared();
    shared.setValue(SharedData::LaunchBoundsKey, screen.bounds());
    shared.setValue(SharedData::LaunchScaleKey, screen.scale());
    shared.setValue(SharedData::LaunchOrientationKey, screen.statusBarOrientation());
}

void AppDelegate::applicationWillEnterForeground() {
    SharedData::shared().setValue(SharedData::ResetPasswordBackgroundLaunchKey, true);
}

bool AppDelegate::applicationOpenURL(const QUrl& url, const QString& sourceApplication,
                                     const QVariant& annotation) {
    Q_UNUSED(sourceApplication);
    Q_UNUSED(annotation);
    if (isResetLink(url) && m_helper)
        m_helper->handleResetOpenWithURL(url);
    return false;
}

bool AppDelegate::isResetLink(const QUrl& url) {
    const QString scheme = ConfigService::shared().customURLScheme();
    return url.isValid() && DesktopEntry::isValidScheme(scheme) &&
           url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
           url.host().compare(ResetHost, Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> AppDelegate::launchURLFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

void AppDelegate::handOver(const QString& message) {
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    applicationWillEnterForeground();
    if (!message.isEmpty())
        applicationOpenURL(QUrl(message, QUrl::StrictMode));
}

void AppDelegate::applicationStateChanged(Qt::ApplicationState state) {
    const bool wasAway = m_state == Qt::ApplicationHidden || m_state == Qt::ApplicationSuspended;
    const bool isBack = state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
    m_state = state;
    if (wasAway && isBack)
        applicationWillEnterForeground();
}
