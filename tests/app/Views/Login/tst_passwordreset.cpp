/*
 * Follows a forgotten password from the request on the sign-in screen, through the mailed link, to
 * the new password, using the app against a local studio. requestResetFor() leads into the first
 * half, and startWithResetLink() into the second by launching the app with a link. resetToken()
 * obtains a genuine token beforehand, and tests of the update screen's other outcomes use made-up
 * ones. The token is held in SharedData until a password change succeeds, and tests check the
 * navigation stack, the requests and the analytics along the way.
 */
#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Launch/StandInViewController.h"
#include "Launch/WelcomeController.h"
#include "Services/Account/AccountService.h"
#include "Services/Config/ConfigService.h"
#include "Views/Login/LoginController.h"
#include "Views/Login/RequestedPasswordResetController.h"
#include "Views/Login/RequestingPasswordResetController.h"
#include "Views/Login/UpdatePasswordController.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TextField.h"

#include "support/LaunchTestData.h"
#include "support/SignInTestApp.h"

#include <QJsonObject>
#include <QTest>

namespace {

/// The storyboard a screen stands for: the stand-ins by name, Discover as "Essentials".
QString standInName(kit::ViewController* screen) {
    if (qobject_cast<EssentialsDiscoverController*>(screen))
        return AppStoryboards::Essentials;
    auto* standIn = qobject_cast<StandInViewController*>(screen);
    return standIn ? standIn->storyboardName() : QString();
}

// Null for no alert and also for more than one, so a second alert on top of the first fails the
// test.
kit::Alert* onlyAlert() {
    const auto alerts = kit::Alert::visibleAlerts();
    return alerts.size() == 1 ? alerts.first() : nullptr;
}

} // namespace

// The slots run as separate tests, with init() and cleanup() around each. No reset mail, scripted
// reply or tracked event is left over from the test before.
class TestPasswordReset : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestReachesTheStudioWithTheAppsScheme();
    void failedRequestOffersTryAgainAndClose();
    void confirmationAloneRemovesNothing();
    void resetLinkSetsTheNewPasswordAndSignsInWithIt();
    void updateWithoutPasswordSendsNothing();
    void updateRefusedLeavesTheScreen();

private:
    /// Starts the app and opens the reset request for the typed address.
    RequestingPasswordResetController* requestResetFor(const QString& email);
    /// Asks the studio for a reset link of the demo member; its token.
    QString resetToken();
    /// Starts the app with a reset link; the update screen it opens.
    UpdatePasswordController* startWithResetLink(const QString& token);

    // Present from init() to cleanup(), but not yet started. The tests start it through a helper
    // or by themselves, as the launch options can differ.
    std::unique_ptr<SignInTestApp> m_app;
};

void TestPasswordReset::init() {
    m_app = std::make_unique<SignInTestApp>();
    QVERIFY2(m_app->isReady(), qPrintable(m_app->errorString()));
}

void TestPasswordReset::cleanup() {
    // Destroys the app before init() creates the next one, so two of them never exist at the same
    // time.
    m_app.reset();
}

// Null when the app does not start, the sign-in screen does not open or the click leads to another
// screen. An empty address would be such a case, as the click then shows an alert and pushes
// nothing.
RequestingPasswordResetController* TestPasswordReset::requestResetFor(const QString& email) {
    if (!m_app->start())
        return nullptr;
    auto* login = m_app->openSignIn();
    if (!login)
        return nullptr;
    SignInTestApp::type(login->emailField(), email);
    QTest::mouseClick(login->forgotPassword(), Qt::LeftButton);
    return qobject_cast<RequestingPasswordResetController*>(m_app->top());
}

QString TestPasswordReset::resetToken() {
    // Asks the account service directly, with no screen involved, so it can run before the app is
    // started with the link.
    const auto request =
        AccountService::shared().requestPasswordResetForEmail(SignInTestApp::MemberEmail);
    // The request has to be settled before its result counts. A timeout or a rejected request
    // gives an empty token, which the caller checks for.
    if (!QTest::qWaitFor([&] { return !request.isPending(); }, 15000) || !request.isFulfilled())
        return {};
    // The newest mail is used, as it belongs to the request just made.
    const auto mails = m_app->server().resetMails();
    return mails.isEmpty() ? QString() : mails.last().token;
}

UpdatePasswordController* TestPasswordReset::startWithResetLink(const QString& token) {
    AppDelegate::LaunchOptions options;
    options.url = QUrl(ConfigService::shared().customURLScheme() + "://reset/" + token);
    if (!m_app->start(options))
        return nullptr;
    // The welcome screen's launch decision finds the token and pushes the update screen.
    if (!QTest::qWaitFor([this] { return qobject_cast<UpdatePasswordController*>(m_app->top()); },
                         10000))
        return nullptr;
    return qobject_cast<UpdatePasswordController*>(m_app->top());
}

void TestPasswordReset::requestReachesTheStudioWithTheAppsScheme() {
    auto* requesting = requestResetFor(SignInTestApp::MemberEmail);
    QVERIFY(requesting);
    // There is no way back while the request runs; the user leaves this screen through its
    // outcome.
    QVERIFY(requesting->navigationItem()->hidesBackButton());
    QVERIFY(requesting->indicator()->isAnimating());

    // The confirmation replaces the requesting screen, right above the sign-in screen.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RequestedPasswordResetController*>(m_app->top()), 15000);
    auto* requested = qobject_cast<RequestedPasswordResetController*>(m_app->top());
    // Polled, as the requesting screen may still be in the stack when the confirmation is already
    // on top. The three that remain are welcome, sign-in and confirmation, in that order.
    QTRY_COMPARE(m_app->navigation()->viewControllers().size(), 3);
    QVERIFY(qobject_cast<WelcomeController*>(m_app->navigation()->viewControllers().at(0)));
    auto* login = qobject_cast<LoginController*>(m_app->navigation()->viewControllers().at(1));
    QVERIFY(login);

    const auto request = m_app->server().lastRequest(SignInTestApp::ResetRoute);
    QVERIFY(request);
    QCOMPARE(request->method, QByteArray("POST"));
    QCOMPARE(request->json()[QStringLiteral("email")].toString(), SignInTestApp::MemberEmail);
    // The app's scheme: the brand's mobile customer id and the build type.
    QCOMPARE(request->json()[QStringLiteral("app_scheme")].toString(),
             QStringLiteral("harbour-alpha"));
    const auto mails = m_app->server().resetMails();
    QCOMPARE(mails.size(), 1);
    QVERIFY(mails.first().link.startsWith(QStringLiteral("harbour-alpha://reset/")));

    // A screen pushed on top and gone again (the update screen of the mail's link): the
    // confirmation appears anew and the sign-in screen below it stays.
    m_app->navigation()->pushViewController(
        new UpdatePasswordController(m_app->environment().root()), false);
    QTRY_VERIFY(
        qobject_cast<UpdatePasswordController*>(m_app->navigation()->visibleViewController()));
    // Going back makes the confirmation appear a second time. If it removed the screen below it on
    // every appearance, the sign-in screen would be lost here and the stack would shrink to two.
    m_app->navigation()->popViewController(false);
    QTRY_COMPARE(m_app->navigation()->visibleViewController(), requested);
    QCOMPARE(m_app->navigation()->viewControllers().size(), 3);
    QCOMPARE(m_app->navigation()->viewControllers().at(1), login);

    QTest::mouseClick(requested->dismissButton(), Qt::LeftButton);
    QTRY_COMPARE(m_app->top(), login);
    // Dismissing goes back one level, from three screens to two, and ends on the same sign-in
    // screen as before.
    QCOMPARE(m_app->navigation()->viewControllers().size(), 2);
    // The token reached no analytics message.
    QVERIFY(!m_app->analyticsText().contains(mails.first().token.toUtf8()));
}

void TestPasswordReset::failedRequestOffersTryAgainAndClose() {
    auto& server = m_app->server();
    const auto failure = StudioReply::failure(503, QStringLiteral("busy"));
    // Two failures are queued, one for the first attempt and one for the retry. With just one, the
    // second attempt would get the route's regular answer and no alert would follow.
    server.scriptNext(SignInTestApp::ResetRoute, failure);
    server.scriptNext(SignInTestApp::ResetRoute, failure);
    auto* requesting = requestResetFor(QStringLiteral("someone@example.com"));
    QVERIFY(requesting);

    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    auto* alert = onlyAlert();
    QCOMPARE(alert->title(), QStringLiteral("password_reset.request.failure.alert.title"));
    QCOMPARE(alert->message(), QStringLiteral("password_reset.request.failure.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("password_reset.request.failure.alert.close_button"));
    // The close button has index 0 and the other buttons follow, so Try again is index 1 in the
    // taps below.
    QCOMPARE(alert->otherButtonTitles(),
             QStringList{QStringLiteral("password_reset.request.failure.alert.try_again_button")});
    // The spinner stops in the request's last handler, which may run after the alert shows.
    QTRY_VERIFY(!requesting->indicator()->isAnimating());

    // Try again sends the same address anew.
    QVERIFY(alert->tap(1));
    // The retry starts within the tap itself, so the spinner is already running again without a
    // wait.
    QVERIFY(requesting->indicator()->isAnimating());
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    const auto requests = server.requests(SignInTestApp::ResetRoute);
    // Exactly two requests: the retry sends one more, and nothing repeats the request without the
    // user.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().json()[QStringLiteral("email")].toString(),
             QStringLiteral("someone@example.com"));

    // Close goes back to the first screen of the stack: the welcome screen.
    QVERIFY(onlyAlert()->tap(0));
    // Close skips the sign-in screen, although that lies directly below, and leaves the welcome
    // screen alone in the stack.
    QTRY_VERIFY(qobject_cast<WelcomeController*>(m_app->top()));
    QCOMPARE(m_app->navigation()->viewControllers().size(), 1);
}

void TestPasswordReset::confirmationAloneRemovesNothing() {
    QVERIFY(m_app->start());
    // The confirmation is the sole screen here, with neither a requesting nor a sign-in screen
    // below it. The removal it does in the normal flow must then leave the stack as it is.
    auto* requested = new RequestedPasswordResetController(m_app->environment().root());
    m_app->navigation()->setViewControllers({requested}, false);
    QTRY_COMPARE(m_app->navigation()->visibleViewController(), requested);
    QCOMPARE(m_app->navigation()->viewControllers(), QList<kit::ViewController*>{requested});
}

void TestPasswordReset::resetLinkSetsTheNewPasswordAndSignsInWithIt() {
    // The token has to come first, since the app is launched with the link that contains it.
    const QString token = resetToken();
    QVERIFY(!token.isEmpty());
    auto* update = startWithResetLink(token);
    QVERIFY(update);
    QVERIFY(update->password()->isSecureTextEntry());
    QVERIFY(!m_app->navigation()->isNavigationBarHidden());

    const QString newPassword = QStringLiteral("harbour-new-9");
    SignInTestApp::type(update->password(), newPassword);
    QTest::mouseClick(update->setPasswordButton(), Qt::LeftButton);
    // The button goes and the spinner starts within the click, so a second click cannot send the
    // password twice.
    QVERIFY(!update->setPasswordButton()->isVisibleTo(update->view()));
    QVERIFY(update->progress()->isAnimating());

    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    auto* alert = onlyAlert();
    QCOMPARE(alert->title(), QStringLiteral("password_reset.update_screen.success.alert.title"));
    QCOMPARE(alert->message(),
             QStringLiteral("password_reset.update_screen.success.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("password_reset.update_screen.success.alert.close_button"));
    const auto request = m_app->server().lastRequest(SignInTestApp::UpdateRoute);
    QVERIFY(request);
    // The token travels in the request's path, where the route captures it, and the new password
    // in the JSON body.
    QCOMPARE(request->captures, QStringList{token});
    QCOMPARE(request->json()[QStringLiteral("password")].toString(), newPassword);
    // Busy until the screen has gone.
    QVERIFY(update->progress()->isAnimating());
    QVERIFY(alert->tap(0));
    // Success leads to the welcome screen and not straight into the content; the user still has to
    // sign in.
    QTRY_VERIFY(qobject_cast<WelcomeController*>(m_app->top()));
    QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("PASSWORD_CHANGED")});
    // The used link is forgotten.
    QVERIFY(!SharedData::shared().contains(SharedData::ResetPasswordTokenKey));
    QVERIFY(!m_app->analyticsText().contains(newPassword.toUtf8()));
    QVERIFY(!m_app->analyticsText().contains(token.toUtf8()));

    // The old password no longer signs in; the new one does, and lands on the content.
    auto* login = m_app->openSignIn();
    QVERIFY(login);
    SignInTestApp::type(login->emailField(), SignInTestApp::MemberEmail);
    SignInTestApp::type(login->passwordField(), SignInTestApp::MemberPassword);
    QTest::mouseClick(login->signIn(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    QCOMPARE(onlyAlert()->title(), QStringLiteral("login.login_screen.unsuccessful.alert.title"));
    QVERIFY(onlyAlert()->tap(0));
    // The refused password is still in the field. It is cleared first, so that the field holds the
    // new password and nothing else.
    login->passwordField()->setText(QString());
    SignInTestApp::type(login->passwordField(), newPassword);
    QTest::mouseClick(login->signIn(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(standInName(m_app->top()), QStringLiteral("Essentials"), 15000);
    QVERIFY(AccountService::shared().hasActiveAccount());
}

void TestPasswordReset::updateWithoutPasswordSendsNothing() {
    // The token is never sent in this test, so it does not have to be one the studio knows.
    auto* update = startWithResetLink(QStringLiteral("rt-unused"));
    QVERIFY(update);
    QTest::mouseClick(update->setPasswordButton(), Qt::LeftButton);
    // The missing password is noticed without asking the studio, so the alert is there right after
    // the click.
    auto* alert = onlyAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(),
             QStringLiteral("password_reset.update_screen.missing_password.alert.title"));
    QCOMPARE(alert->message(),
             QStringLiteral("password_reset.update_screen.missing_password.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("password_reset.update_screen.missing_password.alert.close_button"));
    QVERIFY(alert->tap(0));
    QVERIFY(update->setPasswordButton()->isVisibleTo(update->view()));
    QVERIFY(!update->progress()->isAnimating());
    // The user stays on the update screen and can type a password after closing the alert. The
    // link is not used up, because no request was made.
    QCOMPARE(m_app->top(), update);
    QVERIFY(m_app->server().requests(SignInTestApp::UpdateRoute).isEmpty());
}

void TestPasswordReset::updateRefusedLeavesTheScreen() {
    // A token the studio never issued.
    auto* update = startWithResetLink(QStringLiteral("rt-not-issued"));
    QVERIFY(update);
    SignInTestApp::type(update->password(), QStringLiteral("whatever-1"));
    QTest::mouseClick(update->setPasswordButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    auto* alert = onlyAlert();
    QCOMPARE(alert->title(),
             QStringLiteral("password_reset.update_screen.unsuccessful.alert.title"));
    QCOMPARE(alert->message(),
             QStringLiteral("password_reset.update_screen.unsuccessful.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("password_reset.update_screen.unsuccessful.alert.cancel_button"));
    QCOMPARE(alert->numberOfButtons(), 1);
    // The alert comes from the studio rejecting the unknown token, not from a check in the app.
    QCOMPARE(m_app->server().lastRequest(SignInTestApp::UpdateRoute)->replyStatus, 404);
    QVERIFY(alert->tap(0));
    // Closing the alert leaves the update screen, unlike after a missing password, where it stays
    // open.
    QTRY_VERIFY(qobject_cast<WelcomeController*>(m_app->top()));
    QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("PASSWORD_CHANGE_FAILURE")});
    // A refused link stays where the launch decision finds it.
    QVERIFY(SharedData::shared().contains(SharedData::ResetPasswordTokenKey));
}

// Provides main() and runs the slots. The moc output is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestPasswordReset)
#include "tst_passwordreset.moc"
