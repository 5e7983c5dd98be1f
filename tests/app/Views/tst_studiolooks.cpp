// The three demo studios walked as a member would: from the preview app's picker through the
// studio's sign-in to its classes, settings and players. Every screen is pictured under
// test-output/pictures/studios/<studio>/ (studios-offscreen/ when not on an X server), and
// what the member sees is read back from the pixels: the studio's colour on the back glyph,
// the see-through bars over the artwork with their white glyphs, the picker's heading, and
// the words of the bundle's strings tables. Run offscreen and once more on a real X server
// (xcb under Xvfb), where the pixels come from the X server's own screenshot.

#include "App/AppDelegate.h"
#include "App/SharedData.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Essentials/View/Exercise/EssentialsExerciseController.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Launch/WelcomeController.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/UserConfigService.h"
#include "Views/Audio/AudioDock.h"
#include "Views/Audio/AudioViewController.h"
#include "Views/Login/LoginController.h"
#include "Views/Picker/CustomerSelectionViewController.h"
#include "Views/Picker/PellumAppCell.h"
#include "Views/Picker/PellumAppIconView.h"
#include "Views/Picker/PellumLoginViewController.h"
#include "Views/Picker/PellumMyAppsViewController.h"
#include "Views/Settings/SettingsAboutCell.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsContentController.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Bundle.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/CellNode.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/ShareMenu.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

#include "support/AppTestEnvironment.h"
#include "support/ClassDetailScreen.h"
#include "support/CustomerContent.h"
#include "support/PrivateDesktop.h"
#include "support/TestPictures.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTextCursor>

#include <cmath>

namespace {

const QString PreviewEmail = QStringLiteral("preview.demo@example.com");
const QString PreviewPassword = QStringLiteral("pellum-preview-5");
/// The preview app's colour, which the back glyph kept in every studio.
const QColor PreviewPurple(QStringLiteral("#896EC7"));
/// An opaque bar's own colour, behind its glyphs.
const QColor OpaqueBar(0xf7, 0xf7, 0xf7);

bool onXServer() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

/// What the window shows now: on an X server the server's own screenshot of the window's
/// place, elsewhere the window rendered.
QImage screenshot(QWidget* window) {
    if (onXServer()) {
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        return window->screen()
            ->grabWindow(0, origin.x(), origin.y(), window->width(), window->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

/// Whether `shot` shows what the window's widgets hold now (a moving spinner or a text
/// cursor aside): the X server shows a change only once the window has painted it.
bool showsTheWidgets(const QImage& shot, QWidget* window) {
    const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (own.size() != shot.size())
        return false;
    int differing = 0;
    int counted = 0;
    for (int y = 0; y < own.height(); y += 2)
        for (int x = 0; x < own.width(); x += 2, ++counted)
            if (distance(own.pixelColor(x, y), shot.pixelColor(x, y)) > 24)
                ++differing;
    return differing * 100 < counted;
}

/// The pixel of `rect` that differs most from `background`: the core of a glyph drawn there.
QColor inkOf(const QImage& image, const QRect& rect, const QColor& background) {
    QColor best = background;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = image.pixelColor(x, y);
                distance(c, background) > distance(best, background))
                best = c;
    return best;
}

/// The rows of `rect` that hold a pixel unlike `background`: the height of the ink.
int inkRows(const QImage& image, const QRect& rect, const QColor& background) {
    int rows = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixelColor(x, y), background) > 90) {
                ++rows;
                break;
            }
    return rows;
}

/// Degrees between two hues on the colour wheel.
double hueApart(const QColor& a, const QColor& b) {
    const double d = std::abs(a.hsvHueF() - b.hsvHueF()) * 360;
    return std::min(d, 360 - d);
}

bool isWhite(const QColor& c) {
    return c.red() >= 0xf0 && c.green() >= 0xf0 && c.blue() >= 0xf0;
}

QString describe(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

class TestStudioLooks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyScreenOfTheStudio_data();
    void everyScreenOfTheStudio();

private:
    kit::NavigationController* navigation() const;
    template <class T> T* top() const {
        return navigation() ? qobject_cast<T*>(navigation()->topViewController()) : nullptr;
    }
    QWidget* window() const { return m_delegate->window(); }
    /// What the window shows once it has painted its widgets' state.
    QImage settledShot() const;
    /// Saves what the window shows now as `screen` of the studio being walked.
    void picture(const QString& screen);
    /// Where `widget`'s point lies in the window.
    QPoint inWindow(QWidget* widget, const QPoint& point) const {
        return widget->mapTo(window(), point);
    }
    /// The bar's back glyph, in window coordinates.
    QRect backGlyph() const;
    /// Whether the window shows `underlay`'s own pixels at the bar's `x`, 22 points down:
    /// the bar lets the screen's backdrop through there.
    bool barShowsThrough(QWidget* underlay, int x) const;

    void walkThePicker(const QString& code);
    void signInToTheStudio(const QString& email, const QString& password);
    void settingsScreens(const QString& studio, const QColor& primary);
    EssentialsClassDetailController* openAClassWithRoutines();
    void classScreens(EssentialsClassDetailController* detail, const QString& studio);

    std::unique_ptr<PrivateDesktop> m_desktop;
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<AppDelegate> m_delegate;
    QString m_studio;
};

void TestStudioLooks::init() {
    // A desktop without a mail program: the settings leave "Send Feedback" out.
    m_desktop = std::make_unique<PrivateDesktop>();
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    for (const char* folder : {"images", "fonts", "strings", "pages"})
        m_env->bundle().copyBuiltIn(QLatin1String(folder));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleDisplayName"),
                                     QStringLiteral("Vortelane"));
    // The preview app's brand on the test's endpoint, with the bundle's features.
    m_env->writeConfig(
        {}, {{QStringLiteral("tell_friends"), true}, {QStringLiteral("send_feedback"), true}});
    CustomerContent::writePreviewBrand(*m_env);
    m_env->loadConfiguration();
}

void TestStudioLooks::cleanup() {
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    if (m_env)
        m_env->settle();
    m_delegate.reset();
    m_env.reset();
    m_desktop.reset();
}

kit::NavigationController* TestStudioLooks::navigation() const {
    return m_delegate && m_delegate->window() ? qobject_cast<kit::NavigationController*>(
                                                    m_delegate->window()->rootViewController())
                                              : nullptr;
}

QImage TestStudioLooks::settledShot() const {
    QImage shot;
    const bool settled = QTest::qWaitFor(
        [&] {
            shot = screenshot(window());
            return showsTheWidgets(shot, window());
        },
        10000);
    return settled ? shot : QImage();
}

void TestStudioLooks::picture(const QString& screen) {
    const QImage shot = settledShot();
    QVERIFY2(!shot.isNull(), "the screen never showed the window's widgets");
    const QString folder =
        onXServer() ? QStringLiteral("studios") : QStringLiteral("studios-offscreen");
    QVERIFY(
        !testsupport::savePicture(shot, QStringLiteral("%1/%2/%3").arg(folder, m_studio, screen))
             .isEmpty());
}

QRect TestStudioLooks::backGlyph() const {
    QAbstractButton* back = navigation()->navigationBar()->backButton();
    // The glyph's 22-point square, 8 points in from the button's left edge.
    return QRect(inWindow(back, QPoint(8, (back->height() - 22) / 2)), QSize(22, 22));
}

bool TestStudioLooks::barShowsThrough(QWidget* underlay, int x) const {
    const QPoint point(x, 22);
    const QImage shot = settledShot();
    if (shot.isNull())
        return false;
    const QImage own = underlay->grab().toImage();
    const QPoint local = underlay->mapFrom(window(), point);
    if (!own.rect().contains(local))
        return false;
    return distance(shot.pixelColor(point), own.pixelColor(local)) <= 12;
}

void TestStudioLooks::everyScreenOfTheStudio_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QColor>("primary");
    // The demo server's studios and members (tools/studio-server/data); the colours are the
    // studios' own, alpha first where given.
    QTest::newRow("Harbour Light") << "HARBOR"
                                   << "maya.okafor@example.com"
                                   << "harbour-demo-7" << QColor(QStringLiteral("#896EC7"));
    QTest::newRow("Northfold") << "NORTHF"
                               << "ines.moreau@example.com"
                               << "northfold-demo-3" << QColor(QStringLiteral("#E07A5F"));
    QTest::newRow("Ember Row") << "EMBERR"
                               << "kofi.mensah@example.com"
                               << "ember-demo-4" << QColor(QStringLiteral("#F2CC8FCC"));
}

void TestStudioLooks::everyScreenOfTheStudio() {
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QColor, primary);
    m_studio = QString::fromUtf8(QTest::currentDataTag());

    m_delegate = std::make_unique<AppDelegate>();
    QVERIFY(m_delegate->applicationDidFinishLaunchingWithOptions({}));
    QTRY_VERIFY(top<CustomerSelectionViewController>());
    walkThePicker(code);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(BrandService::shared().primaryColor(), primary);
    signInToTheStudio(email, password);
    if (QTest::currentTestFailed())
        return;
    settingsScreens(m_studio, primary);
    if (QTest::currentTestFailed())
        return;
    auto* detail = openAClassWithRoutines();
    QVERIFY(detail);
    classScreens(detail, m_studio);
}

void TestStudioLooks::walkThePicker(const QString& code) {
    auto* picker = top<CustomerSelectionViewController>();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    // The heading: 30-point ultra-light letters in the preview's purple, about twice as
    // tall as the 17-point line under it.
    QTRY_VERIFY(inkRows(settledShot(),
                        QRect(inWindow(picker->heading(), QPoint(0, 0)), picker->heading()->size()),
                        Qt::white) >= 19);
    const QImage shot = settledShot();
    const QRect heading(inWindow(picker->heading(), QPoint(0, 0)), picker->heading()->size());
    const QColor ink = inkOf(shot, heading, Qt::white);
    QVERIFY2(hueApart(ink, PreviewPurple) < 20, qPrintable(describe(ink)));
    const QFontMetrics sub(picker->subheading()->font());
    const int headingRows = inkRows(shot, heading, Qt::white);
    QVERIFY2(headingRows > sub.capHeight() * 1.6, qPrintable(QString::number(headingRows)));
    picture(QStringLiteral("01-picker"));

    QTest::mouseClick(picker->start(), Qt::LeftButton);
    QTRY_VERIFY(top<PellumLoginViewController>());
    auto* login = top<PellumLoginViewController>();
    QTest::keyClicks(login->emailField()->editor(), PreviewEmail);
    QTest::keyClicks(login->passwordField()->editor(), PreviewPassword);
    picture(QStringLiteral("02-picker-sign-in"));
    login->signIn()->click();
    QTRY_VERIFY_WITH_TIMEOUT(top<PellumMyAppsViewController>(), 15000);
    auto* list = top<PellumMyAppsViewController>();
    int index = -1;
    for (int i = 0; i < list->model().count(); ++i)
        if (list->model().item({0, i}).identifier.toString() == code)
            index = i;
    QVERIFY(index >= 0);
    QTRY_VERIFY(!list->cellForItem(index)->icon()->image().isNull());
    picture(QStringLiteral("03-picker-apps"));
    QTest::mousePress(list->cellForItem(index), Qt::LeftButton, {}, QPoint(200, 50));
    QTest::mouseRelease(list->cellForItem(index), Qt::LeftButton, {}, QPoint(200, 50));
    QTRY_VERIFY_WITH_TIMEOUT(top<WelcomeController>(), 15000);
}

void TestStudioLooks::signInToTheStudio(const QString& email, const QString& password) {
    auto* welcome = top<WelcomeController>();
    QTRY_VERIFY(welcome->signIn()->isVisibleTo(welcome->view()));
    // The preview hides Skip: Sign In is the way on.
    QVERIFY(!welcome->skipButton()->isVisibleTo(welcome->view()));
    picture(QStringLiteral("04-welcome"));
    welcome->signIn()->click();
    QTRY_VERIFY(top<LoginController>());
    auto* login = top<LoginController>();
    QTest::keyClicks(login->emailField()->editor(), email);
    QTest::keyClicks(login->passwordField()->editor(), password);
    picture(QStringLiteral("05-sign-in"));
    login->signIn()->click();
    QTRY_VERIFY_WITH_TIMEOUT(top<EssentialsDiscoverController>(), 15000);
    auto* discover = top<EssentialsDiscoverController>();
    QTRY_VERIFY_WITH_TIMEOUT(discover->dataModel().count() > 0, 15000);
    picture(QStringLiteral("06-discover"));
}

void TestStudioLooks::settingsScreens(const QString& studio, const QColor& primary) {
    top<EssentialsDiscoverController>()->settingsTapped();
    auto* settings = top<SettingsViewController>();
    QVERIFY(settings);
    QTRY_VERIFY(settings->tableView()->reloadCount() > 0);
    // No mail program on this desktop: no "Send Feedback"; the share row names the app.
    QStringList rows;
    for (const auto& item : settings->model().items())
        rows << item.identifier.toString();
    QVERIFY2(!rows.contains(QStringLiteral("feedback")), qPrintable(rows.join(' ')));
    const auto share = std::dynamic_pointer_cast<const SettingsButtonCellModel>(
        settings->model().item(*settings->model().indexPath(QStringLiteral("share"))).model);
    QVERIFY(share);
    QCOMPARE(share->title.value_or(QString()), QStringLiteral("Tell friends about %1").arg(studio));

    // The back glyph on the opaque bar takes the studio's colour, not the preview's.
    kit::NavigationBar* bar = navigation()->navigationBar();
    QCOMPARE(bar->effectiveTintColor(), primary);
    QTRY_VERIFY(distance(inkOf(settledShot(), backGlyph(), OpaqueBar), OpaqueBar) > 120);
    const QColor glyph = inkOf(settledShot(), backGlyph(), OpaqueBar);
    QVERIFY2(hueApart(glyph, primary) < 15,
             qPrintable(QStringLiteral("%1 against %2").arg(describe(glyph), describe(primary))));
    picture(QStringLiteral("07-settings"));

    settings->showAbout();
    auto* about = top<SettingsViewController>();
    QVERIFY(about && about != settings);
    QTRY_VERIFY(about->tableView()->reloadCount() > 0);
    auto* text = dynamic_cast<SettingsAboutCell*>(
        about->tableView()->nodeForRow(*about->model().indexPath(QStringLiteral("about"))));
    QVERIFY(text);
    QCOMPARE(text->text(),
             QStringLiteral("Built by Vortelane\nContent © %1\nAll rights reserved.").arg(studio));
    picture(QStringLiteral("08-about"));
    about->showVersionHistory();
    QTRY_VERIFY(top<SettingsViewController>() != about);
    picture(QStringLiteral("09-version-history"));
    navigation()->popViewController(false);

    for (const QString& page : {QStringLiteral("Privacy"), QStringLiteral("Terms")}) {
        kit::CellNode* row =
            about->tableView()->nodeForRow(*about->model().indexPath(page.toLower()));
        QVERIFY(row && row->view());
        QTest::mouseClick(row->view(), Qt::LeftButton, {}, QPoint(5, 5));
        auto* content = top<SettingsContentController>();
        QVERIFY(content);
        QCOMPARE(content->title(), page);
        // The text keeps 8 points from the left edge, as a web page's body does.
        QTextCursor start(content->webView()->document());
        QCOMPARE(content->webView()->cursorRect(start).left(), 8);
        picture(QStringLiteral("10-%1").arg(page.toLower()));
        navigation()->popViewController(false);
    }
    navigation()->popViewController(false);
    navigation()->popViewController(false);
    QTRY_VERIFY(top<EssentialsDiscoverController>());
}

EssentialsClassDetailController* TestStudioLooks::openAClassWithRoutines() {
    auto* discover = top<EssentialsDiscoverController>();
    for (int i = 0; i < discover->dataModel().count(); ++i) {
        const QRect tile = discover->collectionView()->visualRectForItem({0, i});
        QTest::mouseClick(discover->collectionView()->viewport(), Qt::LeftButton, {},
                          tile.center());
        if (!QTest::qWaitFor([this] { return top<EssentialsClassDetailController>(); }))
            return nullptr;
        auto* detail = top<EssentialsClassDetailController>();
        const bool loaded = QTest::qWaitFor(
            [detail] { return !testsupport::ClassDetailScreen(detail).isLoading(); }, 15000);
        const auto cls =
            EssentialsClassService::shared().classWithIdentifier(detail->classIdentifier());
        if (loaded && cls && cls->routines().size() > 1 && cls->guide())
            return detail;
        navigation()->popViewController(false);
        if (!QTest::qWaitFor([this] { return top<EssentialsDiscoverController>(); }))
            return nullptr;
    }
    return nullptr;
}

void TestStudioLooks::classScreens(EssentialsClassDetailController* detail, const QString& studio) {
    // The class detail: the bar is see-through over the blurred artwork, its glyph white.
    kit::NavigationBar* bar = navigation()->navigationBar();
    QVERIFY(bar->isTranslucent());
    const testsupport::ClassDetailScreen screen(detail);
    QTRY_VERIFY(!screen.backdrop()->image().isNull());
    QTRY_VERIFY(barShowsThrough(screen.backdrop(), window()->width() / 2));
    QVERIFY(screen.table()->mapTo(window(), QPoint(0, 0)).y() >= kit::NavigationBar::kHeight);
    QTRY_VERIFY(isWhite(inkOf(settledShot(), backGlyph(), Qt::black)));
    picture(QStringLiteral("11-class-detail"));

    // The cellular question in the bundle's words; closing it here starts nothing.
    UserConfigService::setAllowCellularDownloads(false);
    SharedData::shared().setValue(SharedData::ReachabilityKey, 2);
    QTRY_VERIFY(screen.mainButton() && screen.mainButton()->title() == QStringLiteral("Sync"));
    screen.mainButton()->click();
    QCOMPARE(kit::Alert::visibleAlerts().size(), 1);
    kit::Alert* alert = kit::Alert::visibleAlerts().first();
    QCOMPARE(alert->title(), QStringLiteral("Download over cellular data?"));
    QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("Wait for Wi-Fi"));
    QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("Use Cellular Data"));
    picture(QStringLiteral("12-cellular-question"));
    alert->dismiss();
    SharedData::shared().setValue(SharedData::ReachabilityKey, 1);

    // Share: the class title and the studio app's name.
    const auto cls =
        EssentialsClassService::shared().classWithIdentifier(detail->classIdentifier());
    QTest::mouseClick(screen.header()->shareControl(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen.shareMenu(), 15000);
    const QString shared = screen.shareMenu()->content().text;
    QCOMPARE(
        shared,
        QStringLiteral("I'm training with “%1” in the %2 app. Join me!").arg(cls->title(), studio));
    screen.shareMenu()->close();

    // The routine pager: its title and previous/next in white over the artwork.
    const auto& items = screen.table()->model().items();
    int routineRow = -1;
    for (int i = 0; i < items.size() && routineRow < 0; ++i)
        if (items.at(i).cellIdentifier == EssentialsClassDetailRoutineCell::cellIdentifier())
            routineRow = i;
    QVERIFY(routineRow >= 0);
    testsupport::ClassDetailScreen::click(screen.table()->nodeForRow({0, routineRow}));
    QTRY_VERIFY(top<EssentialsExerciseController>());
    auto* pager = top<EssentialsExerciseController>();
    QCOMPARE(bar->title(), QStringLiteral("1"));
    QCOMPARE(bar->effectiveTitleColor(), QColor(Qt::white));
    QCOMPARE(pager->next()->effectiveTitleColor(), QColor(Qt::white));
    QTRY_VERIFY(!pager->artwork()->image().isNull());
    QTRY_VERIFY(barShowsThrough(pager->artwork(), window()->width() / 4));
    picture(QStringLiteral("13-routine-pager"));
    const QImage shot = settledShot();
    const QRect title(window()->width() / 2 - 20, 4, 40, 36);
    QVERIFY2(isWhite(inkOf(shot, title, Qt::black)),
             qPrintable(describe(inkOf(shot, title, Qt::black))));
    const QRect next(inWindow(pager->next(), QPoint(0, 0)), pager->next()->size());
    QVERIFY2(isWhite(inkOf(shot, next, Qt::black)),
             qPrintable(describe(inkOf(shot, next, Qt::black))));
    QVERIFY(pager->routineTitle()->mapTo(window(), QPoint(0, 0)).y() >=
            kit::NavigationBar::kHeight);
    navigation()->popViewController(false);
    QTRY_COMPARE(top<EssentialsClassDetailController>(), detail);

    // The class guide.
    QVERIFY(screen.row(QStringLiteral("EssentialsClassDetailGuideCell")));
    testsupport::ClassDetailScreen::click(
        screen.row(QStringLiteral("EssentialsClassDetailGuideCell")));
    QTRY_VERIFY(top<EssentialsGuideViewController>());
    QVERIFY(bar->isTranslucent());
    picture(QStringLiteral("14-guide"));
    navigation()->popViewController(false);
    QTRY_COMPARE(top<EssentialsClassDetailController>(), detail);

    // The full player: see-through bar over its backdrop.
    AudioDock::pushAudioPlayer(navigation());
    QTRY_VERIFY(top<AudioViewController>());
    auto* player = top<AudioViewController>();
    QTRY_VERIFY(!player->background()->image().isNull());
    QTRY_VERIFY(barShowsThrough(player->background(), window()->width() / 2));
    QVERIFY(player->trackTitle()->mapTo(window(), QPoint(0, 0)).y() >= kit::NavigationBar::kHeight);
    picture(QStringLiteral("15-full-player"));
}

QTEST_MAIN(TestStudioLooks)
#include "tst_studiolooks.moc"
