/*
 * Runs CustomerService against the local test server of an AppTestEnvironment and checks what a
 * customer change does to the whole app. A typical test scripts the next reply for a route, starts
 * a fetch or a sign-in, and waits in settled() while the event loop delivers the reply. It then
 * looks at the promise, the recorded request, the table row counts, the current brand and the
 * customer generation. The services are shared singletons, so init() builds a new environment for
 * each run and cleanup() takes it down. Failure tests seed data first, because "nothing changed"
 * means little on empty tables.
 */
#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Services/Brand/Brand.h"
#include "Services/Brand/BrandService.h"
#include "Services/Customer/Customer.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Programs/ProgramAPI.h"

#include "support/AppTestEnvironment.h"
#include "support/CustomerContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Lets StudioReply be a column type in the data tables. The macro has to stand outside any
// namespace and before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(StudioReply)

namespace {

// These paths select the route both when a reply is scripted and when the recorded request is
// looked up.
const QString FetchRoute = QStringLiteral("/customers/pellum");
const QString AuthRoute = QStringLiteral("/auth/pellum");

// Waits up to 15 seconds and keeps the event loop running meanwhile, which the replies need in
// order to arrive. True means only that the promise is no longer pending; callers still have to
// check whether it was fulfilled or rejected.
template <class T> bool settled(const kit::Promise<T>& promise) {
    return QTest::qWaitFor([&] { return !promise.isPending(); }, 15000);
}

// Writes to the shared data of the process, where the values stay until the next call. It must run
// before the welcome image is chosen.
void setLaunchGeometry(const QRectF& bounds, double scale, int orientation) {
    auto& shared = SharedData::shared();
    shared.setValue(SharedData::LaunchBoundsKey, bounds);
    shared.setValue(SharedData::LaunchScaleKey, scale);
    shared.setValue(SharedData::LaunchOrientationKey, orientation);
}

/// A customer reply with the given theme, icon and welcome screens.
StudioReply customerReply(const QJsonObject& theme, const QJsonObject& icon = {},
                          const QJsonObject& welcome = {}) {
    // With the default arguments the reply names no images at all, so a test that cares only about
    // the theme gets a result without icon or welcome address.
    return StudioReply::json(QJsonObject{
        {QStringLiteral("result"), true},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("icon"), icon},
                                                 {QStringLiteral("launch_screens"), QJsonObject()},
                                                 {QStringLiteral("welcome_screens"), welcome},
                                                 {QStringLiteral("theme"), theme}}}});
}

} // namespace

class TestCustomerService : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every data row, not just once per slot, so rows
    // cannot see each other's scripted replies or seeded records.
    void init();
    void cleanup();

    void fontNames_data();
    void fontNames();
    void iconSets_data();
    void iconSets();
    void fontCorrection_data();
    void fontCorrection();
    void customerCodes_data();
    void customerCodes();

    void fetchReplacesTheCustomer();
    void failedFetchChangesNothing_data();
    void failedFetchChangesNothing();
    void laterPickWinsWhateverTheReplyOrder();
    void welcomeImageForTheLaunchGeometry_data();
    void welcomeImageForTheLaunchGeometry();
    void onlyWebAddressesForImages();

    void previewSignIn();
    void previewSignInFailures_data();
    void previewSignInFailures();

private:
    // Owned here and present only between init() and cleanup().
    std::unique_ptr<AppTestEnvironment> m_env;
};

void TestCustomerService::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Studio);
    // A failed check in init() makes Qt Test skip the test itself, so no test runs against a
    // half-built environment.
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    // The default is an upright phone. Tests that do not set their own geometry rely on it when
    // they expect the 375x667 image.
    setLaunchGeometry(QRectF(0, 0, 375, 667), 2, 1);
}

void TestCustomerService::cleanup() {
    // Pending work is settled while the server and the services still exist; only then is the
    // environment destroyed.
    if (m_env)
        QVERIFY(m_env->settle());
    m_env.reset();
}

// The names come from a fixed list and not from a rule: some lose their space, while "Futura
// Medium" gets a dash in its place. Whatever is not on the list passes through unchanged.
void TestCustomerService::fontNames_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("font");
    QTest::newRow("Helvetica Neue") << "Helvetica Neue"
                                    << "HelveticaNeue";
    QTest::newRow("Futura Medium") << "Futura Medium"
                                   << "Futura-Medium";
    QTest::newRow("Josefin Sans") << "Josefin Sans"
                                  << "JosefinSans";
    QTest::newRow("Trebuchet MS") << "Trebuchet MS"
                                  << "TrebuchetMS";
    QTest::newRow("other name") << "Lato-Regular"
                                << "Lato-Regular";
    // Matching is exact. A different case or a doubled space is treated as an unknown name and
    // returned as it came.
    QTest::newRow("other case") << "helvetica neue"
                                << "helvetica neue";
    QTest::newRow("other spacing") << "Helvetica  Neue"
                                   << "Helvetica  Neue";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCustomerService::fontNames() {
    QFETCH(QString, server);
    QFETCH(QString, font);
    QCOMPARE(CustomerService::fontNameForAPIFontName(server), font);
}

// Only the exact word "Thin" selects the second icon font. Everything else, including an empty or
// lower-case name, falls back to the first.
void TestCustomerService::iconSets_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("font");
    QTest::newRow("Thin") << "Thin"
                          << "vl-icons-2";
    QTest::newRow("Regular") << "Regular"
                             << "vl-icons-1";
    QTest::newRow("thin in lower case") << "thin"
                                        << "vl-icons-1";
    QTest::newRow("none") << ""
                          << "vl-icons-1";
}

void TestCustomerService::iconSets() {
    QFETCH(QString, set);
    QFETCH(QString, font);
    QCOMPARE(CustomerService::iconNameForAPIIconSet(set), font);
}

void TestCustomerService::fontCorrection_data() {
    QTest::addColumn<QJsonObject>("theme");
    // The test reads this list by position, so each row needs all five entries in this order.
    QTest::addColumn<QStringList>("fonts"); // text, bold, italic, bold italic, icon
    QTest::newRow("derived names")
        << QJsonObject{{"font", "Helvetica Neue"}}
        << QStringList{"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Italic",
                       "HelveticaNeue-BoldItalic", "vl-icons-1"};
    // Bold and italic are sent, so they go through the name mapping and get no suffix. Bold italic
    // is not sent, so it is built from the text font: "Lato-Regular" plus "-BoldItalic".
    QTest::newRow("sent names mapped, not suffixed")
        << QJsonObject{{"font", "Lato-Regular"},
                       {"text_bold_font_name", "Futura Medium"},
                       {"text_italic_font_name", "Trebuchet MS"},
                       {"icon_set", "Thin"}}
        << QStringList{"Lato-Regular", "Futura-Medium", "TrebuchetMS", "Lato-Regular-BoldItalic",
                       "vl-icons-2"};
    // Without a text font there is nothing to derive from. The styles must stay unset and not
    // become a bare "-Bold".
    QTest::newRow("no text font") << QJsonObject{{"icon_set", "Regular"}}
                                  << QStringList{"", "", "", "", "vl-icons-1"};
}

void TestCustomerService::fontCorrection() {
    QFETCH(QJsonObject, theme);
    QFETCH(QStringList, fonts);
    m_env->server().scriptNext(FetchRoute, customerReply(theme));
    // The correction is checked through a complete fetch, so the test also proves that the
    // corrected theme is the one BrandService ends up with.
    const auto fetch = CustomerService::shared().fetchAndApplyDynamicCustomer("NORTHF");
    QVERIFY(settled(fetch));
    QVERIFY(fetch.isFulfilled());
    const auto applied = BrandService::shared().currentTheme();
    QVERIFY(applied);
    // An unset font name becomes an empty string here, which is how the rows write "none".
    QCOMPARE(applied->textFontName.valueOr(QString()), fonts.at(0));
    QCOMPARE(applied->textBoldFontName.valueOr(QString()), fonts.at(1));
    QCOMPARE(applied->textItalicFontName.valueOr(QString()), fonts.at(2));
    QCOMPARE(applied->textBoldItalicFontName.valueOr(QString()), fonts.at(3));
    QCOMPARE(applied->iconFontName.valueOr(QString()), fonts.at(4));
}

// A valid code has 1 to 32 characters, each an ASCII letter, a digit, a dash or an underscore. The
// rows with 32 and 33 characters pin the upper limit from both sides.
void TestCustomerService::customerCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("six letters") << "NORTHF" << true;
    QTest::newRow("digits, dash and underscore") << "ab-12_C" << true;
    QTest::newRow("one character") << "x" << true;
    QTest::newRow("32 characters") << QString(32, QLatin1Char('A')) << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("33 characters") << QString(33, QLatin1Char('A')) << false;
    // The code is sent as the value of the CUSTOMER header, where a line break would end the value
    // and begin another header line.
    QTest::newRow("line break") << "NORTHF\r\nTOKEN: x" << false;
    QTest::newRow("space") << "NORTH F" << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("NORTHÉ") << false;
    QTest::newRow("colon") << "A:B" << false;
}

void TestCustomerService::customerCodes() {
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(CustomerService::isValidCustomerCode(code), valid);
    // Valid codes are done at this point. The rest shows that a fetch with an invalid code is
    // refused before it sends or changes anything.
    if (valid)
        return;
    QVERIFY(CustomerContent::seedHarbourMember());
    const auto before = CustomerContent::rowCounts();
    const auto brand = BrandService::shared().brand();
    // Forgets earlier traffic, so that a request found later can only come from this fetch.
    m_env->server().clearRequests();
    const auto fetch = CustomerService::shared().fetchAndApplyDynamicCustomer(code);
    QVERIFY(settled(fetch));
    QVERIFY(fetch.isRejected());
    // Gives a request that was sent by mistake time to reach the server before the test claims
    // that there was none.
    QVERIFY(m_env->settle());
    QVERIFY(!m_env->server().lastRequest(FetchRoute));
    QCOMPARE(CustomerContent::rowCounts(), before);
    // Compares the pointers, so even replacing the brand with an equal copy would fail.
    QCOMPARE(BrandService::shared().brand(), brand);
}

// Covers the whole success path: what is sent, what is deleted, what is kept, and what later
// requests look like.
void TestCustomerService::fetchReplacesTheCustomer() {
    QVERIFY(CustomerContent::seedHarbourMember());
    const auto before = CustomerContent::rowCounts();
    // Each customer table needs at least one row beforehand, or finding it empty after the fetch
    // would prove nothing.
    for (const QString& table : CustomerContent::customerTables())
        QVERIFY2(before.value(table) > 0, qPrintable(table));
    // Read before the fetch, because the test expects exactly one step up for one replaced
    // customer.
    const quint64 generation = CustomerService::shared().customerGeneration();
    m_env->server().clearRequests();

    const auto fetch = CustomerService::shared().fetchAndApplyDynamicCustomer("NORTHF");
    QVERIFY(settled(fetch));
    QVERIFY(fetch.isFulfilled());

    // The fetch spoke for the picked customer, without the signed-in member's token.
    const auto request = m_env->server().lastRequest(FetchRoute);
    // The lookup may come back empty, so this has to hold before the request is dereferenced.
    QVERIFY(request);
    QCOMPARE(request->method, QByteArray("GET"));
    QCOMPARE(request->header("CUSTOMER"), QByteArray("NORTHF"));
    QVERIFY(request->header("TOKEN").isEmpty());

    // Every record of the previous customer is gone; downloads stay.
    const auto after = CustomerContent::rowCounts();
    for (const QString& table : CustomerContent::customerTables())
        QVERIFY2(after.value(table) == 0, qPrintable(table));
    QCOMPARE(after.value(CustomerContent::DownloadTable), 1);
    QCOMPARE(CustomerService::shared().customerGeneration(), generation + 1);

    // The brand is Northfold's, in Northfold's colours, and answers for the code.
    const CustomerFetchResult result = fetch.value();
    QVERIFY(result.customer);
    QCOMPARE(result.customer->icon.value("display_name").toString(), QStringLiteral("Northfold"));
    const auto brand = BrandService::shared().brand();
    // The brand in use must be the very object in the result, not a copy of it.
    QCOMPARE(brand.get(), result.customer->brand.get());
    // The code is stored under the name of the endpoint it was fetched from, and no identifier of
    // the previous customer may remain beside it.
    QCOMPARE(brand->identifiers.value(),
             (QJsonObject{{AppTestEnvironment::EndpointName, QStringLiteral("NORTHF")}}));
    QCOMPARE(BrandService::shared().primaryColor(), QColor(QStringLiteral("#E07A5F")));
    QCOMPARE(brand->supportEmail.value(), QStringLiteral("studio@northfold.example"));
    QCOMPARE(brand->marketingURL.value(), QUrl(QStringLiteral("https://northfold.example")));
    const QString base = m_env->server().baseUrl().toString();
    QCOMPARE(result.iconURL, base + QStringLiteral("/media/customers/northf/icon.png"));
    // The size in this name follows from the 375x667 geometry at scale 2 that init() sets.
    QCOMPARE(result.welcomeURL,
             base + QStringLiteral("/media/customers/northf/welcome_375x667-750h@2x.jpg"));
    // The fetch fulfils with the address of the welcome picture only; the image itself is still
    // empty at this point.
    QVERIFY(result.welcomeImage.isNull());

    // Later requests with the standard headers speak for the picked customer.
    const auto programs = ProgramAPI().v1_fetchPrograms();
    QVERIFY(settled(programs));
    QCOMPARE(m_env->server().lastRequest(QStringLiteral("/customers/programs"))->header("CUSTOMER"),
             QByteArray("NORTHF"));
}

// The rows fail at different depths: the connection, the HTTP status, the JSON syntax, and finally
// well-formed answers with status 200 that report failure or lack the "response" object.
void TestCustomerService::failedFetchChangesNothing_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::newRow("server error") << StudioReply::failure(500, QStringLiteral("down"));
    QTest::newRow("not JSON") << StudioReply::raw(200, "application/json", "{not json");
    QTest::newRow("dropped connection") << StudioReply::drop();
    QTest::newRow("result false") << StudioReply::failure(200, QStringLiteral("unknown"));
    QTest::newRow("no response") << StudioReply::json(QJsonObject{{"result", true}});
    QTest::newRow("not found") << StudioReply::failure(404, QStringLiteral("no such customer"));
}

void TestCustomerService::failedFetchChangesNothing() {
    QFETCH(StudioReply, reply);
    // Seeded records and the values read below are what a premature deletion or brand change would
    // disturb.
    QVERIFY(CustomerContent::seedHarbourMember());
    const auto before = CustomerContent::rowCounts();
    const auto brand = BrandService::shared().brand();
    const quint64 generation = CustomerService::shared().customerGeneration();
    // (A dropped connection is tried once more by the network stack: both attempts fail.)
    m_env->server().scriptNext(FetchRoute, reply);
    // If no second attempt is made, this copy just stays queued and disappears with the
    // environment after the row.
    m_env->server().scriptNext(FetchRoute, reply);

    const auto fetch = CustomerService::shared().fetchAndApplyDynamicCustomer("NORTHF");
    QVERIFY(settled(fetch));
    QVERIFY(fetch.isRejected());
    // The promise is rejected without an error object, so callers must test for rejection and not
    // for an error.
    QVERIFY(!fetch.error());
    QCOMPARE(CustomerContent::rowCounts(), before);
    QCOMPARE(BrandService::shared().brand(), brand);
    // An unchanged generation shows that the failed fetch never counted as a customer change.
    QCOMPARE(CustomerService::shared().customerGeneration(), generation);
}

// Two fetches overlap and the older one is answered last. Applying replies simply as they arrive
// would leave the app with the customer picked first.
void TestCustomerService::laterPickWinsWhateverTheReplyOrder() {
    // The first pick's reply comes last.
    m_env->server().scriptNext(FetchRoute, StudioReply::fromRoute(600));
    const auto first = CustomerService::shared().fetchAndApplyDynamicCustomer("EMBERR");
    // Started without returning to the event loop, so the first fetch is still pending when the
    // second pick is made.
    const auto second = CustomerService::shared().fetchAndApplyDynamicCustomer("NORTHF");
    QVERIFY(settled(second));
    QVERIFY(second.isFulfilled());
    QVERIFY(settled(first));
    // The overtaken fetch is rejected, so its caller is not left waiting and does not take its
    // customer for the current one.
    QVERIFY(first.isRejected());
    // Checked only after both promises have settled. Earlier, a late overwrite by the first pick
    // could go unnoticed.
    QCOMPARE(BrandService::shared().brand()->identifiers->value(AppTestEnvironment::EndpointName),
             QJsonValue(QStringLiteral("NORTHF")));
    // Two picks but one replacement: the overtaken fetch must not raise the counter to 2.
    QCOMPARE(CustomerService::shared().customerGeneration(), quint64(1));
}

// Image names use the upright size. A phone on its side reports 667x375 and still needs "375x667",
// and a tablet at 1024x768 needs "768x1024".
void TestCustomerService::welcomeImageForTheLaunchGeometry_data() {
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("size");
    QTest::newRow("small phone") << QRectF(0, 0, 320, 568) << 2.0 << 1 << "320x568-568h@2x";
    QTest::newRow("phone") << QRectF(0, 0, 375, 667) << 2.0 << 1 << "375x667-750h@2x";
    QTest::newRow("phone in landscape") << QRectF(0, 0, 667, 375) << 2.0 << 3 << "375x667-750h@2x";
    QTest::newRow("tablet in landscape") << QRectF(0, 0, 1024, 768) << 2.0 << 3 << "768x1024@2x";
    // A desktop window of its own size has no image: the phone's is taken.
    QTest::newRow("other window") << QRectF(0, 0, 900, 700) << 1.0 << 3 << "375x667-750h@2x";
    // An empty rectangle with scale 0, as when no launch geometry was recorded, must also end at
    // the phone image.
    QTest::newRow("no geometry") << QRectF() << 0.0 << 0 << "375x667-750h@2x";
}

// First checks the choice among three known sizes, then a full fetch in which neither the wanted
// size nor the fallback exists.
void TestCustomerService::welcomeImageForTheLaunchGeometry() {
    QFETCH(QRectF, bounds);
    QFETCH(double, scale);
    QFETCH(int, orientation);
    QFETCH(QString, size);
    setLaunchGeometry(bounds, scale, orientation);
    Customer customer;
    // Each address contains its own size, so the comparison below shows which entry was picked.
    for (const QString s : {"320x568-568h@2x", "375x667-750h@2x", "768x1024@2x"})
        customer.welcomeScreens.insert("url_" + s, "http://127.0.0.1/w/" + s + ".jpg");
    // Here the geometry set above decides; the customer offers all three images in every row.
    QCOMPARE(CustomerService::determineWelcomeURL(customer), "http://127.0.0.1/w/" + size + ".jpg");

    // Without the entry (and without the phone's) there is no welcome image; the fetch still
    // fulfils.
    m_env->server().scriptNext(
        FetchRoute,
        customerReply({{"font", "Lato-Regular"}}, {},
                      {{"url_1x1@9x", m_env->server().baseUrl().toString() + "/w.jpg"}}));
    const auto fetch = CustomerService::shared().fetchAndApplyDynamicCustomer("NORTHF");
    QVERIFY(settled(fetch));
    QVERIFY(fetch.isFulfilled());
    QVERIFY(!fetch.value().welcomeURL);
    // The scripted reply has an empty icon object, so the icon address is missing too, and that
    // does not fail the fetch either.
    QVERIFY(!fetch.value().iconURL);
}

// Image addresses are taken only when they are text with an http or https scheme. Everything else
// gives no address at all.
void TestCustomerService::onlyWebAddressesForImages() {
    Customer customer;
    // Replaces the whole icon object on each call, so an accepted address from one check cannot
    // answer for the next.
    const auto withIcon = [&](const QJsonValue& url) {
        customer.icon = QJsonObject{{QStringLiteral("url_76x76@2x"), url}};
        return CustomerService::determineIconURL(customer);
    };
    QCOMPARE(withIcon("https://cdn.example/icon.png"), QString("https://cdn.example/icon.png"));
    QCOMPARE(withIcon("http://127.0.0.1:8642/icon.png"), QString("http://127.0.0.1:8642/icon.png"));
    QVERIFY(!withIcon("file:///etc/passwd"));
    QVERIFY(!withIcon("ftp://cdn.example/icon.png"));
    // A relative address has no scheme and is refused, not completed with the server's address.
    QVERIFY(!withIcon("icon.png"));
    // A value that is not text must give no address and must not be converted to "42".
    QVERIFY(!withIcon(42));
    // The key is the one that fits the geometry from init(), so the address is refused for its
    // scheme and not because no entry was found.
    customer.welcomeScreens = {{"url_375x667-750h@2x", "data:image/png;base64,AAAA"}};
    QVERIFY(!CustomerService::determineWelcomeURL(customer));
}

// Signing in to the preview only lists the customers that can be picked. It must leave the current
// customer's records and brand as they are.
void TestCustomerService::previewSignIn() {
    QVERIFY(CustomerContent::seedHarbourMember());
    const auto before = CustomerContent::rowCounts();
    const auto brand = BrandService::shared().brand();
    const auto apps = CustomerService::shared().authenticate(
        QStringLiteral("preview.demo@example.com"), QStringLiteral("pellum-preview-5"));
    QVERIFY(settled(apps));
    QVERIFY(apps.isFulfilled());
    QStringList codes, names;
    for (const CustomerApp& app : apps.value()) {
        codes << app.code;
        names << app.name;
        // Each icon address must carry a scheme, so it can be loaded without knowing which server
        // it came from.
        QVERIFY(app.iconURL.scheme() == QLatin1String("http"));
    }
    // The lists are compared in order, so the accounts have to keep the sequence in which they are
    // expected here.
    QCOMPARE(codes, (QStringList{"HARBOR", "NORTHF", "EMBERR"}));
    QCOMPARE(names, (QStringList{"Harbour Light", "Northfold", "Ember Row"}));

    // The preview service is asked as "DOVOD", without the member's token; nothing changes.
    const auto request = m_env->server().lastRequest(AuthRoute);
    QVERIFY(request);
    QCOMPARE(request->method, QByteArray("POST"));
    QCOMPARE(request->header("CUSTOMER"), QByteArray("DOVOD"));
    QVERIFY(request->header("TOKEN").isEmpty());
    // The body is parsed before it is compared, so spacing and the order of members do not matter,
    // but any extra member would fail the test.
    QCOMPARE(
        QJsonDocument::fromJson(request->body).object(),
        (QJsonObject{{"email", "preview.demo@example.com"}, {"password", "pellum-preview-5"}}));
    QCOMPARE(CustomerContent::rowCounts(), before);
    QCOMPARE(BrandService::shared().brand(), brand);
}

// A missing or malformed account list is a failure, while an empty list is a valid answer that
// fulfils with no apps.
void TestCustomerService::previewSignInFailures_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("fulfilled");
    // Lets the route answer by itself, so this row depends on the password. The other rows script
    // their reply, and their password is only a filler.
    QTest::newRow("wrong password") << "nope" << StudioReply::fromRoute(0) << false;
    QTest::newRow("no accounts") << "x" << StudioReply::json(QJsonObject{{"result", true}})
                                 << false;
    QTest::newRow("accounts not a list")
        << "x" << StudioReply::json(QJsonObject{{"result", true}, {"accounts", "HARBOR"}}) << false;
    QTest::newRow("dropped") << "x" << StudioReply::drop() << false;
    QTest::newRow("empty list") << "x"
                                << StudioReply::json(
                                       QJsonObject{{"result", true}, {"accounts", QJsonArray()}})
                                << true;
}

void TestCustomerService::previewSignInFailures() {
    QFETCH(QString, password);
    QFETCH(StudioReply, reply);
    QFETCH(bool, fulfilled);
    m_env->server().scriptNext(AuthRoute, reply);
    const auto apps = CustomerService::shared().authenticate(
        QStringLiteral("preview.demo@example.com"), password);
    QVERIFY(settled(apps));
    // A single check covers both outcomes; the branch after it tells them apart. As with a failed
    // fetch, the rejection carries no error object.
    QCOMPARE(apps.isFulfilled(), fulfilled);
    if (fulfilled)
        QVERIFY(apps.value().isEmpty());
    else
        QVERIFY(!apps.error());
}

// Unlike a test of plain data, this one deals with colours and images and starts a GUI
// application. The include below supplies the moc code for the class defined in this source.
QTEST_MAIN(TestCustomerService)
#include "tst_customerservice.moc"
