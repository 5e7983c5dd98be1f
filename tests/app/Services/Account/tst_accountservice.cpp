/*
 * Drives AccountService through sign-in, subscription fetch, profile update, token validation,
 * password reset and sign-out against a local studio server and a test keychain. The outcome is
 * read from several sides: the promise, the database rows, the requests the server recorded, the
 * log and the analytics batches. The service is a shared singleton, so a new environment is built
 * for every test and data row. A scripted reply is queued for a route and used up by the next
 * request there, so it has to be queued before the call it is meant for; other requests are
 * answered from the server's own member data.
 */
#include "App/SharedData.h"
#include "Services/API/APIHelper.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountAPI.h"
#include "Services/Account/AccountService.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Account/Subscription/SubscriptionCheck.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Storage/SecureDataService.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/net/AnalyticsClient.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/HeldKeychain.h"
#include "support/LogCapture.h"
#include "support/MemoryKeychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The two members have ids 4207 and 4311 in the server's data. The passwords become valid when
// init installs them.
const QString MayaEmail = QStringLiteral("maya.okafor@example.com");
const QString MayaPassword = QStringLiteral("harbour-maya-1");
const QString TomasEmail = QStringLiteral("tomas.reyes@example.com");
const QString TomasPassword = QStringLiteral("harbour-tomas-2");

// Keeps the event loop running for up to 15 seconds until the promise is fulfilled or rejected. On
// a timeout the macro fails the test but returns from this helper alone, so callers still check
// the promise's state themselves.
template <class P> void waitSettled(const P& promise) {
    QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000);
}

// Expects a query giving one number. A failed query leaves -1, which cannot be mistaken for a
// count of zero.
qint64 rows(kit::Sql countQuery) {
    qint64 count = -1;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto r = db.query(countQuery);
        if (r.ok)
            count = r.rows.front().front().toInteger();
    });
    return count;
}

// Ordering by rowid gives the checks in the order they were written, so a test can compare the
// list with its sequence of fetches.
QStringList checkResults() {
    QStringList results;
    for (const auto& check : kit::RecordStore::allOrderedBy<SubscriptionCheck>("rowid ASC"))
        results.append(check->result());
    return results;
}

/// The stored account's token in clear text.
std::optional<QString> storedToken() {
    // Empty both when no account is stored and when the stored one has no token to decrypt.
    const auto account = AccountService::shared().account();
    return account ? AccountService::shared().cleartextTokenForAccount(*account) : std::nullopt;
}

/// The "user" object the studio answers for a member, with a token.
QJsonObject userReply(StudioServer& server, qint64 memberId, const QString& token) {
    // Works on a copy, so the member held by the server keeps its data and only the scripted reply
    // carries this token.
    QJsonObject user = server.data().memberById(memberId)->user;
    user.insert(QStringLiteral("token"), token);
    return {{QStringLiteral("result"), true}, {QStringLiteral("user"), user}};
}

} // namespace

class TestAccountService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_env.reset(); }

    void signInStoresAccountTokenAndSubscription();
    void signInReadsTheKeychainOffTheMainThread();
    void signInFailures_data();
    void signInFailures();
    void signInWhoseSubscriptionFetchFails();
    void signInOverAnotherMember();
    void refusedRowRejectsSignIn();
    void tokenThatCannotBeEncryptedRejectsSignIn();
    void secondSignInOfTheSameMember();
    void subscriptionReplacement();
    void fetchLatestAccount();
    void validation_data();
    void validation();
    void passwordResetRequest();
    void updatePassword();
    void updatePasswordTokenIsOnePathSegment_data();
    void updatePasswordTokenIsOnePathSegment();
    void signout();
    void theTokenIsDecryptedOncePerSignIn();
    void secretsNeverReachTheLog();
    void signoutIsTrackedWithoutSecrets();

private:
    // Signs in and waits for the result. Returns null on rejection, so tests that look at the
    // rejection itself call authenticate directly.
    std::shared_ptr<Account> signIn(const QString& email, const QString& password);

    // Holds the server, the keychain and the rest of the surroundings for one test. Tests reach it
    // for scripting replies and for reading recorded requests.
    std::unique_ptr<AppTestEnvironment> m_env;
};

void TestAccountService::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    // Reports the environment's own error text, since nothing after this could work without a
    // running server.
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->server().data().setPassword(4207, MayaPassword);
    m_env->server().data().setPassword(4311, TomasPassword);
}

std::shared_ptr<Account> TestAccountService::signIn(const QString& email, const QString& password) {
    const auto promise = AccountService::shared().authenticate(email, password);
    waitSettled(promise);
    return promise.isFulfilled() ? promise.value() : nullptr;
}

// Follows one good sign-in through all its effects: the request sent, the account row, the
// encrypted token, the subscription fetched with it, the check row and the analytics identity.
void TestAccountService::signInStoresAccountTokenAndSubscription() {
    const auto account = signIn(MayaEmail, MayaPassword);
    QVERIFY(account);
    QCOMPARE(account->identifier(), QStringLiteral("4207"));

    const auto auth = m_env->server().lastRequest(QStringLiteral("/auth"));
    QVERIFY(auth);
    QCOMPARE(auth->method, QByteArray("POST"));
    // Nobody was signed in before, so there is no token to send. A repeated sign-in does send one,
    // as secondSignInOfTheSameMember shows.
    QVERIFY(!auth->hasHeader("TOKEN"));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the commas inside.
    QCOMPARE(auth->json().toObject(), (QJsonObject{{QStringLiteral("email"), MayaEmail},
                                                   {QStringLiteral("password"), MayaPassword}}));

    // Asked for again instead of using the returned object, to see what the service finds as its
    // current account.
    const auto stored = AccountService::shared().account();
    QVERIFY(stored);
    QCOMPARE(stored->identifier(), QStringLiteral("4207"));
    QCOMPARE(stored->account(), MayaEmail);
    QVERIFY(!stored->cleartextAuthenticationToken());
    // The token is stored encrypted, and it is the one the server issued.
    const auto token = storedToken();
    QVERIFY(token && !token->isEmpty());
    QVERIFY(!stored->encryptedAuthenticationToken()->contains(token->toUtf8()));
    // The server is asked whose token this is, which proves that decrypting gives back exactly the
    // issued value.
    QCOMPARE(m_env->server().data().memberForToken(*token), std::optional<qint64>(4207));

    // The subscription was fetched with that token and stored.
    const auto detail = m_env->server().lastRequest(QStringLiteral("/subscriptions/detail"));
    QVERIFY(detail);
    QCOMPARE(QString::fromUtf8(detail->header("TOKEN")), *token);
    const auto subscription = AccountService::shared().existingSubscription();
    QVERIFY(subscription);
    QCOMPARE(subscription->identifier(), QStringLiteral("1207"));
    QCOMPARE(checkResults(), QStringList{SubscriptionCheck::ResultContacted});
    QVERIFY(AccountService::shared().hasActiveAccount());
    QVERIFY(AccountService::shared().hasAccountAndValidSubscription());
    QCOMPARE(AnalyticsService::shared().account(), std::optional<QString>(QStringLiteral("4207")));
}

void TestAccountService::signInReadsTheKeychainOffTheMainThread() {
    {
        // The keychain answers late (an unlock prompt): the main thread goes on meanwhile.
        HeldKeychain keychain(m_env->keychain());
        const auto promise = AccountService::shared().authenticate(MayaEmail, MayaPassword);
        // Waits until a keychain read has begun. Without this the next check could pass merely
        // because the server had not answered yet.
        QTRY_VERIFY(keychain.reads() >= 1);
        QVERIFY(promise.isPending());
        keychain.release();
        waitSettled(promise);
        QVERIFY(promise.isFulfilled());
        // A read on the main thread would have blocked the event loop that this test depends on.
        QCOMPARE(keychain.mainThreadReads(), 0);
    }
    // The wrapper is gone by now, so this reads through the environment's own keychain.
    const auto token = storedToken();
    QVERIFY(token && !token->isEmpty());
    QCOMPARE(m_env->server().data().memberForToken(*token), std::optional<qint64>(4207));

    // A keychain that does not answer at all is one that is unavailable: the new token is
    // not stored, and the stored one stays.
    HeldKeychain silent(m_env->keychain());
    const auto again = AccountService::shared().authenticate(MayaEmail, MayaPassword);
    // The keychain is still held here, so the promise has to reject by itself within the helper's
    // 15 seconds.
    waitSettled(again);
    QVERIFY(again.isRejected());
    QCOMPARE(silent.mainThreadReads(), 0);
    // Let go before the stored token is read, so that the comparison does not hang on the held
    // keychain.
    silent.release();
    QCOMPARE(storedToken(), token);
}

void TestAccountService::signInFailures_data() {
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<StudioReply>("reply");
    // The one unscripted row: the server itself compares the password and refuses it.
    QTest::newRow("wrong password") << false << StudioReply();
    QTest::newRow("result false") << true
                                  << StudioReply::json(
                                         QJsonObject{{QStringLiteral("result"), false}});
    QTest::newRow("no user") << true
                             << StudioReply::json(QJsonObject{{QStringLiteral("result"), true}});
    // JSON that parses and reports success must still be refused when the user has the wrong type.
    QTest::newRow("user not an object")
        << true
        << StudioReply::json(QJsonObject{{QStringLiteral("result"), true},
                                         {QStringLiteral("user"), QStringLiteral("x")}});
    QTest::newRow("html") << true << StudioReply::raw(200, "text/html", "<html></html>");
    QTest::newRow("dropped") << true << StudioReply::drop();
}

// Every row sends the wrong password, but a scripted reply is given without regard to it. Those
// rows therefore test how the reply is read, not the password check.
void TestAccountService::signInFailures() {
    QFETCH(bool, scripted);
    QFETCH(StudioReply, reply);
    if (scripted)
        m_env->server().scriptNext(QStringLiteral("/auth"), reply);
    const auto promise = AccountService::shared().authenticate(MayaEmail, QStringLiteral("wrong"));
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    // A rejection here carries no error object, so callers can rely on the rejected state alone.
    QVERIFY(!promise.error());
    QVERIFY(!AccountService::shared().account());
    // The subscription is asked for after the account is stored, so a failed sign-in must never
    // get that far.
    QVERIFY(!m_env->server().lastRequest(QStringLiteral("/subscriptions/detail")));
}

// The account and its token stand on their own: a failed subscription fetch does not undo the
// sign-in. It leaves a failed check row and no subscription, so the member is active but has no
// valid subscription.
void TestAccountService::signInWhoseSubscriptionFetchFails() {
    m_env->server().scriptNext(QStringLiteral("/subscriptions/detail"),
                               StudioReply::failure(500, QStringLiteral("down")));
    const auto account = signIn(MayaEmail, MayaPassword);
    QVERIFY(account);
    QVERIFY(AccountService::shared().hasActiveAccount());
    QVERIFY(storedToken());
    QVERIFY(!AccountService::shared().existingSubscription());
    QCOMPARE(checkResults(), QStringList{SubscriptionCheck::ResultFailed});
    QVERIFY(!AccountService::shared().hasAccountAndValidSubscription());
}

void TestAccountService::signInOverAnotherMember() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    QCOMPARE(AccountService::shared().existingSubscription()->identifier(), QStringLiteral("1207"));

    // Tomás signs in on the same device; his subscription cannot be fetched this time.
    m_env->server().scriptNext(QStringLiteral("/subscriptions/detail"),
                               StudioReply::failure(500, QStringLiteral("down")));
    QVERIFY(signIn(TomasEmail, TomasPassword));
    // The table holds one account at a time, so the second member's row takes the place of the
    // first.
    QCOMPARE(rows("SELECT COUNT(*) FROM Account"), 1);
    QCOMPARE(AccountService::shared().account()->identifier(), QStringLiteral("4311"));
    QCOMPARE(m_env->server().data().memberForToken(*storedToken()), std::optional<qint64>(4311));
    // Maya's subscription went with her account: Tomás does not inherit her access.
    QCOMPARE(rows("SELECT COUNT(*) FROM Subscription"), 0);
    QVERIFY(!AccountService::shared().hasAccountAndValidSubscription());

    // With his own subscription fetched, his status counts.
    const auto fetch = AccountService::shared().subscription();
    waitSettled(fetch);
    // Before this fetch there was no subscription at all; now there is one, whose status does not
    // grant access. Both cases must give the same answer from hasAccountAndValidSubscription.
    QCOMPARE(AccountService::shared().existingSubscription()->identifier(), QStringLiteral("1311"));
    QVERIFY(!AccountService::shared().hasAccountAndValidSubscription()); // PAUSED
}

// The new row is refused by the database after the server has already accepted the sign-in. The
// member signed in before must keep the account, token and subscription untouched.
void TestAccountService::refusedRowRejectsSignIn() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    const auto mayaToken = storedToken();

    // Another member whose reply lacks a value the table requires.
    QJsonObject reply = userReply(m_env->server(), 4311, QStringLiteral("tok-tomas"));
    QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    // The account table does not accept a row without a customer, so saving this reply fails.
    user.remove(QStringLiteral("customer_id"));
    reply.insert(QStringLiteral("user"), user);
    // Maya's own sign-in has already asked for subscription details. Forgetting those requests
    // makes the last check of this test speak for the second sign-in alone.
    m_env->server().clearRequests();
    m_env->server().scriptNext(QStringLiteral("/auth"), StudioReply::json(reply));

    const auto promise = AccountService::shared().authenticate(TomasEmail, TomasPassword);
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    QVERIFY(!promise.error());
    // Nothing changed: Maya is still signed in with her subscription.
    QCOMPARE(AccountService::shared().account()->identifier(), QStringLiteral("4207"));
    QCOMPARE(storedToken(), mayaToken);
    QCOMPARE(AccountService::shared().existingSubscription()->identifier(), QStringLiteral("1207"));
    QVERIFY(!m_env->server().lastRequest(QStringLiteral("/subscriptions/detail")));
}

void TestAccountService::tokenThatCannotBeEncryptedRejectsSignIn() {
    // The server accepts the sign-in, but the token cannot be encrypted. An account must not be
    // left behind without its token, so nothing is stored and no subscription is requested.
    m_env->keychain().setAvailable(false);
    const auto promise = AccountService::shared().authenticate(MayaEmail, MayaPassword);
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    QVERIFY(!AccountService::shared().account());
    QVERIFY(!m_env->server().lastRequest(QStringLiteral("/subscriptions/detail")));
}

void TestAccountService::secondSignInOfTheSameMember() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    const auto first = AccountService::shared().account();
    // Copied out now, because the second sign-in may change the object that first points to.
    const QDateTime created = first->createdAt();
    const auto firstToken = storedToken();

    // This token exists in the scripted reply alone. The sign-in has to succeed whatever becomes
    // of the subscription fetch made with it.
    QJsonObject reply = userReply(m_env->server(), 4207, QStringLiteral("tok-second"));
    QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    user.insert(QStringLiteral("first_name"), QStringLiteral("Maia"));
    reply.insert(QStringLiteral("user"), user);
    m_env->server().scriptNext(QStringLiteral("/auth"), StudioReply::json(reply));
    QVERIFY(signIn(MayaEmail, MayaPassword));

    QCOMPARE(rows("SELECT COUNT(*) FROM Account"), 1);
    const auto stored = AccountService::shared().account();
    QCOMPARE(stored->firstName(), std::optional<QString>(QStringLiteral("Maia")));
    QCOMPARE(storedToken(), std::optional<QString>(QStringLiteral("tok-second")));
    QVERIFY(storedToken() != firstToken);
    // An unchanged createdAt shows that the existing row was updated. A deleted and newly inserted
    // row would have a new one.
    QCOMPARE(stored->createdAt(), created);
    // The sign-in sent the stored token, as every request does.
    QCOMPARE(
        QString::fromUtf8(m_env->server().lastRequest(QStringLiteral("/auth"))->header("TOKEN")),
        *firstToken);
}

// Runs four fetches in a row, counting the one made by sign-in: two good, one refused by the
// database, one dropped. The stored subscription may change hands on a good fetch alone.
void TestAccountService::subscriptionReplacement() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    // The sign-in has already written one check row, which is the first entry of the list compared
    // at the end.
    QCOMPARE(checkResults().size(), 1);

    // A good fetch replaces the row: deleted and inserted, never updated.
    QStringList notices;
    // An empty name lets notices of every kind through for this class, so an unexpected update
    // would be seen as well.
    const auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        QString(), Subscription::staticRecordClass().noticeObject(),
        [&](const kit::Notification& n) { notices.append(n.name); });
    auto fetch = AccountService::shared().subscription();
    waitSettled(fetch);
    QVERIFY(fetch.isFulfilled());
    QCOMPARE(rows("SELECT COUNT(*) FROM Subscription"), 1);
    QVERIFY(notices.contains(kit::RecordDeleteNotification));
    QVERIFY(notices.contains(kit::RecordInsertNotification));
    QVERIFY(!notices.contains(kit::RecordUpdateNotification));

    // A reply the database refuses (no status) leaves the stored subscription in place.
    QJsonObject bad = m_env->server().data().memberById(4207)->subscription;
    // Without a status the row cannot be stored. The id 9999 makes a wrong replacement visible,
    // since the stored subscription is 1207.
    bad.remove(QStringLiteral("status"));
    bad.insert(QStringLiteral("id"), 9999);
    bad.insert(QStringLiteral("server_time"), QStringLiteral("2026-12-01T00:00:00Z"));
    m_env->server().scriptNext(
        QStringLiteral("/subscriptions/detail"),
        StudioReply::json(
            QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("subscription"), bad}}));
    fetch = AccountService::shared().subscription();
    waitSettled(fetch);
    QVERIFY(fetch.isRejected());
    QVERIFY(!fetch.error());
    const auto kept = AccountService::shared().existingSubscription();
    QVERIFY(kept);
    // Still 1207, so a failed insert must not leave the old row deleted.
    QCOMPARE(kept->identifier(), QStringLiteral("1207"));
    QVERIFY(AccountService::shared().hasAccountAndValidSubscription());

    // A failed transfer keeps it too. Every fetch leaves one check row.
    m_env->server().scriptNext(QStringLiteral("/subscriptions/detail"), StudioReply::drop());
    // Two drops are queued, so that a second request made for the same fetch would be dropped as
    // well and not served normally.
    m_env->server().scriptNext(QStringLiteral("/subscriptions/detail"), StudioReply::drop());
    fetch = AccountService::shared().subscription();
    waitSettled(fetch);
    QVERIFY(fetch.isRejected());
    QCOMPARE(AccountService::shared().existingSubscription()->identifier(), QStringLiteral("1207"));
    // In order: the sign-in, the good fetch, the reply without a status and the dropped transfer.
    // A reply that arrives but cannot be stored counts as failed.
    QCOMPARE(checkResults(),
             (QStringList{SubscriptionCheck::ResultContacted, SubscriptionCheck::ResultContacted,
                          SubscriptionCheck::ResultFailed, SubscriptionCheck::ResultFailed}));
}

void TestAccountService::fetchLatestAccount() {
    // Nothing stored: no request.
    auto done = AccountService::shared().fetchLatestAccount();
    waitSettled(done);
    // The promise settles although there is nothing to do, so a caller waiting for it is not left
    // hanging.
    QVERIFY(m_env->server().requests().isEmpty());

    QVERIFY(signIn(MayaEmail, MayaPassword));
    const auto token = storedToken();
    done = AccountService::shared().fetchLatestAccount();
    waitSettled(done);
    const auto profile = m_env->server().lastRequest(QStringLiteral("/users/%@/profile"));
    QVERIFY(profile);
    // The %@ in the route stands for one path segment, and captures holds what the request had in
    // that place.
    QCOMPARE(profile->captures, QStringList{QStringLiteral("4207")});
    QCOMPARE(QString::fromUtf8(profile->header("TOKEN")), *token);
    QCOMPARE(profile->replyStatus, 200);
    QCOMPARE(storedToken(), token); // the profile carries no token: the stored one stays

    // A failure is logged and changes nothing.
    m_env->server().scriptNext(QStringLiteral("/users/%@/profile"),
                               StudioReply::failure(500, QStringLiteral("down")));
    LogCapture log;
    done = AccountService::shared().fetchLatestAccount();
    waitSettled(done);
    const QStringList errors = log.texts(kit::Log::Level::Error);
    // The capture began after the successful fetch, so the first error belongs to the failure.
    // value gives an empty string when the entry is missing, which fails the comparison without an
    // out-of-range access.
    QCOMPARE(errors.value(0), QStringLiteral("Unable to retrieve latest account"));
    QVERIFY(errors.value(1).startsWith(QStringLiteral("Error: ")));
    QCOMPARE(storedToken(), token);

    // An identifier that cannot be one path segment sends nothing.
    m_env->server().clearRequests();
    // An empty segment or one made of dots would be taken as path navigation and lead to another
    // address, so the API rejects these before sending.
    for (const auto& identifier : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        // Calls the API directly, because the service takes the identifier from the stored
        // account.
        const auto fetch = AccountAPI().v1_fetchAccount(identifier);
        waitSettled(fetch);
        QVERIFY(fetch.isRejected());
        QVERIFY(!fetch.error());
    }
    QVERIFY(m_env->server().requests().isEmpty());

    // Signed out: no request.
    AccountService::shared().signout();
    m_env->server().clearRequests();
    done = AccountService::shared().fetchLatestAccount();
    waitSettled(done);
    // Signing out keeps the account row, so it is the missing token and not a missing account that
    // holds the request back.
    QVERIFY(m_env->server().requests().isEmpty());
}

// Separates a token that was judged from one that could not be. A refused token or a reply without
// a result rejects, while a 500, an HTML page or an unreachable server leaves the member signed
// in. A bare 401 status falls in the second group too.
void TestAccountService::validation_data() {
    QTest::addColumn<int>("kind"); // 0 served, 1 scripted, 2 refused token, 3 server gone
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("fulfils");
    QTest::newRow("accepted") << 0 << StudioReply() << true;
    QTest::newRow("token refused") << 2 << StudioReply() << false;
    QTest::newRow("result missing")
        << 1 << StudioReply::json(QJsonObject{{QStringLiteral("ok"), true}}) << false;
    QTest::newRow("status 401") << 1 << StudioReply::failure(401, QStringLiteral("no")) << true;
    QTest::newRow("status 500") << 1 << StudioReply::failure(500, QStringLiteral("down")) << true;
    QTest::newRow("html") << 1 << StudioReply::raw(200, "text/html", "<p>") << true;
    QTest::newRow("server unreachable") << 3 << StudioReply() << true;
}

void TestAccountService::validation() {
    QFETCH(int, kind);
    QFETCH(StudioReply, reply);
    QFETCH(bool, fulfils);
    // Signed in before any kind is applied, because the sign-in itself needs a running server and
    // a token it accepts.
    QVERIFY(signIn(MayaEmail, MayaPassword));
    if (kind == 1)
        m_env->server().scriptNext(QStringLiteral("/auth/validate"), reply);
    if (kind == 2) {
        // A token the server never issued.
        const auto stored = AccountService::shared().account();
        // Set in clear and handed to the service, which encrypts and stores it, so the validation
        // request sends this value and not the issued one.
        stored->setCleartextAuthenticationToken(QStringLiteral("not-issued"));
        QVERIFY(AccountService::shared().handleUpdatedAccount(stored));
    }
    if (kind == 3)
        m_env->server().stop();
    // The promise tells whether the stored account may still be used, which is why it can be
    // fulfilled although the request failed.
    const auto promise = AccountService::shared().authenticateExistingAccount();
    waitSettled(promise);
    QCOMPARE(promise.isFulfilled(), fulfils);
    QVERIFY(!promise.error());
    // Limited to the accepted row, because a recorded request is needed to look at and a stopped
    // server has none to offer.
    if (kind == 0)
        QVERIFY(m_env->server().lastRequest(QStringLiteral("/auth/validate"))->hasHeader("TOKEN"));
}

void TestAccountService::passwordResetRequest() {
    auto promise = AccountService::shared().requestPasswordResetForEmail(MayaEmail);
    waitSettled(promise);
    QVERIFY(promise.isFulfilled());
    const auto request = m_env->server().lastRequest(QStringLiteral("/auth/password/reset"));
    QVERIFY(request);
    // The scheme comes from the configured brand and lets the link in the mail open this app. The
    // last part of the test takes the brand away.
    QCOMPARE(request->json().toObject(),
             (QJsonObject{{QStringLiteral("email"), MayaEmail},
                          {QStringLiteral("app_scheme"), QStringLiteral("harbour-alpha")}}));
    // The server made one mail from the request, so it accepted both the address and the scheme.
    QCOMPARE(m_env->server().resetMails().size(), 1);

    // No e-mail: rejected at once, nothing sent.
    m_env->server().clearRequests();
    // A missing address and an empty one must be treated alike.
    for (const auto& email : {std::optional<QString>(), std::optional<QString>(QString())}) {
        promise = AccountService::shared().requestPasswordResetForEmail(email);
        waitSettled(promise);
        QVERIFY(promise.isRejected());
    }
    QVERIFY(m_env->server().requests().isEmpty());

    // A success status with a false result is as much a failure as a 500, and neither hands an
    // error object to the caller.
    for (const auto& reply : {StudioReply::json(QJsonObject{{QStringLiteral("result"), false}}),
                              StudioReply::failure(500, QStringLiteral("down"))}) {
        m_env->server().scriptNext(QStringLiteral("/auth/password/reset"), reply);
        promise = AccountService::shared().requestPasswordResetForEmail(MayaEmail);
        waitSettled(promise);
        QVERIFY(promise.isRejected());
        QVERIFY(!promise.error());
    }

    // No mobile customer id, so no URL scheme for the link: rejected at once, nothing sent.
    ConfigService::shared().applyBrand(nullptr);
    // The scripted failures above were real requests, so they are forgotten before checking that
    // none is sent.
    m_env->server().clearRequests();
    promise = AccountService::shared().requestPasswordResetForEmail(MayaEmail);
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    QVERIFY(m_env->server().requests().isEmpty());
}

// The reset token is passed in through SharedData, where updatePassword picks it up, and the parts
// of this test build on each other. First a signed-out member is signed in again, then another
// member's password is changed, and last a spent token and a missing password are refused.
void TestAccountService::updatePassword() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    // Signing out leaves Maya's account stored without a token. That remaining row is what the
    // reset signs in again.
    AccountService::shared().signout();
    QVERIFY(!AccountService::shared().hasActiveAccount());

    // A reset link for Maya: the new token signs her in again.
    SharedData::shared().setValue(
        SharedData::ResetPasswordTokenKey,
        m_env->server().data().issueResetToken(4207, QStringLiteral("harbour-alpha")));
    auto promise = AccountService::shared().updatePassword(QStringLiteral("new-secret-1"));
    waitSettled(promise);
    QVERIFY(promise.isFulfilled());
    QVERIFY(AccountService::shared().hasActiveAccount());
    // The token from the password reply was stored for the account, and the server confirms that
    // it belongs to Maya.
    QCOMPARE(m_env->server().data().memberForToken(*storedToken()), std::optional<qint64>(4207));
    QVERIFY(m_env->server().data().checkPassword(4207, QStringLiteral("new-secret-1")));
    // The spent reset token is removed, so the update screen is not offered again.
    QVERIFY(!SharedData::shared().contains(SharedData::ResetPasswordTokenKey));

    // A reset for another member changes that password and leaves Maya's token alone.
    const auto mayaToken = storedToken();
    // Kept in a variable because the same token is used twice: once with success here, and again
    // below when it is already spent.
    const QString otherToken =
        m_env->server().data().issueResetToken(4311, QStringLiteral("harbour-alpha"));
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, otherToken);
    promise = AccountService::shared().updatePassword(QStringLiteral("new-secret-2"));
    waitSettled(promise);
    QVERIFY(promise.isFulfilled());
    // The reply belongs to member 4311 while 4207 is stored, so its token must not end up in
    // Maya's account.
    QCOMPARE(storedToken(), mayaToken);
    QVERIFY(m_env->server().data().checkPassword(4311, QStringLiteral("new-secret-2")));

    // A used token is refused; no password sends nothing.
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, otherToken);
    promise = AccountService::shared().updatePassword(QStringLiteral("new-secret-3"));
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    // The refused attempt above did reach the server, so it is cleared before checking that a
    // missing password sends nothing.
    m_env->server().clearRequests();
    promise = AccountService::shared().updatePassword(std::nullopt);
    waitSettled(promise);
    QVERIFY(promise.isRejected());
    QVERIFY(m_env->server().requests().isEmpty());
}

void TestAccountService::updatePasswordTokenIsOnePathSegment_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("sent");
    // Slashes, a question mark and a hash have to be escaped, or they would split the path, start
    // a query or cut off the rest. Dots cannot be helped by escaping, since an escaped dot means
    // the same in a URL, so those tokens are not sent at all.
    QTest::newRow("slashes") << QStringLiteral("../../users/4207/profile") << true;
    QTest::newRow("query") << QStringLiteral("abc?x=1#f") << true;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAccountService::updatePasswordTokenIsOnePathSegment() {
    QFETCH(QString, token);
    QFETCH(bool, sent);
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, token);
    const auto promise = AccountService::shared().updatePassword(QStringLiteral("pw"));
    waitSettled(promise);
    // Rejected in every row, so the number of requests is what tells a token the server refused
    // from one that was held back.
    QVERIFY(promise.isRejected()); // the server knows no such token
    const auto requests = m_env->server().requests();
    QCOMPARE(requests.size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(requests[0].route, QStringLiteral("/auth/%@/password"));
        // The server sees the whole token as one decoded segment: abc?x=1#f arrives complete, and
        // the query stays empty.
        QCOMPARE(requests[0].captures, QStringList{token});
        QVERIFY(requests[0].query.isEmpty());
    }
}

// Signing out removes the token and nothing else. The account and subscription rows stay, yet
// neither counts as active or valid without a token.
void TestAccountService::signout() {
    QVERIFY(signIn(MayaEmail, MayaPassword));
    QVERIFY(AccountService::shared().hasAccountAndValidSubscription());
    AccountService::shared().signout();
    QVERIFY(!AccountService::shared().hasActiveAccount());
    QVERIFY(!AccountService::shared().hasAccountAndValidSubscription());
    const auto stored = AccountService::shared().account();
    QVERIFY(stored);
    QCOMPARE(stored->identifier(), QStringLiteral("4207"));
    QVERIFY(!stored->encryptedAuthenticationToken());
    QVERIFY(AccountService::shared().existingSubscription());
    // The shared request manager must forget the token too, or later requests would still go out
    // in the member's name.
    QVERIFY(APIHelper::isUnauthenticatedRequest(APIHelper::managerWithVersion(1)));
    QCOMPARE(AccountService::SignoutEvent, QStringLiteral("SIGNOUT"));
}

// The decrypted token is kept for later requests, so it has to be replaced or dropped whenever the
// stored one changes. The test walks through sign-in, sign-out, another member and a password
// reset, and reads the header the server really received each time.
void TestAccountService::theTokenIsDecryptedOncePerSignIn() {
    // The "TOKEN" of a request to the studio, once it has been answered.
    const auto sentToken = [this]() -> std::optional<QByteArray> {
        // Whether the request succeeds does not matter here; it serves to make the app send its
        // headers.
        const auto call = APIHelper::managerWithVersion(1).GET(
            APIHelper::urlForResource(QStringLiteral("/customers/programs")));
        waitSettled(call);
        const auto sent = m_env->server().lastRequest(QStringLiteral("/customers/programs"));
        if (!sent || !sent->hasHeader("TOKEN"))
            return std::nullopt;
        return sent->header("TOKEN");
    };
    // Empty when no token was sent and also when the server does not know it, so a comparison with
    // a member id fails in both cases.
    const auto memberOf = [this](const std::optional<QByteArray>& token) {
        return token ? m_env->server().data().memberForToken(QString::fromUtf8(*token))
                     : std::nullopt;
    };

    QVERIFY(signIn(MayaEmail, MayaPassword));
    QCOMPARE(memberOf(sentToken()), std::optional<qint64>(4207));
    // Every later request of the sign-in sends the kept token: the keychain is not read again.
    const int reads = m_env->keychain().readCount();
    // The count was taken after a first request had gone out, so a read needed for that one is not
    // held against these three.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(memberOf(sentToken()), std::optional<qint64>(4207));
    QCOMPARE(m_env->keychain().readCount(), reads);

    // Signed out: no token goes out.
    AccountService::shared().signout();
    // The kept token must go together with the stored one, or requests would carry it even after
    // sign-out.
    QVERIFY(!sentToken());

    // Another member signs in: that member's token goes out, and a new token from a password
    // reset takes its place.
    QVERIFY(signIn(TomasEmail, TomasPassword));
    const auto tomas = sentToken();
    QCOMPARE(memberOf(tomas), std::optional<qint64>(4311));
    SharedData::shared().setValue(
        SharedData::ResetPasswordTokenKey,
        m_env->server().data().issueResetToken(4311, QStringLiteral("harbour-alpha")));
    const auto update = AccountService::shared().updatePassword(QStringLiteral("new-secret-4"));
    waitSettled(update);
    QVERIFY(update.isFulfilled());
    const auto renewed = sentToken();
    QCOMPARE(memberOf(renewed), std::optional<qint64>(4311));
    // A new token in the header proves that the kept copy was replaced and not just the row.
    QVERIFY(renewed != tomas);
    // Falls back to an empty string when nothing is stored, so the comparison fails cleanly
    // instead of reading an empty optional.
    QCOMPARE(renewed, std::optional<QByteArray>(storedToken().value_or(QString()).toUtf8()));
}

// Capturing starts before the sign-in, so lines written while the password and the new token are
// handled are searched too. Dropped transfers are used because they make the app log errors, where
// an address or a request body could slip in.
void TestAccountService::secretsNeverReachTheLog() {
    LogCapture log;
    QVERIFY(signIn(MayaEmail, MayaPassword));
    const QString token = *storedToken();
    // Queued twice, so that a repeated request for the profile would fail as well.
    m_env->server().scriptNext(QStringLiteral("/users/%@/profile"), StudioReply::drop());
    m_env->server().scriptNext(QStringLiteral("/users/%@/profile"), StudioReply::drop());
    auto done = AccountService::shared().fetchLatestAccount();
    waitSettled(done);
    const QString reset =
        m_env->server().data().issueResetToken(4207, QStringLiteral("harbour-alpha"));
    // This token becomes part of the request's path, so a log line that quotes the address would
    // reveal it.
    SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, reset);
    m_env->server().scriptNext(QStringLiteral("/auth/%@/password"), StudioReply::drop());
    auto update = AccountService::shared().updatePassword(QStringLiteral("new-secret-9"));
    waitSettled(update);
    // Shows that the capture works. With an empty log the search below would pass without testing
    // anything.
    QVERIFY(log.contains(QStringLiteral("Unable to retrieve latest account")));
    // Takes both the app's own log lines and those of the system log.
    const QStringList lines = log.lines() + log.systemLines();
    for (const auto& secret : {MayaPassword, token, reset, QStringLiteral("new-secret-9")})
        for (const auto& line : lines)
            QVERIFY2(!line.contains(secret), qPrintable(line));
}

// Sends analytics to the studio server, which records the batches. The sign-out event and the
// member's id must arrive, and the password and token must not appear anywhere in what was sent.
void TestAccountService::signoutIsTrackedWithoutSecrets() {
    kit::AnalyticsConfiguration configuration;
    configuration.writeKey = QStringLiteral("test-write-key");
    configuration.url =
        QUrl(m_env->server().baseUrl().toString() + QStringLiteral("/analytics/batch"));
    // Sends as soon as one event is waiting, so the test does not have to fill a larger batch.
    configuration.flushAt = 1;
    QVERIFY(kit::AnalyticsClient::setup(configuration));
    // A failing QVERIFY returns from the function at once. The destructor still runs then, so the
    // shared analytics client does not stay set up for later tests.
    struct TearDown {
        ~TearDown() { kit::AnalyticsClient::tearDown(); }
    } tearDown;

    QVERIFY(signIn(MayaEmail, MayaPassword));
    // Read while still signed in, because sign-out removes the token that is searched for below.
    const QString token = *storedToken();
    AccountService::shared().signout();
    kit::AnalyticsClient::shared()->flush();

    // Goes through all batches on every call, since events may arrive spread over several and
    // later than the first check.
    const auto trackedEvents = [&] {
        QStringList events;
        for (const auto& batch : m_env->server().analyticsBatches())
            for (const auto& call : batch.value(QStringLiteral("batch")).toArray())
                if (call.toObject().value(QStringLiteral("type")) == QLatin1String("track"))
                    events.append(call.toObject().value(QStringLiteral("event")).toString());
        return events;
    };
    // Delivery runs in the background, so the event is waited for. The checks below look at the
    // batches received by then.
    QTRY_VERIFY_WITH_TIMEOUT(trackedEvents().contains(QStringLiteral("SIGNOUT")), 15000);
    bool identified = false;
    for (const auto& batch : m_env->server().analyticsBatches())
        for (const auto& call : batch.value(QStringLiteral("batch")).toArray())
            identified |=
                call.toObject().value(QStringLiteral("type")) == QLatin1String("identify") &&
                call.toObject().value(QStringLiteral("userId")) == QLatin1String("4207");
    QVERIFY(identified);
    // Searches the complete text of each batch, so a secret is found in whichever field it might
    // be.
    for (const auto& batch : m_env->server().analyticsBatches()) {
        const QByteArray text = QJsonDocument(batch).toJson();
        QVERIFY(!text.contains(MayaPassword.toUtf8()));
        QVERIFY(!text.contains(token.toUtf8()));
    }
}

// As with every Q_OBJECT class declared in a source file, the moc output is included below it.
QTEST_MAIN(TestAccountService)
#include "tst_accountservice.moc"
