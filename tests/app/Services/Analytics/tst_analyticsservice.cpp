/*
 * Checks what the analytics service puts on the wire by running a real client against a local
 * studio server and reading back the batches it received. Before each test, init() sets up a fresh
 * environment, the config, the brand, the app version and the client; the server itself lives for
 * the whole run. Tests call the service and then sentCalls(), which flushes the client and returns
 * just the calls not yet read. Expected properties are built from common() with with() and
 * without(), so each row states only its difference from the default set-up.
 */
#include "Services/Account/Account.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/Brand.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Utilities/VLHelper.h"

#include "support/AppTestEnvironment.h"
#include "support/FixtureBundle.h"

#include "StudioServer.h"

#include "kit/core/Bundle.h"
#include "kit/net/AnalyticsClient.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <thread>

using kit::AnalyticsClient;

namespace {

// Must equal the "studio" entry of the identifiers used in the tests, since common() expects it as
// the customer.
const QString kStudioIdentifier = QStringLiteral("4711");

// The argument is pasted into the JSON as it is, so it must be a JSON value of its own, such as an
// object or null. If the brand cannot be read from the result, the answer is nullptr, which
// configure() treats as having no brand.
std::shared_ptr<const Brand> brandWithIdentifiers(const QByteArray& identifiers) {
    auto brand = Brand::fromData(R"({"name": "Demo", "mobileCustomerId": "demo", "identifiers": )" +
                                 identifiers + "}");
    return brand ? std::make_shared<const Brand>(*brand) : nullptr;
}

// A repeated key keeps its last value, since insert() overwrites.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap result;
    for (const auto& [key, value] : entries)
        result.insert(key, value);
    return result;
}

/// The common properties of the default set-up of this test, without "correlation_id".
QVariantMap common() {
    // Six entries; the seventh common property, the correlation id, differs for each event and is
    // checked by its pattern instead. Version and build match the values that init() writes into
    // the bundle.
    return map({{"event_source", "iOS"},
                {"customer", kStudioIdentifier},
                {"endpoint", "studio"},
                {"mobile_version", "2.3.1"},
                {"mobile_build", "87"},
                {"mobile_analytics_version", 1}});
}

// Both tokens are recognisable texts, so the identify test can search the request bodies for them.
// Without an e-mail the account name is absent too.
std::shared_ptr<Account> member(const std::optional<QString>& email) {
    auto account = std::make_shared<Account>();
    account->setIdentifier(QStringLiteral("1042"));
    account->setAccount(email);
    account->setEmail(email);
    account->setCleartextAuthenticationToken(QStringLiteral("clear-token-value"));
    account->setEncryptedAuthenticationToken(QByteArray("encrypted-token-bytes"));
    return account;
}

// Takes the map by value and changes the copy. Removing a key that is not there does nothing.
QVariantMap without(QVariantMap m, const QStringList& keys) {
    for (const auto& key : keys)
        m.remove(key);
    return m;
}

// Entries of the second map replace those of the first under the same key.
QVariantMap with(QVariantMap m, const QVariantMap& more) {
    m.insert(more);
    return m;
}

} // namespace

// QTest stores column values by their meta type, so these types are declared at global scope
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<QVariantMap>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestAnalyticsService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commonPropertiesAreWrittenOverOwnProperties_data();
    void commonPropertiesAreWrittenOverOwnProperties();
    void everyEventGetsItsOwnCorrelationId();
    void identifySendsTheIdentifierAndTraits_data();
    void identifySendsTheIdentifierAndTraits();
    void withoutClientNothingIsSentAndNothingFails();

private:
    /// Flushes the client and answers the calls the studio server accepted since the last ask.
    QList<QJsonObject> sentCalls();
    // Replaces the config and the brand for the running test; a null brand stands for none being
    // set.
    void configure(const QByteArray& configJson, std::shared_ptr<const Brand> brand);

    // Shared by the tests of one run, so the list of received batches keeps growing across them.
    StudioServer m_server;
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<FixtureBundle> m_bundle;
    // Number of batches already handed out by sentCalls(). It is not reset between tests, because
    // the server's list is not reset either.
    qsizetype m_seenBatches = 0;
};

void TestAnalyticsService::initTestCase() {
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

// QTest calls this before each test function and also before each data row, so a row may change
// the config, brand or bundle values without affecting the next one.
void TestAnalyticsService::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Root);
    m_bundle = std::make_unique<FixtureBundle>();
    // Needs m_bundle to exist, because configure() writes the config file through it.
    configure(R"({"endpoint": "studio"})",
              brandWithIdentifiers(R"({"studio": "4711", "other": "9"})"));
    // Written each time because the row without a version blanks both values.
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleShortVersionString"),
                                     QStringLiteral("2.3.1"));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("87"));
    kit::AnalyticsConfiguration configuration{
        QStringLiteral("test-write-key"),
        m_server.baseUrl().resolved(QUrl(QStringLiteral("/analytics/batch")))};
    // Far above the one or two calls a test makes, so that the queue size does not trigger a send
    // before sentCalls() flushes.
    configuration.flushAt = 1000;
    QVERIFY(AnalyticsClient::setup(configuration));
}

void TestAnalyticsService::cleanup() {
    m_env.reset();
    m_bundle.reset();
}

void TestAnalyticsService::configure(const QByteArray& configJson,
                                     std::shared_ptr<const Brand> brand) {
    // The file has to be written before loadConfig() runs, or the previous configuration would be
    // loaded.
    m_bundle->write(QStringLiteral("config.json"), configJson);
    ConfigService::shared().loadConfig(QStringLiteral("alpha"));
    BrandService::shared().setBrand(std::move(brand));
}

QList<QJsonObject> TestAnalyticsService::sentCalls() {
    auto* client = AnalyticsClient::shared();
    client->flush();
    // Waits with the event loop running until the queue is empty. After 10 seconds it gives up
    // with an empty list, which the callers notice because they compare the number of calls. The
    // count of seen batches then stays as it was.
    if (!QTest::qWaitFor([client] { return client->queuedCount() == 0; }, 10000))
        return {};
    QList<QJsonObject> calls;
    const auto batches = m_server.analyticsBatches();
    // Starts after the batches already read: with 3 seen and 4 received, only index 3 is opened.
    // One batch can hold several calls, and they are returned in order as a single flat list.
    for (auto i = m_seenBatches; i < batches.size(); ++i)
        for (const auto& call : batches[i].value(QStringLiteral("batch")).toArray())
            calls.append(call.toObject());
    m_seenBatches = batches.size();
    return calls;
}

void TestAnalyticsService::commonPropertiesAreWrittenOverOwnProperties_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("identifiers"); // empty: no brand
    QTest::addColumn<QString>("version");
    QTest::addColumn<std::optional<QVariantMap>>("own");
    QTest::addColumn<QVariantMap>("expected"); // without "correlation_id"

    const QByteArray config = R"({"endpoint": "studio"})";
    const QByteArray identifiers = R"({"studio": "4711", "other": "9"})";
    // The row that uses this map expects "url" to arrive as JSON null, so the call has to leave an
    // entry without a value instead of skipping the key.
    QVariantMap nullUrl;
    vl_setValueIfNotNil(nullUrl, std::optional<QString>(), QStringLiteral("url"));

    QTest::newRow("no own properties: exactly the seven")
        << config << identifiers << "2.3.1" << std::optional<QVariantMap>() << common();
    QTest::newRow("empty own properties") << config << identifiers << "2.3.1"
                                          << std::optional<QVariantMap>(QVariantMap()) << common();
    // "own text" gives way to 4711, the brand's identifier for the configured endpoint, while the
    // unrelated "plays" passes through.
    QTest::newRow("own customer replaced by the brand's")
        << config << identifiers << "2.3.1"
        << std::optional(map({{"customer", "own text"}, {"plays", 1}}))
        << with(common(), map({{"plays", 1}}));
    // The endpoint is "studio" but the brand only knows "other". The customer key is then removed
    // altogether, so the caller's own text does not pass as the customer.
    QTest::newRow("own customer removed without an identifier for the endpoint")
        << config << QByteArray(R"({"other": "9"})") << "2.3.1"
        << std::optional(map({{"customer", "own text"}, {"plays", 1}}))
        << with(without(common(), {"customer"}), map({{"plays", 1}}));
    // This brand exists but has null identifiers; the next row has no brand at all, which its
    // empty byte array stands for. Both lead to the same result.
    QTest::newRow("own customer removed without identifiers")
        << config << QByteArray("null") << "2.3.1" << std::optional(map({{"customer", "own text"}}))
        << without(common(), {"customer"});
    QTest::newRow("own customer removed without a brand")
        << config << QByteArray() << "2.3.1" << std::optional(map({{"customer", "own text"}}))
        << without(common(), {"customer"});
    QTest::newRow("own property without value arrives as null")
        << config << identifiers << "2.3.1" << std::optional(nullUrl)
        << with(common(), map({{"url", QVariant::fromValue(nullptr)}}));
    QTest::newRow("common properties win over own ones of the same key")
        << config << identifiers << "2.3.1"
        << std::optional(map({{"event_source", "web"},
                              {"endpoint", "elsewhere"},
                              {"mobile_version", "0"},
                              {"mobile_build", "0"},
                              {"mobile_analytics_version", 9},
                              {"duration", 2.5}}))
        << with(common(), map({{"duration", 2.5}}));
    // The customer is looked up by endpoint, so without an endpoint neither can be determined, and
    // the caller's own values for both are dropped.
    QTest::newRow("no endpoint configured: neither endpoint nor customer")
        << QByteArray("{}") << identifiers << "2.3.1"
        << std::optional(map({{"endpoint", "own"}, {"customer", "own"}}))
        << without(common(), {"endpoint", "customer"});
    // The empty version text makes the test blank both bundle values; the two properties are then
    // absent, not sent as empty strings.
    QTest::newRow("unknown app version and build are left out")
        << config << identifiers << "" << std::optional<QVariantMap>()
        << without(common(), {"mobile_version", "mobile_build"});
}

void TestAnalyticsService::commonPropertiesAreWrittenOverOwnProperties() {
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, identifiers);
    QFETCH(QString, version);
    QFETCH(std::optional<QVariantMap>, own);
    QFETCH(QVariantMap, expected);
    // Overrides what init() configured. Only a truly empty array means no brand; the text "null"
    // still builds one.
    configure(config, identifiers.isEmpty() ? nullptr : brandWithIdentifiers(identifiers));
    if (version.isEmpty()) {
        kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleShortVersionString"), QString());
        kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleVersion"), QString());
    }

    AnalyticsService::shared().track(QStringLiteral("SOME_EVENT"), own);

    const auto calls = sentCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].value(QStringLiteral("type")).toString(), QStringLiteral("track"));
    QCOMPARE(calls[0].value(QStringLiteral("event")).toString(), QStringLiteral("SOME_EVENT"));
    auto properties = calls[0].value(QStringLiteral("properties")).toObject();
    // take() removes the id from the object while reading it, so the remaining properties can be
    // compared exactly, and an extra or missing one fails.
    const QString correlationId = properties.take(QStringLiteral("correlation_id")).toString();
    // Groups of 8, three times 4, and 12 upper-case hex digits: 32 digits and 4 hyphens, 36
    // characters in total.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                 .match(correlationId)
                 .hasMatch(),
             qPrintable(correlationId));
    // The expected map goes through the same conversion to JSON, so numbers and null values are
    // compared in the form in which they are sent.
    QCOMPARE(properties, QJsonObject::fromVariantMap(expected));
}

void TestAnalyticsService::everyEventGetsItsOwnCorrelationId() {
    auto& service = AnalyticsService::shared();
    // Tracks from two threads at once. Either event may be queued first, so the checks below do
    // not tie a position to an event name.
    std::thread other([&] { service.track(QStringLiteral("FROM_ANOTHER_THREAD")); });
    service.track(QStringLiteral("FROM_MAIN"));
    // The other track() call must have returned before sentCalls() flushes, or its event might
    // miss the batch.
    other.join();
    const auto calls = sentCalls();
    QCOMPARE(calls.size(), 2);
    const auto first = calls[0]
                           .value(QStringLiteral("properties"))
                           .toObject()
                           .value(QStringLiteral("correlation_id"));
    const auto second = calls[1]
                            .value(QStringLiteral("properties"))
                            .toObject()
                            .value(QStringLiteral("correlation_id"));
    // The length check rules out two missing ids, so the inequality below compares real values.
    QCOMPARE(first.toString().size(), 36);
    QVERIFY(first != second);

    // The same name without properties still gives different identifiers, so the id does not
    // depend on the content of the event.
    const auto a = service.buildEvent(QStringLiteral("A"), std::nullopt);
    const auto b = service.buildEvent(QStringLiteral("A"), std::nullopt);
    QVERIFY(a.identifier != b.identifier);
    QCOMPARE(a.name, QStringLiteral("A"));
}

// The account's e-mail decides the email trait in each row: it is added, replaces a given one, or
// removes it when the account has none. Other traits such as "plan" are kept.
void TestAnalyticsService::identifySendsTheIdentifierAndTraits_data() {
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<std::optional<QVariantMap>>("traits");
    QTest::addColumn<QVariantMap>("expected");
    const std::optional<QString> email = QStringLiteral("member@demo.example");
    QTest::newRow("e-mail, no traits")
        << email << std::optional<QVariantMap>() << map({{"email", *email}});
    QTest::newRow("no e-mail: no email trait")
        << std::optional<QString>() << std::optional<QVariantMap>() << QVariantMap();
    QTest::newRow("given traits with the e-mail added")
        << email << std::optional(map({{"plan", "gold"}}))
        << map({{"plan", "gold"}, {"email", *email}});
    QTest::newRow("given email trait replaced by the account's")
        << email << std::optional(map({{"email", "old@demo.example"}})) << map({{"email", *email}});
    QTest::newRow("given email trait removed for an account without one")
        << std::optional<QString>()
        << std::optional(map({{"email", "old@demo.example"}, {"plan", "gold"}}))
        << map({{"plan", "gold"}});
}

void TestAnalyticsService::identifySendsTheIdentifierAndTraits() {
    QFETCH(std::optional<QString>, email);
    QFETCH(std::optional<QVariantMap>, traits);
    QFETCH(QVariantMap, expected);
    auto& service = AnalyticsService::shared();
    const auto account = member(email);
    // Without traits the shorter call is used, so that the default argument is tested as well.
    if (traits)
        service.identify(*account, traits);
    else
        service.identify(*account);
    QCOMPARE(service.account(), QStringLiteral("1042"));
    QCOMPARE(service.accountTraits(), expected);

    service.track(QStringLiteral("SIGNOUT"));
    // Built after identify(), so it carries the remembered account and traits. It is not sent,
    // which is why two calls and not three are expected below.
    const auto event = service.buildEvent(QStringLiteral("LATER"), std::nullopt);
    QCOMPARE(event.account, QStringLiteral("1042"));
    QCOMPARE(event.accountTraits, expected);

    const auto calls = sentCalls();
    QCOMPARE(calls.size(), 2);
    // The identify call comes before the event tracked after it, so the server learns of the
    // member first.
    QCOMPARE(calls[0].value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    QCOMPARE(calls[0].value(QStringLiteral("userId")).toString(), QStringLiteral("1042"));
    QCOMPARE(calls[0].value(QStringLiteral("traits")).toObject(),
             QJsonObject::fromVariantMap(expected));
    // The tracked event names the identified member; the account's token goes nowhere.
    QCOMPARE(calls[1].value(QStringLiteral("userId")).toString(), QStringLiteral("1042"));
    // Searches the raw request bodies rather than the parsed calls, so a token would be found
    // under whatever key it was sent.
    for (const auto& request : m_server.requests(QStringLiteral("/analytics/batch"))) {
        QVERIFY(!request.body.contains("clear-token-value"));
        QVERIFY(!request.body.contains("encrypted-token-bytes"));
        // Raw bytes are commonly written into JSON as Base64, so that form is searched for as
        // well.
        QVERIFY(!request.body.contains(QByteArray("encrypted-token-bytes").toBase64()));
    }
}

void TestAnalyticsService::withoutClientNothingIsSentAndNothingFails() {
    // Removes the client that init() set up, so the next calls find none.
    AnalyticsClient::tearDown();
    // The account is still remembered; nothing is queued or sent.
    AnalyticsService::shared().identify(*member(QStringLiteral("quiet@demo.example")));
    QCOMPARE(AnalyticsService::shared().account(), QStringLiteral("1042"));
    AnalyticsService::shared().track(QStringLiteral("NOWHERE"), map({{"plays", 1}}));
    kit::AnalyticsConfiguration configuration{
        QStringLiteral("test-write-key"),
        m_server.baseUrl().resolved(QUrl(QStringLiteral("/analytics/batch")))};
    // Sets up a new client for the same address, so that sentCalls() has one to flush and events
    // can arrive again.
    QVERIFY(AnalyticsClient::setup(configuration));
    AnalyticsService::shared().track(QStringLiteral("ARRIVES"));
    const auto calls = sentCalls();
    // Exactly one call shows that the identify and "NOWHERE" calls were dropped and not held back
    // for the next client.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].value(QStringLiteral("event")).toString(), QStringLiteral("ARRIVES"));
}

QTEST_MAIN(TestAnalyticsService)
#include "tst_analyticsservice.moc"
