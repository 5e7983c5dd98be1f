/*
 * Starts the app through AppDelegate and checks which screen ends up on the navigation stack, and
 * which requests, alerts, progress displays and analytics events go with it. A test first prepares
 * the configuration, stored account, stored programs and scripted server replies, then calls
 * start(), because the launch reads them from there on. After that it finds its screens through
 * navigation() and welcome() and polls, as much of the launch finishes after start() returns.
 * Alerts and progress displays are listed globally, so cleanup() clears them between tests.
 */
#include "App/AppDelegate.h"
#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Launch/StandInViewController.h"
#include "Launch/UniversalController.h"
#include "Launch/VortelaneNavigationController.h"
#include "Launch/VortelaneViewController.h"
#include "Launch/WelcomeController.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Customer/CustomerFetchResult.h"
#include "Views/Login/LoginController.h"
#include "Views/Login/UpdatePasswordController.h"
#include "Views/Picker/CustomerSelectionViewController.h"
#include "Views/Picker/PellumLoginViewController.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/NotificationCenter.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Screen.h"

#include "support/AppTestEnvironment.h"
#include "support/LaunchTestData.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString ProgramsRoute = QStringLiteral("/customers/programs");
const QString ValidateRoute = QStringLiteral("/auth/validate");

/// The storyboard (and scene) a screen stands for: the stand-ins by name, Discover as the
/// "Essentials" storyboard's initial screen.
QString standInName(kit::ViewController* screen) {
    if (qobject_cast<EssentialsDiscoverController*>(screen))
        return AppStoryboards::Essentials;
    auto* standIn = qobject_cast<StandInViewController*>(screen);
    // Another kind of screen, or null, gives an empty string. That lets QTRY_COMPARE keep polling
    // while the welcome screen is still on top.
    if (!standIn)
        return {};
    // With storyboard "A" and scene "b" the result is "A/b"; without a scene it is just "A".
    return standIn->sceneIdentifier().isEmpty()
               ? standIn->storyboardName()
               : standIn->storyboardName() + QLatin1Char('/') + standIn->sceneIdentifier();
}

/// A program whose template maps to no storyboard.
const QJsonObject UnmappedProgram{{QStringLiteral("id"), 9},
                                  {QStringLiteral("customer_id"), 31},
                                  {QStringLiteral("name"), QStringLiteral("Odd")},
                                  {QStringLiteral("master_template"), QStringLiteral("OTHER")},
                                  {QStringLiteral("template_key"), QStringLiteral("TEMPLATE_A")},
                                  {QStringLiteral("customer_template_id"), 1}};

StudioReply programsReply(const QJsonArray& programs) {
    // An empty array still makes a successful reply with "result" true, which is a different case
    // from StudioReply::failure().
    return StudioReply::json(QJsonObject{
        {QStringLiteral("result"), true},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("programs"), programs}}}});
}

} // namespace

class TestWelcome : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rootScreenForTheBrand_data();
    void rootScreenForTheBrand();
    void rotationFeature();
    void backgroundRule_data();
    void backgroundRule();
    void launchImagesBySizeText();
    void pickedCustomersWelcomeImage();

    void freshInstall_data();
    void freshInstall();
    void accountWithPrograms();
    void accountWithoutPrograms_data();
    void accountWithoutPrograms();
    void rejectedValidationPostsAccountInvalid();
    void storedProgramWithoutStoryboardKeepsTheWelcomeScreen();
    void universalProgramLeadsToTheSettings();
    void resetTokenPushesTheUpdateScreenOnTop();
    void signInPushesTheLoginScreen();
    void skip_data();
    void skip();

private:
    void writeConfig(const QJsonObject& features, bool analytics = false);
    /// Starts the app; false when it did not come up.
    void start();
    kit::NavigationController* navigation() const;
    WelcomeController* welcome() const;
    /// Signs the demo member in (a token the studio accepts).
    void signIn();
    QStringList trackedEvents() const;

    std::unique_ptr<AppTestEnvironment> m_environment;
    // Declared after the environment so that it is destroyed first, the same order cleanup() uses.
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestWelcome::init() {
    m_environment = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_environment->isReady(), qPrintable(m_environment->errorString()));
    // The built-in launch images, for the simulated phone.
    for (const QString& size :
         {QStringLiteral("375x667-750h@2x"), QStringLiteral("667x375-750h@2x"),
          QStringLiteral("320x568-568h@2x"), QStringLiteral("568x320-568h@2x")}) {
        // Each phone size needs a file per orientation, with the sides swapped: 375x667 and
        // 667x375, for example. The 320x568 pair is there for launchImagesBySizeText(), which
        // changes the simulated phone.
        QFile image(QStringLiteral(VL_RESOURCES_DIR "/images/welcome_%1.png").arg(size));
        QVERIFY(image.open(QIODevice::ReadOnly));
        m_environment->writeResource(QStringLiteral("welcome_%1.png").arg(size), image.readAll());
    }
}

void TestWelcome::cleanup() {
    // The app goes first, while the server and the resources it was started with still exist.
    m_delegate.reset();
    // Some tests end with an alert still open, such as the rows of skip() that open no screen.
    // Left alone, it would be counted by the next test's visibleAlerts() check.
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    for (auto* hud : kit::ProgressHUD::visibleHUDs())
        hud->dismiss();
    m_environment.reset();
}

// Replaces the whole config.json, so a feature left out of the argument is absent, not kept from
// an earlier call. Call it before start(), or follow it with loadConfiguration() as
// rotationFeature() does.
void TestWelcome::writeConfig(const QJsonObject& features, bool analytics) {
    QJsonObject keys, settings;
    if (analytics) {
        keys.insert(QStringLiteral("analytics_write_key"), QStringLiteral("wk-welcome"));
        // The events go to the environment's own server, where trackedEvents() reads them back.
        settings.insert(QStringLiteral("analytics_url"),
                        m_environment->server().baseUrl().toString() + "/analytics/batch");
        // A threshold of 1 lets a single event go out without waiting for others to fill a batch.
        settings.insert(QStringLiteral("analytics_flush_threshold"), 1);
    }
    m_environment->writeResource(
        QStringLiteral("config.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("endpoint"), AppTestEnvironment::EndpointName},
                                  {QStringLiteral("development"), true},
                                  {QStringLiteral("keys"), keys},
                                  {QStringLiteral("features"), features},
                                  {QStringLiteral("settings"), settings}})
            .toJson());
}

void TestWelcome::start() {
    m_delegate = std::make_unique<AppDelegate>();
    // A failing check returns from this helper only; the calling test function goes on with its
    // next line.
    QVERIFY(m_delegate->applicationDidFinishLaunchingWithOptions({}));
    QVERIFY(navigation());
}

kit::NavigationController* TestWelcome::navigation() const {
    // Gives null before start(), without a window, or when the root is not a navigation
    // controller. It is looked up anew on each call, so no pointer outlives the delegate.
    return m_delegate && m_delegate->window() ? qobject_cast<kit::NavigationController*>(
                                                    m_delegate->window()->rootViewController())
                                              : nullptr;
}

WelcomeController* TestWelcome::welcome() const {
    auto* nav = navigation();
    if (!nav)
        return nullptr;
    // Searches the whole stack, not just the top, so the welcome screen is also found beneath a
    // pushed one. Once another screen has replaced it the result is null, so tests that need the
    // screen later keep the pointer.
    for (auto* screen : nav->viewControllers())
        if (auto* found = qobject_cast<WelcomeController*>(screen))
            return found;
    return nullptr;
}

void TestWelcome::signIn() {
    // Goes through the real sign-in, so the stored token is one the server accepts when the launch
    // validates it. LaunchTestData::storeAccount() writes a token of the test's choice instead.
    const auto promise = AccountService::shared().authenticate(
        QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000);
    QVERIFY(promise.isFulfilled());
    // Forgets the requests of the sign-in itself, so that later counts cover only what the launch
    // sends.
    m_environment->server().clearRequests();
}

QStringList TestWelcome::trackedEvents() const {
    QStringList events;
    // Flattens the batches in the order the server lists them. Messages of another type than
    // "track" are left out, so a test compares only event names.
    for (const QJsonObject& batch : m_environment->server().analyticsBatches())
        for (const QJsonValue& message : batch.value(QStringLiteral("batch")).toArray())
            if (message.toObject().value(QStringLiteral("type")) == QStringLiteral("track"))
                events.append(message.toObject().value(QStringLiteral("event")).toString());
    return events;
}

void TestWelcome::rootScreenForTheBrand_data() {
    QTest::addColumn<QString>("mobileCustomerId");
    QTest::addColumn<bool>("picker");
    QTest::newRow("preview app") << "pellum" << true;
    QTest::newRow("studio app") << "harbour" << false;
}

void TestWelcome::rootScreenForTheBrand() {
    QFETCH(QString, mobileCustomerId);
    QFETCH(bool, picker);
    // The customer file has to be in place before start(), since the choice between picker and
    // welcome screen is made during the launch.
    m_environment->writeResource(
        QStringLiteral("customer.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("Fixture")},
                                  {QStringLiteral("mobile_customer_id"), mobileCustomerId},
                                  {QStringLiteral("identifiers"),
                                   QJsonObject{{AppTestEnvironment::EndpointName,
                                                AppTestEnvironment::CustomerCode}}}})
            .toJson());
    start();
    auto* nav = navigation();
    // The root screen replaced itself at once: one screen is left.
    QCOMPARE(nav->viewControllers().size(), 1);
    QVERIFY(!qobject_cast<VortelaneViewController*>(nav->topViewController()));
    if (!picker) {
        // A studio's own app goes straight to the welcome screen, and the picker steps below do
        // not apply to it.
        QVERIFY(qobject_cast<WelcomeController*>(nav->topViewController()));
        return;
    }
    auto* selection = qobject_cast<CustomerSelectionViewController*>(nav->topViewController());
    QVERIFY(selection);
    // Start replaces the picker with the picker's own sign-in.
    QTest::mouseClick(selection->start(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<PellumLoginViewController*>(nav->topViewController()));
    // Still one screen: the sign-in took the picker's place and was not pushed on top, so there is
    // no way back to the picker.
    QCOMPARE(nav->viewControllers().size(), 1);
}

void TestWelcome::rotationFeature() {
    writeConfig({{QStringLiteral("rotation"), false}});
    m_environment->loadConfiguration();
    VortelaneNavigationController navigation;
    // The same controller is asked again after the second configuration is loaded. It therefore
    // has to read the feature on each call and not keep the value from its construction.
    QCOMPARE(navigation.supportedInterfaceOrientations(), 2);
    writeConfig({{QStringLiteral("rotation"), true}});
    m_environment->loadConfiguration();
    QCOMPARE(navigation.supportedInterfaceOrientations(), 26);
}

void TestWelcome::backgroundRule_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<double>("portrait");
    QTest::addColumn<double>("landscape");
    // Starting from landscape (portrait 0, landscape 1).
    QTest::newRow("0") << 0 << 1.0 << 0.0;
    QTest::newRow("1") << 1 << 1.0 << 0.0;
    QTest::newRow("2") << 2 << 1.0 << 0.0;
    QTest::newRow("3") << 3 << 0.0 << 1.0;
    QTest::newRow("4") << 4 << 0.0 << 1.0;
    QTest::newRow("5 changes nothing") << 5 << 0.0 << 1.0;
    QTest::newRow("-1 changes nothing") << -1 << 0.0 << 1.0;
}

void TestWelcome::backgroundRule() {
    QFETCH(int, orientation);
    QFETCH(double, portrait);
    QFETCH(double, landscape);
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    // Landscape is set first so that an ignored value can be told from a fall back to portrait: 5
    // has to leave 0.0 and 1.0, where a fallback would give 1.0 and 0.0.
    screen->setBackgroundOpacity(3);
    screen->setBackgroundOpacity(orientation);
    QCOMPARE(screen->backgroundPortrait()->opacity(), portrait);
    QCOMPARE(screen->backgroundLandscape()->opacity(), landscape);
}

void TestWelcome::launchImagesBySizeText() {
    // A 320 x 568 phone at scale 2, launched in portrait.
    kit::Screen::main().setProfile({QSizeF(320, 568), 2});
    // The screen profile has to be set before this call, because the launch picks its images by
    // the size of the screen.
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    // "welcome_320x568-568h@2x.png" and "welcome_568x320-568h@2x.png", in pixels.
    QCOMPARE(screen->backgroundPortrait()->image().size(), QSize(640, 1136));
    QCOMPARE(screen->backgroundLandscape()->image().size(), QSize(1136, 640));
    QCOMPARE(screen->backgroundPortrait()->opacity(), 1.0);
    QCOMPARE(screen->backgroundLandscape()->opacity(), 0.0);

    // A launch in landscape: the landscape image is the visible one.
    SharedData::shared().setValue(SharedData::LaunchBoundsKey, QRectF(0, 0, 568, 320));
    SharedData::shared().setValue(SharedData::LaunchOrientationKey, 3);
    auto* landscape = new WelcomeController(m_environment->root());
    // This controller is on no navigation stack, so the test asks for the view itself to have it
    // built.
    landscape->view();
    // The stored bounds are now 568 x 320, yet the portrait view still gets the tall image. The
    // image names must come from the shorter and longer side, not from width and height as stored.
    QCOMPARE(landscape->backgroundPortrait()->image().size(), QSize(640, 1136));
    QCOMPARE(landscape->backgroundLandscape()->image().size(), QSize(1136, 640));
    QCOMPARE(landscape->backgroundPortrait()->opacity(), 0.0);
    QCOMPARE(landscape->backgroundLandscape()->opacity(), 1.0);
    // No navigation controller has taken it over, so the test deletes it.
    delete landscape;
}

void TestWelcome::pickedCustomersWelcomeImage() {
    // The red 10 x 20 image has the size of none of the launch images, so the comparison below can
    // succeed only with the picked one.
    QImage picked(10, 20, QImage::Format_RGB32);
    picked.fill(Qt::red);
    CustomerFetchResult result;
    result.welcomeImage = picked;
    writeConfig({{QStringLiteral("skip_login"), true}});
    start();
    // The welcome screen made after the pick shows the picked image in portrait only.
    SharedData::shared().setValue(SharedData::CustomerFetchResultKey, QVariant::fromValue(result));
    // The picked result is stored before the controller is created, so it is there whether the
    // controller reads it on construction or when its view is built. It replaces the stack made by
    // start(), whose welcome screen knew of no pick.
    navigation()->setViewControllers({new WelcomeController(m_environment->root())}, false);
    auto* screen = qobject_cast<WelcomeController*>(navigation()->topViewController());
    QVERIFY(screen);
    QCOMPARE(screen->backgroundPortrait()->image(), picked);
    QVERIFY(screen->backgroundLandscape()->image().isNull());
    QVERIFY(screen->skipButton()->isHidden());
}

void TestWelcome::freshInstall_data() {
    QTest::addColumn<bool>("skipLogin");
    QTest::newRow("skip_login off") << false;
    QTest::newRow("skip_login on") << true;
}

void TestWelcome::freshInstall() {
    QFETCH(bool, skipLogin);
    writeConfig({{QStringLiteral("skip_login"), skipLogin}});
    int invalid = 0;
    // Observing begins before start(), so a notification posted during the launch itself is
    // counted too.
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        WelcomeController::AccountInvalidNotification, nullptr,
        [&](const kit::Notification&) { ++invalid; });
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    // Sign In may appear only after start() has returned, hence the wait. Once it is there, the
    // Skip button's state can be compared directly.
    QTRY_VERIFY(screen->signIn()->isVisibleTo(screen->view()));
    QVERIFY(screen->signIn()->isEnabled());
    QCOMPARE(screen->skipButton()->isVisibleTo(screen->view()), skipLogin);
    // Two constraints compete for the position of Sign In, and the one with priority 750 wins.
    // With Skip shown, the spacing wins and Sign In sits above it; without Skip, the bottom
    // constraint wins and Sign In moves down to Skip's lower edge.
    QCOMPARE(screen->signInSkipSpaceConstraint().priority, skipLogin ? 750 : 250);
    QCOMPARE(screen->signInBottomConstraint().priority, skipLogin ? 250 : 750);
    if (skipLogin)
        QVERIFY(screen->signIn()->geometry().bottom() < screen->skipButton()->geometry().top());
    else
        QCOMPARE(screen->signIn()->geometry().bottom(), screen->skipButton()->geometry().bottom());

    auto& server = m_environment->server();
    // The programs are synced even though nobody is signed in.
    QTRY_COMPARE(server.requests(ProgramsRoute).size(), 1);
    QVERIFY(m_environment->settle());
    // Without a stored account no token is validated.
    QCOMPARE(server.requests(ValidateRoute).size(), 0);
    QCOMPARE(invalid, 0);
    // The sync brought programs, but without an account the user stays on the welcome screen and
    // no storyboard opens.
    QCOMPARE(navigation()->topViewController(), screen);
}

void TestWelcome::accountWithPrograms() {
    signIn();
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, QStringLiteral("ESSENTIALS")));
    int invalid = 0;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        WelcomeController::AccountInvalidNotification, nullptr,
        [&](const kit::Notification&) { ++invalid; });
    start();
    auto* nav = navigation();
    QTRY_COMPARE(standInName(nav->topViewController()), QStringLiteral("Essentials"));
    // The storyboard's screen replaced the welcome screen, so there is nothing to go back to.
    QCOMPARE(nav->viewControllers().size(), 1);
    auto& server = m_environment->server();
    QTRY_COMPARE(server.requests(ValidateRoute).size(), 1);
    QTRY_COMPARE(server.requests(ProgramsRoute).size(), 1);
    QVERIFY(m_environment->settle());
    // The waits above stop as soon as the count reaches 1. This repeat after settling would catch
    // a second validation.
    QCOMPARE(server.requests(ValidateRoute).size(), 1);
    QCOMPARE(invalid, 0);
}

void TestWelcome::accountWithoutPrograms_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("opens");
    // The server's own route answers here, late enough for the progress display to be seen, and
    // its programs open Essentials.
    QTest::newRow("delayed") << StudioReply::fromRoute(400) << true;
    QTest::newRow("empty") << programsReply({}) << false;
    QTest::newRow("failed") << StudioReply::failure(500, QStringLiteral("down")) << false;
    // The sync succeeds and brings a program, but template "OTHER" maps to no storyboard, so the
    // user gets the same alert as for an empty or failed sync.
    QTest::newRow("first program opens no storyboard") << programsReply({UnmappedProgram}) << false;
}

void TestWelcome::accountWithoutPrograms() {
    QFETCH(StudioReply, reply);
    QFETCH(bool, opens);
    signIn();
    // The launch sync is the first programs request after this point, so the reply has to be
    // queued before start().
    m_environment->server().scriptNext(ProgramsRoute, reply);
    start();
    auto* screen = welcome();
    QVERIFY(screen);

    // The progress display covers the welcome screen while the sync runs.
    QTRY_COMPARE(kit::ProgressHUD::visibleHUDs().size(), 1);
    auto* hud = kit::ProgressHUD::visibleHUDs().first();
    QCOMPARE(hud->style(), kit::ProgressHUD::Style::Light);
    // This test does not copy the built-in strings into the bundle, so texts are compared by their
    // keys.
    QCOMPARE(hud->text(), QStringLiteral("hud.in_progress_message"));

    if (opens) {
        QTRY_COMPARE(standInName(navigation()->topViewController()), QStringLiteral("Essentials"));
        QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
    } else {
        QTRY_COMPARE(kit::Alert::visibleAlerts().size(), 1);
        auto* alert = kit::Alert::visibleAlerts().first();
        QCOMPARE(alert->title(),
                 QStringLiteral("welcome.program_retrieve.unsuccessful.alert.title"));
        QCOMPARE(alert->message(),
                 QStringLiteral("welcome.program_retrieve.unsuccessful.alert.message"));
        QCOMPARE(alert->cancelButtonTitle(),
                 QStringLiteral("welcome.program_retrieve.unsuccessful.alert.close_button"));
        QCOMPARE(alert->numberOfButtons(), 1);
        // Closing the alert leads nowhere else: the same welcome screen is still on top and can be
        // used again.
        QVERIFY(alert->tap(0));
        QCOMPARE(navigation()->topViewController(), screen);
    }
    // The progress display has to go away on success as well as on failure.
    QTRY_COMPARE(kit::ProgressHUD::visibleHUDs().size(), 0);
}

void TestWelcome::rejectedValidationPostsAccountInvalid() {
    // The account is written straight to storage, so the launch sees a signed-in user while the
    // server does not know the token.
    QVERIFY(LaunchTestData::storeAccount(QStringLiteral("not-a-token-the-studio-issued")));
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, QStringLiteral("ESSENTIALS")));
    int invalid = 0;
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("accountinvalid"), nullptr, [&](const kit::Notification& notice) {
            // A failing comparison returns from the callback before the count goes up, so the wait
            // for 1 below fails as well.
            QCOMPARE(notice.object, nullptr);
            ++invalid;
        });
    start();
    QTRY_COMPARE(invalid, 1);
    QCOMPARE(m_environment->server().requests(ValidateRoute).size(), 1);
    // The rejected token does not hold up the launch: the stored program still opens its
    // storyboard, and the notification is the only signal this test expects.
    QTRY_COMPARE(standInName(navigation()->topViewController()), QStringLiteral("Essentials"));
    QVERIFY(m_environment->settle());
    QCOMPARE(invalid, 1);
}

void TestWelcome::storedProgramWithoutStoryboardKeepsTheWelcomeScreen() {
    // Signed in, but the first stored program's template opens no storyboard: the rest of
    // the launch handling is skipped (no update-password screen) and Sign In is offered.
    signIn();
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, QStringLiteral("OTHER")));
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, QStringLiteral("rt-3"));
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    QTRY_VERIFY(screen->signIn()->isVisibleTo(screen->view()));
    QVERIFY(screen->signIn()->isEnabled());
    // The token is still validated once, although no storyboard opens.
    QTRY_COMPARE(m_environment->server().requests(ValidateRoute).size(), 1);
    QVERIFY(m_environment->settle());
    // A stack of one shows that the reset token pushed nothing. With a template that does open,
    // resetTokenPushesTheUpdateScreenOnTop() expects two screens.
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QCOMPARE(navigation()->topViewController(), screen);
    QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
}

void TestWelcome::universalProgramLeadsToTheSettings() {
    // The template this version cannot show: its screen says so in the bundle's words and
    // its settings item leads on, to Sign Out among others. Every start ends there, never
    // on a dead end.
    m_environment->bundle().copyBuiltIn(QStringLiteral("strings"));
    signIn();
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, QStringLiteral("UNIVERSAL")));
    start();
    auto* nav = navigation();
    QTRY_VERIFY(qobject_cast<UniversalController*>(nav->topViewController()));
    auto* universal = qobject_cast<UniversalController*>(nav->topViewController());
    // Like Essentials, this screen replaces the welcome screen. With nothing beneath it, the
    // settings item checked below is the way on.
    QCOMPARE(nav->viewControllers().size(), 1);
    QCOMPARE(universal->heading()->text(), QStringLiteral("Not available in this app yet"));
    QVERIFY(universal->message()->text().contains(QStringLiteral("sign out")));
    QVERIFY(!nav->isNavigationBarHidden());
    QVERIFY(universal->settingsItem()->isVisible());
    QVERIFY(m_environment->settle());
    QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
    // An empty result means that no picture was saved, which fails the test.
    QVERIFY(!testsupport::savePicture(m_delegate->window(), QStringLiteral("universal")).isEmpty());

    universal->settingsItem()->click();
    // The settings screen has to be on the stack as soon as click() returns, as there is no wait
    // here.
    auto* settings = qobject_cast<SettingsViewController*>(nav->topViewController());
    QVERIFY(settings);
    // The enum value is cast because QCOMPARE needs both sides to have the same type.
    QCOMPARE(settings->type(), unsigned(SettingsScreenTypeSettings));
}

void TestWelcome::resetTokenPushesTheUpdateScreenOnTop() {
    signIn();
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, QStringLiteral("ESSENTIALS")));
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, QStringLiteral("rt-9"));
    start();
    auto* nav = navigation();
    // Waiting for two screens covers both steps, the replaced root and the pushed screen. Index 0
    // is the bottom of the stack, so Essentials has to lie beneath the password screen.
    QTRY_COMPARE(nav->viewControllers().size(), 2);
    QCOMPARE(standInName(nav->viewControllers().at(0)), QStringLiteral("Essentials"));
    QVERIFY(qobject_cast<UpdatePasswordController*>(nav->viewControllers().at(1)));
}

void TestWelcome::signInPushesTheLoginScreen() {
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    QTRY_VERIFY(screen->signIn()->isVisibleTo(screen->view()));
    QVERIFY(navigation()->isNavigationBarHidden());
    QTest::mouseClick(screen->signIn(), Qt::LeftButton);
    QVERIFY(qobject_cast<LoginController*>(navigation()->topViewController()));
    // The login is pushed, not swapped in, so the welcome screen stays beneath it.
    QCOMPARE(navigation()->viewControllers().size(), 2);
    // Pushed screens have the bar again.
    QTRY_VERIFY(!navigation()->isNavigationBarHidden());
}

void TestWelcome::skip_data() {
    QTest::addColumn<QString>("storedTemplate");     // empty: no stored program
    QTest::addColumn<QList<StudioReply>>("replies"); // the launch sync's, then Skip's
    QTest::addColumn<QString>("opened");             // empty: the alert
    QTest::addColumn<QStringList>("events");
    const StudioReply empty = programsReply({});
    // Skip opens the stored program directly: no reply is scripted and no event is expected.
    QTest::newRow("stored program")
        << "ESSENTIALS" << QList<StudioReply>{} << "Essentials" << QStringList{};
    // The one scripted reply is for the launch sync. Answered by its own route, that sync would
    // bring the demo studio's programs, whose first one does open a storyboard.
    QTest::newRow("stored program without storyboard")
        << "OTHER" << QList<StudioReply>{programsReply({UnmappedProgram})} << ""
        << QStringList{"SKIP_LOGIN_WELCOME_PROGRAM_FAILED"};
    // The empty first reply leaves nothing stored after the launch, so Skip has to run a sync of
    // its own, and the server's own route answers that one.
    QTest::newRow("synced program") << "" << QList<StudioReply>{empty, StudioReply::fromRoute(0)}
                                    << "Essentials" << QStringList{"SKIP_LOGIN_WELCOME"};
    QTest::newRow("sync gives none") << "" << QList<StudioReply>{empty, empty} << ""
                                     << QStringList{"SKIP_LOGIN_WELCOME_PROGRAM_FAILED"};
    QTest::newRow("sync fails") << ""
                                << QList<StudioReply>{empty, StudioReply::failure(
                                                                 503, QStringLiteral("busy"))}
                                << "" << QStringList{"SKIP_LOGIN_WELCOME_PROGRAM_FAILED"};
    // Both events are expected in this order: the first because the sync delivered a program, the
    // second because its template then opens nothing.
    QTest::newRow("program without storyboard")
        << "" << QList<StudioReply>{empty, programsReply({UnmappedProgram})} << ""
        << QStringList{"SKIP_LOGIN_WELCOME", "SKIP_LOGIN_WELCOME_PROGRAM_FAILED"};
}

void TestWelcome::skip() {
    QFETCH(QString, storedTemplate);
    const bool storedProgram = !storedTemplate.isEmpty();
    QFETCH(QList<StudioReply>, replies);
    QFETCH(QString, opened);
    QFETCH(QStringList, events);
    // Skip needs the feature to be on and the events need analytics, and both have to be
    // configured before the app starts.
    writeConfig({{QStringLiteral("skip_login"), true}}, true);
    if (storedProgram)
        QVERIFY(LaunchTestData::storeProgram(QStringLiteral("501"), 0, storedTemplate));
    // Scripted replies are used up in order: the first goes to the launch sync, the second to the
    // sync that Skip starts.
    for (const StudioReply& reply : replies)
        m_environment->server().scriptNext(ProgramsRoute, reply);
    start();
    auto* screen = welcome();
    QVERIFY(screen);
    QTRY_VERIFY(screen->skipButton()->isVisibleTo(screen->view()));
    // The launch decision's own sync has settled before Skip is tapped.
    QTRY_COMPARE(m_environment->server().requests(ProgramsRoute).size(), 1);
    // The launch sync ends with 200 in each row, also in "sync fails", where the 503 comes second
    // and is meant for Skip. The wait for one request above ensures that there is a last request
    // to look at.
    QTRY_COMPARE(m_environment->server().lastRequest(ProgramsRoute)->replyStatus, 200);
    QVERIFY(m_environment->settle());

    QTest::mouseClick(screen->skipButton(), Qt::LeftButton);
    if (!storedProgram) {
        // The display has to be up as soon as the click returns. With a stored program Skip needs
        // no sync, so this is not checked there.
        QCOMPARE(kit::ProgressHUD::visibleHUDs().size(), 1);
        QCOMPARE(kit::ProgressHUD::visibleHUDs().first()->style(),
                 kit::ProgressHUD::Style::ExtraLight);
    }
    if (opened.isEmpty()) {
        QTRY_COMPARE(kit::Alert::visibleAlerts().size(), 1);
        // After a failed Skip the user is still on the welcome screen. The alert is left open for
        // cleanup() to dismiss.
        QCOMPARE(navigation()->topViewController(), screen);
    } else {
        QTRY_COMPARE(standInName(navigation()->topViewController()), opened);
    }
    QTRY_COMPARE(kit::ProgressHUD::visibleHUDs().size(), 0);
    QTRY_COMPARE(trackedEvents(), events);
    QVERIFY(m_environment->settle());
    // For "stored program" the expected list is empty, so the wait above passes at once. This
    // second comparison after settling is what would reveal an unexpected event.
    QCOMPARE(trackedEvents(), events);
}

QTEST_MAIN(TestWelcome)
#include "tst_welcome.moc"
