/*
 * Does the work behind the start-up steps and the reset links the delegate passes on. The steps
 * share state through the services: what loadConfiguration loads decides which host is watched and
 * whether crash reporting and analytics start at all. A reset link is reduced to its token, which
 * is kept in SharedData, and the update screen is pushed from here only when the foreground flag
 * is there too.
 */
#include "App/AppDelegateHelper.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "App/AppVersionTracker.h"
#include "App/SharedData.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsKeys.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/CrashReporter.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/net/AnalyticsClient.h"
#include "kit/net/Reachability.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

AppDelegateHelper::AppDelegateHelper(QObject* parent) : QObject(parent) {}

AppDelegateHelper::~AppDelegateHelper() {
    // Null when trackReachability never ran.
    if (m_responder)
        m_responder->removeHandler(ReachabilityHandlerKey);
    for (int sink : std::as_const(m_sinks))
        kit::Log::removeSink(sink);
}

void AppDelegateHelper::trackLaunch() {
    const auto& bundle = kit::Bundle::main();
    const QString version = bundle.infoValue(QStringLiteral("CFBundleShortVersionString"));
    const QString build = bundle.infoValue(QStringLiteral("CFBundleVersion"));
    AppVersionTracker().track(version, build);
    // The levelled logger has no sinks yet: this line goes to the plain system log.
    kit::Log::system(QStringLiteral("Version: %1, Build: %2").arg(version, build));
}

void AppDelegateHelper::configureLogging() {
    // The numbers are kept so that the destructor takes off just these sinks and leaves others in
    // place.
    m_sinks.append(kit::Log::addSystemLogSink());
    m_sinks.append(kit::Log::addConsoleSink());
}

void AppDelegateHelper::initialiseDatabase() {
    AppRoot::current().service<StorageService>().open();
}

void AppDelegateHelper::loadConfiguration() {
    ConfigService::shared().loadConfig();
    BrandService::shared().loadConfig();
    // Works on what the two loads above have brought in, so it cannot move up.
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
}

void AppDelegateHelper::applyTheme() {
    BrandService::shared().applyBrand();
}

void AppDelegateHelper::trackReachability() {
    // Stored before the monitor exists, so the key holds a definite status until the first report
    // replaces it.
    SharedData::shared().setValue(SharedData::ReachabilityKey, int(ReachabilityStatusNotReachable));

    QString host;
    // A host needs the configuration, its chosen endpoint and the endpoint table. When one is
    // missing, or the table lacks the name, the host stays empty and the monitor is made all the
    // same.
    if (const auto config = ConfigService::shared().config();
        config && config->endpoint && config->endpoints) {
        const auto found = config->endpoints->endpoints.constFind(*config->endpoint);
        // The leading slashes make QUrl read the text as an authority. Without them
        // "localhost:8642" would be taken as the scheme "localhost" with the path "8642".
        if (found != config->endpoints->endpoints.cend())
            // An endpoint's host may carry a port ("127.0.0.1:8642"); the monitor watches
            // the host alone.
            host = QUrl(QStringLiteral("//") + found->host).host();
    }

    if (m_responder)
        m_responder->removeHandler(ReachabilityHandlerKey);
    m_responder = std::make_unique<kit::Reachability>(host);
    // The status is stored before the notification goes out, so an observer that reads SharedData
    // gets the new one. The handler captures nothing and does not depend on this helper's life.
    m_responder->setHandler(ReachabilityHandlerKey, [](int status) {
        SharedData::shared().setValue(SharedData::ReachabilityKey, status);
        kit::NotificationCenter::defaultCenter().post(ReachabilityChangedNotification);
    });
    // Started once the handler is set, so the first report has a receiver.
    m_responder->startNotifier();
}

void AppDelegateHelper::registerCrashReporting() {
    const auto config = ConfigService::shared().config();
    if (!config)
        return;
    // An absent entry reads as an undefined value, which is not a string, so missing, wrongly
    // typed and empty keys all end at this check.
    const QJsonValue key = config->keys.value(AnalyticsKeys::crashReporterKeyEntry);
    if (!key.isString() || key.toString().isEmpty())
        return;
    const auto folder =
        VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(CrashReportsFolderName);
    if (!folder)
        return;
    kit::CrashReporter::start(key.toString(), folder->toLocalFile());
}

void AppDelegateHelper::registerAnalytics() {
    const auto config = ConfigService::shared().config();
    if (!config)
        return;
    const QJsonValue writeKey = config->keys.value(AnalyticsKeys::writeKeyEntry);
    if (!writeKey.isString() || writeKey.toString().isEmpty())
        return;

    kit::AnalyticsConfiguration configuration;
    configuration.writeKey = writeKey.toString();
    configuration.url = QUrl(config->settings.value(AnalyticsKeys::urlEntry).toString());
    // Values from 1 to the largest int are taken; 0, -1 or 3000000000 leave the configuration's
    // default in place. The check comes before the cast, so nothing wraps. The interval below
    // follows the same rule.
    const auto threshold = config->intSettingForKey(AnalyticsKeys::flushThresholdEntry);
    if (threshold && *threshold > 0 && *threshold <= std::numeric_limits<int>::max())
        configuration.flushAt = int(*threshold);
    const auto interval = config->intSettingForKey(AnalyticsKeys::flushIntervalEntry);
    if (interval && *interval > 0 && *interval <= std::numeric_limits<int>::max())
        configuration.flushInterval = double(*interval);
    // Without a folder the set-up goes on with the default queue file, unlike crash reporting,
    // which gives up.
    if (const auto queue = VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(
            AnalyticsKeys::queueFileName))
        configuration.queueFile = queue->toLocalFile();
    if (!kit::AnalyticsClient::setup(configuration)) {
        kit::Log::warning(QStringLiteral("Analytics: the client was not set up"));
        return;
    }
    // Follows the set-up, so that the identification has a client to go to.
    if (const auto account = AppRoot::current().service<AccountService>().account())
        AnalyticsService::shared().identify(*account);
}

void AppDelegateHelper::handleResetOpenWithURL(const QUrl& url) {
    const auto token = resetTokenOfURL(url);
    if (!token)
        return;
    auto& shared = SharedData::shared();
    // Stored on both paths. A link that launched the app stops at the check below; one handed to a
    // running app finds the flag set by applicationWillEnterForeground and goes on to the push.
    shared.setValue(SharedData::ResetPasswordTokenKey, *token);
    if (!shared.contains(SharedData::ResetPasswordBackgroundLaunchKey))
        return; // a link that launched the app: the welcome screen opens the update screen
    // Used up by this link, even if the push then fails; the token stays stored.
    shared.removeValue(SharedData::ResetPasswordBackgroundLaunchKey);
    pushUpdatePasswordScreen();
}

QStringList AppDelegateHelper::pathComponents(const QUrl& url) {
    // The path is split while still encoded and decoded afterwards, so an encoded slash stays
    // inside its segment: "/a%2Fb//c" gives "/", "a/b" and "c".
    const QString path = url.path(QUrl::FullyEncoded);
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    return components;
}

std::optional<QString> AppDelegateHelper::resetTokenOfURL(const QUrl& url) {
    const QStringList components = pathComponents(url);
    // "/abc" and "/abc/" both give the token "abc", as empty segments are skipped. An empty path
    // has no components and "/a/b" has three, so neither gives one. The host was checked by
    // isResetLink.
    if (components.size() != 2 || components.first() != QStringLiteral("/"))
        return std::nullopt;
    return components.at(1);
}

bool AppDelegateHelper::pushUpdatePasswordScreen() {
    auto* window = kit::Window::keyWindow();
    kit::ViewController* root = window ? window->rootViewController() : nullptr;
    // The cast of a null root is null, so a missing window or root ends at the warning below.
    auto* navigation = qobject_cast<kit::NavigationController*>(root);
    if (!navigation && root)
        navigation = root->navigationController();
    if (!navigation) {
        kit::Log::warning(QStringLiteral("Update password: no navigation controller to push onto"));
        return false;
    }
    // The exception is turned into a logged false here, because Qt does not support exceptions
    // passing through its event loop.
    try {
        kit::ViewController* screen =
            kit::Storyboard::storyboardWithName(AppStoryboards::Login)
                .instantiateViewControllerWithIdentifier(AppStoryboards::UpdatePassword);
        navigation->pushViewController(screen, false);
        return true;
    } catch (const kit::StoryboardError& error) {
        kit::Log::error(QStringLiteral("Update password: %1").arg(QString::fromUtf8(error.what())));
        return false;
    }
}
