#pragma once

#include "kit/media/RemoteCommandCenter.h"
#include "kit/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

class QApplication;
class AppDelegateHelper;
class InstanceChannel;

/// The application delegate: runs the start-up once, in its fixed order, through
/// AppDelegateHelper, then shows the main window with the root navigation controller; takes
/// password-reset links of the app's own URL scheme. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct LaunchOptions {
        /// The URL the app was started with.
        std::optional<QUrl> url;
    };

    static inline const QString ResetHost = QStringLiteral("reset");

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    /// What main runs: hands the launch URL to an instance that runs already and answers 0,
    /// or starts up, installs the scheme's desktop entry, listens for later starts and runs
    /// the event loop.
    int run(QApplication& application);

    /// The start-up; answers true.
    bool applicationDidFinishLaunchingWithOptions(const LaunchOptions& options);
    /// The app comes back to the foreground: a reset link handled now opens its screen.
    void applicationWillEnterForeground();
    void applicationWillResignActive() {}
    void applicationDidBecomeActive() {}
    /// A reset link of the app's own scheme goes to the helper; anything else is ignored.
    /// Answers false in every case.
    bool applicationOpenURL(const QUrl& url, const QString& sourceApplication = {},
                            const QVariant& annotation = {});

    /// The desktop's media controls arrive here once the start-up has run; every event goes
    /// unchanged to the audio service.
    void remoteControlReceivedWithEvent(const kit::RemoteControlEvent& event);
    bool canBecomeFirstResponder() const { return true; }

    /// Stores the screen's bounds, scale and status-bar orientation in SharedData.
    void saveLaunchScreenMetadata();

    /// The first argument after the program that is a URL with a scheme.
    static std::optional<QUrl> launchURLFromArguments(const QStringList& arguments);
    /// Whether the URL is a reset link of the app's own scheme.
    static bool isResetLink(const QUrl& url);

    kit::Window* window() const { return m_window; }
    AppDelegateHelper* helper() const { return m_helper; }

protected:
    /// The start-up object (tests record its steps).
    virtual AppDelegateHelper* createHelper();

private:
    /// A later start of the app handed over its URL: the app comes to the foreground.
    void handOver(const QString& message);
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<kit::Window> m_window;
    AppDelegateHelper* m_helper = nullptr;
    InstanceChannel* m_channel = nullptr;
    Qt::ApplicationState m_state = Qt::ApplicationInactive;
};
