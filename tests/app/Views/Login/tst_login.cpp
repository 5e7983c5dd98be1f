/*
 * Drives the sign-in screen with mouse and key events against a local studio server, then checks
 * what the user sees, what was sent and which analytics events were tracked. init() builds a new
 * SignInTestApp for every test row. Scripted replies, config and resources are put in place before
 * startAndOpenSignIn(), which starts the app and returns once the launch's program sync is
 * answered. Replies scripted for the programs route are used in order, so the first belongs to the
 * launch and the second to the sign-in or skip under test. Tests that end back on the form share
 * onlyAlert() and expectIdle().
 */
#include "App/AppStoryboards.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Launch/StandInViewController.h"
#include "Launch/WelcomeController.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Programs/ProgramService.h"
#include "Views/Login/LoginController.h"
#include "Views/Login/RequestingPasswordResetController.h"

#include "kit/core/NotificationCenter.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/MailComposer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/UrlOpener.h"

#include "support/LaunchTestData.h"
#include "support/SignInTestApp.h"
#include "support/TestPictures.h"
#include "support/UrlOpenerCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

namespace {

/// The storyboard a screen stands for: the stand-ins by name, Discover as "Essentials".
QString standInName(kit::ViewController* screen) {
    if (qobject_cast<EssentialsDiscoverController*>(screen))
        return AppStoryboards::Essentials;
    auto* standIn = qobject_cast<StandInViewController*>(screen);
    return standIn ? standIn->storyboardName() : QString();
}

// Wraps the list in the studio's success envelope, under response.programs. An empty array is
// therefore a sync that succeeds without programs, which is a different case from
// StudioReply::failure(), where the sync itself fails.
StudioReply programsReply(const QJsonArray& programs) {
    return StudioReply::json(QJsonObject{
        {QStringLiteral("result"), true},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("programs"), programs}}}});
}

} // namespace

// Qt Test runs the private slots as tests, except init(), cleanup() and the slots ending in _data.
// Those supply the rows for the slot of the same name without the suffix, so a new table needs
// exactly that name.
class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsIdleAndThemed();
    void prefillsTheStoredAccountsEmail();
    void signInLandsOnTheFirstProgram_data();
    void signInLandsOnTheFirstProgram();
    void wrongPasswordShowsTheFailure();
    void signedInWithoutProgramsKeepsTheAccount_data();
    void signedInWithoutProgramsKeepsTheAccount();
    void missingFields_data();
    void missingFields();
    void returnKey_data();
    void returnKey();
    void skip_data();
    void skip();
    void forgotPassword();
    void needHelp_data();
    void needHelp();
    void keyboardMakesRoom();
    void pictureInTheDemoBrand();

private:
    /// Starts the app, waits until the launch decision's program sync has been answered
    /// and opens the sign-in screen.
    LoginController* startAndOpenSignIn();
    // The QVERIFY checks in here return from this helper alone. A failed one marks the test as
    // failed, but the calling test carries on with its next line.
    void expectIdle(LoginController* screen);
    /// The one alert shown; null when there is not exactly one.
    kit::Alert* onlyAlert() const;

    // Holds the app for one test row, along with the server and environment reached through it. A
    // data-driven test gets a new one per row, so no scripted reply or tracked event carries over.
    std::unique_ptr<SignInTestApp> m_app;
};

void TestLogin::init() {
    m_app = std::make_unique<SignInTestApp>();
    // When this check fails, Qt Test does not run the test function, so no test body has to deal
    // with an app that was not set up.
    QVERIFY2(m_app->isReady(), qPrintable(m_app->errorString()));
}

void TestLogin::cleanup() {
    // Ends the old app before init() builds the next. Without this, make_unique would construct
    // the new app while the previous one was still alive, because the assignment frees the old
    // object last.
    m_app.reset();
}

// Returns null when the app does not start or the sync is not answered in time. The tests check
// the result with QVERIFY before they touch the screen.
LoginController* TestLogin::startAndOpenSignIn() {
    if (!m_app->start())
        return nullptr;
    auto& server = m_app->server();
    // A request is recorded before it is answered and has reply status 0 until then, so both its
    // presence and its status are checked. Without this wait the sign-in's sync could overtake the
    // launch's and take the reply scripted for it. The wait gives up after Qt's default of five
    // seconds.
    if (!QTest::qWaitFor([&] {
            const auto last = server.lastRequest(SignInTestApp::ProgramsRoute);
            return last && last->replyStatus != 0;
        }))
        return nullptr;
    // Answered does not mean stored: the app may still be working through the reply here. Tests
    // that need a stored program poll firstProgram() themselves.
    return m_app->openSignIn();
}

// The counterpart of the busy look: no spinner, buttons back, fields open for input. It does not
// poll, so the screen has to be restored by the time the caller gets here. The help button is left
// out because its visibility depends on whether there is a mail program.
void TestLogin::expectIdle(LoginController* screen) {
    QVERIFY(!screen->progress()->isAnimating());
    // isVisibleTo() asks whether the button would show if the screen's view were shown. The answer
    // depends on the button's own hidden state and not on whether the window is on display.
    QVERIFY(screen->signIn()->isVisibleTo(screen->view()));
    QVERIFY(screen->forgotPassword()->isVisibleTo(screen->view()));
    QVERIFY(screen->emailField()->isUserInteractionEnabled());
    QVERIFY(screen->passwordField()->isUserInteractionEnabled());
    QVERIFY(!screen->emailField()->editor()->isReadOnly());
    QVERIFY(screen->skipButton()->isEnabled());
}

// Two alerts at once also give null, so a doubled alert fails the test just as a missing one does.
// Tests that wait for a reply poll this method.
kit::Alert* TestLogin::onlyAlert() const {
    const auto alerts = kit::Alert::visibleAlerts();
    return alerts.size() == 1 ? alerts.first() : nullptr;
}

void TestLogin::loadsIdleAndThemed() {
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    QVERIFY(!m_app->navigation()->isNavigationBarHidden());
    expectIdle(screen);
    QVERIFY(screen->passwordField()->isSecureTextEntry());
    QVERIFY(!screen->emailField()->isSecureTextEntry());
    // No account is stored in this test, so there is no address to fill in.
    // prefillsTheStoredAccountsEmail() covers the other case.
    QCOMPARE(screen->emailField()->text(), QString());
    // "skip_login" absent: no Skip item.
    QVERIFY(screen->navigationItem()->rightBarButtonItems().isEmpty());
    // No mail program on this desktop: no help button, and it takes no clicks.
    QVERIFY(!screen->needHelp()->isVisibleTo(screen->view()));
    QVERIFY(screen->needHelp()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(screen->emailField()->delegate(), screen);
    QCOMPARE(screen->passwordField()->delegate(), screen);
}

void TestLogin::prefillsTheStoredAccountsEmail() {
    // The row has to be written before the app starts, so that it is there when the sign-in screen
    // opens.
    QVERIFY(LaunchTestData::storeAccount(std::nullopt)); // signed out, the row kept
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    QCOMPARE(screen->emailField()->text(), SignInTestApp::MemberEmail);
    // The address is all that comes back from the stored account; the password has to be typed
    // again.
    QCOMPARE(screen->passwordField()->text(), QString());
}

// The rows differ in where the first program comes from. In the first, the launch has already
// stored it and the sign-in can open it at once. In the second, the launch gets an empty list and
// the sign-in has to wait for its own sync.
void TestLogin::signInLandsOnTheFirstProgram_data() {
    QTest::addColumn<bool>("storedPrograms");
    QTest::newRow("programs stored by the launch") << true;
    QTest::newRow("first start, programs from the sign-in's sync") << false;
}

void TestLogin::signInLandsOnTheFirstProgram() {
    QFETCH(bool, storedPrograms);
    auto& server = m_app->server();
    if (storedPrograms) {
        // The launch gets the route's regular answer without delay, which fills the program store
        // before the sign-in.
        server.scriptNext(SignInTestApp::ProgramsRoute, StudioReply::fromRoute(0));
        // The sign-in's own sync answers late: the stored program opens without it.
        server.scriptNext(SignInTestApp::ProgramsRoute, StudioReply::fromRoute(3000));
    } else {
        // Just the launch's sync is scripted. The sign-in's sync then gets the route's regular
        // answer, and the program that opens comes from there.
        server.scriptNext(SignInTestApp::ProgramsRoute, programsReply({}));
    }
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    // Waits until the reply has reached the store. In the second row the very first poll matches,
    // as the empty list leaves no program behind.
    QTRY_COMPARE(ProgramService::shared().firstProgram() != nullptr, storedPrograms);

    SignInTestApp::type(screen->emailField(), SignInTestApp::MemberEmail);
    SignInTestApp::type(screen->passwordField(), SignInTestApp::MemberPassword);
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);

    // Busy: spinner, buttons hidden, fields locked.
    QVERIFY(screen->progress()->isAnimating());
    // These checks follow the click without polling, so the busy look has to be in place before
    // the click handler returns, well before the studio answers.
    QVERIFY(!screen->signIn()->isVisibleTo(screen->view()));
    QVERIFY(!screen->forgotPassword()->isVisibleTo(screen->view()));
    QVERIFY(!screen->emailField()->isUserInteractionEnabled());
    QVERIFY(screen->passwordField()->editor()->isReadOnly());
    // The keys go straight to the inner editor, past the outer field's interaction flag. It is the
    // editor's read-only state that has to keep the text as it was.
    QTest::keyClicks(screen->passwordField()->editor(), QStringLiteral("xyz"));
    QCOMPARE(screen->passwordField()->text(), SignInTestApp::MemberPassword);

    QTRY_COMPARE_WITH_TIMEOUT(standInName(m_app->top()), QStringLiteral("Essentials"), 15000);
    // Success replaces the whole stack, not just the top screen, so there is no way back to the
    // sign-in form.
    QCOMPARE(m_app->navigation()->viewControllers().size(), 1);
    // One sync from the launch and one from the sign-in. With stored programs the second answer is
    // held back by 3000, so its status is still 0 while Essentials is already on top. A sign-in
    // that waited for the sync would show a non-zero status here.
    QCOMPARE(server.requests(SignInTestApp::ProgramsRoute).size(), 2);
    if (storedPrograms) // opened before the sign-in's sync answered
        QCOMPARE(server.requests(SignInTestApp::ProgramsRoute).last().replyStatus, 0);
    // Polled because the event may arrive after the screen has changed. The whole list is
    // compared, so an additional event fails the test too.
    QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("LOGIN_SUCCESS")});
    QVERIFY(kit::Alert::visibleAlerts().isEmpty());

    // The e-mail and password went to the studio exactly as typed.
    const auto auth = server.lastRequest(SignInTestApp::AuthRoute);
    QVERIFY(auth);
    QCOMPARE(auth->json()[QStringLiteral("email")].toString(), SignInTestApp::MemberEmail);
    QCOMPARE(auth->json()[QStringLiteral("password")].toString(), SignInTestApp::MemberPassword);
    QVERIFY(AccountService::shared().hasActiveAccount());
    // The password reached no analytics message.
    QVERIFY(!m_app->analyticsText().contains(SignInTestApp::MemberPassword.toUtf8()));
}

void TestLogin::wrongPasswordShowsTheFailure() {
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    SignInTestApp::type(screen->emailField(), SignInTestApp::MemberEmail);
    SignInTestApp::type(screen->passwordField(), QStringLiteral("not-the-password"));
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    auto* alert = onlyAlert();
    QCOMPARE(alert->title(), QStringLiteral("login.login_screen.unsuccessful.alert.title"));
    QCOMPARE(alert->message(), QStringLiteral("login.login_screen.unsuccessful.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("login.login_screen.unsuccessful.alert.close_button"));
    // The close button is the single button, which makes index 0 the one to tap.
    QCOMPARE(alert->numberOfButtons(), 1);
    // Ties the alert to the studio's refusal. A request that never got an answer would not have
    // this status.
    QCOMPARE(m_app->server().lastRequest(SignInTestApp::AuthRoute)->replyStatus, 401);
    // Busy until the alert closes.
    QVERIFY(screen->progress()->isAnimating());
    // expectIdle() follows directly, so closing the alert has to restore the form within this call
    // and not in a later event.
    QVERIFY(alert->tap(0));
    expectIdle(screen);
    QCOMPARE(m_app->top(), screen);
    QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("LOGIN_FAILED")});
    // A refused sign-in leaves no account behind at all, not even a signed-out one.
    QVERIFY(!AccountService::shared().account());
    QVERIFY(!m_app->analyticsText().contains("not-the-password"));
}

// Three ways in which the studio accepts the password but no program screen can open: an empty
// list, a failed sync, and a program that leads to no storyboard.
void TestLogin::signedInWithoutProgramsKeepsTheAccount_data() {
    QTest::addColumn<StudioReply>("syncReply");
    QTest::newRow("no programs") << programsReply({});
    QTest::newRow("sync fails") << StudioReply::failure(503, QStringLiteral("busy"));
    // Here the sync succeeds and the list is not empty. The sign-in gets one step further than in
    // the other rows, which shows in the events it tracks.
    QTest::newRow("program without storyboard")
        << programsReply({QJsonObject{{"id", 9},
                                      {"name", "Odd"},
                                      {"master_template", "OTHER"},
                                      {"template_key", "TEMPLATE_A"},
                                      {"customer_template_id", 1}}});
}

void TestLogin::signedInWithoutProgramsKeepsTheAccount() {
    QFETCH(StudioReply, syncReply);
    auto& server = m_app->server();
    // Order matters: the launch uses up the empty list and leaves nothing stored, so the sign-in
    // depends on syncReply. Swapped, the launch would get the reply meant for the sign-in.
    server.scriptNext(SignInTestApp::ProgramsRoute, programsReply({})); // the launch's sync
    server.scriptNext(SignInTestApp::ProgramsRoute, syncReply);
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    SignInTestApp::type(screen->emailField(), SignInTestApp::MemberEmail);
    SignInTestApp::type(screen->passwordField(), SignInTestApp::MemberPassword);
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    // The user sees the same title as after a wrong password. The tracked events and the account
    // that remains tell the two cases apart.
    QCOMPARE(onlyAlert()->title(), QStringLiteral("login.login_screen.unsuccessful.alert.title"));
    QVERIFY(onlyAlert()->tap(0));
    expectIdle(screen);
    QCOMPARE(m_app->top(), screen);
    QStringList events{QStringLiteral("LOGIN_FAILED_PROGRAMS")};
    // With a program in the list, success is tracked before the missing storyboard is noticed, so
    // this row expects LOGIN_SUCCESS followed by LOGIN_FAILED_PROGRAMS. The other two rows expect
    // the second event alone.
    if (QByteArray(QTest::currentDataTag()) == "program without storyboard")
        events.prepend(QStringLiteral("LOGIN_SUCCESS"));
    QTRY_COMPARE(m_app->trackedEvents(), events);
    // The sign-in itself stands.
    QVERIFY(AccountService::shared().hasActiveAccount());
}

void TestLogin::missingFields_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    // The common start of the alert's text keys. For example, "login.login_screen.missing_all" is
    // checked with ".alert.title", ".alert.message" and ".alert.close_button" added.
    QTest::addColumn<QString>("stem"); // empty: the sign-in is sent
    QTest::newRow("both empty") << ""
                                << ""
                                << "login.login_screen.missing_all";
    QTest::newRow("e-mail empty") << ""
                                  << "secret"
                                  << "login.login_screen.missing_email";
    QTest::newRow("password empty") << "a@b.c"
                                    << ""
                                    << "login.login_screen.missing_password";
    // The fields are not trimmed before the check, so a single space counts as filled in. The
    // request goes out and the studio does the refusing.
    QTest::newRow("a space is text") << " "
                                     << "secret"
                                     << "";
}

void TestLogin::missingFields() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, stem);
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    SignInTestApp::type(screen->emailField(), email);
    SignInTestApp::type(screen->passwordField(), password);
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);
    // One wait serves both cases: the alert for a missing field needs no reply, while the alert
    // for a refused sign-in comes after the studio's answer.
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    auto* alert = onlyAlert();
    if (stem.isEmpty()) {
        // Sent as typed; the studio refuses it.
        const auto auth = m_app->server().lastRequest(SignInTestApp::AuthRoute);
        QVERIFY(auth);
        QCOMPARE(auth->json()[QStringLiteral("email")].toString(), email);
        QCOMPARE(alert->title(), QStringLiteral("login.login_screen.unsuccessful.alert.title"));
    } else {
        QCOMPARE(alert->title(), stem + ".alert.title");
        QCOMPARE(alert->message(), stem + ".alert.message");
        QCOMPARE(alert->cancelButtonTitle(), stem + ".alert.close_button");
        QCOMPARE(alert->numberOfButtons(), 1);
        // The check for missing fields comes before any request, so the studio must not have seen
        // an attempt.
        QVERIFY(m_app->server().requests(SignInTestApp::AuthRoute).isEmpty());
    }
    QVERIFY(alert->tap(0));
    expectIdle(screen);
}

// Return moves to the other field while that one is empty, and signs in once both are filled. With
// nothing typed at all, Return in the e-mail field still moves on to the password and shows no
// alert.
void TestLogin::returnKey_data() {
    QTest::addColumn<bool>("inEmail");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("focused"); // "email", "password" or empty: signs in
    QTest::newRow("e-mail, no password") << true << "a@b.c"
                                         << ""
                                         << "password";
    QTest::newRow("password, no e-mail") << false << ""
                                         << "secret"
                                         << "email";
    QTest::newRow("e-mail, nothing typed") << true << ""
                                           << ""
                                           << "password";
    QTest::newRow("both filled") << false << "a@b.c"
                                 << "secret"
                                 << "";
}

void TestLogin::returnKey() {
    QFETCH(bool, inEmail);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, focused);
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    // The texts are set directly, so the key event under test is the Return further down and the
    // focus comes from the click and becomeFirstResponder().
    screen->emailField()->setText(email);
    screen->passwordField()->setText(password);
    kit::TextField* field = inEmail ? screen->emailField() : screen->passwordField();
    QTest::mouseClick(field->editor(), Qt::LeftButton);
    QVERIFY(field->becomeFirstResponder());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    if (focused.isEmpty()) {
        QVERIFY(screen->progress()->isAnimating());
        // Signing in by Return also gives up the focus, so the field takes no more keys while the
        // request runs.
        QVERIFY(!field->isFirstResponder());
        QTRY_VERIFY_WITH_TIMEOUT(m_app->server().lastRequest(SignInTestApp::AuthRoute), 15000);
        // These credentials end in an alert. Waiting for it lets the request finish before
        // cleanup() destroys the app.
        QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    } else {
        kit::TextField* expected =
            focused == "email" ? screen->emailField() : screen->passwordField();
        // Not polled: the focus has to move while the Return key is being handled.
        QVERIFY(expected->isFirstResponder());
        QVERIFY(kit::Alert::visibleAlerts().isEmpty());
        QVERIFY(!screen->progress()->isAnimating());
    }
}

// Skip opens a stored program without waiting. Without one, its own sync decides: a list with a
// program opens it, and an empty list or a failure ends in an alert.
void TestLogin::skip_data() {
    QTest::addColumn<bool>("storedPrograms");
    QTest::addColumn<StudioReply>("syncReply");
    QTest::addColumn<bool>("opens");
    // The stored program opens at once: the sync's empty list does not count.
    QTest::newRow("stored programs") << true << programsReply({}) << true;
    // The delayed reply keeps the sync running long enough for the progress display to be checked
    // right after the click.
    QTest::newRow("programs from the sync") << false << StudioReply::fromRoute(300) << true;
    QTest::newRow("sync gives none") << false << programsReply({}) << false;
    QTest::newRow("sync fails") << false << StudioReply::failure(500, QStringLiteral("down"))
                                << false;
}

void TestLogin::skip() {
    QFETCH(bool, storedPrograms);
    QFETCH(StudioReply, syncReply);
    QFETCH(bool, opens);
    // Written before the start, so that it applies when the screen opens. Without this setting
    // there is no Skip item, as loadsIdleAndThemed() shows.
    m_app->writeConfig({{QStringLiteral("skip_login"), true}});
    auto& server = m_app->server();
    // This first reply goes to the launch and decides whether a program is stored. The syncReply
    // queued after it goes to the sync that Skip starts.
    if (!storedPrograms)
        server.scriptNext(SignInTestApp::ProgramsRoute, programsReply({}));
    else
        server.scriptNext(SignInTestApp::ProgramsRoute, StudioReply::fromRoute(0));
    server.scriptNext(SignInTestApp::ProgramsRoute, syncReply);
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    auto* skip = screen->skipButton();
    // The launch's reply may be answered but not stored yet. A click before that would take the
    // path with the progress display instead of opening the program at once.
    if (storedPrograms)
        QTRY_VERIFY(ProgramService::shared().firstProgram());
    QCOMPARE(screen->navigationItem()->rightBarButtonItem(), skip);
    QVERIFY(skip->isEnabled());

    // While a sign-in runs, Skip is disabled.
    screen->hideLoginItems();
    // The busy look is switched on and off by hand, without a real sign-in. That adds no further
    // program request, so the count of two below still holds.
    QVERIFY(!skip->isEnabled());
    screen->showLoginItems();

    QTest::mouseClick(skip, Qt::LeftButton);
    // Without a stored program the progress display covers the screen while the sync runs.
    if (!storedPrograms) {
        // Checked straight after the click without polling, so the display has to be up before the
        // click handler returns.
        QCOMPARE(kit::ProgressHUD::visibleHUDs().size(), 1);
        QCOMPARE(kit::ProgressHUD::visibleHUDs().first()->style(), kit::ProgressHUD::Style::Light);
        QCOMPARE(kit::ProgressHUD::visibleHUDs().first()->text(), QStringLiteral("Please wait"));
    }
    // The sync starts in every case.
    QTRY_COMPARE(server.requests(SignInTestApp::ProgramsRoute).size(), 2);
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(standInName(m_app->top()), QStringLiteral("Essentials"), 10000);
    } else {
        // A failed skip has its own alert about retrieving programs, not the one for an
        // unsuccessful sign-in, and the user stays on the form.
        QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 10000);
        QCOMPARE(onlyAlert()->title(),
                 QStringLiteral("login.program_retrieve.unsuccessful.alert.title"));
        QCOMPARE(onlyAlert()->numberOfButtons(), 1);
        QVERIFY(onlyAlert()->tap(0));
        QCOMPARE(m_app->top(), screen);
    }
    QTRY_COMPARE(kit::ProgressHUD::visibleHUDs().size(), 0);
    // Skipping does not use the busy look.
    if (!opens)
        expectIdle(screen);
    // One event in all rows, whether a program opened or not: the choice to skip is tracked, not
    // its outcome.
    QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("SKIP_LOGIN")});
}

void TestLogin::forgotPassword() {
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    // Without an e-mail: the alert of the one stem, nothing pushed.
    QTest::mouseClick(screen->forgotPassword(), Qt::LeftButton);
    // No request is involved, so the alert has to be there as soon as the click returns.
    auto* alert = onlyAlert();
    QVERIFY(alert);
    QCOMPARE(alert->title(),
             QStringLiteral("password_reset.login_screen.missing_email.alert.title"));
    QCOMPARE(alert->message(),
             QStringLiteral("password_reset.login_screen.missing_email.alert.message"));
    QCOMPARE(alert->cancelButtonTitle(),
             QStringLiteral("password_reset.login_screen.missing_email.alert.close_button"));
    QVERIFY(alert->tap(0));
    QCOMPARE(m_app->top(), screen);

    // With one: the reset request for the text exactly as typed.
    SignInTestApp::type(screen->emailField(), QStringLiteral(" Maya.Okafor@example.com"));
    // Without this text the later check for an emptied password would pass even if nothing had
    // cleared it.
    SignInTestApp::type(screen->passwordField(), QStringLiteral("half-typed"));
    QTest::mouseClick(screen->forgotPassword(), Qt::LeftButton);
    // The click pushes the screen directly, so top() is already the requesting screen without a
    // wait.
    auto* requesting = qobject_cast<RequestingPasswordResetController*>(m_app->top());
    QVERIFY(requesting);
    QCOMPARE(requesting->email(), QStringLiteral(" Maya.Okafor@example.com"));
    // Two events because the first click counts as well, although it ended in the alert about the
    // missing e-mail.
    QTRY_COMPARE(m_app->trackedEvents(), (QStringList{QStringLiteral("FORGOT_PASSWORD"),
                                                      QStringLiteral("FORGOT_PASSWORD")}));
    // The sign-in screen stays below, its password emptied.
    QVERIFY(m_app->navigation()->viewControllers().contains(screen));
    QTRY_COMPARE(screen->passwordField()->text(), QString());
    QCOMPARE(screen->emailField()->text(), QStringLiteral(" Maya.Okafor@example.com"));
}

void TestLogin::needHelp_data() {
    QTest::addColumn<bool>("mailProgram");
    QTest::newRow("no mail program") << false;
    QTest::newRow("mail program") << true;
}

void TestLogin::needHelp() {
    QFETCH(bool, mailProgram);
    // Gives the brand a support address before the app starts. Its plus sign is a harder case for
    // the link, as it must arrive unchanged in the mailto path.
    m_app->environment().writeResource(
        QStringLiteral("customer.json"),
        QJsonDocument(QJsonObject{{"name", "Harbour Light"},
                                  {"mobile_customer_id", AppTestEnvironment::MobileCustomerId},
                                  {"support_email", "help+members@harbour.example"},
                                  {"identifiers", QJsonObject{{AppTestEnvironment::EndpointName,
                                                               AppTestEnvironment::CustomerCode}}}})
            .toJson());
    // A registered mail program; the links it would get are caught instead.
    std::optional<UrlOpenerCapture> capture;
    // The optional stays empty in the row without a mail program, so links are captured just where
    // one is expected. It goes out of scope at the end of the test.
    if (mailProgram) {
        m_app->installMailProgram();
        capture.emplace();
    }
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    QCOMPARE(screen->needHelp()->isVisibleTo(screen->view()), mailProgram);
    // A failed sign-in restores the buttons, the help button only where mail can be sent.
    screen->hideLoginItems();
    screen->showLoginItems();
    QCOMPARE(screen->needHelp()->isVisibleTo(screen->view()), mailProgram);

    if (mailProgram) {
        QTest::mouseClick(screen->needHelp(), Qt::LeftButton);
        QCOMPARE(capture->urls().size(), 1);
        const QUrl url = capture->urls().first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("help+members@harbour.example"));
        const QUrlQuery query(url);
        // Full decoding turns %20 back into spaces. QUrlQuery does not read a plus sign as a
        // space, so a link built with plus signs between the words would fail here.
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded),
                 QStringLiteral("Need Help Signing In"));
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded),
                 QStringLiteral("I need help signing in."));
        QVERIFY(kit::Alert::visibleAlerts().isEmpty());
        QTRY_COMPARE(m_app->trackedEvents(), QStringList{QStringLiteral("NEED_HELP_REQUESTED")});
    } else {
        // The button is hidden and ignores the mouse in this row, so the action is called directly
        // to reach the branch without mail.
        screen->needHelpAction();
        auto* alert = onlyAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("Sorry"));
        QCOMPARE(alert->message(), QStringLiteral("Your device is not configured to send email"));
        QCOMPARE(alert->cancelButtonTitle(), QStringLiteral("OK"));
        QCOMPARE(alert->numberOfButtons(), 1);
        QVERIFY(alert->tap(0));
        // The request for help is tracked first, then the fact that no mail could be sent.
        QTRY_COMPARE(m_app->trackedEvents(),
                     (QStringList{QStringLiteral("NEED_HELP_REQUESTED"),
                                  QStringLiteral("NEED_HELP_REQUESTED_NO_EMAIL")}));
    }
}

void TestLogin::keyboardMakesRoom() {
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    QCOMPARE(screen->keyboardSpacerHeight(), 0);
    auto& center = kit::NotificationCenter::defaultCenter();
    // The notification stands in for a real keyboard. Its rectangle starts at 451 and is 216 high,
    // and that height becomes the spacer's height.
    center.post(kit::Keyboard::DidShowNotification, nullptr,
                {{kit::Keyboard::FrameBeginUserInfoKey, QRect(0, 451, 375, 216)}});
    QCOMPARE(screen->keyboardSpacerHeight(), 216);
    // Laid out at once: the form can scroll above the keyboard.
    QCOMPARE(screen->scrollView()->keyboardSpacer()->height(), 216);
    // Hiding sends the same rectangle, still 216 high. The spacer returns to 0 because of the kind
    // of notification, not because of the size it carries.
    center.post(kit::Keyboard::WillHideNotification, nullptr,
                {{kit::Keyboard::FrameBeginUserInfoKey, QRect(0, 451, 375, 216)}});
    QCOMPARE(screen->keyboardSpacerHeight(), 0);
    QCOMPARE(screen->scrollView()->keyboardSpacer()->height(), 0);
}

void TestLogin::pictureInTheDemoBrand() {
    // The bundled brand, its fonts and texts, against the local studio.
    auto& environment = m_app->environment();
    QFile customer(QStringLiteral(VL_RESOURCES_DIR "/customer.json"));
    QVERIFY(customer.open(QIODevice::ReadOnly));
    QJsonObject brand = QJsonDocument::fromJson(customer.readAll()).object();
    // Only the identifiers and the customer id are replaced, so that the app reaches the local
    // studio. The brand's other fields stay as bundled.
    brand.insert("identifiers",
                 QJsonObject{{AppTestEnvironment::EndpointName, AppTestEnvironment::CustomerCode}});
    brand.insert("mobile_customer_id", AppTestEnvironment::MobileCustomerId);
    environment.writeResource(QStringLiteral("customer.json"), QJsonDocument(brand).toJson());
    for (const QString& file : {QStringLiteral("fonts.json")}) {
        QFile source(QStringLiteral(VL_RESOURCES_DIR "/") + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        environment.writeResource(file, source.readAll());
    }
    environment.bundle().copyBuiltIn(QStringLiteral("fonts"));
    // With the strings in place, alerts show real texts, such as the "Unable to sign in" checked
    // at the end. The other login tests compare with the text keys themselves.
    environment.bundle().copyBuiltIn(QStringLiteral("strings"));
    m_app->writeConfig({{QStringLiteral("skip_login"), true}});
    auto* screen = startAndOpenSignIn();
    QVERIFY(screen);
    // The brand's primary colour on Sign In.
    QCOMPARE(screen->signIn()->effectiveBackgroundImage().value_or(QImage()).pixelColor(0, 0),
             QColor(QStringLiteral("#896EC7")));
    QVERIFY(!testsupport::savePicture(m_app->navigation()->view(), "login").isEmpty());

    SignInTestApp::type(screen->emailField(), SignInTestApp::MemberEmail);
    SignInTestApp::type(screen->passwordField(), QStringLiteral("wrong"));
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);
    // Taken right after the click and before the studio's refusal is handled, so the picture shows
    // the busy look.
    QVERIFY(!testsupport::savePicture(m_app->navigation()->view(), "login-busy").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), 15000);
    QCOMPARE(onlyAlert()->title(), QStringLiteral("Unable to sign in"));
}

// Supplies main() with a Qt application and runs the slots. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
