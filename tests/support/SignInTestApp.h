#pragma once

#include "App/AppDelegate.h"
#include "support/AppTestEnvironment.h"
#include "support/PrivateDesktop.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class LoginController;
class WelcomeController;
class QWidget;

namespace kit {
class NavigationController;
class TextField;
class ViewController;
} // namespace kit

/// The app started against the local studio for the sign-in and password-reset tests: the
/// start-up test environment (a fresh composition root for the app), a configuration with its
/// features and analytics sent to the studio, a desktop without a mail program (private XDG
/// folders), and the app delegate.
class SignInTestApp {
public:
    /// The demo member of the studio and the studio's second member.
    static inline const QString MemberEmail = QStringLiteral("maya.okafor@example.com");
    static inline const QString MemberPassword = QStringLiteral("harbour-demo-7");
    static inline const QString ProgramsRoute = QStringLiteral("/customers/programs");
    static inline const QString AuthRoute = QStringLiteral("/auth");
    static inline const QString ResetRoute = QStringLiteral("/auth/password/reset");
    static inline const QString UpdateRoute = QStringLiteral("/auth/%@/password");

    SignInTestApp();
    ~SignInTestApp();

    bool isReady() const { return m_environment->isReady(); }
    QString errorString() const { return m_environment->errorString(); }
    AppTestEnvironment& environment() { return *m_environment; }
    StudioServer& server() { return m_environment->server(); }

    /// The configuration's features (analytics always on, one event per batch).
    void writeConfig(const QJsonObject& features);
    /// Registers an application for mail links on the private desktop.
    void installMailProgram();

    /// Starts the app; false when it did not come up.
    bool start(const AppDelegate::LaunchOptions& options = {});
    kit::NavigationController* navigation() const;
    kit::ViewController* top() const;
    WelcomeController* welcome() const;
    /// Waits for the welcome screen's Sign In and taps it; the sign-in screen, or null.
    LoginController* openSignIn();

    /// The names of the analytics events the studio received, in order.
    QStringList trackedEvents() const;
    /// Every analytics batch as text (to look for what must not be there).
    QByteArray analyticsText() const;

    /// Clicks into the field and types the text with key clicks.
    static void type(kit::TextField* field, const QString& text);

private:
    /// Without a mail program until a test installs one.
    PrivateDesktop m_desktop;
    std::unique_ptr<AppTestEnvironment> m_environment;
    std::unique_ptr<AppDelegate> m_delegate;
};
