/*
 * Runs the request helper against a local test server and checks what goes out on the wire and how
 * replies settle. A test usually builds an AppTestEnvironment, stores an account or rewrites
 * configuration, then obtains a manager and sends a request through it. The returned promise is
 * waited on while the event loop runs, and the server's record of the request is compared with the
 * expected headers, path or body. Order matters: configuration, stored account and bundle values
 * have to be in place before the manager or URL that reads them is created.
 */
#include "Services/API/APIHelper.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramAPI.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/json/JsonTransformer.h"
#include "kit/net/HttpClient.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/HeldKeychain.h"
#include "support/LogCapture.h"
#include "support/MemoryKeychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Gives a QJsonValue whose type follows the text: an array stays an array, and anything else
// becomes an object. Text that does not parse therefore comes back as an empty object.
QJsonValue parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).isArray()
               ? QJsonValue(QJsonDocument::fromJson(text).array())
               : QJsonValue(QJsonDocument::fromJson(text).object());
}

// Spins the event loop until the promise settles, for up to 15 seconds. The macro returns from
// this helper only, not from the calling test, so callers check the outcome or the recorded
// request themselves afterwards.
template <class T> void waitSettled(const kit::Promise<T>& p) {
    QTRY_VERIFY_WITH_TIMEOUT(!p.isPending(), 15000);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for its namesake, which then runs once per row with QFETCH reading the columns.
class TestAPIHelper : public QObject {
    Q_OBJECT

private slots:
    void validResponse_data();
    void validResponse();
    void urlForResource();
    void headersWithoutToken();
    void headersWithStoredToken();
    void keychainIsReadOffTheMainThreadOncePerWait();
    void keychainThatDoesNotAnswerSendsNoToken();
    void languageHeader_data();
    void languageHeader();
    void tokenThatCannotBeDecryptedIsLeftOut();
    void pathSegments_data();
    void pathSegments();
    void envelope_data();
    void envelope();
    void postSendsJsonBody();
    void noEndpointFailsWithoutRequest();
};

// A reply is valid when it is an object whose "result" is the boolean true or a non-zero number
// and, if a type is asked for, whose "response" has that type.
void TestAPIHelper::validResponse_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expects"); // -1: no type asked for
    QTest::addColumn<bool>("valid");
    // QJsonValue::Type starts at 0 with Null, so -1 cannot be mistaken for a real type.
    const int none = -1, object = QJsonValue::Object, array = QJsonValue::Array;
    QTest::newRow("result true alone") << QByteArray(R"({"result": true})") << none << true;
    QTest::newRow("result 1") << QByteArray(R"({"result": 1})") << none << true;
    // A fraction counts as true, so the number must be compared with zero and not cut down to an
    // integer, which would turn 0.5 into 0.
    QTest::newRow("result 0.5") << QByteArray(R"({"result": 0.5})") << none << true;
    QTest::newRow("result false") << QByteArray(R"({"result": false})") << none << false;
    QTest::newRow("result 0") << QByteArray(R"({"result": 0})") << none << false;
    // Only booleans and numbers count: the text "true" is refused, with no conversion from
    // strings.
    QTest::newRow("result text true") << QByteArray(R"({"result": "true"})") << none << false;
    QTest::newRow("result null") << QByteArray(R"({"result": null})") << none << false;
    QTest::newRow("no result") << QByteArray(R"({"user": {}})") << none << false;
    QTest::newRow("array") << QByteArray(R"([{"result": true}])") << none << false;
    QTest::newRow("object asked, object")
        << QByteArray(R"({"result": true, "response": {}})") << object << true;
    QTest::newRow("array asked, object")
        << QByteArray(R"({"result": true, "response": {}})") << array << false;
    QTest::newRow("array asked, array")
        << QByteArray(R"({"result": true, "response": []})") << array << true;
    // An absent "response" is of type Undefined, which matches no type a caller asks for.
    QTest::newRow("object asked, missing") << QByteArray(R"({"result": true})") << object << false;
}

void TestAPIHelper::validResponse() {
    QFETCH(QByteArray, reply);
    QFETCH(int, expects);
    QFETCH(bool, valid);
    const auto type =
        expects < 0 ? std::nullopt : std::optional<QJsonValue::Type>(QJsonValue::Type(expects));
    QCOMPARE(APIHelper::validResponse(parse(reply), type), valid);
    // Rows without a type also go through the one-argument call, which has to agree with passing
    // nullopt explicitly.
    if (expects < 0)
        QCOMPARE(APIHelper::validResponse(parse(reply)), valid);
}

void TestAPIHelper::urlForResource() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    QCOMPARE(APIHelper::urlForResource(QStringLiteral("/auth")),
             QUrl(QStringLiteral("http://%1/auth").arg(env.server().host())));

    // Rewriting the resource has no effect on the expected URL until loadConfiguration() runs.
    // With "secure" true the scheme becomes https, where the environment's own endpoint above
    // gives http.
    env.writeResource(QStringLiteral("endpoints.json"),
                      R"({"endpoints": {"studio": {"host": "api.example.com", "secure": true}}})");
    env.loadConfiguration();
    QCOMPARE(APIHelper::urlForResource(QStringLiteral("/auth")).toString(),
             QStringLiteral("https://api.example.com/auth"));
}

void TestAPIHelper::headersWithoutToken() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("77"));
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleShortVersionString"),
                                     QStringLiteral("2.5.1"));

    // Passing the locale explicitly keeps the expected MOBILE_LANGUAGE independent of the machine
    // that runs the test.
    const auto manager = APIHelper::managerWithVersionLocale(1, QLocale(QStringLiteral("en_GB")));
    QVERIFY(APIHelper::isUnauthenticatedRequest(manager));
    auto request = manager.GET(APIHelper::urlForResource(QStringLiteral("/customers/programs")));
    waitSettled(request);
    QVERIFY(request.isFulfilled());

    const auto recorded = env.server().lastRequest(QStringLiteral("/customers/programs"));
    QVERIFY(recorded);
    QVERIFY(!recorded->hasHeader("TOKEN"));
    // The app's six headers arrive in their order, names as written.
    QList<QByteArray> names;
    // The network stack adds headers of its own, such as Host, so only the app's names are kept.
    // The comparison is case-sensitive and keeps arrival order, so a renamed, missing, repeated or
    // moved header makes the lists differ.
    for (const auto& name : recorded->headerNames()) {
        if (QList<QByteArray>{"ACCEPT", "CONTENT_TYPE", "CUSTOMER", "MOBILE_BUILD",
                              "MOBILE_VERSION", "MOBILE_LANGUAGE"}
                .contains(name))
            names.append(name);
    }
    QCOMPARE(names, (QList<QByteArray>{"ACCEPT", "CONTENT_TYPE", "CUSTOMER", "MOBILE_BUILD",
                                       "MOBILE_VERSION", "MOBILE_LANGUAGE"}));
    QCOMPARE(recorded->header("ACCEPT"), QByteArray("application/vnd.vortelane-v1+json"));
    QCOMPARE(recorded->header("CONTENT_TYPE"), QByteArray("application/json"));
    QCOMPARE(recorded->header("CUSTOMER"), QByteArray("HARBOR"));
    QCOMPARE(recorded->header("MOBILE_BUILD"), QByteArray("77"));
    QCOMPARE(recorded->header("MOBILE_VERSION"), QByteArray("2.5.1"));
    QCOMPARE(recorded->header("MOBILE_LANGUAGE"), QByteArray("en_GB"));

    // No identifier for the endpoint and no version values: those headers are left out.
    env.writeResource(QStringLiteral("customer.json"), R"({"identifiers": {"other": "X"}})");
    // The customer identifier is looked up by endpoint, so with only "other" listed there is
    // nothing to send after the reload.
    env.loadConfiguration();
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleVersion"), QString());
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleShortVersionString"), QString());
    const auto bare = APIHelper::managerWithVersion(1);
    QVERIFY(!bare.header("CUSTOMER"));
    QVERIFY(!bare.header("MOBILE_BUILD"));
    QVERIFY(!bare.header("MOBILE_VERSION"));
    // The manager without an explicit locale uses the system one. A system locale of C has no
    // usable language and gives "en"; otherwise the name is sent as it is, for example "de_AT".
    QCOMPARE(*bare.header("MOBILE_LANGUAGE"), QLocale::system().language() == QLocale::C
                                                  ? QByteArray("en")
                                                  : QLocale::system().name().toUtf8());
}

void TestAPIHelper::keychainIsReadOffTheMainThreadOncePerWait() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    QVERIFY(AppTestEnvironment::storeAccount(
        QStringLiteral("4207"), QStringLiteral("m@example.com"), QStringLiteral("tok-4207-abc")));
    // Created after the account is stored, so the counts below begin with the three calls.
    HeldKeychain keychain(env.keychain());

    // Three calls at once while the keychain does not answer: the main thread goes on, and
    // the calls wait on one read of the master password.
    QList<kit::Promise<kit::HttpResponse>> calls;
    for (int i = 0; i < 3; ++i)
        calls.append(APIHelper::managerWithVersion(1).GET(
            APIHelper::urlForResource(QStringLiteral("/customers/programs"))));
    // Nothing has run the event loop since the calls were made, so this shows that GET itself did
    // not read the keychain on the calling thread.
    QCOMPARE(keychain.mainThreadReads(), 0);
    // The read happens on another thread at a moment the test does not control, so the count is
    // polled instead of compared once.
    QTRY_COMPARE(keychain.reads(), 1);
    // While the read is held, no request may have left: going out early would mean going out
    // without the token.
    QVERIFY(env.server().requests(QStringLiteral("/customers/programs")).isEmpty());

    keychain.release();
    for (const auto& call : calls) {
        waitSettled(call);
        QVERIFY(call.isFulfilled());
    }
    const auto sent = env.server().requests(QStringLiteral("/customers/programs"));
    QCOMPARE(sent.size(), 3);
    for (const auto& request : sent) {
        QCOMPARE(request.header("TOKEN"), QByteArray("tok-4207-abc"));
        // The value check comes first because indexOf gives -1 for a missing name, which would
        // also be smaller than the position of ACCEPT.
        QCOMPARE(request.headerNames().indexOf("TOKEN") < request.headerNames().indexOf("ACCEPT"),
                 true);
    }
    // Counted again after the three requests are sent, so a second read made later, while sending,
    // would show up too.
    QCOMPARE(keychain.reads(), 1);
    QCOMPARE(keychain.mainThreadReads(), 0);
}

// The keychain is never released in this test, so the call can settle only if the wait for the
// token has a limit of its own.
void TestAPIHelper::keychainThatDoesNotAnswerSendsNoToken() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    QVERIFY(AppTestEnvironment::storeAccount(
        QStringLiteral("4207"), QStringLiteral("m@example.com"), QStringLiteral("tok-4207-abc")));
    HeldKeychain keychain(env.keychain());
    // Has to exist before the call, since the message it looks for is logged while the call waits.
    LogCapture log;

    // As with a keychain that is unavailable: the request goes out without "TOKEN" once the
    // short wait is over.
    const auto call = APIHelper::managerWithVersion(1).GET(
        APIHelper::urlForResource(QStringLiteral("/auth/validate")));
    waitSettled(call);
    QCOMPARE(keychain.mainThreadReads(), 0);
    const auto sent = env.server().lastRequest(QStringLiteral("/auth/validate"));
    QVERIFY(sent);
    QVERIFY(!sent->hasHeader("TOKEN"));
    QVERIFY(log.contains(QStringLiteral("the keychain did not answer")));
}

void TestAPIHelper::languageHeader_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("en_GB") << QLocale(QStringLiteral("en_GB")) << QByteArray("en_GB");
    QTest::newRow("de_AT") << QLocale(QStringLiteral("de_AT")) << QByteArray("de_AT");
    // No language in the environment: the server is told English.
    QTest::newRow("C") << QLocale::c() << QByteArray("en");
    // QLocale turns this name into the C locale, so it takes the same path as the row above.
    QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << QByteArray("en");
}

void TestAPIHelper::languageHeader() {
    QFETCH(QLocale, locale);
    QFETCH(QByteArray, expected);
    AppTestEnvironment env;
    const auto manager = APIHelper::managerWithVersionLocale(1, locale);
    // Comparing with an optional makes a missing header a plain mismatch, with no empty value to
    // dereference.
    QCOMPARE(manager.header("MOBILE_LANGUAGE"), std::optional<QByteArray>(expected));
}

void TestAPIHelper::headersWithStoredToken() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    QVERIFY(AppTestEnvironment::storeAccount(
        QStringLiteral("4207"), QStringLiteral("m@example.com"), QStringLiteral("tok-4207-abc")));

    const auto manager = APIHelper::managerWithVersion(1);
    waitSettled(manager.headersReady()); // the token is read off the main thread
    // The manager is handed out before its token is known, so its headers are judged only after
    // headersReady() has settled.
    QVERIFY(!APIHelper::isUnauthenticatedRequest(manager));
    QCOMPARE(manager.headers().first().first, QByteArray("TOKEN"));
    auto request = manager.GET(APIHelper::urlForResource(QStringLiteral("/customers/programs")));
    waitSettled(request);
    const auto recorded = env.server().lastRequest(QStringLiteral("/customers/programs"));
    QVERIFY(recorded);
    QCOMPARE(recorded->header("TOKEN"), QByteArray("tok-4207-abc"));
    QCOMPARE(recorded->headerNames().indexOf("TOKEN") < recorded->headerNames().indexOf("ACCEPT"),
             true);

    // An empty token, and no token, count as none.
    QVERIFY(AppTestEnvironment::storeAccount(QStringLiteral("4207"),
                                             QStringLiteral("m@example.com"), QString()));
    // A new manager is made because the stored token has changed. The empty token must leave the
    // header out, not send it with an empty value.
    const auto emptyToken = APIHelper::managerWithVersion(1);
    waitSettled(emptyToken.headersReady());
    QVERIFY(APIHelper::isUnauthenticatedRequest(emptyToken));
    AccountService::shared().signout();
    QVERIFY(APIHelper::isUnauthenticatedRequest(APIHelper::managerWithVersion(1)));
}

void TestAPIHelper::tokenThatCannotBeDecryptedIsLeftOut() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    QVERIFY(AppTestEnvironment::storeAccount(
        QStringLiteral("4207"), QStringLiteral("m@example.com"), QStringLiteral("tok")));
    // Read once before the stored token is written again: what was read then is not sent.
    const auto before = APIHelper::managerWithVersion(1);
    waitSettled(before.headersReady());
    QCOMPARE(before.header("TOKEN"), std::optional<QByteArray>("tok"));
    const auto account = AccountService::shared().account();
    QByteArray blob = *account->encryptedAuthenticationToken();
    // Flipping the lowest bit of the last byte always changes the blob and keeps its length: 0x41
    // becomes 0x40, and 0x40 becomes 0x41. The cast is needed because XOR promotes to int.
    blob[blob.size() - 1] = char(blob.at(blob.size() - 1) ^ 1);
    account->setEncryptedAuthenticationToken(blob);
    QCOMPARE(account->save(), kit::RecordSaveResult::Succeeded);

    // The earlier manager was given "tok". This one must not inherit it: the changed blob no
    // longer decrypts, so a token remembered from the first read would be wrong here.
    const auto manager = APIHelper::managerWithVersion(1);
    waitSettled(manager.headersReady());
    QVERIFY(!manager.header("TOKEN"));
    auto request = manager.GET(APIHelper::urlForResource(QStringLiteral("/customers/programs")));
    waitSettled(request);
    // An unreadable token does not fail the call; the request goes out unauthenticated and the
    // server answers it.
    QVERIFY(request.isFulfilled());
}

// Any text is accepted except the empty one, "." and "..". Accepted text must come back unchanged
// after encoding, routing and decoding.
void TestAPIHelper::pathSegments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digits") << QStringLiteral("4207") << true;
    QTest::newRow("slash") << QStringLiteral("a/../b") << true;
    QTest::newRow("query") << QStringLiteral("x?admin=1") << true;
    QTest::newRow("fragment") << QStringLiteral("x#y") << true;
    // The percent sign itself has to be encoded, giving %252F%253F. Left as it is, the server
    // would decode the segment to "/?" and not to the original text.
    QTest::newRow("percent") << QStringLiteral("%2F%3F") << true;
    QTest::newRow("space and unicode") << QStringLiteral("a b\u00e9") << true;
    QTest::newRow("empty") << QString() << false;
    // Dot segments are removed when a URL path is normalised, and encoding the dots does not
    // prevent it, so these two have no form that survives as a segment.
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
}

void TestAPIHelper::pathSegments() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const auto segment = APIHelper::pathSegment(text);
    QCOMPARE(segment.has_value(), accepted);
    // Refused rows stop here, before the optional is dereferenced and before an environment is
    // built.
    if (!accepted)
        return;

    // On the wire it is exactly one segment that decodes to the text.
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    const QUrl url = APIHelper::urlForResource(QStringLiteral("/users/%1/profile").arg(*segment));
    // For "x?admin=1" an unencoded question mark would end the path at "x" and move "admin=1" into
    // the query; "x#y" would lose "y" to the fragment in the same way.
    QVERIFY(url.query().isEmpty());
    QVERIFY(url.fragment().isEmpty());
    auto request = APIHelper::managerWithVersion(1).GET(url);
    waitSettled(request);
    // Asked without a route, so that a request which matched a different route is still the one
    // examined below.
    const auto recorded = env.server().lastRequest();
    QVERIFY(recorded);
    QCOMPARE(recorded->route, QStringLiteral("/users/%@/profile"));
    // One capture equal to the text: "a/../b" has to arrive as a single segment, neither split at
    // its slashes nor folded to "b".
    QCOMPARE(recorded->captures, QStringList{text});
    QVERIFY(recorded->query.isEmpty());
}

// The two outcome columns differ only where the transfer itself fails: a bad status, an unaccepted
// content type, a body that is not JSON, a drop or a timeout. Those give 2 for the program list
// and 1 for the single handler. A reply that arrives but has the wrong content gives the same
// outcome in both.
void TestAPIHelper::envelope_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("fault");   // 0 none, 1 drop, 2 timeout
    QTest::addColumn<int>("outcome"); // 0 fulfils, 1 rejects with nothing, 2 rejects with error
    QTest::addColumn<int>("outcomeOnOneHandler");

    const QByteArray json = "application/json";
    const QByteArray programs =
        R"({"result": true, "response": {"programs": [{"id": 1, "name": "A", "master_template": "ESSENTIALS", "template_key": "TEMPLATE_A", "customer_template_id": 2}]}})";
    QTest::newRow("valid") << 200 << json << programs << 0 << 0 << 0;
    QTest::newRow("valid as text/javascript")
        << 200 << QByteArray("text/javascript") << programs << 0 << 0 << 0;
    // The response part is well formed, so "result" alone decides, and a refusal by the server
    // carries no error.
    QTest::newRow("result false") << 200 << json
                                  << QByteArray(
                                         R"({"result": false, "response": {"programs": []}})")
                                  << 0 << 1 << 1;
    QTest::newRow("result as text")
        << 200 << json << QByteArray(R"({"result": "true", "response": {"programs": []}})") << 0
        << 1 << 1;
    // Here "result" is true, so the reply passes as a success, and the missing part is reported as
    // an error instead of a plain refusal.
    QTest::newRow("missing response")
        << 200 << json << QByteArray(R"({"result": true})") << 0 << 2 << 2;
    QTest::newRow("response not an object")
        << 200 << json << QByteArray(R"({"result": true, "response": []})") << 0 << 2 << 2;
    QTest::newRow("programs missing")
        << 200 << json << QByteArray(R"({"result": true, "response": {}})") << 0 << 2 << 2;
    QTest::newRow("programs not an array")
        << 200 << json << QByteArray(R"({"result": true, "response": {"programs": {}}})") << 0 << 2
        << 2;
    // The body alone would fulfil the promise; the status has to be looked at before it.
    QTest::newRow("status 500") << 500 << json
                                << QByteArray(R"({"result": true, "response": {"programs": []}})")
                                << 0 << 2 << 1;
    // The outcome is 2 and not 1 for the program list: the status fails the transfer before
    // "result" false could count as a refusal.
    QTest::newRow("status 401") << 401 << json << QByteArray(R"({"result": false})") << 0 << 2 << 1;
    QTest::newRow("html") << 200 << QByteArray("text/html") << QByteArray("<html>ok</html>") << 0
                          << 2 << 1;
    QTest::newRow("not json") << 200 << json << QByteArray("{result: true") << 0 << 2 << 1;
    QTest::newRow("dropped connection") << 200 << json << QByteArray() << 1 << 2 << 1;
    // The reply is valid, so only its delay can make this row fail.
    QTest::newRow("timeout") << 200 << json << programs << 2 << 2 << 1;
}

void TestAPIHelper::envelope() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, fault);
    QFETCH(int, outcome);
    QFETCH(int, outcomeOnOneHandler);

    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    // Far below the 3000 ms delay of the timeout row, so that row ends by timeout and not by a
    // late reply.
    env.setTransferTimeout(300ms);
    // Queues the reply for one call. It runs again before the second call, because a scripted
    // reply serves the next request only.
    const auto script = [&] {
        StudioReply reply = StudioReply::raw(status, contentType, body);
        if (fault == 1) {
            // The network stack sends an idempotent request again once after a dropped
            // connection: drop that one too.
            reply = StudioReply::drop();
            env.server().scriptNext(QStringLiteral("/customers/programs"), reply);
        }
        if (fault == 2)
            reply.delayMs = 3000;
        env.server().scriptNext(QStringLiteral("/customers/programs"), reply);
    };
    // Maps the outcome numbers to the promise: 0 is fulfilled, 1 is rejected with error() empty, 2
    // is rejected with error() set. Being generic, it takes promises of different value types.
    const auto check = [](const auto& promise, int expected) {
        QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000);
        QCOMPARE(promise.isFulfilled(), expected == 0);
        if (expected != 0)
            QCOMPARE(promise.error().has_value(), expected == 2);
    };

    // Separate success and failure handlers (the program list).
    script();
    const auto programs = ProgramAPI().v1_fetchPrograms();
    check(programs, outcome);
    // value() is read only in rows that fulfil. The numeric id 1 in the body becomes the text "1"
    // in the program.
    if (outcome == 0) {
        QCOMPARE(programs.value().size(), 1);
        QCOMPARE(programs.value().first()->identifier(), QStringLiteral("1"));
    }

    // One handler for both outcomes: a failed transfer rejects with nothing.
    script();
    // The handler below never looks at "result". In the "result false" row it would accept the
    // response, so the rejection with nothing comes from settle() itself.
    const auto oneHandler = APIHelper::settle<QJsonObject>(
        APIHelper::managerWithVersion(1).GET(
            APIHelper::urlForResource(QStringLiteral("/customers/programs"))),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<QJsonObject> {
            // A missing key yields an Undefined value, so isObject() is false for both an absent
            // "response" and one of the wrong type.
            const QJsonValue response = reply.value(QStringLiteral("response"));
            if (!response.isObject() ||
                !response.toObject().value(QStringLiteral("programs")).isArray())
                return kit::JsonTransformers::badValue(QStringLiteral("no programs"));
            return response.toObject();
        });
    check(oneHandler, outcomeOnOneHandler);
}

void TestAPIHelper::postSendsJsonBody() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    auto request = APIHelper::managerWithVersion(1).POST(
        APIHelper::urlForResource(QStringLiteral("/auth/password/reset")),
        {{QStringLiteral("email"), QStringLiteral("a@example.com")},
         {QStringLiteral("app_scheme"), QStringLiteral("harbour-alpha")}});
    waitSettled(request);
    QVERIFY(request.isFulfilled());
    const auto recorded = env.server().lastRequest(QStringLiteral("/auth/password/reset"));
    QVERIFY(recorded);
    QCOMPARE(recorded->method, QByteArray("POST"));
    // Only the start is compared, which leaves room for a parameter such as a charset. This is the
    // standard header with a hyphen, separate from the app's CONTENT_TYPE.
    QVERIFY(recorded->header("Content-Type").startsWith("application/json"));
    // QJsonObject comparison ignores the order of keys, so the test fixes the content of the body
    // and not its layout.
    QCOMPARE(recorded->json().toObject(),
             (QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")},
                          {QStringLiteral("app_scheme"), QStringLiteral("harbour-alpha")}}));
}

void TestAPIHelper::noEndpointFailsWithoutRequest() {
    AppTestEnvironment env;
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    // Selects an endpoint name that has no entry, so no host can be found and the URL comes back
    // empty.
    env.writeResource(QStringLiteral("config.json"), R"({"endpoint": "nowhere"})");
    env.loadConfiguration();
    QVERIFY(APIHelper::urlForResource(QStringLiteral("/auth")).isEmpty());
    const auto programs = ProgramAPI().v1_fetchPrograms();
    waitSettled(programs);
    QVERIFY(programs.isRejected());
    // The promise is rejected with an error, unlike a refusal by the server, which rejects with
    // nothing.
    QVERIFY(programs.error().has_value());
    // Asked without a route, so it covers the whole server: the call has to fail before anything
    // is sent.
    QVERIFY(env.server().requests().isEmpty());
}

// Supplies main() with an application object, which the event loop needs. The class is declared in
// a .cpp file, so its moc output is included after it; without that the meta-object would be
// undefined at link time.
QTEST_MAIN(TestAPIHelper)
#include "tst_apihelper.moc"
