/*
 * Starts the app under test against the test server and gives tests its screens and its recorded
 * analytics. The constructor sets up the environment and a default configuration, and start()
 * creates the delegate. The screen accessors look at the live window on each call, so they give
 * null before start() and never hold a stale screen.
 */
#include "support/SignInTestApp.h"

#include "Launch/WelcomeController.h"
#include "Views/Login/LoginController.h"

#include "kit/ui/Alert.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

SignInTestApp::SignInTestApp() {
    m_environment = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    writeConfig({});
}

// The delegate goes first, while the environment around it still stands. Alerts and HUDs left open
// are dismissed so that the next test does not find them.
SignInTestApp::~SignInTestApp() {
    m_delegate.reset();
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    for (auto* hud : kit::ProgressHUD::visibleHUDs())
        hud->dismiss();
    m_environment.reset();
}

void SignInTestApp::writeConfig(const QJsonObject& features) {
    m_environment->writeConfig(
        {{QStringLiteral("analytics_url"), server().baseUrl().toString() + "/analytics/batch"},
         {QStringLiteral("analytics_flush_threshold"), 1}},
        features, {{QStringLiteral("analytics_write_key"), QStringLiteral("wk-login")}});
}

void SignInTestApp::installMailProgram() {
    m_desktop.installMailProgram();
}

bool SignInTestApp::start(const AppDelegate::LaunchOptions& options) {
    m_delegate = std::make_unique<AppDelegate>();
    // Success also requires a navigation controller as the root, so navigation() is not null after
    // a true result.
    return m_delegate->applicationDidFinishLaunchingWithOptions(options) && navigation();
}

kit::NavigationController* SignInTestApp::navigation() const {
    return m_delegate && m_delegate->window() ? qobject_cast<kit::NavigationController*>(
                                                    m_delegate->window()->rootViewController())
                                              : nullptr;
}

kit::ViewController* SignInTestApp::top() const {
    auto* nav = navigation();
    return nav ? nav->topViewController() : nullptr;
}

WelcomeController* SignInTestApp::welcome() const {
    auto* nav = navigation();
    if (!nav)
        return nullptr;
    // The whole stack is searched, so the welcome screen is found even when other screens cover
    // it.
    for (auto* screen : nav->viewControllers())
        if (auto* found = qobject_cast<WelcomeController*>(screen))
            return found;
    return nullptr;
}

LoginController* SignInTestApp::openSignIn() {
    auto* screen = welcome();
    if (!screen)
        return nullptr;
    if (!QTest::qWaitFor([screen] { return screen->signIn()->isVisibleTo(screen->view()); }))
        return nullptr;
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);
    // Read straight after the click without waiting: the tap must have put the screen on top by
    // then, and any other screen gives null.
    return qobject_cast<LoginController*>(top());
}

QStringList SignInTestApp::trackedEvents() const {
    QStringList events;
    for (const QJsonObject& batch : m_environment->server().analyticsBatches())
        for (const QJsonValue& message : batch.value(QStringLiteral("batch")).toArray())
            if (message.toObject().value(QStringLiteral("type")) == QStringLiteral("track"))
                events.append(message.toObject().value(QStringLiteral("event")).toString());
    return events;
}

QByteArray SignInTestApp::analyticsText() const {
    QByteArray text;
    for (const QJsonObject& batch : m_environment->server().analyticsBatches())
        text += QJsonDocument(batch).toJson(QJsonDocument::Compact);
    return text;
}

void SignInTestApp::type(kit::TextField* field, const QString& text) {
    // The click gives the editor the focus as a user would.
    QTest::mouseClick(field->editor(), Qt::LeftButton);
    QTest::keyClicks(field->editor(), text);
}
