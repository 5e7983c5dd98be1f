/*
 * Shows the settings screens in a window against a local test server and checks their rows, texts,
 * layout, navigation, alerts, stored settings and tracked events. A test first prepares what a
 * list is built from, such as the features, the desktop's mail program, the account or the bundle
 * values, and then calls open, which waits until the table has loaded. From there row and tap find
 * rows through the screen's model and click on their views. Analytics go to the environment's own
 * server, so the tracked messages are read back from the batches it received. Anything prepared
 * after open does not count for the list already shown; such a test opens a new screen.
 */
#include "App/AppDelegateHelper.h"
#include "App/AppStoryboards.h"
#include "App/AppVersionTracker.h"
#include "App/SharedData.h"
#include "Launch/WelcomeController.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Download/DownloadService.h"
#include "Utilities/UserConfigService.h"
#include "Views/Settings/SettingsAboutCell.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsContentController.h"
#include "Views/Settings/SettingsHeaderCell.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsPrimaryItemBuilder.h"
#include "Views/Settings/SettingsStandardCell.h"
#include "Views/Settings/SettingsSwitchCell.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Bundle.h"
#include "kit/core/UserDefaults.h"
#include "kit/net/TransferSession.h"
#include "kit/ui/Alert.h"
#include "kit/ui/HtmlArticleView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Switch.h"
#include "kit/ui/UrlOpener.h"
#include "kit/ui/Window.h"

#include "support/AppTestEnvironment.h"
#include "support/DesktopUrlCatcher.h"
#include "support/PrivateDesktop.h"
#include "support/RangeFileServer.h"
#include "support/TestPictures.h"
#include "support/UrlOpenerCapture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Goes into customer.json as the support address. The plus sign matters: feedbackOpensAMail
// expects it unescaped in the mail link and spells the address out again, so the two must change
// together.
const QString SupportEmail = QStringLiteral("help+app@harbour.example");

/// The kind of each row, as the lists' tables read: thin, thick, header, share...
QString kindOf(const kit::ListItem& item) {
    // Both thicknesses share one cell identifier and differ in the model alone, so the model has
    // to be asked.
    if (item.cellIdentifier == SettingsItem::DividerCell) {
        const auto divider = std::dynamic_pointer_cast<const SettingsDividerCellModel>(item.model);
        // A divider whose model is of another class reads as thick too, which shows up as a wrong
        // word in the compared row string.
        return divider && divider->isThin() ? QStringLiteral("thin") : QStringLiteral("thick");
    }
    // The header gets a short word here because its item identifier is the cell's class name; the
    // remaining rows already have short identifiers such as "share".
    if (item.cellIdentifier == SettingsItem::HeaderCell)
        return QStringLiteral("header");
    return item.identifier.toString();
}

// Keeps the order of the model. The tests join the result with spaces, so a failure prints the
// whole list on one line.
QStringList kinds(const kit::ListModel& model) {
    QStringList list;
    for (const auto& item : model.items())
        list << kindOf(item);
    return list;
}

// Counts the tasks that are neither finished nor being cancelled. When a transfer moves to another
// session, a cancelled task may stay listed in the old one for a while and must not count there.
int liveTasks(kit::TransferSession* session) {
    int count = 0;
    for (const auto& task : session->tasks())
        if (task->state() != kit::TransferTask::State::Completed &&
            task->state() != kit::TransferTask::State::Canceling)
            ++count;
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, takes the table of a test from the slot with the same
// name and "_data", and calls init and cleanup around each table row. Nothing in the members
// therefore carries over from one row to the next.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainListRows_data();
    void mainListRows();
    void namesAndPlaces_data();
    void namesAndPlaces();
    void accountHeader_data();
    void accountHeader();
    void membersTextIsNotMarkdown();
    void cellularSwitchStoresTheSettingAndMovesTransfers();
    void feedbackOpensAMail();
    void feedbackWithoutMail();
    void feedbackRowFollowsTheDesktopsMailProgram();
    void shareRowOnlyHighlights();
    void aboutList();
    void pickedStudioGoesByItsAppName();
    void contentPages_data();
    void contentPages();
    void versionHistory_data();
    void versionHistory();
    void signOut();
    void unknownType();

private:
    void writeConfig(const QJsonObject& features);
    void signIn(bool withSubscription);
    /// Shows a settings screen of `type` in a window and waits for its rows.
    SettingsViewController* open(unsigned type);
    void waitForRows(SettingsViewController* screen);
    /// Presses and releases on the row of `identifier`.
    void tap(SettingsViewController* screen, const QString& identifier);
    kit::CellNode* row(SettingsViewController* screen, const QString& identifier) const;
    QStringList trackedEvents() const;
    QList<QJsonObject> trackedMessages(const QString& event) const;
    kit::NavigationController* navigation() const { return m_navigation; }

    // Declared before the window so that it is destroyed after it, the same order that cleanup
    // follows.
    std::unique_ptr<AppTestEnvironment> m_environment;
    std::unique_ptr<kit::Window> m_window;
    // The root controller of m_window, set by open and null before that. It must not be used once
    // the window is gone, so cleanup clears it right after the window.
    kit::NavigationController* m_navigation = nullptr;
    // Photos load through a downloader over this test's HTTP client (the process-wide one
    // keeps the client of the first root).
};

// Builds a new environment for each run of a test: the resources go into the bundle first, then
// the configuration is loaded. A failed check here keeps the test itself from running.
void TestSettings::init() {
    m_environment = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_environment->isReady(), qPrintable(m_environment->errorString()));
    auto& bundle = m_environment->bundle();
    bundle.copyBuiltIn(QStringLiteral("fonts"));
    bundle.copyBuiltIn(QStringLiteral("images"));
    bundle.copyBuiltIn(QStringLiteral("pages"));
    bundle.copyBuiltIn(QStringLiteral("strings"));
    // The font table is read from the source tree through a path set at build time, and written
    // unchanged into the test's bundle.
    QFile fonts(QStringLiteral(VL_RESOURCES_DIR "/fonts.json"));
    QVERIFY(fonts.open(QIODevice::ReadOnly));
    m_environment->writeResource(QStringLiteral("fonts.json"), fonts.readAll());
    // Several tests rely on these values. The legal name differs from the app name, so a text
    // shows which of the two it took; the primary colour returns as the tint of the cellular
    // switch, and Lato as the font of the content pages.
    m_environment->writeResource(
        QStringLiteral("customer.json"),
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("name"), QStringLiteral("Harbour Light")},
                {QStringLiteral("customer_name"), QStringLiteral("Harbour Light Fitness")},
                {QStringLiteral("customer_legal_name"), QStringLiteral("Harbour Light Ltd.")},
                {QStringLiteral("app_name"), QStringLiteral("Harbour Light")},
                {QStringLiteral("support_email"), SupportEmail},
                {QStringLiteral("mobile_customer_id"), AppTestEnvironment::MobileCustomerId},
                {QStringLiteral("identifiers"),
                 QJsonObject{{AppTestEnvironment::EndpointName, AppTestEnvironment::CustomerCode}}},
                {QStringLiteral("theme"),
                 QJsonObject{
                     {QStringLiteral("primary_color_css"), QStringLiteral("#896EC7")},
                     {QStringLiteral("secondary_color_css"), QStringLiteral("#3FB8AF")},
                     {QStringLiteral("text_font_name"), QStringLiteral("Lato-Regular")},
                     {QStringLiteral("text_bold_font_name"), QStringLiteral("Lato-Bold")},
                     {QStringLiteral("text_italic_font_name"), QStringLiteral("Lato-Italic")},
                     {QStringLiteral("icon_font_name"), QStringLiteral("vl-icons-1")}}}})
            .toJson());
    // Starts each test with no feature set, so neither the share nor the feedback row is there. A
    // test that needs one calls writeConfig again before it opens a screen.
    writeConfig({});
    AppStoryboards::registerStoryboards(m_environment->root());
}

// Some tests end with an alert still open, as feedbackWithoutMail does. Dismissing it here lets
// the next test count visible alerts from zero.
void TestSettings::cleanup() {
    for (auto* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    // The screens use the environment's services and server, so the window goes first.
    m_window.reset();
    m_navigation = nullptr;
    m_environment.reset();
}

// Writes config.json as a whole, so features given in an earlier call are dropped unless passed
// again. The file has to be written before it is loaded, and analytics are registered last because
// their key, address and threshold come from it.
void TestSettings::writeConfig(const QJsonObject& features) {
    const QJsonObject keys{{QStringLiteral("analytics_write_key"), QStringLiteral("wk-settings")}};
    // Events go to the environment's server, where trackedMessages reads them. With a threshold of
    // 1 a single event is enough for a batch, so a test can wait for one event without having to
    // fill a queue.
    const QJsonObject settings{{QStringLiteral("analytics_url"),
                                m_environment->server().baseUrl().toString() + "/analytics/batch"},
                               {QStringLiteral("analytics_flush_threshold"), 1}};
    m_environment->writeResource(
        QStringLiteral("config.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("endpoint"), AppTestEnvironment::EndpointName},
                                  {QStringLiteral("development"), true},
                                  {QStringLiteral("keys"), keys},
                                  {QStringLiteral("features"), features},
                                  {QStringLiteral("settings"), settings}})
            .toJson());
    m_environment->loadConfiguration();
    AppDelegateHelper().registerAnalytics();
}

// Signs in through the account service and waits for the outcome. Like the other helpers with
// checks, it returns at a failed check while the calling test goes on with the failure recorded.
void TestSettings::signIn(bool withSubscription) {
    // The 404 must be queued before authenticating, since the subscription is looked up in the
    // course of signing in. It stands for a member without a subscription, and the sign-in must
    // still succeed.
    if (!withSubscription)
        m_environment->server().scriptNext(
            QStringLiteral("/subscriptions/detail"),
            StudioReply::failure(404, QStringLiteral("no subscription")));
    const auto promise = AccountService::shared().authenticate(
        QStringLiteral("maya.okafor@example.com"), QStringLiteral("harbour-demo-7"));
    // The wait keeps the event loop running, which the requests need in order to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000);
    QVERIFY(promise.isFulfilled());
    // Makes sure that the state asked for was really reached; otherwise a header test could
    // compare the wrong case.
    QCOMPARE(bool(AccountService::shared().existingSubscription()), withSubscription);
}

// Takes a plain number instead of the enum so that unknownType can pass a value outside it. A
// second call in the same test puts a new window in place of the old one, so pointers to the
// earlier screen and its rows must be fetched again.
SettingsViewController* TestSettings::open(unsigned type) {
    auto* screen = new SettingsViewController(type);
    m_window = std::make_unique<kit::Window>();
    m_navigation = new kit::NavigationController(screen);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    waitForRows(screen);
    return screen;
}

void TestSettings::waitForRows(SettingsViewController* screen) {
    // Waits for a reload, not for rows, because a list may rightly be empty, as in unknownType or
    // a version history without launches. The table is tested first as it may not exist yet.
    QTRY_VERIFY(screen->tableView() && screen->tableView()->reloadCount() > 0);
}

// Goes from the identifier to the index path in the model and from there to the table's node. The
// result is null when the model has no such item, which tests use to show that a row is absent.
kit::CellNode* TestSettings::row(SettingsViewController* screen, const QString& identifier) const {
    const auto path = screen->model().indexPath(identifier);
    return path ? screen->tableView()->nodeForRow(*path) : nullptr;
}

// Clicks near the top left corner of the row. In the cellular row this hits the text and not the
// switch, which starts at x 309 (375 - 51 - 15).
void TestSettings::tap(SettingsViewController* screen, const QString& identifier) {
    auto* node = row(screen, identifier);
    QVERIFY2(node && node->view(), qPrintable(identifier));
    QTest::mouseClick(node->view(), Qt::LeftButton, {}, QPoint(5, 5));
}

// Collects the "track" messages from the batches in the order they arrived and skips other message
// types. An empty event name matches every track message; trackedEvents relies on that.
QList<QJsonObject> TestSettings::trackedMessages(const QString& event) const {
    QList<QJsonObject> messages;
    for (const QJsonObject& batch : m_environment->server().analyticsBatches())
        for (const QJsonValue& message : batch.value(QStringLiteral("batch")).toArray())
            if (message.toObject().value(QStringLiteral("type")) == QStringLiteral("track") &&
                (event.isEmpty() ||
                 message.toObject().value(QStringLiteral("event")).toString() == event))
                messages << message.toObject();
    return messages;
}

// Gives the names in order of arrival. Tests mostly compare the full list, so an extra or repeated
// event fails them as well.
QStringList TestSettings::trackedEvents() const {
    QStringList events;
    for (const QJsonObject& message : trackedMessages(QString()))
        events << message.value(QStringLiteral("event")).toString();
    return events;
}

// The optional rows form one group after the header: a thin divider stands between share and
// feedback, and a thick one closes the group. With neither row that thick divider goes too, and
// cellular follows the header's thin one directly.
void TestSettings::mainListRows_data() {
    QTest::addColumn<bool>("tellFriends");
    QTest::addColumn<bool>("sendFeedback");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<QString>("rows");
    QTest::newRow("share and feedback")
        << true << true << true
        << "thin header thin share thin feedback thick cellular thick about thick signout thin";
    // The feature is on, but without a mail program the feedback row stays out, so the thick
    // divider moves up behind share.
    QTest::newRow("share, feedback without mail")
        << true << true << false
        << "thin header thin share thick cellular thick about thick signout thin";
    QTest::newRow("feedback only")
        << false << true << true
        << "thin header thin feedback thick cellular thick about thick signout thin";
    // A mail program alone adds no row; the feature has to be on as well.
    QTest::newRow("neither") << false << false << true
                             << "thin header thin cellular thick about thick signout thin";
}

void TestSettings::mainListRows() {
    QFETCH(bool, tellFriends);
    QFETCH(bool, sendFeedback);
    QFETCH(bool, mail);
    QFETCH(QString, rows);
    writeConfig({{QStringLiteral("tell_friends"), tellFriends},
                 {QStringLiteral("send_feedback"), sendFeedback}});
    // Mail as the member's desktop offers it: a program registered for mail links, or none.
    PrivateDesktop desktop;
    // Has to happen before open, because the rows are decided when the list is built.
    if (mail)
        desktop.installMailProgram();
    auto* screen = open(SettingsScreenTypeSettings);
    QCOMPARE(kinds(screen->model()).join(QLatin1Char(' ')), rows);
    QCOMPARE(screen->title(), QStringLiteral("Settings"));
    QCOMPARE(screen->model().numberOfSections(), 1);
    // Every row is drawn by the class its cell identifier names.
    for (const auto& item : screen->model().items()) {
        // The identifier comes from the model itself, so the path can be used without a check.
        // Looking it up by identifier also shows that a divider can be found by its own.
        const auto path = screen->model().indexPath(item.identifier);
        auto* node = screen->tableView()->nodeForRow(*path);
        QVERIFY(node);
        // The text of a type name differs between compilers, but it contains the class name either
        // way, so the test looks for the cell identifier inside it.
        QCOMPARE(QString::fromLatin1(typeid(*node).name()).contains(item.cellIdentifier), true);
    }
    // Dividers carry new UUIDs; the others the fixed identifiers.
    QVERIFY(!screen->model().hasDuplicateIdentifiers());
    // Index 0 is the thin divider at the top, so the header is the second item.
    QCOMPARE(screen->model().items().at(1).identifier.toString(),
             QStringLiteral("SettingsHeaderCell"));
    if (tellFriends) {
        // The cast must fail, since the share row is not a standard cell. Its title is therefore
        // read from the model below.
        auto* share = dynamic_cast<SettingsStandardCell*>(row(screen, QStringLiteral("share")));
        QVERIFY(!share); // a button row
        const auto model = std::dynamic_pointer_cast<const SettingsButtonCellModel>(
            screen->model().item(*screen->model().indexPath(QStringLiteral("share"))).model);
        QCOMPARE(model->title.value_or(QString()),
                 QStringLiteral("Tell friends about Harbour Light"));
    }
    if (tellFriends && sendFeedback && mail)
        testsupport::savePicture(m_window.get(), QStringLiteral("settings-main-list"));
}

// Uses QVariant for optional texts: an invalid one means absent, while an empty string is valid
// and counts as a value. The same two inputs go through the name and the place function to show
// where they differ.
void TestSettings::namesAndPlaces_data() {
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("place");
    const QVariant none;
    QTest::newRow("both") << QVariant("Ann") << QVariant("Lee") << QVariant("Ann Lee")
                          << QVariant("Ann, Lee");
    QTest::newRow("first only") << QVariant("Ann") << none << QVariant("Ann") << QVariant("Ann");
    // A last name alone gives no name at all, whereas a place is shown with just its second part.
    QTest::newRow("second only") << none << QVariant("Lee") << none << QVariant("Lee");
    QTest::newRow("none") << none << none << none << none;
    // The separator is added even after an empty first part: "" and "Lee" become " Lee" as a name
    // and ", Lee" as a place.
    QTest::newRow("empty counts as present")
        << QVariant("") << QVariant("Lee") << QVariant(" Lee") << QVariant(", Lee");
}

void TestSettings::namesAndPlaces() {
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QVariant, name);
    QFETCH(QVariant, place);
    // Tests for validity and not for emptiness, so that "" reaches the functions as a present
    // value.
    auto text = [](const QVariant& v) {
        return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    QCOMPARE(SettingsPrimaryItemBuilder::displayName(text(first), text(second)), text(name));
    QCOMPARE(SettingsPrimaryItemBuilder::displayLocation(text(first), text(second)), text(place));
    // The pinned examples.
    QCOMPARE(SettingsPrimaryItemBuilder::displayLocation(QStringLiteral("Oslo"),
                                                         QStringLiteral("Norway")),
             QStringLiteral("Oslo, Norway"));
}

void TestSettings::accountHeader_data() {
    QTest::addColumn<int>("state"); // 0 signed out, 1 without subscription, 2 with
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("status");
    // The texts come from the account that the test server returns; the place is city and country
    // joined by a comma.
    QTest::newRow("signed in, subscription") << 2 << "Maya Okafor"
                                             << "maya.okafor@example.com"
                                             << "Portsmouth, GB"
                                             << "Active membership";
    QTest::newRow("signed in, no subscription") << 1 << "Maya Okafor"
                                                << "maya.okafor@example.com"
                                                << "Portsmouth, GB"
                                                << "";
    QTest::newRow("signed out") << 0 << ""
                                << ""
                                << ""
                                << "";
}

void TestSettings::accountHeader() {
    QFETCH(int, state);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, location);
    QFETCH(QString, status);
    // The member's photo: a picture served on loopback.
    RangeFileServer files;
    QVERIFY(files.listen());
    // One flat colour, so that a single pixel is enough to tell the photo from the placeholder.
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(QColor(0x20, 0x80, 0xc0));
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "PNG"));
    files.setFile(QStringLiteral("/members/4207.png"), png);
    // The photo's address is set and saved after signing in, because the account exists only then,
    // and before open, so that the header finds it when it is built.
    if (state > 0) {
        signIn(state == 2);
        auto account = AccountService::shared().account();
        account->setPhotoURL(files.url(QStringLiteral("/members/4207.png")));
        AccountService::shared().save(*account);
    }
    auto* screen = open(SettingsScreenTypeSettings);
    auto* header = dynamic_cast<SettingsHeaderCell*>(row(screen, SettingsItem::HeaderCell));
    QVERIFY(header);
    QCOMPARE(header->fullName()->attributedText().string, name);
    QCOMPARE(header->email()->attributedText().string, email);
    QCOMPARE(header->location()->attributedText().string, location);
    QCOMPARE(header->subscriptionStatus()->attributedText().string, status);
    // An absent line takes no room.
    if (status.isEmpty())
        QCOMPARE(header->subscriptionStatus()->calculatedSize().height(), 0.0);
    // The photo is 108 points square and starts at x 237 (375 - 138), which leaves 30 points on
    // its right. Its y is compared with itself, because it depends on the texts beside it; only
    // the signed-out case below fixes it.
    QCOMPARE(header->profile()->frame(),
             QRectF(375 - 138, header->profile()->frame().y(), 108, 108));
    // The height is 20 above, 108 for the photo and 20 below, 148 in total. Signed out there is no
    // photo to wait for, so the case ends with the placeholder.
    if (state == 0) {
        // No texts: the header is as high as the photo and its margins.
        QCOMPARE(header->calculatedSize().height(), 148.0);
        QCOMPARE(header->profile()->frame().y(), 20.0);
        QCOMPARE(header->profile()->image().size(), SettingsHeaderCell::placeholderImage().size());
        return;
    }
    // The member's photo comes from the studio and replaces the placeholder.
    const QImage placeholder = SettingsHeaderCell::placeholderImage();
    QVERIFY(!placeholder.isNull());
    // The photo is loaded after the header is shown, so the pixel is polled until the served
    // colour appears.
    QTRY_COMPARE_WITH_TIMEOUT(header->profile()->image().pixelColor(10, 10),
                              QColor(0x20, 0x80, 0xc0), 10000);
    // Checked without waiting: the photo must be fully visible as soon as it is in place.
    QCOMPARE(header->profile()->opacity(), 1.0);
    if (state == 2)
        testsupport::savePicture(m_window.get(), QStringLiteral("settings-main-list-signed-in"));
}

// Names and addresses may contain characters that Markdown reads as emphasis, such as the pair of
// underscores in ann_lee_x. The header has to show them as typed. The account is stored directly,
// so no sign-in is needed.
void TestSettings::membersTextIsNotMarkdown() {
    QVERIFY(AppTestEnvironment::storeAccount(
        QStringLiteral("77"), QStringLiteral("ann_lee_x@example.com"), QStringLiteral("token")));
    auto account = AccountService::shared().account();
    account->setFirstName(QStringLiteral("**Ann**"));
    account->setLastName(QStringLiteral("_Lee_"));
    AccountService::shared().save(*account);
    auto* screen = open(SettingsScreenTypeSettings);
    auto* header = dynamic_cast<SettingsHeaderCell*>(row(screen, SettingsItem::HeaderCell));
    QVERIFY(header);
    QCOMPARE(header->email()->attributedText().string, QStringLiteral("ann_lee_x@example.com"));
    QCOMPARE(header->fullName()->attributedText().string, QStringLiteral("**Ann** _Lee_"));
    // One run: no part of the address turned italic.
    const auto& runs = header->email()->attributedText().runs;
    // Emphasis would split the text into several runs, for instance "ann", an italic "lee" and the
    // rest.
    QCOMPARE(runs.size(), 1);
    QVERIFY(!runs.first().attributes.font->italic());
    QCOMPARE(runs.first().attributes.foregroundColor, QColor(0x99, 0x99, 0x99));
}

// Runs a real transfer while the switch is used, to show that a download under way changes session
// along with the setting.
void TestSettings::cellularSwitchStoresTheSettingAndMovesTransfers() {
    RangeFileServer files;
    QVERIFY(files.listen());
    const QString path = QStringLiteral("/tracks/long.ogg");
    files.setFile(path, QByteArray(2 * 1024 * 1024, 'x'));
    // The server stops after 128 KiB of the 2 MiB, so the transfer is sure to be unfinished
    // whenever the switch is clicked.
    files.holdAfter(path, 128 * 1024);
    auto& downloads = DownloadService::shared();
    downloads.beginDownloadingFilesForRequests({{files.url(path), 0}});
    // Exactly the held amount has arrived, so from here on the transfer stands still and the
    // session counts are steady.
    QTRY_COMPARE_WITH_TIMEOUT(downloads.progressForURLs({files.url(path)}).receivedFileSizeBytes,
                              128 * 1024, 20000);
    // The setting is off at first, so the download begins in the Wi-Fi session.
    QCOMPARE(liveTasks(downloads.foregroundSessionWifi()), 1);

    auto* screen = open(SettingsScreenTypeSettings);
    auto* cell = dynamic_cast<SettingsSwitchCell*>(row(screen, QStringLiteral("cellular")));
    QVERIFY(cell);
    QCOMPARE(cell->title()->attributedText().string, QStringLiteral("Allow Cellular Downloads"));
    kit::Switch* control = cell->control();
    QVERIFY(control);
    QVERIFY(!control->isOn());
    // This is the primary colour from customer.json, #896EC7.
    QCOMPARE(control->onTintColor(), QColor(0x89, 0x6e, 0xc7));
    // 15 points from the right edge, centred in the 44-point row (6.5 rounds to 7).
    QCOMPARE(control->geometry(), QRect(375 - 51 - 15, 7, 51, 31));

    // Clicks the control itself and not through tap, which would hit the row's text.
    QTest::mouseClick(control, Qt::LeftButton);
    QVERIFY(control->isOn());
    // The setting is stored within the click, so it is checked at once; the transfer moves later
    // and is waited for.
    QVERIFY(UserConfigService::allowCellularDownloads());
    QTRY_COMPARE(liveTasks(downloads.foregroundSessionCellular()), 1);
    // Needs no wait of its own: once the task is live in the cellular session, the old one must no
    // longer be.
    QCOMPARE(liveTasks(downloads.foregroundSessionWifi()), 0);

    QTest::mouseClick(control, Qt::LeftButton);
    QVERIFY(!UserConfigService::allowCellularDownloads());
    QTRY_COMPARE(liveTasks(downloads.foregroundSessionWifi()), 1);

    // One message per click is expected, first on and then off, each with the new state in its
    // properties.
    QTRY_COMPARE(trackedMessages(QStringLiteral("ALLOW_CELLULAR")).size(), 2);
    const auto events = trackedMessages(QStringLiteral("ALLOW_CELLULAR"));
    QCOMPARE(events[0].value(QStringLiteral("properties")).toObject().value("enabled"),
             QJsonValue(true));
    QCOMPARE(events[1].value(QStringLiteral("properties")).toObject().value("enabled"),
             QJsonValue(false));
    // Lets the held reply continue before the file server goes out of scope.
    files.releaseHeld();
}

void TestSettings::feedbackOpensAMail() {
    writeConfig({{QStringLiteral("send_feedback"), true}});
    // Stands in for the desktop's link handling, so no mail program is started. It is set up
    // before open, and the feedback row is expected without installing a program.
    UrlOpenerCapture capture;
    auto* screen = open(SettingsScreenTypeSettings);
    tap(screen, QStringLiteral("feedback"));
    QCOMPARE(capture.urls().size(), 1);
    // Compared in encoded form, so the test sees the exact link that is handed over, including the
    // plain plus sign.
    QCOMPARE(capture.urls().first().toString(QUrl::FullyEncoded),
             QStringLiteral("mailto:help+app@harbour.example?subject=Feedback"));
    QVERIFY(kit::Alert::visibleAlerts().isEmpty());
    QTRY_COMPARE(trackedEvents(), QStringList{QStringLiteral("SEND_FEEDBACK")});
}

void TestSettings::feedbackWithoutMail() {
    writeConfig({{QStringLiteral("send_feedback"), true}});
    // Two desktops are stacked: the outer one has no mail program, and the inner one, made second,
    // has. The inner one sits in an optional so that it can end in the middle of the test and
    // bring the outer one back.
    PrivateDesktop withoutMail;
    std::optional<PrivateDesktop> withMail(std::in_place);
    withMail->installMailProgram();
    DesktopUrlCatcher opened(QStringLiteral("mailto"));
    auto* screen = open(SettingsScreenTypeSettings);
    QVERIFY(row(screen, QStringLiteral("feedback")));
    // Mail was possible when the list was built and is not any more.
    withMail.reset();
    // The row is still there from the earlier build, so mail has to be checked again at the tap;
    // the result is an alert instead of a link.
    tap(screen, QStringLiteral("feedback"));
    QVERIFY(opened.urls().isEmpty());
    const auto alerts = kit::Alert::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first()->title(), QStringLiteral("Sorry"));
    QCOMPARE(alerts.first()->message(),
             QStringLiteral("Your device is not configured to send email"));
    QCOMPARE(alerts.first()->cancelButtonTitle(), QStringLiteral("OK"));
    QCOMPARE(alerts.first()->otherButtonTitles(), QStringList());
    // Asking without mail is tracked under its own name and not as sent feedback.
    QTRY_COMPARE(trackedEvents(), QStringList{QStringLiteral("SEND_FEEDBACK_REQUESTED_NO_EMAIL")});
}

void TestSettings::feedbackRowFollowsTheDesktopsMailProgram() {
    // The desktop's own answer: no program for mail links, no feedback row.
    writeConfig({{QStringLiteral("send_feedback"), true}});
    PrivateDesktop desktop;
    auto* screen = open(SettingsScreenTypeSettings);
    QCOMPARE(kinds(screen->model()).join(QLatin1Char(' ')),
             QStringLiteral("thin header thin cellular thick about thick signout thin"));
    QVERIFY(!row(screen, QStringLiteral("feedback")));

    desktop.installMailProgram();
    // The list already shown is not asked to change; a newly opened screen picks up the program.
    screen = open(SettingsScreenTypeSettings);
    QCOMPARE(
        kinds(screen->model()).join(QLatin1Char(' ')),
        QStringLiteral("thin header thin feedback thick cellular thick about thick signout thin"));
}

void TestSettings::shareRowOnlyHighlights() {
    writeConfig({{QStringLiteral("tell_friends"), true}});
    UrlOpenerCapture capture;
    auto* screen = open(SettingsScreenTypeSettings);
    auto* share = row(screen, QStringLiteral("share"));
    QVERIFY(share && share->view());
    // Press and release are sent separately, because the highlight exists only between the two and
    // a full click would hide it.
    QTest::mousePress(share->view(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(share->isHighlighted());
    QTest::mouseRelease(share->view(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!share->isHighlighted());
    // Header, dividers, the switch row's text and the rest take no taps.
    for (const QString& id : {SettingsItem::HeaderCell, QStringLiteral("cellular")})
        tap(screen, id);
    // Dividers have a new identifier each time, so the first one is reached by its position.
    auto* divider = screen->tableView()->nodeForRow({0, 0});
    // Clicks at y 0, a point that lies even within a row just one point high.
    QTest::mouseClick(divider->view(), Qt::LeftButton, {}, QPoint(5, 0));
    // The checks below expect that nothing happened. Without letting pending work finish first,
    // they could pass merely because an event had not arrived yet.
    QVERIFY(m_environment->settle());
    QCOMPARE(navigation()->viewControllers().size(), 1);
    QVERIFY(capture.urls().isEmpty());
    QVERIFY(kit::Alert::visibleAlerts().isEmpty());
    QVERIFY(trackedEvents().isEmpty());
}

void TestSettings::aboutList() {
    // The about list shows the display name as the builder of the app, and joins version 2.4 and
    // build 318 into "2.4.318". The values are set before the list is opened.
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleDisplayName"),
                                     QStringLiteral("Vortelane"));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleShortVersionString"),
                                     QStringLiteral("2.4"));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("318"));
    auto* screen = open(SettingsScreenTypeSettings);
    tap(screen, QStringLiteral("about"));
    auto* about = qobject_cast<SettingsViewController*>(navigation()->topViewController());
    QVERIFY(about && about != screen);
    QCOMPARE(about->type(), unsigned(SettingsScreenTypeAbout));
    // This screen was opened by a tap and not by open, so its rows have to be waited for here.
    waitForRows(about);
    QCOMPARE(about->title(), QStringLiteral("About"));
    QCOMPARE(kinds(about->model()).join(QLatin1Char(' ')),
             QStringLiteral("thick version thick privacy thin terms thin about"));
    auto* version = dynamic_cast<SettingsStandardCell*>(row(about, QStringLiteral("version")));
    QVERIFY(version);
    QCOMPARE(version->title()->attributedText().string, QStringLiteral("Version: 2.4.318"));
    // The glyph marks a row that leads on to another screen; the rows of the version history have
    // none.
    QCOMPARE(version->disclosure()->attributedText().string, QStringLiteral("\u25BB"));
    auto* text = dynamic_cast<SettingsAboutCell*>(row(about, QStringLiteral("about")));
    QVERIFY(text);
    // Who built the program, whose the content is (the legal name first), the rights.
    QCOMPARE(text->text(), QStringLiteral("Built by Vortelane\nContent © Harbour Light Ltd.\n"
                                          "All rights reserved."));
    QVERIFY(text->calculatedSize().height() > 60);
    testsupport::savePicture(m_window.get(), QStringLiteral("settings-about"));
    QTRY_COMPARE(trackedEvents(), QStringList{QStringLiteral("ABOUT")});

    // The version row opens the history.
    tap(about, QStringLiteral("version"));
    auto* history = qobject_cast<SettingsViewController*>(navigation()->topViewController());
    QVERIFY(history && history->type() == SettingsScreenTypeVersionHistory);
    QCOMPARE(history->title(), QStringLiteral("Version History"));
    QTRY_COMPARE(trackedEvents(),
                 (QStringList{QStringLiteral("ABOUT"), QStringLiteral("VERSION")}));
}

void TestSettings::pickedStudioGoesByItsAppName() {
    // A studio picked in the preview app: its brand carries no names, its icon its app's.
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleDisplayName"),
                                     QStringLiteral("Vortelane"));
    writeConfig({{QStringLiteral("tell_friends"), true}});
    // Works on a copy, so that removing the names leaves the brand held by the service as it was.
    auto picked = std::make_shared<Brand>(*BrandService::shared().brand());
    picked->appName.reset();
    picked->customerName.reset();
    picked->customerLegalName.reset();
    CustomerService::overrideBrand(picked);
    auto customer = std::make_shared<Customer>();
    customer->brand = picked;
    // With the three names gone, the display name of the icon is the one the share row and the
    // about text must fall back to.
    customer->icon = QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Northfold")}};
    CustomerFetchResult result;
    result.customer = customer;
    // The fetch result has to be in the shared data before the list is built, as the titles take
    // the picked studio's name from it.
    SharedData::shared().setValue(SharedData::CustomerFetchResultKey, QVariant::fromValue(result));

    auto* screen = open(SettingsScreenTypeSettings);
    const auto share = std::dynamic_pointer_cast<const SettingsButtonCellModel>(
        screen->model().item(*screen->model().indexPath(QStringLiteral("share"))).model);
    QVERIFY(share);
    QCOMPARE(share->title.value_or(QString()), QStringLiteral("Tell friends about Northfold"));
    tap(screen, QStringLiteral("about"));
    auto* about = qobject_cast<SettingsViewController*>(navigation()->topViewController());
    QVERIFY(about && about != screen);
    waitForRows(about);
    auto* text = dynamic_cast<SettingsAboutCell*>(row(about, QStringLiteral("about")));
    QVERIFY(text);
    // The builder line still comes from the bundle; only the owner of the content follows the
    // picked studio.
    QCOMPARE(text->text(), QStringLiteral("Built by Vortelane\nContent © Northfold\n"
                                          "All rights reserved."));
}

void TestSettings::contentPages_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("resource");
    QTest::newRow("privacy") << "privacy"
                             << "Privacy"
                             << "PRIVACY"
                             << "pages/privacy.html";
    QTest::newRow("terms") << "terms"
                           << "Terms"
                           << "TERMS"
                           << "pages/terms.html";
}

void TestSettings::contentPages() {
    QFETCH(QString, identifier);
    QFETCH(QString, title);
    QFETCH(QString, event);
    QFETCH(QString, resource);
    // The page holds the document read when the list was built, and loads nothing it names.
    m_environment->writeResource(resource, "<p>Read me.</p><img src=\"http://127.0.0.1:1/x.png\">"
                                           "<img src=\"file:///etc/passwd\">");
    auto* about = open(SettingsScreenTypeAbout);
    // With the file gone before the tap, the text on the page can only come from what the list
    // read earlier.
    m_environment->bundle().remove(resource);
    tap(about, identifier);
    auto* page = qobject_cast<SettingsContentController*>(navigation()->topViewController());
    QVERIFY(page);
    QCOMPARE(page->title(), title);
    // The first eight characters are exactly "Read me."; what follows them does not matter here.
    QCOMPARE(page->webView()->toPlainText().trimmed().left(8), QStringLiteral("Read me."));
    // The images are taken out before anything could load them.
    QVERIFY(page->webView()->refusedResources().isEmpty());
    // A Qt text document holds this character in place of an image.
    QVERIFY(!page->webView()->toPlainText().contains(QChar::ObjectReplacementCharacter));
    QTextCursor cursor(page->webView()->document());
    // A cursor reports the format of the character before it, so it has to step over the first
    // one.
    cursor.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat format = cursor.charFormat();
    QCOMPARE(format.font().family(), QStringLiteral("Lato"));
    QCOMPARE(format.font().pixelSize(), 15);
    QCOMPARE(format.foreground().color(), QColor(0x33, 0x33, 0x33));
    // The text keeps a web page's margin of 8 px from the edges.
    QCOMPARE(page->webView()->document()->documentMargin(), 8.0);
    QTextCursor start(page->webView()->document());
    QCOMPARE(page->webView()->cursorRect(start).left(), 8);
    QTRY_COMPARE(trackedEvents(), QStringList{event});

    // Without the document the page says so.
    navigation()->popViewController(false);
    // The document is still removed, so this new list has nothing to hand to the page, yet the row
    // can be tapped.
    auto* missing = open(SettingsScreenTypeAbout);
    tap(missing, identifier);
    page = qobject_cast<SettingsContentController*>(navigation()->topViewController());
    QVERIFY(page);
    QVERIFY(!page->content());
    QCOMPARE(page->webView()->toPlainText().trimmed(),
             QStringLiteral("This page is not available."));
}

void TestSettings::versionHistory_data() {
    QTest::addColumn<QStringList>("launches");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("paired") << QStringList{"1.0 (5)", "1.1 (9)"} << QStringList{"1.0.5", "1.1.9"};
    QTest::newRow("a version with two builds")
        << QStringList{"1.0 (5)", "1.0 (6)", "1.1 (9)"} << QStringList{"1.0", "1.1"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestSettings::versionHistory() {
    QFETCH(QStringList, launches);
    QFETCH(QStringList, rows);
    // The history is read from the user defaults, so it is put there before the screen opens.
    kit::UserDefaults::standard().setValue(AppVersionTracker::HistoryKey, launches);
    auto* screen = open(SettingsScreenTypeVersionHistory);
    QStringList texts;
    QStringList layout;
    for (const auto& item : screen->model().items()) {
        layout << kindOf(item);
        // The cast gives null for dividers, so just the version rows add a text.
        if (auto* cell = dynamic_cast<SettingsStandardCell*>(
                screen->tableView()->nodeForRow(*screen->model().indexPath(item.identifier)))) {
            texts << cell->title()->attributedText().string;
            // No glyph: the title starts 11 points from the top.
            QVERIFY(!cell->disclosure()->hasText());
            QCOMPARE(cell->title()->frame().y(), 11.0);
        }
    }
    QCOMPARE(texts, rows);
    // Each version is followed by a divider: two versions give four items, with the thin dividers
    // at positions 1 and 3. No launches give an empty list.
    QCOMPARE(layout.size(), rows.size() * 2);
    for (qsizetype i = 1; i < layout.size(); i += 2)
        QCOMPARE(layout[i], QStringLiteral("thin"));
    // The rows take no taps.
    if (!rows.isEmpty()) {
        tap(screen, screen->model().items().first().identifier.toString());
        QVERIFY(!screen->tableView()->nodeForRow({0, 0})->isHighlighted());
        QCOMPARE(navigation()->viewControllers().size(), 1);
    }
}

// Goes through the question twice, first cancelling and then confirming, as cancelling must leave
// things so that the row works again.
void TestSettings::signOut() {
    signIn(true);
    auto* screen = open(SettingsScreenTypeSettings);
    tap(screen, QStringLiteral("signout"));
    auto alerts = kit::Alert::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first()->title(), QStringLiteral("Do you want to sign out?"));
    QCOMPARE(alerts.first()->cancelButtonTitle(), QStringLiteral("Cancel"));
    QCOMPARE(alerts.first()->otherButtonTitles(), QStringList{QStringLiteral("Sign Out")});
    // Cancelling leaves the member signed in on the settings screen.
    QVERIFY(alerts.first()->tap(0));
    QVERIFY(AccountService::shared().hasActiveAccount());
    QCOMPARE(navigation()->topViewController(), screen);

    tap(screen, QStringLiteral("signout"));
    alerts = kit::Alert::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    // Button 0 is the cancel button, so 1 is the first of the others, "Sign Out".
    QVERIFY(alerts.first()->tap(1));
    QVERIFY(!AccountService::shared().hasActiveAccount());
    QVERIFY(AccountService::shared().account()); // the row stays
    // The welcome screen must replace the stack and not be pushed onto it: with one controller
    // left there is no way back to the settings.
    QTRY_VERIFY(qobject_cast<WelcomeController*>(navigation()->topViewController()));
    QCOMPARE(navigation()->viewControllers().size(), 1);
    // Looks for the event among the others, so whatever signing in tracks does not disturb the
    // check.
    QTRY_VERIFY(trackedEvents().contains(QStringLiteral("SIGNOUT")));
}

// A number outside the known types must give an empty, untitled list. The table still has to
// reload once, or open would run into its time limit.
void TestSettings::unknownType() {
    auto* screen = open(7);
    QVERIFY(screen->model().isEmpty());
    QCOMPARE(screen->title(), QString());
}

// The test class is declared in this source file, so its generated meta-object code has to be
// included below; without it the program does not link.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
