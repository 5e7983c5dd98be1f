#pragma once

#include "kit/media/RemoteCommandCenter.h"
#include "kit/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QApplication;
class AppDelegateHelper;
class AppRoot;
namespace kit {
class InstanceChannel;
}

/// The application delegate: makes the composition root (AppRoot) that owns the app's
/// services, runs the start-up once, in its fixed order, through AppDelegateHelper, then shows the
/// main window with the root navigation controller; takes password-reset links of the app's own URL
/// scheme. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct LaunchOptions {
        /// The URL the app was started with.
        std::optional<QUrl> url;
    };

    static inline const QString ResetHost = QStringLiteral("reset");

    explicit AppDelegate(QObject* parent = nullptr);
    /// Closes the window, then drops the helper and, when it made one, the root (which tears
    /// the services down).
    ~AppDelegate() override;

    /// What main runs: takes the single-instance channel first; when another instance holds
    /// it, hands the launch URL over and answers 0 (1 when the hand-over failed) without
    /// starting up. Otherwise makes the composition root (unless one lives), starts up,
    /// installs the scheme's desktop entry and runs the event loop, which reads the URLs
    /// later starts hand over.
    int run(QApplication& application);

    /// The start-up, over the live root; answers true.
    bool applicationDidFinishLaunchingWithOptions(const LaunchOptions& options);
    /// The app comes back to the foreground: a reset link handled now opens its screen, and
    /// the download service moves its transfers back to the foreground sessions.
    void applicationWillEnterForeground();
    /// The app left the foreground (its window was hidden or minimised): the download
    /// service moves its foreground transfers to the background sessions.
    void applicationDidEnterBackground();
    /// The app is quitting: the download hand-over runs under a background task that keeps
    /// the event loop running until the download service calls back, or the bounded wait
    /// ends ("Expired termination").
    void applicationWillTerminate();
    /// A background transfer session has events: the identifier and the completion handler
    /// go unchanged to the download service.
    void applicationHandleEventsForBackgroundURLSession(const QString& identifier,
                                                        std::function<void()> completionHandler);
    /// The configuration's "termination_wait_seconds" when it is a positive number, else 10.
    static int terminationWaitSeconds();
    /// A reset link of the app's own scheme goes to the helper; anything else is ignored.
    /// Answers false in every case.
    bool applicationOpenURL(const QUrl& url, const QString& sourceApplication = {},
                            const QVariant& annotation = {});

    /// The desktop's media controls arrive here once the start-up has run; every event goes
    /// unchanged to the audio service.
    void remoteControlReceivedWithEvent(const kit::RemoteControlEvent& event);

    /// Stores the screen's bounds, scale and status-bar orientation in SharedData.
    void saveLaunchScreenMetadata();

    /// The first argument after the program that is a URL with a scheme.
    static std::optional<QUrl> launchURLFromArguments(const QStringList& arguments);
    /// Whether the URL is a reset link of the app's own scheme.
    static bool isResetLink(const QUrl& url);

    /// Follows the main window's visibility (hidden or minimised: background) and the app's
    /// termination (quit, SIGTERM, SIGINT, SIGHUP) through kit::ApplicationLifecycle.
    void watchApplicationLife(QApplication& application);

    kit::Window* window() const { return m_window; }
    AppDelegateHelper* helper() const { return m_helper; }

protected:
    /// The start-up object (tests record its steps).
    virtual AppDelegateHelper* createHelper();

private:
    /// The start-up proper, once the launch image is on screen: applicationDidFinishLaunching,
    /// the desktop entry for links, and the application's state changes.
    void finishLaunching(QApplication& application, const std::optional<QUrl>& url);
    /// A later start of the app handed over its URL: the app comes to the foreground.
    void handOver(const QString& message);

    std::unique_ptr<AppRoot> m_root;
    QPointer<kit::Window> m_window;
    AppDelegateHelper* m_helper = nullptr;
    kit::InstanceChannel* m_channel = nullptr;
    /// Whether the start-up has run; hand-overs that come before wait in m_handOvers.
    bool m_launched = false;
    QStringList m_handOvers;
    /// The background task of termination; ApplicationLifecycle::InvalidBackgroundTask when
    /// none runs.
    int m_terminationTask = 0;
};
