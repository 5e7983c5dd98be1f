/*
 * Drives the preview picker from launch to a picked studio's welcome screen and checks what each
 * step shows, stores and asks of a local test server. A test first prepares seeded records or
 * scripted replies, then launches the app with start(), and usually reaches the list of apps
 * through signInToTheList(). From there it taps rows or swipes and polls the top view controller
 * and the visible alerts, since answers come in through the event loop. Alerts, brand,
 * configuration and stored records are reached through shared objects, so init() and cleanup()
 * build and take down the environment around every test row.
 */
#include "App/AppDelegate.h"
#include "App/SharedData.h"
#include "Launch/WelcomeController.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Customer/CustomerFetchResult.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Programs/Program.h"
#include "Views/Picker/CustomerSelectionViewController.h"
#include "Views/Picker/PellumAppCell.h"
#include "Views/Picker/PellumAppIconView.h"
#include "Views/Picker/PellumLoginViewController.h"
#include "Views/Picker/PellumMyAppsViewController.h"

#include "kit/net/ImageDownloader.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/CircularProgressView.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SecretGestureRecognizer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

#include "support/AppTestEnvironment.h"
#include "support/CustomerContent.h"
#include "support/TestPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>

// Lets a StudioReply travel inside a QVariant, which a test data column of that type and its
// QFETCH both need. The macro has to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(StudioReply)

namespace {

// Both routes serve as keys in two ways: a scripted reply is queued under one, and recorded
// requests are looked up or counted by it. A route that differs from the one the app calls would
// leave its script unused.
const QString FetchRoute = QStringLiteral("/customers/pellum");
const QString AuthRoute = QStringLiteral("/auth/pellum");
const QString PreviewEmail = QStringLiteral("preview.demo@example.com");
const QString PreviewPassword = QStringLiteral("pellum-preview-5");

QByteArray jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

// A failed QVERIFY leaves only this helper: it marks the test as failed, but the calling test
// carries on. Nothing is compared with a reference picture; only an empty result from the support
// function counts as a failure.
void savePicture(QWidget* widget, const QString& name) {
    QVERIFY(!testsupport::savePicture(widget, name).isEmpty());
}

// Reads the newest alert and gives an empty string when none is shown, so QTRY_COMPARE can poll it
// while the alert is still on its way.
QString alertTitle() {
    const auto alerts = kit::Alert::visibleAlerts();
    return alerts.isEmpty() ? QString() : alerts.last()->title();
}

} // namespace

// Qt Test runs each private slot as a test, and runs it once per row where a slot of the same name
// ending in _data exists. The helpers stay outside the slots section so that they are not taken
// for tests.
class TestPicker : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeRoadToThePickedStudio();
    void failedPickShowsAnAlertAndChangesNothing_data();
    void failedPickShowsAnAlertAndChangesNothing();
    void pickWithoutWelcomeImageForThisSize();
    void progressWhileTheWelcomeImageDownloads();
    void noOtherRowWhilePicking();
    void signInChecks_data();
    void signInChecks();
    void emptyListOfApps();
    void environmentSwitch_data();
    void environmentSwitch();
    void environmentReachesTheNextSignIn();
    void oneRecogniserAfterAppearingTwice();
    void cellLook();
    void reusedCellKeepsItsOwnIcon();

private:
    void start();
    kit::NavigationController* navigation() const;
    // Null means either that there is no navigation yet or that another kind of screen is on top.
    // That makes it both an accessor and the condition to poll while waiting for a screen.
    template <class T> T* top() const {
        return navigation() ? qobject_cast<T*>(navigation()->topViewController()) : nullptr;
    }
    /// Start, then the picker's sign-in with the preview user, up to the list.
    PellumMyAppsViewController* signInToTheList();
    void swipe(QWidget* view, QChar direction);
    void tapCell(PellumAppCell* cell);

    // Members are destroyed in reverse order, so the app would go before the environment it runs
    // in even without cleanup(), which keeps the same order explicitly.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<AppDelegate> m_delegate;
};

// The built-in resources and the brand are written before loadConfiguration(), so that they are in
// place when the configuration is loaded. A test that needs other resources overwrites them
// afterwards and before start().
void TestPicker::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->bundle().copyBuiltIn(QStringLiteral("images"));
    m_env->bundle().copyBuiltIn(QStringLiteral("fonts"));
    m_env->bundle().copyBuiltIn(QStringLiteral("strings"));
    // The preview app's brand, speaking for the demo studio on the test endpoint.
    CustomerContent::writePreviewBrand(*m_env);
    m_env->loadConfiguration();
}

// Alerts are found through a static list, so one left open would be read by the next test's
// alertTitle(). Pending work is settled while the app still exists, then the app is destroyed, and
// the environment with its server goes last.
void TestPicker::cleanup() {
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    if (m_env)
        m_env->settle();
    m_delegate.reset();
    m_env.reset();
}

// Launches the app and returns once the picker is the top screen. Whatever the launch has to find,
// such as seeded records or an altered endpoint list, must be set up before this call.
void TestPicker::start() {
    m_delegate = std::make_unique<AppDelegate>();
    QVERIFY(m_delegate->applicationDidFinishLaunchingWithOptions({}));
    QVERIFY(navigation());
    QTRY_VERIFY(top<CustomerSelectionViewController>());
}

// Looks the controller up afresh on each call and gives null before the app or its window exists,
// or when the root is of another kind. Polling through top() is therefore harmless at any stage.
kit::NavigationController* TestPicker::navigation() const {
    return m_delegate && m_delegate->window() ? qobject_cast<kit::NavigationController*>(
                                                    m_delegate->window()->rootViewController())
                                              : nullptr;
}

// Needs the picker on top, so start() comes first. The QVERIFY macros return without a value and
// can't be used in a function that returns a pointer; each step that doesn't lead to the expected
// screen gives null instead, and callers check for it.
PellumMyAppsViewController* TestPicker::signInToTheList() {
    auto* picker = top<CustomerSelectionViewController>();
    if (!picker)
        return nullptr;
    QTest::mouseClick(picker->start(), Qt::LeftButton);
    if (!QTest::qWaitFor([this] { return top<PellumLoginViewController>() != nullptr; }))
        return nullptr;
    auto* login = top<PellumLoginViewController>();
    QTest::keyClicks(login->emailField()->editor(), PreviewEmail);
    QTest::keyClicks(login->passwordField()->editor(), PreviewPassword);
    login->signIn()->click();
    // Signing in waits for a server's answer, hence a longer limit than for the local change of
    // screen above.
    if (!QTest::qWaitFor([this] { return top<PellumMyAppsViewController>() != nullptr; }, 15000))
        return nullptr;
    return top<PellumMyAppsViewController>();
}

// The point lies halfway down a 100-point row and to the right of the icon, which ends at 14 + 72
// = 86. Press and release share it, so the gesture is a tap and not a drag.
void TestPicker::tapCell(PellumAppCell* cell) {
    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(200, 50));
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(200, 50));
}

// Follows one pick through all four screens. Harbour Light's records are seeded first so that the
// end of the test can show that the pick removed them.
void TestPicker::wholeRoadToThePickedStudio() {
    QVERIFY(CustomerContent::seedHarbourMember());
    start();
    auto* picker = top<CustomerSelectionViewController>();
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QVERIFY(navigation()->isNavigationBarHidden());
    // The view gets its final size only after layout, so the height is polled. It equals the
    // window's height because the hidden navigation bar takes no room.
    QTRY_COMPARE(picker->view()->height(), m_delegate->window()->height());
    QCOMPARE(picker->heading()->text(), QStringLiteral("TRYSCOPE"));
    QCOMPARE(picker->subheading()->text(),
             QStringLiteral("Experience your Vortelane app before it goes live"));
    QCOMPARE(picker->start()->title(), QStringLiteral("Start"));
    QCOMPARE(picker->heading()->textColor(), QColor(QStringLiteral("#896EC7")));
    // The heading: ultra-light at 30 points; the line under it at 17.
    const QFontInfo heading(picker->heading()->font());
    QCOMPARE(heading.pixelSize(), 30);
    QVERIFY2(heading.weight() <= int(QFont::ExtraLight), qPrintable(heading.styleName()));
    QCOMPARE(QFontInfo(picker->subheading()->font()).pixelSize(), 17);
    QCOMPARE(picker->subheading()->textColor(), QColor(QStringLiteral("#333333")));
    QVERIFY(!picker->logo()->image().isNull());
    QCOMPARE(picker->logo()->width(), 190);
    savePicture(m_delegate->window(), QStringLiteral("picker"));

    QTest::mouseClick(picker->start(), Qt::LeftButton);
    QTRY_VERIFY(top<PellumLoginViewController>());
    auto* login = top<PellumLoginViewController>();
    // Still one controller: the sign-in screen replaced the picker and was not pushed on top of
    // it. The same count is checked after each later change of screen, so there is never an
    // earlier screen to go back to.
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QCOMPARE(login->title(), QStringLiteral("Vortelane"));
    QCOMPARE(login->signIn()->title(), QStringLiteral("Login"));
    QVERIFY(!navigation()->isNavigationBarHidden());
    QVERIFY(login->passwordField()->isSecureTextEntry());
    QTest::keyClicks(login->emailField()->editor(), PreviewEmail);
    QTest::keyClicks(login->passwordField()->editor(), PreviewPassword);
    savePicture(m_delegate->window(), QStringLiteral("picker-sign-in"));
    // Return in the password field with both fields filled signs in.
    QTest::keyClick(login->passwordField()->editor(), Qt::Key_Return);
    // Checked straight after the key press, before the event loop runs again, so the server's
    // answer can't yet have stopped the spinner.
    QVERIFY(login->progress()->isAnimating());
    QTRY_VERIFY_WITH_TIMEOUT(top<PellumMyAppsViewController>(), 15000);

    auto* list = top<PellumMyAppsViewController>();
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QCOMPARE(list->title(), QStringLiteral("Previews"));
    QCOMPARE(list->model().count(), 3);
    QCOMPARE(list->model().numberOfSections(), 1);
    // Index paths are written as section and row, so this is the second of the three apps, the one
    // tapped further down.
    QCOMPARE(list->model().item({0, 1}).identifier.toString(), QStringLiteral("NORTHF"));
    QCOMPARE(list->model().item({0, 1}).cellIdentifier, QStringLiteral("PellumAppCell"));
    // Full-width white rows of 100 points, one point apart.
    const int width = list->collectionView()->viewport()->width();
    QCOMPARE(width, m_delegate->window()->width());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(list->collectionView()->visualRectForItem({0, i}), QRect(0, i * 101, width, 100));
        QCOMPARE(list->cellForItem(i)->size(), QSize(width, 100));
        QCOMPARE(list->cellForItem(i)->icon()->geometry(), QRect(14, 14, 72, 72));
    }
    QCOMPARE(list->cellForItem(2)->name()->text(), QStringLiteral("Ember Row"));
    // Icons arrive through the image downloader.
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(list->cellForItem(i)->icon()->backgroundColor(), QColor(Qt::white));
    // A white background only tells that the download has ended; cellLook() shows that a failed
    // one turns white too. Whether an icon really arrived has to be checked on the image.
    QVERIFY(!list->cellForItem(0)->icon()->image().isNull());
    savePicture(m_delegate->window(), QStringLiteral("picker-app-list"));

    tapCell(list->cellForItem(1));
    // The list locks and the row's spinner starts within the tap itself, so both are checked
    // before any waiting lets the pick finish.
    QVERIFY(!list->selectable());
    QVERIFY(list->cellForItem(1)->progress()->isAnimating());
    QTRY_VERIFY_WITH_TIMEOUT(top<WelcomeController>(), 15000);
    QCOMPARE(navigation()->viewControllers().size(), 1);

    // The result with its welcome image was handed over; the welcome screen shows it.
    const QVariant stored = SharedData::shared().value(SharedData::CustomerFetchResultKey);
    // Checked before value(), which would hand back a default-constructed result for a mismatched
    // type and hide the real reason for a failure.
    QVERIFY(stored.canConvert<CustomerFetchResult>());
    const auto result = stored.value<CustomerFetchResult>();
    QVERIFY(!result.welcomeImage.isNull());
    // The picture for a screen of 375 x 667 points at two pixels per point: 375 * 2 = 750 and 667
    // * 2 = 1334.
    QCOMPARE(result.welcomeImage.size(), QSize(750, 1334));
    auto* welcome = top<WelcomeController>();
    QCOMPARE(welcome->backgroundPortrait()->image(), result.welcomeImage);

    // The studio's brand: its colours and fonts.
    QCOMPARE(BrandService::shared().primaryColor(), QColor(QStringLiteral("#E07A5F")));
    QCOMPARE(BrandService::shared().textFontForSize(20)->family(), QStringLiteral("Lato"));
    QCOMPARE(BrandService::shared().currentTheme()->iconFontName.value(),
             QStringLiteral("vl-icons-2"));
    // The button is coloured through a background image, so the colour is read from a pixel. The
    // middle one keeps clear of the edges.
    const auto signInBackground = welcome->signIn()->effectiveBackgroundImage();
    QVERIFY(signInBackground);
    QCOMPARE(QColor(signInBackground->pixel(signInBackground->width() / 2,
                                            signInBackground->height() / 2)),
             QColor(QStringLiteral("#E07A5F")));
    // Harbour Light's content is gone; the welcome screen fetched Northfold's programs.
    QVERIFY(m_env->settle());
    // Program is left out because the welcome screen has already filled that table again; the list
    // of templates below covers it. In the other tables a single row would be a leftover of the
    // seeded member.
    for (const QString& table : CustomerContent::customerTables())
        if (table != QLatin1String("Program"))
            QVERIFY2(CustomerContent::rowCounts().value(table) == 0, qPrintable(table));
    QStringList templates;
    for (const auto& program : kit::RecordStore::all<Program>())
        templates.append(program->templateKey());
    // The whole list is compared, so a program left from the previous studio or one stored twice
    // fails as well.
    QCOMPARE(templates, QStringList{QStringLiteral("TEMPLATE_C")});
    savePicture(m_delegate->window(), QStringLiteral("picker-welcome-northfold"));
}

// The rows fail at different depths: an error status, a good status whose body can't be parsed,
// and a connection that ends without a reply. All have to end in the same alert and the same
// unchanged state.
void TestPicker::failedPickShowsAnAlertAndChangesNothing_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::newRow("server error") << StudioReply::failure(500, QStringLiteral("down"));
    QTest::newRow("not JSON") << StudioReply::raw(200, "application/json", "<html>");
    QTest::newRow("dropped connection") << StudioReply::drop();
}

void TestPicker::failedPickShowsAnAlertAndChangesNothing() {
    QFETCH(StudioReply, reply);
    QVERIFY(CustomerContent::seedHarbourMember());
    // Counted before the launch, so launching and signing in must leave the row counts alone too,
    // not just the failed pick.
    const auto before = CustomerContent::rowCounts();
    start();
    auto* list = signInToTheList();
    QVERIFY(list);
    // Taken after signing in and right before the pick, so the comparison below covers only what
    // the pick does.
    const auto brand = BrandService::shared().brand();
    // (A dropped connection is tried once more by the network stack: both attempts fail.)
    m_env->server().scriptNext(FetchRoute, reply);
    m_env->server().scriptNext(FetchRoute, reply);
    tapCell(list->cellForItem(2));
    QTRY_COMPARE(alertTitle(), QStringLiteral("Unable to open the app"));
    QCOMPARE(kit::Alert::visibleAlerts().last()->cancelButtonTitle(), QStringLiteral("OK"));
    // The tap locked the list, selected the row, and started its spinner. Each of these has to be
    // undone separately, or the row would look busy or the next tap would be ignored.
    QVERIFY(list->selectable());
    QVERIFY(!list->collectionView()->indexPathForSelectedItem());
    QVERIFY(!list->cellForItem(2)->progress()->isAnimating());
    QVERIFY(!list->cellForItem(2)->isHighlighted());
    // Compares the pointers: the very same list stays on top, not a new one opened in its place.
    QCOMPARE(top<PellumMyAppsViewController>(), list);
    QCOMPARE(BrandService::shared().brand(), brand);
    QCOMPARE(CustomerContent::rowCounts(), before);
    QVERIFY(!SharedData::shared().contains(SharedData::CustomerFetchResultKey));

    // The list is open again: the next pick goes through.
    kit::Alert::visibleAlerts().last()->tap(0);
    // Where the app asked only once, the second scripted failure is still queued. Without clearing
    // it, the retry below would receive that failure instead of the real answer.
    m_env->server().clearScripts();
    tapCell(list->cellForItem(2));
    QTRY_VERIFY_WITH_TIMEOUT(top<WelcomeController>(), 15000);
}

// Covers a failure after the fetch. The reply is valid, but its only welcome image is keyed for a
// 1x1 screen, so none fits. Unlike in the failed fetches above, the brand has changed by the time
// the alert appears.
void TestPicker::pickWithoutWelcomeImageForThisSize() {
    start();
    auto* list = signInToTheList();
    QVERIFY(list);
    m_env->server().scriptNext(
        FetchRoute,
        StudioReply::json(QJsonObject{
            {"result", true},
            {"response", QJsonObject{{"icon", QJsonObject()},
                                     {"welcome_screens", QJsonObject{{"url_1x1@3x", "http://x"}}},
                                     {"theme", QJsonObject{{"primary_color", "#112233"},
                                                           {"font", "Lato-Regular"}}}}}}));
    tapCell(list->cellForItem(0));
    QTRY_COMPARE(alertTitle(), QStringLiteral("Unable to open the app"));
    QVERIFY(list->selectable());
    // The fetch itself succeeded, so that customer's brand was applied.
    QCOMPARE(BrandService::shared().primaryColor(), QColor(QStringLiteral("#112233")));
}

void TestPicker::progressWhileTheWelcomeImageDownloads() {
    start();
    auto* list = signInToTheList();
    QVERIFY(list);
    // The welcome image comes in small pieces (the network layer reports progress at most a
    // few times a second) and stops part-way until the test lets the rest come.
    const QString welcome = QStringLiteral("/customers/emberr/welcome_375x667-750h@2x.jpg");
    // The real file is served, not made-up bytes, because the download has to decode as an image
    // for the welcome screen to open at the end.
    QFile file(m_env->server().mediaDirectory() + welcome);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    // Holding the reply at half its length makes the check independent of speed: for an image of
    // 200000 bytes the download waits at 100000, so progress can pass 0 but can't reach 1 before
    // releaseHeld().
    m_env->server().scriptNext(
        QStringLiteral("/media") + welcome,
        StudioReply::heldAfter(
            StudioReply::trickle(StudioReply::raw(200, "image/jpeg", image), 1024, 20),
            image.size() / 2));
    tapCell(list->cellForItem(2));
    // The row's cell is looked up each time: the list may lay its cells out anew meanwhile.
    const auto shownProgress = [list]() -> double {
        // Yields -1 when the cell, its progress view or that view's visibility is missing. Waiting
        // for a value above 0 thus waits for the view to appear and for the first progress report
        // together.
        const PellumAppCell* cell = list->cellForItem(2);
        return cell && cell->downloadProgress() && cell->downloadProgress()->isVisible()
                   ? cell->downloadProgress()->progress()
                   : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownProgress() > 0, 15000);
    QVERIFY(shownProgress() < 1);
    savePicture(m_delegate->window(), QStringLiteral("picker-app-list-downloading"));
    // Comes after the checks and the picture, as the pick can't finish while the second half of
    // the image is held back.
    m_env->server().releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(top<WelcomeController>(), 30000);
}

// Taps a second row while the first pick is still running and shows that it has no effect on the
// rows, on the requests or on the brand that ends up applied.
void TestPicker::noOtherRowWhilePicking() {
    start();
    auto* list = signInToTheList();
    QVERIFY(list);
    // Delays the route's normal reply so that the second press surely falls within the first pick.
    // The recorded requests are then cleared, so the count below starts at this tap.
    m_env->server().scriptNext(FetchRoute, StudioReply::fromRoute(700));
    m_env->server().clearRequests();
    tapCell(list->cellForItem(0));
    QVERIFY(!list->selectable());
    // Press and release are sent separately here, unlike in tapCell(), because a highlight would
    // show only while the button is down.
    QTest::mousePress(list->cellForItem(1), Qt::LeftButton, {}, QPoint(200, 50));
    QVERIFY(!list->cellForItem(1)->isHighlighted());
    QTest::mouseRelease(list->cellForItem(1), Qt::LeftButton, {}, QPoint(200, 50));
    QVERIFY(!list->cellForItem(1)->progress()->isAnimating());
    QTRY_VERIFY_WITH_TIMEOUT(top<WelcomeController>(), 15000);
    // Each comparison adds 1 for a matching route and 0 otherwise. A pick started by the second
    // row would make the sum 2.
    int fetches = 0;
    for (const auto& request : m_env->server().requests())
        fetches += request.route == FetchRoute;
    QCOMPARE(fetches, 1);
    // Confirms which pick won: this is the code of the first row, while the second row belongs to
    // NORTHF.
    QCOMPARE(BrandService::shared().brand()->identifiers->value(AppTestEnvironment::EndpointName),
             QJsonValue(QStringLiteral("HARBOR")));
}

// Three rows leave out both fields or one of them, and each has its own message. The last fills in
// both with a wrong password; its different title sets a refused sign-in apart from an incomplete
// form.
void TestPicker::signInChecks_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("both empty") << ""
                                << ""
                                << "Sign In"
                                << "Enter your e-mail address and your password.";
    QTest::newRow("no e-mail") << ""
                               << "x"
                               << "Sign In"
                               << "Enter your e-mail address.";
    QTest::newRow("no password") << PreviewEmail << ""
                                 << "Sign In"
                                 << "Enter your password.";
    QTest::newRow("wrong password")
        << PreviewEmail << "wrong"
        << "Unable to sign in"
        << "Check your e-mail address and password and your connection, then try again.";
}

void TestPicker::signInChecks() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, title);
    QFETCH(QString, message);
    start();
    top<CustomerSelectionViewController>()->startTapped();
    QTRY_VERIFY(top<PellumLoginViewController>());
    auto* login = top<PellumLoginViewController>();
    QTest::keyClicks(login->emailField()->editor(), email);
    QTest::keyClicks(login->passwordField()->editor(), password);
    // Called directly, so the rows with an empty field also reach the check, whatever the state of
    // the button.
    login->login();
    // The spinner runs from the tap until the alert is closed.
    QVERIFY(login->progress()->isAnimating());
    // Polled because the alert for the wrong password appears only after the sign-in attempt has
    // failed.
    QTRY_COMPARE(alertTitle(), title);
    QCOMPARE(kit::Alert::visibleAlerts().last()->message(), message);
    QVERIFY(login->progress()->isAnimating());
    kit::Alert::visibleAlerts().last()->tap(0);
    // Closing the alert ends the attempt: the spinner stops, the controls can be used again, and
    // the same sign-in screen stays for another try.
    QTRY_VERIFY(!login->progress()->isAnimating());
    QVERIFY(login->signIn()->isEnabled());
    QVERIFY(login->emailField()->isEnabled());
    QCOMPARE(top<PellumLoginViewController>(), login);
}

void TestPicker::emptyListOfApps() {
    // Queued before the launch, so it already waits when the sign-in request arrives. The sign-in
    // succeeds but names no accounts, which must open an empty list and not count as a failure.
    m_env->server().scriptNext(
        AuthRoute, StudioReply::json(QJsonObject{{"result", true}, {"accounts", QJsonArray()}}));
    start();
    auto* list = signInToTheList();
    QVERIFY(list);
    QCOMPARE(list->model().count(), 0);
    QCOMPARE(list->collectionView()->numberOfItems(0), 0);
    // Asking for a row that doesn't exist gives null, so callers can test the result.
    QCOMPARE(list->cellForItem(0), nullptr);
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QVERIFY(list->navigationItem()->hidesBackButton());
}

// Sends only a press and a release, with no moves between, so the direction follows from the two
// end points. 'U' goes from (180, 330) to (180, 210), as y grows downwards. A letter without a
// case leaves both points equal, which is a plain tap.
void TestPicker::swipe(QWidget* view, QChar direction) {
    const QPoint from(180, 330);
    QPoint to = from;
    switch (direction.unicode()) {
    case 'U':
        to += QPoint(0, -120);
        break;
    case 'D':
        to += QPoint(0, 120);
        break;
    case 'L':
        to += QPoint(-120, 0);
        break;
    case 'R':
        to += QPoint(120, 0);
        break;
    case '/':
        to += QPoint(100, -100);
        break; // diagonal: no swipe
    }
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

void TestPicker::environmentSwitch_data() {
    // Steps: U D L R (swipes), '/' a diagonal drag, '~' a pause of 1.5 s, 'x' a cancelled
    // touch, '2' a two-finger swipe.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("alert");
    // The rows that expect no alert each break this sequence in one way. "UUDDLLLR" has L where
    // the sixth swipe should be R. "UUDD/LRLR" holds all eight right swipes around a diagonal one,
    // so a foreign step has to start the sequence over and not just be skipped.
    QTest::newRow("the sequence") << "UUDDLRLR" << true;
    QTest::newRow("wrong swipe") << "UUDDLLLR" << false;
    QTest::newRow("diagonal swipe") << "UUDD/LRLR" << false;
    QTest::newRow("too slow") << "UUDD~LRLR" << false;
    QTest::newRow("cancelled") << "UUDDxLRLR" << false;
    QTest::newRow("two fingers") << "UUDD2RLR" << false;
    QTest::newRow("seven swipes") << "UUDDLRL" << false;
    // The first two swipes, U and D, are a false start. The remaining eight, UUDDLRLR, are
    // complete and must count, so a wrong swipe may not block what follows.
    QTest::newRow("again after a wrong start") << "UDUUDDLRLR" << true;
}

void TestPicker::environmentSwitch() {
    QFETCH(QString, steps);
    QFETCH(bool, alert);
    start();
    auto* picker = top<CustomerSelectionViewController>();
    auto* recogniser = picker->secretGesture();
    QVERIFY(recogniser);
    // The recogniser reads this variable as its clock, so pauses take no real time and don't
    // depend on the machine. In "UUDD~LRLR" the fourth swipe falls at 1200, the pause moves the
    // clock to 3000 and the next swipe comes at 3300, a gap of 2100 where 300 is usual.
    qint64 now = 0;
    recogniser->setClock([&now] { return now; });
    QWidget* view = picker->view();
    auto* device = QTest::createTouchDevice();
    for (const QChar step : steps) {
        now += 300;
        if (step == QLatin1Char('~')) {
            now += 1500;
        } else if (step == QLatin1Char('x')) {
            // The touch is pressed and never released. The touch sequence helper of Qt Test has no
            // call for cancelling, so that event is built and sent by hand.
            QTest::touchEvent(view, device).press(0, QPoint(100, 100));
            QTouchEvent cancel(QEvent::TouchCancel, device);
            QCoreApplication::sendEvent(view, &cancel);
        } else if (step == QLatin1Char('2')) {
            // A touch sequence is sent when its temporary object dies at the end of the statement.
            // Both fingers therefore share a statement to be part of one event, while press, move
            // and release need one each.
            QTest::touchEvent(view, device).press(0, QPoint(100, 300)).press(1, QPoint(100, 360));
            QTest::touchEvent(view, device).move(0, QPoint(250, 300)).move(1, QPoint(250, 360));
            QTest::touchEvent(view, device)
                .release(0, QPoint(250, 300))
                .release(1, QPoint(250, 360));
        } else {
            swipe(view, step);
        }
    }
    // Read without waiting, because the alert opens within the last swipe. The exact count also
    // catches a sequence that fires twice.
    QCOMPARE(kit::Alert::visibleAlerts().size(), alert ? 1 : 0);
    if (!alert)
        return;
    auto* shown = kit::Alert::visibleAlerts().last();
    QCOMPARE(shown->title(), QStringLiteral("Environment"));
    QCOMPARE(shown->message(), QStringLiteral("Select your environment"));
    QCOMPARE(shown->cancelButtonTitle(), QStringLiteral("Cancel"));
    // The order matters as well as the words, because a choice is made by the position of its
    // button.
    QCOMPARE(shown->otherButtonTitles(),
             (QStringList{"Development", "Staging", "Production HTTP", "Production HTTPS"}));
}

void TestPicker::environmentReachesTheNextSignIn() {
    // A second server stands for the staging environment.
    StudioServer staging;
    QVERIFY(staging.start());
    // Both endpoints stand in the list, and only the beta configuration written next names the
    // staging one. The sign-in can reach the second server only if the chosen configuration is
    // really used. All this is written before the launch.
    m_env->writeResource(
        QStringLiteral("endpoints.json"),
        jsonText({{"endpoints",
                   QJsonObject{
                       {AppTestEnvironment::EndpointName,
                        QJsonObject{{"host", m_env->server().host()}, {"secure", false}}},
                       {"staging", QJsonObject{{"host", staging.host()}, {"secure", false}}}}}}));
    m_env->writeResource(QStringLiteral("config_beta.json"),
                         jsonText({{"buildType", "beta"}, {"endpoint", "staging"}}));
    start();
    auto* picker = top<CustomerSelectionViewController>();
    // Kept to show that cancelling leaves the current configuration in place.
    const auto config = ConfigService::shared().config();

    // Cancel changes nothing.
    picker->secretGestureNeedsConfirmation();
    kit::Alert::visibleAlerts().last()->tap(0);
    QCOMPARE(ConfigService::shared().config(), config);

    // Staging loads the "beta" configuration; the screen stays.
    picker->secretGestureNeedsConfirmation();
    kit::Alert::visibleAlerts().last()->tap(
        CustomerSelectionViewController::EnvironmentChoiceStaging);
    QTRY_COMPARE(ConfigService::shared().config()->buildType, QStringLiteral("beta"));
    QCOMPARE(top<CustomerSelectionViewController>(), picker);

    QVERIFY(signInToTheList());
    // Both halves are needed: the request reached the staging server, and the usual server saw
    // none.
    QVERIFY(staging.lastRequest(AuthRoute));
    QVERIFY(!m_env->server().lastRequest(AuthRoute));
    // The staging server is a local object and goes away when this function returns, so
    // outstanding requests are finished first.
    QVERIFY(m_env->settle());
}

void TestPicker::oneRecogniserAfterAppearingTwice() {
    start();
    auto* picker = top<CustomerSelectionViewController>();
    auto* recogniser = picker->secretGesture();
    // Covering the picker with an empty screen and uncovering it makes it appear a second time,
    // which must not attach another recogniser.
    navigation()->pushViewController(new kit::ViewController, false);
    QTRY_VERIFY(navigation()->topViewController() != picker);
    navigation()->popViewController(false);
    QTRY_COMPARE(top<CustomerSelectionViewController>(), picker);
    QCOMPARE(picker->secretGesture(), recogniser);
    // A recogniser could be a child of the view or of the controller, so both are searched and the
    // sum has to be 1.
    QCOMPARE(picker->view()->findChildren<kit::SecretGestureRecognizer*>().size() +
                 picker->findChildren<kit::SecretGestureRecognizer*>().size(),
             1);
    // The behaviour is checked too: with two recognisers attached, one sequence could open two
    // alerts. The swipes follow each other at once, so the real clock needs no replacement here.
    for (const QChar step : QStringLiteral("UUDDLRLR"))
        swipe(picker->view(), step);
    QCOMPARE(kit::Alert::visibleAlerts().size(), 1);
}

// Uses a cell on its own, without launching the app; only the server from init() is needed, for
// the icons.
void TestPicker::cellLook() {
    const QString base = m_env->server().baseUrl().toString();
    PellumAppCell cell(QRect(0, 0, 375, 100));
    // The spinner is 25 wide and ends 10 before the right edge, so it starts at 375 - 10 - 25 =
    // 340. Its top is half of 100 - 25, rounded down from 37.5 to 37.
    QCOMPARE(cell.progress()->geometry(), QRect(375 - 10 - 25, 37, 25, 25));
    QVERIFY(!cell.progress()->isVisible());

    // A long name wraps and stays centred beside the icon.
    cell.setModel(CustomerApp{
        "LONG", QString(8, QLatin1Char('W')) + " " + QString(30, 'a') + " " + QString(30, 'b'),
        QUrl(base + "/media/customers/harbor/icon.png")});
    const QRect name = cell.name()->geometry();
    // More than one and a half line heights can only mean that the name wrapped onto a second
    // line.
    QVERIFY(name.height() > QFontMetrics(cell.name()->font()).height() * 1.5);
    // The name starts 10 points after the icon, which ends at 14 + 72 = 86, and runs to the right
    // edge: 375 - 96 = 279. One point of tolerance on the centre allows for whole-number rounding.
    QCOMPARE(name.x(), 96);
    QCOMPARE(name.width(), 375 - 96);
    QVERIFY(std::abs(name.center().y() - 50) <= 1);
    QTRY_COMPARE(cell.icon()->backgroundColor(), QColor(Qt::white));
    QVERIFY(!cell.icon()->image().isNull());
    QCOMPARE(cell.icon()->borderColor().alpha(), 0);

    // Highlighted: translucent white.
    QCOMPARE(QColor(cell.grab().toImage().pixel(200, 5)), QColor(Qt::white));
    cell.setHighlighted(true);
    QVERIFY(cell.isHighlighted());
    // The same pixel was plain white before highlighting, so the difference comes from the
    // highlight alone.
    QVERIFY(QColor(cell.grab().toImage().pixel(200, 5)) != QColor(Qt::white));
    cell.setHighlighted(false);

    // A failed icon download: no image, on white, without a border.
    cell.setModel(std::nullopt);
    // Without an app the cell falls back to an empty name and a bordered placeholder. This also
    // resets it, so the white background awaited below can't be left over from the earlier icon.
    QCOMPARE(cell.name()->text(), QString());
    QCOMPARE(cell.icon()->image(), PellumAppCell::placeholderImage());
    QCOMPARE(cell.icon()->borderColor(), QColor(255, 255, 255, 191));
    cell.setModel(CustomerApp{"GONE", "Gone", QUrl(base + "/media/customers/none.png")});
    QTRY_COMPARE(cell.icon()->backgroundColor(), QColor(Qt::white));
    // A failed download ends with no image at all, which tells it apart from the placeholder shown
    // when there is no app.
    QVERIFY(cell.icon()->image().isNull());
    QCOMPARE(cell.icon()->borderColor().alpha(), 0);
}

// Gives one cell two apps in a row, as happens when a list reuses its cells, and makes the icons
// arrive in the opposite order to that in which they were asked for.
void TestPicker::reusedCellKeepsItsOwnIcon() {
    const QString base = m_env->server().baseUrl().toString();
    const QString slowIcon = QStringLiteral("/media/customers/emberr/icon.png");
    // Only the first app's icon is delayed. The second can then finish first, and the late one
    // gets its chance to overwrite it.
    m_env->server().scriptNext(slowIcon, StudioReply::fromRoute(500));
    PellumAppCell cell(QRect(0, 0, 375, 100));
    cell.setModel(CustomerApp{"EMBERR", "Ember Row", QUrl(base + slowIcon)});
    cell.setModel(
        CustomerApp{"NORTHF", "Northfold", QUrl(base + "/media/customers/northf/icon.png")});
    QTRY_COMPARE(cell.icon()->backgroundColor(), QColor(Qt::white));
    // Kept before settling, so that the comparison afterwards shows whether the late icon replaced
    // it.
    const QImage own = cell.icon()->image();
    QVERIFY(!own.isNull());
    // The first app's icon arrives late and stays off the row.
    QVERIFY(m_env->settle());
    QCOMPARE(cell.icon()->image(), own);
    QCOMPARE(cell.model()->code, QStringLiteral("NORTHF"));
}

// Supplies main() with the application object that the widgets need. The generated file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
