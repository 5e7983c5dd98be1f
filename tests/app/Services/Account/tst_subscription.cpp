/*
 * Checks how a subscription status turns into a state and an access decision, how subscription
 * JSON becomes a Subscription, how records are written to the database, and how a fetch against
 * the local studio server settles. The table-driven tests read their rows from the matching _data
 * slot, and withStatus() builds the minimal subscription for the tests that need only a status.
 * The tests that store or fetch first create their own AppTestEnvironment, because saving needs
 * its database and fetching needs its server and a signed-in member.
 */
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Account/Subscription/SubscriptionAPI.h"
#include "Services/Account/Subscription/SubscriptionAPIModelV1.h"
#include "Services/Account/Subscription/SubscriptionCheck.h"
#include "Services/Account/Subscription/SubscriptionRules.h"

#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Passes the optional on unchanged, so std::nullopt gives a subscription whose status is absent
// rather than an empty string.
std::shared_ptr<Subscription> withStatus(const std::optional<QString>& status) {
    auto s = std::make_shared<Subscription>();
    s->setStatus(status);
    return s;
}

/// Signs the demo member 4207 in with a token the server issued.
void storeSignedInMember(StudioServer& server) {
    // The server issues the token itself, so the request made later in fetch() carries one that
    // the server knows. QVERIFY returns from the enclosing function on failure, which is why this
    // helper has to return void.
    QVERIFY(AppTestEnvironment::storeAccount(QStringLiteral("4207"),
                                             QStringLiteral("maya.okafor@example.com"),
                                             server.data().issueToken(4207)));
}

} // namespace

class TestSubscription : public QObject {
    Q_OBJECT

private slots:
    void stateFromString_data();
    void stateFromString();
    void accessIgnoresExpiry();
    void mapsTheSubscriptionObject();
    void storedForms();
    void fetch_data();
    void fetch();
};

// Expected state numbers run from 1 to 11 in alphabetical order of the status texts, with 0 for
// unknown. Access is granted in states 1, 8, 9, 10 and 11 only.
void TestSubscription::stateFromString_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("hasStatus");
    QTest::addColumn<qint64>("state");
    QTest::addColumn<bool>("access");
    QTest::addColumn<bool>("logged");
    QTest::newRow("ACTIVE") << "ACTIVE" << true << qint64(1) << true << false;
    QTest::newRow("ARCHIVED") << "ARCHIVED" << true << qint64(2) << false << false;
    QTest::newRow("CANCELLED") << "CANCELLED" << true << qint64(3) << false << false;
    QTest::newRow("EXPIRED") << "EXPIRED" << true << qint64(4) << false << false;
    QTest::newRow("INVITED") << "INVITED" << true << qint64(5) << false << false;
    QTest::newRow("NEW") << "NEW" << true << qint64(6) << false << false;
    QTest::newRow("PAUSED") << "PAUSED" << true << qint64(7) << false << false;
    // A failed payment keeps access, as do the two pending states below: the member loses it only
    // once the status becomes CANCELLED or PAUSED.
    QTest::newRow("PAYMENT_FAILED") << "PAYMENT_FAILED" << true << qint64(8) << true << false;
    QTest::newRow("PENDING_CANCEL") << "PENDING_CANCEL" << true << qint64(9) << true << false;
    QTest::newRow("PENDING_PAUSE") << "PENDING_PAUSE" << true << qint64(10) << true << false;
    QTest::newRow("TRIAL") << "TRIAL" << true << qint64(11) << true << false;
    // The literal text UNKNOWN is a recognised status and logs nothing, while the three rows below
    // reach the same state 0 through an unexpected value and do log. Matching is case-sensitive,
    // so "active" gives 0 and no access although "ACTIVE" gives 1.
    QTest::newRow("UNKNOWN") << "UNKNOWN" << true << qint64(0) << false << false;
    QTest::newRow("lower case") << "active" << true << qint64(0) << false << true;
    QTest::newRow("other") << "GOLD" << true << qint64(0) << false << true;
    QTest::newRow("none") << QString() << false << qint64(0) << false << true;
}

void TestSubscription::stateFromString() {
    QFETCH(QString, status);
    QFETCH(bool, hasStatus);
    QFETCH(qint64, state);
    QFETCH(bool, access);
    QFETCH(bool, logged);
    // A QString column cannot hold "no value", so hasStatus decides whether the row's text or
    // std::nullopt is passed on.
    const auto text = hasStatus ? std::optional<QString>(status) : std::nullopt;

    // Created anew for each row and before the conversion, so the comparison below sees just the
    // messages of this row.
    LogCapture log;
    QCOMPARE(qint64(SubscriptionRules::subscriptionStateFromString(text)), state);
    // Compares the whole list, so a second error message would fail the row as well. "GOLD" must
    // log exactly "Unexpected SubscriptionState GOLD", and an absent status is written as
    // "(null)".
    const QStringList expected =
        logged ? QStringList{QStringLiteral("Unexpected SubscriptionState %1")
                                 .arg(hasStatus ? status : QStringLiteral("(null)"))}
               : QStringList();
    QCOMPARE(log.texts(kit::Log::Level::Error), expected);
    // Comes after the log comparison, so messages logged by the access check do not count towards
    // the expected list.
    QCOMPARE(SubscriptionRules::allowAccessForSubscription(withStatus(text)), access);
}

void TestSubscription::accessIgnoresExpiry() {
    LogCapture log;
    // Having no subscription is an ordinary case: it denies access without an error, unlike a
    // subscription whose status is absent.
    QVERIFY(!SubscriptionRules::allowAccessForSubscription(nullptr));
    QVERIFY(log.texts(kit::Log::Level::Error).isEmpty());
    auto lapsed = withStatus(QStringLiteral("ACTIVE"));
    // The expiry lies three years back and access is still granted, so the decision rests on the
    // status and not on the local clock.
    lapsed->setExpiry(QDateTime::currentDateTimeUtc().addYears(-3));
    QVERIFY(SubscriptionRules::allowAccessForSubscription(lapsed));
}

void TestSubscription::mapsTheSubscriptionObject() {
    const auto json = QJsonDocument::fromJson(R"({
        "id": 12, "price": 3900, "currency": "GBP", "user_price": 4500,
        "user_currency": "EUR", "user_currency_symbol": "€", "status": "TRIAL",
        "expiry": "2014-12-01T10:05:00+01:00", "server_time": "2014-11-30T08:00:00Z",
        "nextBillingPeriodAmount": 10, "pause_months_left": 2})")
                          .object();
    // The JSON differs from the expected values in two ways on purpose: the numeric id 12 becomes
    // the string "12", and an expiry of 10:05 at offset +01:00 becomes 09:05 UTC.
    const auto model = kit::JsonMapper::model<SubscriptionAPIModelV1>(json);
    QVERIFY(model.ok());
    // The fallback 0 differs from the expected 10, so a field that was not mapped would fail here.
    QCOMPARE(model.value().nextBillingPeriodAmount.valueOr(0), 10.0);
    const auto s = model.value().subscription();
    QCOMPARE(s->identifier(), QStringLiteral("12"));
    QCOMPARE(s->price(), std::optional<double>(3900));
    QCOMPARE(s->currency(), std::optional<QString>(QStringLiteral("GBP")));
    QCOMPARE(s->userPrice(), std::optional<double>(4500));
    QCOMPARE(s->userCurrency(), std::optional<QString>(QStringLiteral("EUR")));
    QCOMPARE(s->userCurrencySymbol(), std::optional<QString>(QStringLiteral("€")));
    QCOMPARE(s->status(), std::optional<QString>(QStringLiteral("TRIAL")));
    QCOMPARE(s->expiry(), QDateTime(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC));
    QCOMPARE(s->serverTime(), QDateTime(QDate(2014, 11, 30), QTime(8, 0), Qt::UTC));
    QCOMPARE(s->pauseMonthsLeft(), std::optional<qint64>(2));
    // Mapping only builds the object in memory; nothing reaches the database until save() is
    // called.
    QVERIFY(!s->isStored());

    const auto bad = kit::JsonMapper::model<SubscriptionAPIModelV1>(
        QJsonDocument::fromJson(R"({"id": 1, "expiry": "soon"})").object());
    // A date that cannot be parsed fails the whole model instead of leaving the expiry empty.
    QVERIFY(!bad.ok());
}

void TestSubscription::storedForms() {
    // Has to exist before the first save(), and stays alive until the end of the test because the
    // later saves use the same store.
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    auto s = withStatus(QStringLiteral("ACTIVE"));
    s->setIdentifier(QStringLiteral("12"));
    s->setPrice(3900);
    s->setUserPrice(3900);
    // Zero is a real value here and differs from leaving the field unset. The currency fields are
    // left unset, and the save still succeeds, so they are optional in the table.
    s->setPauseMonthsLeft(0);
    s->setExpiry(QDateTime(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC));
    s->setServerTime(QDateTime(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC));
    QCOMPARE(s->save(), kit::RecordSaveResult::Succeeded);
    QVERIFY(s->createdAt().isValid());

    kit::SqlResult row;
    // Reads the columns with plain SQL instead of through the record class, so the test sees the
    // stored form and not a value already converted back.
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        row = db.query("SELECT createdAt, expiry, serverTime FROM Subscription");
    });
    QVERIFY(row.ok);
    QCOMPARE(row.rows.size(), size_t(1));
    // createdAt is stored as ISO 8601 text in UTC with whole seconds, whereas expiry and
    // serverTime are stored as numbers.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                .match(row.rows[0][0].toText())
                .hasMatch());
    // Seconds since 1970 in UTC: 2014-12-01 00:00 is 1417392000, and 9 h 5 min adds 32700, which
    // gives 1417424700.
    QCOMPARE(row.rows[0][1].toReal(), 1417424700.0);
    QCOMPARE(row.rows[0][2].toReal(), 1417424700.0);

    // Without a required value the database refuses the row.
    auto incomplete = withStatus(QStringLiteral("ACTIVE"));
    // Uses an identifier other than the stored "12", so the refusal comes from the missing values
    // and not from a clash of keys.
    incomplete->setIdentifier(QStringLiteral("13"));
    QCOMPARE(incomplete->save(), kit::RecordSaveResult::Failed);

    auto a = std::make_shared<SubscriptionCheck>();
    auto b = std::make_shared<SubscriptionCheck>();
    for (const auto& check : {a, b}) {
        check->setTime(QDateTime::currentDateTimeUtc());
        check->setResult(SubscriptionCheck::ResultContacted);
        QCOMPARE(check->save(), kit::RecordSaveResult::Succeeded);
        // The test sets no identifier, so the record supplies its own: 36 characters, the length
        // of a UUID with hyphens, with letters in upper case.
        QCOMPARE(check->identifier().size(), 36);
        QCOMPARE(check->identifier(), check->identifier().toUpper());
    }
    QVERIFY(a->identifier() != b->identifier());
}

void TestSubscription::fetch_data() {
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<int>("outcome"); // 0 fulfils, 1 rejects with nothing, 2 rejects with error
    // With scripted false the reply column is ignored and the server answers from its own data.
    QTest::newRow("served") << false << StudioReply() << 0;
    // A false result is a refusal without an error, while a true result with a missing or null
    // subscription counts as a broken reply and carries one.
    QTest::newRow("result false") << true
                                  << StudioReply::json(
                                         QJsonObject{{QStringLiteral("result"), false}})
                                  << 1;
    QTest::newRow("no subscription")
        << true << StudioReply::json(QJsonObject{{QStringLiteral("result"), true}}) << 2;
    QTest::newRow("subscription null")
        << true
        << StudioReply::json(QJsonObject{{QStringLiteral("result"), true},
                                         {QStringLiteral("subscription"), QJsonValue()}})
        << 2;
    QTest::newRow("status 500") << true << StudioReply::failure(500, QStringLiteral("down")) << 2;
}

void TestSubscription::fetch() {
    QFETCH(bool, scripted);
    QFETCH(StudioReply, reply);
    QFETCH(int, outcome);
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    storeSignedInMember(env.server());
    // The scripted reply must be in place before the request starts, and it replaces the server's
    // own answer for this path.
    if (scripted)
        env.server().scriptNext(QStringLiteral("/subscriptions/detail"), reply);

    const auto fetch = SubscriptionAPI().v1_fetchSubscription();
    // Runs the event loop while waiting, which the request needs to make progress, and gives up
    // after 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!fetch.isPending(), 15000);
    // Together these two checks tell the three outcomes apart: a rejection with nothing is neither
    // fulfilled nor has an error.
    QCOMPARE(fetch.isFulfilled(), outcome == 0);
    QCOMPARE(fetch.error().has_value(), outcome == 2);
    const auto recorded = env.server().lastRequest(QStringLiteral("/subscriptions/detail"));
    QVERIFY(recorded);
    QCOMPARE(recorded->method, QByteArray("GET"));
    // Shows that the stored account's token was attached to the request; its value is not
    // compared.
    QVERIFY(!recorded->header("TOKEN").isEmpty());
    if (outcome == 0) {
        const auto s = fetch.value();
        QCOMPARE(s->identifier(), QStringLiteral("1207"));
        QCOMPARE(s->status(), std::optional<QString>(QStringLiteral("ACTIVE")));
        QVERIFY(s->serverTime().isValid());
        QVERIFY(!s->isStored());
    }
}

// The class is defined in this source file, so the generated moc code is included below it, where
// the class definition is already known.
QTEST_MAIN(TestSubscription)
#include "tst_subscription.moc"
