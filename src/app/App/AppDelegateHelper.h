#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace kit {
class Reachability;
}

/// The start-up steps, run once by AppDelegate in its fixed order, and the handling of a
/// password-reset link. Lives for the whole run. Main thread only.
class AppDelegateHelper : public QObject {
    Q_OBJECT
public:
    /// The key of the reachability handler that keeps SharedData's "Reachability" current.
    static inline const QString ReachabilityHandlerKey = QStringLiteral("Reachability");
    static inline const QString ReachabilityChangedNotification =
        QStringLiteral("com.vortelane.SharedData.reachability_changed");
    /// The reports folder of the crash reporter, under Documents.
    static inline const QString CrashReportsFolderName = QStringLiteral("CrashReports");

    explicit AppDelegateHelper(QObject* parent = nullptr);
    /// Removes the reachability handler and the log sinks this helper added.
    ~AppDelegateHelper() override;

    /// Records the launch with the version tracker and writes the version and build to the
    /// plain system log.
    virtual void trackLaunch();
    /// Adds the system-log and console sinks to the levelled logger.
    virtual void configureLogging();
    /// Opens the database in Documents and brings its schema up to date.
    virtual void initialiseDatabase();
    /// The configuration of the build type, the brand, then the brand merged into the
    /// configuration.
    virtual void loadConfiguration();
    /// The brand's global bar appearance.
    virtual void applyTheme();
    /// Watches the configured endpoint's host and keeps SharedData's "Reachability" current.
    virtual void trackReachability();
    /// Starts the crash reporter when the configuration holds its key.
    virtual void registerCrashReporting();
    /// Sets the usage-analytics client up when the configuration holds its write key, and
    /// identifies the stored account.
    virtual void registerAnalytics();
    /// No push service is used: nothing.
    virtual void registerPushService() {}
    /// No push notifications are used: nothing.
    virtual void registerForPushNotifications() {}

    /// A password-reset link ("<scheme>://reset/<token>"): stores the token; when the app
    /// has just come back to the foreground, also opens the update-password screen.
    virtual void handleResetOpenWithURL(const QUrl& url);

    /// The token of a reset link: its only path component; nothing for any other number of
    /// components.
    static std::optional<QString> resetTokenOfURL(const QUrl& url);
    /// The path components of a URL: "/" first for an absolute path, then every non-empty
    /// segment, percent-decoded.
    static QStringList pathComponents(const QUrl& url);

    /// Pushes the "UpdatePassword" screen of the "Login" storyboard, not animated, onto the
    /// key window's root navigation controller (or the root screen's navigation controller).
    /// False, logged, when there is no such screen or navigation controller.
    static bool pushUpdatePasswordScreen();

    /// The reachability monitor of trackReachability; null before.
    kit::Reachability* responder() const { return m_responder.get(); }

private:
    std::unique_ptr<kit::Reachability> m_responder;
    QList<int> m_sinks;
};
