/*
 * Drives a StudioServer over local sockets and checks its replies, its request journal and its
 * scripted faults. init() gives each test, and each data row, a server of its own, so scripts,
 * tokens and recorded requests do not carry over. Most tests use call(), which sends one request
 * built by rawRequest() on a new connection and parses the answer with readReply(); tests of
 * persistent connections keep the socket and its unread bytes themselves. Tests that need known
 * media call useOwnMedia() first, and expected class lists are worked out from the catalogue file.
 */
#include "StudioServer.h"
#include "StudioTls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The demo member with an active subscription; signIn() uses this pair when called without
// arguments.
const QByteArray MemberEmail = "maya.okafor@example.com";
const QByteArray MemberPassword = "harbour-demo-7";

/// A reply as read off the wire by a plain socket.
struct WireReply {
    // Stays 0 when no complete header block arrived, which is how a dropped reply or a failed
    // connection shows.
    int status = 0;
    StudioHeaders headers;
    QByteArray body;
    // -1 until a header block has been parsed. A reply without Content-Length then counts as 0, so
    // its body is taken as empty.
    qsizetype announcedLength = -1;
    // Set only when the connection ended before the reply was complete; a close after a complete
    // reply is not noticed here, and a plain timeout leaves it false.
    bool closed = false; ///< the server closed the connection

    // Gives the first header of that name in any case. An absent header and an empty one both come
    // back empty.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    // A body that is not a JSON object gives an empty object, so a comparison on its fields fails
    // in the test instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

/// How long a step of a call may take: a machine with every core busy builds the larger
/// listings (tens of thousands of classes) slowly. A closed connection ends a wait at once.
constexpr int kWireWait = 60000;

/// Reads one reply from the socket (the server runs on its own thread, so blocking is fine);
/// `data` keeps what was read beyond it. The reply to HEAD has no body.
WireReply readReply(QTcpSocket& socket, QByteArray& data, bool head = false) {
    WireReply reply;
    qsizetype headEnd = -1;
    // The buffer is examined before waiting, because an earlier read on the same connection may
    // already have brought this reply. Waiting first would block until the time limit for data
    // that is already here.
    for (;;) {
        // The header block is parsed once; from then on its position is kept while the body grows.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            // The second word of the status line: "HTTP/1.1 206 Partial Content" gives 206.
            reply.status = lines.first().split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            reply.announcedLength = reply.header("Content-Length").toLongLong();
        }
        // The four bytes are the blank line's "\r\n\r\n". With a header block of 120 bytes and an
        // announced length of 1000, the reply is complete at 1124 bytes. A reply to HEAD announces
        // a length too, but is complete at 124.
        if (headEnd >= 0 && data.size() >= headEnd + 4 + (head ? 0 : reply.announcedLength))
            break;
        if (!socket.waitForReadyRead(kWireWait)) {
            // Tells an early close by the server from a wait that merely ran out of time.
            reply.closed = socket.state() != QAbstractSocket::ConnectedState;
            break;
        }
        data += socket.readAll();
    }
    if (headEnd >= 0) {
        // A cut reply yields what did arrive, so the body can be shorter than the announced
        // length. Only the bytes really used are removed from the buffer; the start of a following
        // reply stays for the next call.
        reply.body = data.mid(headEnd + 4, head ? 0 : reply.announcedLength);
        data.remove(0, headEnd + 4 + reply.body.size());
    }
    return reply;
}

// Host comes first, then the given headers in order and spelling. Content-Length is added for a
// body and for each POST, even an empty one, so a plain GET carries nothing the caller did not ask
// for; recordsEveryRequest() relies on that.
QByteArray rawRequest(const QByteArray& method, const QByteArray& target,
                      const StudioHeaders& headers, const QByteArray& body) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers)
        out += k + ": " + v + "\r\n";
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// One request on a connection of its own. If no connection comes about, the result is a default
// reply with status 0, which the status checks of the tests catch. Bytes beyond the first reply
// are discarded with the local buffer.
WireReply call(StudioServer& server, const QByteArray& method, const QByteArray& target,
               const StudioHeaders& headers = {}, const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(kWireWait))
        return {};
    socket.write(rawRequest(method, target, headers, body));
    socket.waitForBytesWritten(kWireWait);
    QByteArray data;
    return readReply(socket, data, method == "HEAD");
}

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const StudioHeaders JsonHeaders = {{"Content-Type", "application/json"}};

// A file that cannot be opened or parsed gives an empty object. Tests built on its lists therefore
// check that they found something before comparing.
QJsonObject readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

/// The demo catalogue as the repository holds it.
QJsonObject demoCatalogue() {
    return readJsonFile(QDir(StudioServer::defaultDataDir()).filePath("catalogue.json"));
}

// Keeps the order of the list, so a comparison of ids checks the sorting as well as the members.
QList<qint64> ids(const QJsonArray& list) {
    QList<qint64> out;
    for (const auto& v : list)
        out.append(v.toObject().value("id").toInteger());
    return out;
}

QJsonArray classesOf(const WireReply& reply) {
    return reply.json().value("response").toObject().value("classes").toArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in "_data" supplies
// the rows for the test of the same name, and init() and cleanup() run around each row.
class TestStudioServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void routesAnswerAsTheApiDoes_data();
    void routesAnswerAsTheApiDoes();
    void signedInMemberRoad();
    void passwordResetRoad();
    void recordsEveryRequest();
    void journalKeepsTheRecentRequests();
    void headerLimitAppliesToCompleteHeaderBlocks_data();
    void headerLimitAppliesToCompleteHeaderBlocks();
    void scriptedRepliesReplaceTheNextReplyOfARoute();
    void scriptedFaults();
    void trickledRepliesArriveWhole_data();
    void trickledRepliesArriveWhole();
    void heldRepliesWaitForTheRelease();
    void persistentConnectionsAnswerInOrder();
    void analyticsIntakeRecordsBatches();
    void dataFolderAndStateFile();
    void listensOnlyOn127001();

    void demoCatalogueIsRealistic();
    void classListingsPageAndOrder_data();
    void classListingsPageAndOrder();
    void classListingParametersAreChecked_data();
    void classListingParametersAreChecked();
    void archivedClassesAreListedApart();
    void classDetailIsCompleteForMembersWithAccess();
    void playlistTracksCarryTheirMedia();
    void idsInPathsAreDecimal_data();
    void idsInPathsAreDecimal();

    void mediaRanges_data();
    void mediaRanges();
    void mediaHeadAndPersistentStreams();
    void mediaFaults();
    void generatedBodies();
    void mediaPathsStayInTheFolder_data();
    void mediaPathsStayInTheFolder();

    void generatedCatalogue();

    void customerLookups_data();
    void customerLookups();
    void customerAppMediaFitTheLaunchSizes();
    void previewSignIn_data();
    void previewSignIn();

private:
    /// A media folder of the test's own with "clip.bin" (1000 known bytes, an hour old).
    void useOwnMedia();
    // Lives as long as the test object, so its file outlasts a single test; useOwnMedia() rewrites
    // it each time to undo what an earlier test did.
    QTemporaryDir m_media;
    QByteArray m_clip;

    QString signIn(const QByteArray& email = MemberEmail,
                   const QByteArray& password = MemberPassword);
    // Null outside a test: made in init() and dropped in cleanup().
    std::unique_ptr<StudioServer> m_server;
};

// A failed check here makes Qt Test skip the test body, so the tests can use the server without
// checking that it runs. The port is chosen at start, hence the address is asked for and never
// written down.
void TestStudioServer::init() {
    m_server = std::make_unique<StudioServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->port() != 0);
    QCOMPARE(m_server->baseUrl(),
             QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())));
}

void TestStudioServer::cleanup() {
    // Qt Test also calls this after a failed test, so the next one does not inherit its server.
    m_server.reset();
}

// Returns the token, or an empty string when the sign-in was refused, because the absent keys of
// the refusal fall through as empty values. Tests use that as the sign of a refusal.
QString TestStudioServer::signIn(const QByteArray& email, const QByteArray& password) {
    const auto reply = call(
        *m_server, "POST", "/auth", JsonHeaders,
        json({{"email", QString::fromUtf8(email)}, {"password", QString::fromUtf8(password)}}));
    return reply.json().value("user").toObject().value("token").toString();
}

void TestStudioServer::routesAnswerAsTheApiDoes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<StudioHeaders>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariant>("result"); // "result" of the reply; invalid: not checked

    const StudioHeaders v1 = {{"ACCEPT", "application/vnd.vortelane-v1+json"}};
    // The pair is shared by the rows where only the headers differ, so another outcome there must
    // come from the headers.
    const QByteArray credentials =
        json({{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-7"}});
    QTest::newRow("sign-in") << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
                             << credentials << 200 << QVariant(true);
    // The address is matched without regard to case.
    QTest::newRow("sign-in, e-mail in other case")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "Maya.Okafor@Example.com"}, {"password", "harbour-demo-7"}}) << 200
        << QVariant(true);
    // A wrong password and an unknown address both give 401, so the status does not reveal which
    // addresses are registered.
    QTest::newRow("sign-in, wrong password")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-8"}}) << 401
        << QVariant(false);
    QTest::newRow("sign-in, unknown member")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "nobody@example.com"}, {"password", "harbour-demo-7"}}) << 401
        << QVariant(false);
    // The credentials are right, so the 404 must come from the customer code.
    QTest::newRow("sign-in, member of another studio")
        << QByteArray("POST") << QByteArray("/auth") << StudioHeaders{{"CUSTOMER", "ELSEWH"}}
        << credentials << 404 << QVariant(false);
    QTest::newRow("sign-in, no password")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "maya.okafor@example.com"}}) << 400 << QVariant(false);
    // A form-encoded body holding both fields is still a bad request; only JSON is read.
    QTest::newRow("sign-in, body not JSON")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << QByteArray("email=a&password=b") << 400 << QVariant(false);
    QTest::newRow("programs, version 1") << QByteArray("GET") << QByteArray("/customers/programs")
                                         << v1 << QByteArray() << 200 << QVariant(true);
    QTest::newRow("programs of the studio by code")
        << QByteArray("GET") << QByteArray("/customers/programs")
        << StudioHeaders{{"CUSTOMER", "HARBOR"}} << QByteArray() << 200 << QVariant(true);
    // The version inside the Accept value decides: v1 is answered in the rows above, v2 gives 406.
    QTest::newRow("programs, another API version")
        << QByteArray("GET") << QByteArray("/customers/programs")
        << StudioHeaders{{"Accept", "application/vnd.vortelane-v2+json"}} << QByteArray() << 406
        << QVariant(false);
    QTest::newRow("subscription without a token")
        << QByteArray("GET") << QByteArray("/subscriptions/detail") << v1 << QByteArray() << 401
        << QVariant(false);
    QTest::newRow("subscription with a made-up token")
        << QByteArray("GET") << QByteArray("/subscriptions/detail")
        << StudioHeaders{{"TOKEN", "abc"}} << QByteArray() << 401 << QVariant(false);
    QTest::newRow("profile without a token")
        << QByteArray("GET") << QByteArray("/users/4207/profile") << v1 << QByteArray() << 401
        << QVariant(false);
    // A refused token is told by "result", with a 2xx status.
    QTest::newRow("validate without a token") << QByteArray("GET") << QByteArray("/auth/validate")
                                              << v1 << QByteArray() << 200 << QVariant(false);
    // The same status and result as for a registered address, which passwordResetRoad() asks for.
    QTest::newRow("reset for an unknown address looks the same")
        << QByteArray("POST") << QByteArray("/auth/password/reset") << JsonHeaders
        << json({{"email", "nobody@example.com"}, {"app_scheme", "pellum-alpha"}}) << 200
        << QVariant(true);
    QTest::newRow("reset without app scheme")
        << QByteArray("POST") << QByteArray("/auth/password/reset") << JsonHeaders
        << json({{"email", "maya.okafor@example.com"}}) << 400 << QVariant(false);
    QTest::newRow("update with an unknown reset token")
        << QByteArray("POST") << QByteArray("/auth/f00d/password") << JsonHeaders
        << json({{"password", "new-secret-1"}}) << 404 << QVariant(false);
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/essentials/nothing") << v1
                                  << QByteArray() << 404 << QVariant(false);
    // A path that exists only for POST gives 405, while a path that exists for no method gives
    // 404.
    QTest::newRow("known path, other method")
        << QByteArray("GET") << QByteArray("/auth") << v1 << QByteArray() << 405 << QVariant(false);
    // The target lacks its leading slash. The invalid QVariant skips the check of "result", but
    // the reply must still be JSON.
    QTest::newRow("malformed request line")
        << QByteArray("GET") << QByteArray("no-slash") << v1 << QByteArray() << 400 << QVariant();
}

void TestStudioServer::routesAnswerAsTheApiDoes() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(StudioHeaders, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QVariant, result);

    const WireReply reply = call(*m_server, method, target, headers, body);
    QCOMPARE(reply.status, status);
    // Applies to the refusals too: a client can parse an error the same way as a success.
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    if (result.isValid()) {
        // The type is checked first because toBool() turns an absent key or a string into false,
        // which would pass unnoticed in the rows that expect false.
        QVERIFY(reply.json().value("result").isBool());
        QCOMPARE(reply.json().value("result").toBool(), result.toBool());
    }
}

// Follows one token from the sign-in through the profile, the subscription and the validation,
// then compares with a second member.
void TestStudioServer::signedInMemberRoad() {
    // Sign-in gives the profile with a token.
    const auto signInReply =
        call(*m_server, "POST", "/auth", JsonHeaders,
             json({{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-7"}}));
    const QJsonObject user = signInReply.json().value("user").toObject();
    QCOMPARE(user.value("id").toInteger(), 4207);
    QCOMPARE(user.value("customer_id").toInteger(), 31);
    QCOMPARE(user.value("email").toString(), QStringLiteral("maya.okafor@example.com"));
    QVERIFY(user.value("created_at").isString());
    QVERIFY(user.value("updated_at").isString());
    QVERIFY(user.value("postCode").isString());
    // The slash is part of the check: without it, an address on port 4000 would also match one on
    // port 40001.
    QVERIFY2(user.value("photo").toString().startsWith(m_server->baseUrl().toString() + "/"),
             "media links point at the server itself");
    const QByteArray token = user.value("token").toString().toUtf8();
    QVERIFY(token.size() >= 32);
    QVERIFY2(!QFile::exists(m_server->data().directory() + "/state.json"),
             "tests keep no state file");

    // Each sign-in issues a different token.
    QVERIFY(signIn() != QString::fromUtf8(token));

    // The first token is used from here on although signIn() has issued another since, so the
    // calls below also show that a new sign-in leaves earlier tokens valid.
    const StudioHeaders auth = {{"TOKEN", token}};
    auto profile = call(*m_server, "GET", "/users/4207/profile", auth);
    QCOMPARE(profile.status, 200);
    QCOMPARE(profile.json().value("user").toObject().value("id").toInteger(), 4207);
    QVERIFY2(!profile.json().value("user").toObject().contains("token"),
             "only the sign-in hands out a token");

    // The token is valid but belongs to another member, hence 403 and not the 401 of a bad token.
    QCOMPARE(call(*m_server, "GET", "/users/4311/profile", auth).status, 403);

    const auto subscription = call(*m_server, "GET", "/subscriptions/detail", auth);
    QCOMPARE(subscription.status, 200);
    const QJsonObject s = subscription.json().value("subscription").toObject();
    QCOMPARE(s.value("id").toInteger(), 1207);
    QCOMPARE(s.value("status").toString(), QStringLiteral("ACTIVE"));
    // Only the presence of the keys is checked; a null value passes.
    for (const char* key : {"price", "user_price", "expiry", "pause_months_left", "currency"})
        QVERIFY2(s.contains(QLatin1String(key)), key);
    const QDateTime serverTime =
        QDateTime::fromString(s.value("server_time").toString(), Qt::ISODate);
    QVERIFY(serverTime.isValid());
    // Allows a minute either way between the server's text and the clock here; the text is in
    // whole seconds and the machine may be slow.
    QVERIFY(qAbs(serverTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    const auto validate = call(*m_server, "GET", "/auth/validate", auth);
    QCOMPARE(validate.status, 200);
    // Compares the whole object, so any further key in the reply would fail.
    QCOMPARE(validate.json(), QJsonObject({{"result", true}}));
    // The token belongs to the member's studio only.
    QCOMPARE(call(*m_server, "GET", "/auth/validate", {{"TOKEN", token}, {"CUSTOMER", "HARBOR"}})
                 .json()
                 .value("result"),
             QJsonValue(true));
    QCOMPARE(
        call(*m_server, "GET", "/auth/validate", {{"TOKEN", token}, {"CUSTOMER", "ELSEWH"}}).status,
        404);

    // The second member's subscription is paused.
    const QString other = signIn("tomas.reyes@example.com", "harbour-demo-8");
    // Checked apart, so that a failed sign-in is not mistaken for a wrong subscription status
    // below.
    QVERIFY(!other.isEmpty());
    QCOMPARE(call(*m_server, "GET", "/subscriptions/detail", {{"TOKEN", other.toUtf8()}})
                 .json()
                 .value("subscription")
                 .toObject()
                 .value("status"),
             QJsonValue("PAUSED"));
}

// Walks the reset from the request to the new password. The server keeps the mail it would send,
// and the test takes the token from there as a member would take it from the link.
void TestStudioServer::passwordResetRoad() {
    const auto request =
        call(*m_server, "POST", "/auth/password/reset", JsonHeaders,
             json({{"email", "maya.okafor@example.com"}, {"app_scheme", "pellum-alpha"}}));
    QCOMPARE(request.json(), QJsonObject({{"result", true}}));
    const auto mails = m_server->resetMails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails[0].email, QStringLiteral("maya.okafor@example.com"));
    // The scheme sent in the request forms the link, so the mail opens the app that asked for it.
    QCOMPARE(mails[0].link, QStringLiteral("pellum-alpha://reset/") + mails[0].token);

    const QByteArray path = "/auth/" + mails[0].token.toUtf8() + "/password";
    const auto update =
        call(*m_server, "POST", path, JsonHeaders, json({{"password", "tide-and-time"}}));
    QCOMPARE(update.status, 200);
    const QJsonObject changed = update.json().value("update").toObject();
    QCOMPARE(changed.value("email").toString(), QStringLiteral("maya.okafor@example.com"));
    // The update also signs the member in: its reply carries a token that is valid at once.
    const QByteArray token = changed.value("token").toString().toUtf8();
    QCOMPARE(call(*m_server, "GET", "/auth/validate", {{"TOKEN", token}}).json().value("result"),
             QJsonValue(true));

    // Both halves matter: the old password must stop working and the new one must start.
    QVERIFY(signIn(MemberEmail, MemberPassword).isEmpty());
    QVERIFY(!signIn(MemberEmail, "tide-and-time").isEmpty());
    // A reset token works once.
    QCOMPARE(call(*m_server, "POST", path, JsonHeaders, json({{"password", "again"}})).status, 404);
}

void TestStudioServer::recordsEveryRequest() {
    // Created before the first request, so that no signal can be missed.
    QSignalSpy recorded(m_server.get(), &StudioServer::requestRecorded);
    const StudioHeaders headers = {{"TOKEN", "t0k"},
                                   {"ACCEPT", "application/vnd.vortelane-v1+json"},
                                   {"CONTENT_TYPE", "application/json"},
                                   {"MOBILE_LANGUAGE", "en_GB"}};
    // The encoded slash, colons and space test where decoding happens: the recorded target keeps
    // them as sent, while segments and query values come out decoded.
    call(*m_server, "GET",
         "/users/42%2F1/profile?limit=5&offset_time=2014-12-01T09%3A05%3A00Z&q=a%20b", headers);
    call(*m_server, "POST", "/analytics/batch", JsonHeaders, json({{"batch", QJsonArray()}}));
    // A reply can be read here before the request's record has been announced, so the test waits
    // for both signals before it looks at the journal.
    QTRY_COMPARE(recorded.size(), 2);

    const auto all = m_server->requests();
    QCOMPARE(all.size(), 2);
    const RecordedRequest& get = all[0];
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(
        get.target,
        QByteArray("/users/42%2F1/profile?limit=5&offset_time=2014-12-01T09%3A05%3A00Z&q=a%20b"));
    // An encoded "/" stays inside its segment.
    QCOMPARE(get.segments, QStringList({"users", "42/1", "profile"}));
    // The route is the pattern with "%@" in place of the variable segment, and the captures hold
    // what stood there. Grouping by route thus works whatever the id was.
    QCOMPARE(get.route, QStringLiteral("/users/%@/profile"));
    QCOMPARE(get.captures, QStringList{"42/1"});
    QCOMPARE(get.query.queryItemValue("limit"), QStringLiteral("5"));
    QCOMPARE(get.query.queryItemValue("offset_time", QUrl::FullyDecoded),
             QStringLiteral("2014-12-01T09:05:00Z"));
    QCOMPARE(get.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b"));
    // The names keep their order and their spelling. Content-Length is not among them because
    // rawRequest() adds none to a GET without a body.
    QCOMPARE(get.headerNames(),
             (QList<QByteArray>{"Host", "TOKEN", "ACCEPT", "CONTENT_TYPE", "MOBILE_LANGUAGE"}));
    // Looking a header up ignores case, though the recorded name was "TOKEN".
    QCOMPARE(get.header("token"), QByteArray("t0k"));
    // The status that went out is recorded as well; this token was never issued, hence 401.
    QCOMPARE(get.replyStatus, 401);

    QCOMPARE(all[1].json().toObject().value("batch"), QJsonValue(QJsonArray()));
    QCOMPARE(all[1].replyStatus, 200);

    // Requests are found by route pattern here, and by the decoded path two lines further down.
    QCOMPARE(m_server->requests("/users/%@/profile").size(), 1);
    QCOMPARE(m_server->requests("/analytics/batch").size(), 1);
    QCOMPARE(m_server->lastRequest()->path, QStringLiteral("/analytics/batch"));
    QCOMPARE(m_server->lastRequest("/users/42/1/profile")->method, QByteArray("GET"));
    m_server->clearRequests();
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!m_server->lastRequest().has_value());
}

// Scripts for a route form a queue, and each is used up by one request. The first two calls get
// the two scripts in order, and the third gets the route's own answer again.
void TestStudioServer::scriptedRepliesReplaceTheNextReplyOfARoute() {
    m_server->scriptNext("/customers/programs",
                         StudioReply::raw(500, "text/html", "<html>down</html>"));
    // "result" is the string "true" and not a boolean; the server must pass a script on exactly as
    // given, so that clients can be tested with odd replies.
    m_server->scriptNext(
        "/customers/programs",
        StudioReply::json(QJsonObject{{"result", "true"}, {"response", QJsonObject()}}));
    // A script for another method waits for a request of that method.
    m_server->scriptNext("/auth/validate", StudioReply::failure(503, "later"), "POST");
    StudioReply redirect = StudioReply::raw(302, {}, {});
    redirect.headers = {{"Location", "/elsewhere"}};
    // A script also works for a path that has no route.
    m_server->scriptNext("/not/a/route", redirect);

    auto first = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(first.status, 500);
    QCOMPARE(first.header("Content-Type"), QByteArray("text/html"));
    QCOMPARE(first.body, QByteArray("<html>down</html>"));
    auto second = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(second.json().value("result"), QJsonValue("true"));
    auto third = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(third.json().value("response").toObject().value("programs").toArray().size(), 2);

    // The GET is answered normally because the script waiting on this route is for POST only.
    QCOMPARE(call(*m_server, "GET", "/auth/validate").status, 200);
    auto unrouted = call(*m_server, "GET", "/not/a/route");
    QCOMPARE(unrouted.status, 302);
    QCOMPARE(unrouted.header("Location"), QByteArray("/elsewhere"));
    QCOMPARE(m_server->lastRequest()->replyStatus, 302);

    m_server->clearScripts();
    // The redirect served its single request, so the path is unknown once more.
    QCOMPARE(call(*m_server, "GET", "/not/a/route").status, 404);
}

void TestStudioServer::scriptedFaults() {
    // Late, from the route's own handler.
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(300));
    QElapsedTimer clock;
    clock.start();
    auto late = call(*m_server, "GET", "/customers/programs");
    // Ten milliseconds less than the 300 asked for, since a timer may fire slightly early.
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(late.status, 200);
    QCOMPARE(late.json().value("result"), QJsonValue(true));

    // Dropped: no reply at all, recorded with status 0.
    m_server->scriptNext("/auth", StudioReply::drop());
    auto dropped =
        call(*m_server, "POST", "/auth", JsonHeaders, json({{"email", "x"}, {"password", "y"}}));
    // The read ended because the connection went away, not by timeout. No header came, so the
    // status keeps its default of 0, and the journal shows the same number for a request without a
    // reply.
    QVERIFY(dropped.closed);
    QCOMPARE(dropped.status, 0);
    QCOMPARE(m_server->lastRequest("/auth")->replyStatus, 0);

    // Cut: the announced length is not delivered.
    m_server->scriptNext("/customers/programs",
                         StudioReply::fromRoute(0, StudioReply::Fault::CutBody));
    auto cut = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(cut.status, 200);
    QVERIFY(cut.closed);
    // Without this check, a reply that announced nothing would make the comparison below
    // meaningless.
    QVERIFY(cut.announcedLength > 0);
    QVERIFY(cut.body.size() < cut.announcedLength);

    // The server goes on answering afterwards.
    QCOMPARE(call(*m_server, "GET", "/customers/programs").status, 200);
}

// The route is a column of its own because scripts are filed under the route pattern, not the
// target: "/generated/5000?seed=3" is scripted as "/generated/%@".
void TestStudioServer::trickledRepliesArriveWhole_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("range");
    QTest::newRow("JSON body") << QByteArray("GET") << QByteArray("/customers/programs")
                               << "/customers/programs" << QByteArray();
    QTest::newRow("media file") << QByteArray("GET") << QByteArray("/media/clip.bin")
                                << "/media/clip.bin" << QByteArray();
    QTest::newRow("media range") << QByteArray("GET") << QByteArray("/media/clip.bin")
                                 << "/media/clip.bin" << QByteArray("bytes=200-");
    // The reply announces a length but has no body to spread out; trickling must not make the
    // client wait for one.
    QTest::newRow("media head") << QByteArray("HEAD") << QByteArray("/media/clip.bin")
                                << "/media/clip.bin" << QByteArray();
    QTest::newRow("generated body") << QByteArray("GET") << QByteArray("/generated/5000?seed=3")
                                    << "/generated/%@" << QByteArray();
}

// Fetches the same target twice, first plainly and then trickled, and requires equal replies. The
// plain reply serves as the reference, so no expected bytes need to be written down.
void TestStudioServer::trickledRepliesArriveWhole() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QString, route);
    QFETCH(QByteArray, range);
    useOwnMedia();
    StudioHeaders headers;
    if (!range.isEmpty())
        headers.append({"Range", range});
    const auto plain = call(*m_server, method, target, headers);
    // Accepts 200 and 206, as one row asks for a range. It also catches a target that fails both
    // times, which would otherwise compare as equal.
    QVERIFY(plain.status >= 200 && plain.status < 300);
    // A body of several pieces, each sent on its own, whether it is held in memory or
    // streamed from a file.
    m_server->scriptNext(route, StudioReply::trickle(StudioReply::fromRoute(0), 97, 1));
    const auto trickled = call(*m_server, method, target, headers);
    QCOMPARE(trickled.status, plain.status);
    // The reply was complete by its announced length, not ended by a close.
    QVERIFY(!trickled.closed);
    QCOMPARE(trickled.announcedLength, plain.announcedLength);
    QCOMPARE(trickled.body, plain.body);
    QCOMPARE(m_server->lastRequest()->replyStatus, plain.status);
}

// Uses its own socket instead of call(), since call() would block until the whole body had come.
void TestStudioServer::heldRepliesWaitForTheRelease() {
    useOwnMedia();
    m_server->scriptNext("/media/clip.bin", StudioReply::heldAfter(StudioReply::fromRoute(0), 300));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(rawRequest("GET", "/media/clip.bin", {}, {}));
    QByteArray data;
    // Gives -1 until the header block is complete, so the loops below wait for the headers as well
    // as the body. For a header block of 120 bytes, 424 bytes in the buffer mean 300 bytes of
    // body.
    const auto bodyBytes = [&data] {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        return headEnd < 0 ? -1 : data.size() - headEnd - 4;
    };
    while (bodyBytes() < 300 && socket.waitForReadyRead(5000))
        data += socket.readAll();
    QVERIFY(data.startsWith("HTTP/1.1 200"));
    // The full length is announced although only 300 bytes have been let through, so a client sees
    // a stalled download and not a short file.
    QVERIFY(data.contains("Content-Length: 1000"));
    // Another request answered meanwhile: the held one has still sent no more.
    QCOMPARE(call(*m_server, "GET", "/auth/validate").status, 200);
    data += socket.readAll();
    // Exactly 300: neither less than the hold point nor anything past it.
    QCOMPARE(bodyBytes(), 300);
    QCOMPARE(data.right(300), m_clip.left(300));

    m_server->releaseHeld();
    while (bodyBytes() < 1000 && socket.waitForReadyRead(5000))
        data += socket.readAll();
    // The earlier bytes are still in the buffer, so this compares the body across the hold and
    // would show a gap or a repeat at byte 300.
    QCOMPARE(data.right(1000), m_clip);
    // The connection goes on with the next request.
    data.clear();
    // The script was used up by the first reply, so this one is not held.
    socket.write(rawRequest("GET", "/media/clip.bin", {}, {}));
    QCOMPARE(readReply(socket, data).body, m_clip);
}

// The journal keeps a limited number of requests and drops the oldest first.
void TestStudioServer::journalKeepsTheRecentRequests() {
    QCOMPARE(StudioServer::DefaultJournalCapacity, 1000);
    m_server->setJournalCapacity(3);
    QSignalSpy recorded(m_server.get(), &StudioServer::requestRecorded);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(call(*m_server, "GET", "/auth/validate?n=" + QByteArray::number(i)).status, 200);
    // Waits until all five are recorded; looking earlier could find an older set of three.
    QTRY_COMPARE(recorded.size(), 5);
    const auto kept = m_server->requests();
    QCOMPARE(kept.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Of the requests n=0 to n=4 the last three remain, so entry 0 holds n=2 and entry 2 holds
        // n=4.
        QCOMPARE(kept[i].query.queryItemValue("n"), QString::number(i + 2)); // oldest first
        QCOMPARE(kept[i].replyStatus, 200);
    }
}

void TestStudioServer::headerLimitAppliesToCompleteHeaderBlocks_data() {
    QTest::addColumn<qsizetype>("headerBytes"); // the block before its blank line
    QTest::addColumn<bool>("refused");
    QTest::newRow("well under the limit") << qsizetype(4 * 1024) << false;
    // Four bytes are left for the blank line, so the block with its end is exactly as long as the
    // limit allows.
    QTest::newRow("at the limit") << StudioServer::MaxHeaderBytes - 4 << false;
    // One byte too many even before the blank line is counted.
    QTest::newRow("over the limit") << StudioServer::MaxHeaderBytes + 1 << true;
    QTest::newRow("far over the limit") << StudioServer::MaxHeaderBytes * 3 << true;
}

void TestStudioServer::headerLimitAppliesToCompleteHeaderBlocks() {
    QFETCH(qsizetype, headerBytes);
    QFETCH(bool, refused);
    // The whole block, blank line included, is written at once.
    QByteArray head = "GET /auth/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    // Fills the last header up to the wanted size. The text so far is 56 bytes, so a block of 4096
    // gets 4040 filler bytes.
    head += QByteArray(headerBytes - head.size(), 'a');
    QCOMPARE(head.size(), headerBytes);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(head + "\r\n\r\n");
    QByteArray data;
    const auto reply = readReply(socket, data);
    if (refused) {
        QCOMPARE(reply.status, 431);
        // The server closes after refusing. The close can arrive later than the reply, so the
        // state is polled.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // A refused request does not reach the journal.
        QVERIFY(m_server->requests().isEmpty());
    } else {
        QCOMPARE(reply.status, 200);
        QCOMPARE(m_server->requests().size(), 1);
    }
}

// Checks that replies keep the order of their requests on one connection, and when the server
// keeps the connection or closes it.
void TestStudioServer::persistentConnectionsAnswerInOrder() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(200));
    // Two requests written at once: the first is answered late, yet first.
    socket.write(rawRequest("GET", "/customers/programs", {}, {}) +
                 rawRequest("GET", "/auth/validate", {}, {}));
    // Shared by the reads on this socket: when both replies arrive together, the second waits in
    // here after the first has been taken out.
    QByteArray data;
    const auto first = readReply(socket, data);
    const auto second = readReply(socket, data);
    QCOMPARE(first.status, 200);
    // Only the programs reply has "response", so this shows which of the two requests was answered
    // first.
    QVERIFY(first.json().contains("response"));
    QCOMPARE(second.json(), QJsonObject({{"result", false}, {"message", "Token not accepted"}}));
    QCOMPARE(first.header("Connection"), QByteArray("keep-alive"));

    // A request that asks for a close is answered first and the connection ends afterwards; the
    // earlier two, which did not ask, left it open.
    socket.write(rawRequest("GET", "/auth/validate", {{"Connection", "close"}}, {}));
    const auto last = readReply(socket, data);
    QCOMPARE(last.header("Connection"), QByteArray("close"));
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestStudioServer::analyticsIntakeRecordsBatches() {
    // Holds one call of each kind the intake is shown to take, with nested objects, so the
    // comparison at the end covers the depth of the batch too.
    const QJsonObject batch{
        {"writeKey", "demo-write-key"},
        {"batch",
         QJsonArray{QJsonObject{{"type", "identify"},
                                {"userId", "4207"},
                                {"traits", QJsonObject{{"email", "maya.okafor@example.com"}}}},
                    QJsonObject{{"type", "track"},
                                {"event", "SIGNOUT"},
                                {"properties", QJsonObject{{"mobile_analytics_version", 1}}}}}}};
    auto accepted = call(*m_server, "POST", "/analytics/batch", JsonHeaders, json(batch));
    QCOMPARE(accepted.status, 200);
    // Counts the calls inside the batch, not the batches.
    QCOMPARE(accepted.json().value("accepted").toInt(), 2);

    // The batch is well formed, but its one call has a type the intake refuses.
    auto refused = call(*m_server, "POST", "/analytics/batch", JsonHeaders,
                        json({{"batch", QJsonArray{QJsonObject{{"type", "page"}}}}}));
    QCOMPARE(refused.status, 400);
    QCOMPARE(call(*m_server, "POST", "/analytics/batch", JsonHeaders, json({{"calls", 1}})).status,
             400);

    // Only the accepted batch is kept, unchanged and with its write key; neither refused one left
    // a trace.
    QCOMPARE(m_server->analyticsBatches(), QList<QJsonObject>{batch});
}

// Goes through the ways a start can fail, then through a small data set whose tokens outlive the
// server by means of a state file.
void TestStudioServer::dataFolderAndStateFile() {
    StudioServer missing(QStringLiteral("/nonexistent/studio-data"));
    QVERIFY(!missing.start());
    QVERIFY(!missing.errorString().isEmpty());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile broken(dir.filePath("programs.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("[not an object");
    broken.close();
    StudioServer unreadable(dir.path());
    QVERIFY(!unreadable.start());
    // The error names the file, so whoever edits the data knows where to look.
    QVERIFY(unreadable.errorString().contains("programs.json"));

    // A data set of the test's own, with tokens kept in a state file across restarts.
    QVERIFY(broken.remove());
    auto write = [&](const QString& name, const QJsonObject& o) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson());
    };
    // The smallest data set that allows a sign-in: one studio and one member, tied together by the
    // id 9. There is no programs file, which must count as an empty list and not as an error.
    write("studios.json",
          {{"studios", QJsonArray{QJsonObject{{"id", 9}, {"code", "TESTS1"}, {"name", "T"}}}}});
    write(
        "members.json",
        {{"members",
          QJsonArray{QJsonObject{
              {"password", StudioData::hashPassword("pw-1", 1000)},
              {"user", QJsonObject{{"id", 5}, {"email", "a@example.com"}, {"customer_id", 9}}}}}}});
    // The folder "state" does not exist yet; the server has to make it.
    const QString state = dir.filePath("state/state.json");
    QString token;
    {
        // The block ends this server before the file is read and the next server starts, so the
        // token can only have come across through the file.
        StudioServer first(dir.path());
        first.data().setStateFile(state);
        QVERIFY(first.start());
        token =
            QJsonDocument::fromJson(call(first, "POST", "/auth", JsonHeaders,
                                         json({{"email", "a@example.com"}, {"password", "pw-1"}}))
                                        .body)
                .object()
                .value("user")
                .toObject()
                .value("token")
                .toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(call(first, "GET", "/customers/programs")
                     .json()
                     .value("response")
                     .toObject()
                     .value("programs"),
                 QJsonValue(QJsonArray()));
    }
    QFile stateFile(state);
    QVERIFY(stateFile.open(QIODevice::ReadOnly));
    QVERIFY2(!stateFile.readAll().contains(token.toUtf8()), "only a hash of a token is kept");
    // Masks out all but the read rights of group and others; nothing may be left, so only the
    // owner can read the file.
    QCOMPARE(stateFile.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    StudioServer second(dir.path());
    second.data().setStateFile(state);
    QVERIFY(second.start());
    QCOMPARE(
        call(second, "GET", "/auth/validate", {{"TOKEN", token.toUtf8()}}).json().value("result"),
        QJsonValue(true));
    // Started on the same folder but without being told of the state file. The token is unknown to
    // it, so the file is not picked up by itself although it lies below the data folder.
    StudioServer forgetful(dir.path());
    QVERIFY(forgetful.start());
    QCOMPARE(call(forgetful, "GET", "/auth/validate", {{"TOKEN", token.toUtf8()}})
                 .json()
                 .value("result"),
             QJsonValue(false));
}

void TestStudioServer::listensOnlyOn127001() {
    // Shows that the server is up on this port; without it, the refusal below would prove nothing.
    QCOMPARE(call(*m_server, "GET", "/auth/validate").status, 200);
    // Another loopback address of this machine reaches nothing on that port.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), m_server->port());
    QVERIFY(!socket.waitForConnected(2000));
    // Refused, and not timed out: the machine was reached but nothing listens there.
    QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
}

// --- classes and playlists ----------------------------------------------------------------

void TestStudioServer::demoCatalogueIsRealistic() {
    // Checks that the demo data has the variety other tests and the app depend on, and that its
    // parts refer to each other correctly. It reads the files directly and makes no request.
    const QJsonObject catalogue = demoCatalogue();
    const QJsonArray classes = catalogue.value("classes").toArray();
    QVERIFY(classes.size() >= 24);

    // Programs and their exercise templates: A has 2 columns, B 3, C 4, D 7.
    QHash<qint64, int> columns;
    QHash<qint64, qint64> programStudio;
    for (const auto& p :
         readJsonFile(QDir(StudioServer::defaultDataDir()).filePath("programs.json"))
             .value("programs")
             .toArray()) {
        const QJsonObject o = p.toObject();
        const QHash<QString, int> counts = {
            {"TEMPLATE_A", 2}, {"TEMPLATE_B", 3}, {"TEMPLATE_C", 4}, {"TEMPLATE_D", 7}};
        // A template key that is not in the table gives 0 columns, which the comparison of the
        // kinds further down would reject once a class uses it.
        columns.insert(o.value("id").toInteger(), counts.value(o.value("template_key").toString()));
        programStudio.insert(o.value("id").toInteger(), o.value("customer_id").toInteger());
    }
    // The column counts that really occur among the classes, not just among the programs.
    QSet<int> kinds;
    QSet<qint64> harbourPrograms;
    QHash<QString, int> updateSeconds;
    int dividers = 0, shades = 0, guides = 0, videos = 0;
    for (const auto& value : classes) {
        const QJsonObject c = value.toObject();
        const qint64 program = c.value("program_id").toInteger();
        QVERIFY(columns.contains(program));
        kinds.insert(columns.value(program));
        // 31 is the customer id of the demo member's studio.
        if (programStudio.value(program) == 31)
            harbourPrograms.insert(program);
        // Counts the classes per update time; the text serves as the key, as it goes down to the
        // second.
        ++updateSeconds[c.value("updated_at").toString()];
        // Adding the boolean counts the classes that have the key.
        guides += c.contains("guide");
        for (const auto& r : c.value("routines").toArray()) {
            const QJsonObject routine = r.toObject();
            videos += routine.value("video_url").isString();
            for (const auto& e : routine.value("exercises").toArray()) {
                const QJsonObject row = e.toObject();
                const QJsonObject style = row.value("style").toObject();
                if (style.value("divider").toBool()) {
                    ++dividers;
                    // A divider row is left before the column check, since that check is for
                    // exercise rows.
                    continue;
                }
                shades += style.contains("shade");
                // Each exercise row must have as many columns as the template of its class's
                // program: a TEMPLATE_C program requires four.
                QCOMPARE(row.value("exercise_cols").toArray().size(), columns.value(program));
            }
        }
    }
    QCOMPARE(kinds, (QSet<int>{2, 3, 4, 7}));
    QCOMPARE(harbourPrograms.size(), 2);
    // Needed by the listing tests: only with a shared second can a page end in the middle of one.
    QVERIFY2(std::any_of(updateSeconds.begin(), updateSeconds.end(), [](int n) { return n > 1; }),
             "some classes share one server update second");
    QVERIFY(dividers > 0 && shades > 0 && guides > 0 && videos > 0);

    // Playlists of 3 to 8 tracks, at least one "OPEN"; tracks of different lengths whose
    // generated audio is there to download.
    bool open = false;
    for (const auto& p : catalogue.value("playlists").toArray()) {
        const QJsonObject playlist = p.toObject();
        const auto n = playlist.value("tracks").toArray().size();
        // The count is passed as the message, so a failure says how many tracks there were.
        QVERIFY2(n >= 3 && n <= 8, qPrintable(QString::number(n)));
        open = open || playlist.value("mode") == QJsonValue("OPEN");
    }
    QVERIFY(open);
    QSet<int> lengths;
    const QDir media(StudioServer::defaultMediaDir());
    for (const auto& t : catalogue.value("tracks").toArray()) {
        const QJsonObject track = t.toObject();
        // Collected as a set, so two tracks of equal length make it smaller than the list; the
        // comparison after the loop then fails.
        lengths.insert(track.value("time").toInt());
        const QString url = track.value("audio_url").toString();
        QVERIFY(url.startsWith("{base}/media/tracks/"));
        // Cuts the 13 characters of "{base}/media/", leaving a path such as "tracks/..." relative
        // to the media folder. The prefix has been checked just before, so the cut is at the right
        // place. A size of 0 covers both an empty and an absent file.
        QVERIFY2(QFileInfo(media.filePath(url.mid(13))).size() > 0, qPrintable(url));
    }
    QCOMPARE(lengths.size(), catalogue.value("tracks").toArray().size());
    for (const auto& m : catalogue.value("media").toArray())
        QVERIFY2(media.exists(m.toObject().value("path").toString()),
                 qPrintable(m.toObject().value("path").toString()));
}

// The query column is what goes over the wire; the others describe the same request for the test's
// own calculation, so the two have to be kept in step.
void TestStudioServer::classListingsPageAndOrder_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("field"); // the JSON key the listing is bounded by
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("bound"); // empty: none
    QTest::addColumn<int>("limit");     // 0: none

    QTest::newRow("updated after, limited")
        << QByteArray(
               "offset_field=updated_at&offset_time=2026-06-01T00%3A00%3A00Z&order=newer&limit=5")
        << "updated_at" << true << "2026-06-01T00:00:00Z" << 5;
    // The bound is inclusive: a class updated on that very second is listed.
    QTest::newRow("updated after, bound on a shared second")
        << QByteArray(
               "offset_field=updated_at&offset_time=2026-11-20T12%3A00%3A00Z&order=newer&limit=50")
        << "updated_at" << true << "2026-11-20T12:00:00Z" << 50;
    QTest::newRow("updated after 1970, no limit")
        << QByteArray("offset_field=updated_at&offset_time=1970-01-01T00%3A00%3A00Z&order=newer")
        << "updated_at" << true << "1970-01-01T00:00:00Z" << 0;
    // The expected limit is 0 as in the row before: both requests must give the full list.
    QTest::newRow("updated after, limit 0 is no limit")
        << QByteArray(
               "offset_field=updated_at&offset_time=1970-01-01T00%3A00%3A00Z&order=newer&limit=0")
        << "updated_at" << true << "1970-01-01T00:00:00Z" << 0;
    QTest::newRow("released before, limited")
        << QByteArray("offset_field=release_date&offset_time=2026-12-17T22%3A00%3A00Z&order=older&"
                      "limit=10")
        << "release_date" << false << "2026-12-17T22:00:00Z" << 10;
    // 17:00:00.500 at +01:00 is 16:00:00.500 UTC. The stored times are whole seconds, so a bound
    // of 16:00:00 selects the same classes. The plus sign is sent as %2B because a bare one in a
    // query can be read as a space.
    QTest::newRow("released before, fraction of a second and an offset")
        << QByteArray("offset_field=release_date&offset_time=2026-08-19T17%3A00%3A00.500%2B01%3A00&"
                      "order=older&limit=4")
        << "release_date" << false << "2026-08-19T16:00:00Z" << 4;
    QTest::newRow("released after")
        << QByteArray("offset_field=release_date&offset_time=2026-09-01T00%3A00%3A00Z&order=newer")
        << "release_date" << true << "2026-09-01T00:00:00Z" << 0;
    // The same moment as in the row on the shared second, sent without its Z.
    QTest::newRow("time without an offset is UTC")
        << QByteArray("offset_field=updated_at&offset_time=2026-11-20T12%3A00%3A00&order=newer")
        << "updated_at" << true << "2026-11-20T12:00:00Z" << 0;
    QTest::newRow("updated before")
        << QByteArray(
               "offset_field=updated_at&offset_time=2026-07-01T00%3A00%3A00Z&order=older&limit=3")
        << "updated_at" << false << "2026-07-01T00:00:00Z" << 3;
    // The defaults: ordered by release date, newest first, with neither a bound nor a limit.
    QTest::newRow("no parameters: newest release first")
        << QByteArray() << "release_date" << false << QString() << 0;
}

void TestStudioServer::classListingsPageAndOrder() {
    QFETCH(QByteArray, query);
    QFETCH(QString, field);
    QFETCH(bool, newer);
    QFETCH(QString, bound);
    QFETCH(int, limit);

    // What the listing must hold, worked out from the catalogue file: the studio's live
    // classes within the bound, ordered by the field (ties by id) in the listing's direction.
    struct Entry {
        QString when;
        qint64 id;
    };
    // Built independently of the server, in the order filter, sort, cut; cutting before sorting
    // would keep the wrong classes.
    QList<Entry> expected;
    for (const auto& v : demoCatalogue().value("classes").toArray()) {
        const QJsonObject c = v.toObject();
        const qint64 program = c.value("program_id").toInteger();
        // 501 and 502 are the programs of the demo studio, which the request below names.
        if (c.value("archived").toBool() || (program != 501 && program != 502))
            continue;
        const QString when = c.value(field).toString();
        // The times share one fixed-width UTC form, so comparing them as text orders them in time.
        // A class exactly on the bound is kept in both directions.
        if (!bound.isEmpty() && (newer ? when < bound : when > bound))
            continue;
        expected.append({when, c.value("id").toInteger()});
    }
    // Ids break ties in the same direction as the times: of two classes updated in one second,
    // "newer" puts the smaller id first and "older" the larger.
    std::sort(expected.begin(), expected.end(), [newer](const Entry& a, const Entry& b) {
        return newer ? std::pair(a.when, a.id) < std::pair(b.when, b.id)
                     : std::pair(a.when, a.id) > std::pair(b.when, b.id);
    });
    if (limit > 0 && expected.size() > limit)
        expected.resize(limit);
    QList<qint64> expectedIds;
    for (const auto& e : expected)
        expectedIds.append(e.id);
    // Guards against a row that selects nothing: it would compare two empty lists, and there would
    // be no first entry to look at below.
    QVERIFY(!expectedIds.isEmpty());

    const auto reply =
        call(*m_server, "GET", "/essentials/classes" + (query.isEmpty() ? "" : "?" + query),
             {{"ACCEPT", "application/vnd.vortelane-v1+json"}, {"CUSTOMER", "HARBOR"}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value("result"), QJsonValue(true));
    QCOMPARE(ids(classesOf(reply)), expectedIds);
    // A summary carries exactly the fields of a catalogue entry.
    const QJsonObject first = classesOf(reply).first().toObject();
    // keys() comes in alphabetical order, so the expected names must be written that way. A key
    // too many or too few fails.
    QCOMPARE(first.keys(), (QStringList{"artwork_url", "created_at", "id", "name", "program_id",
                                        "release_date", "updated_at"}));
    // Ids must be JSON numbers; a string of digits would fail here.
    QVERIFY(first.value("id").isDouble());
    QVERIFY(first.value("program_id").isDouble());
    QVERIFY(first.value("artwork_url")
                .toString()
                .startsWith(m_server->baseUrl().toString() + "/media/"));
    QVERIFY(QDateTime::fromString(first.value("release_date").toString(), Qt::ISODate).isValid());
}

void TestStudioServer::classListingParametersAreChecked_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<StudioHeaders>("headers");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown field")
        << QByteArray("/essentials/classes?offset_field=name&order=newer") << StudioHeaders{}
        << 400;
    QTest::newRow("unknown order")
        << QByteArray("/essentials/classes?order=latest") << StudioHeaders{} << 400;
    // A date alone is refused rather than taken as midnight.
    QTest::newRow("time without a time")
        << QByteArray("/essentials/classes?offset_time=2026-01-01") << StudioHeaders{} << 400;
    QTest::newRow("negative limit")
        << QByteArray("/essentials/classes?limit=-1") << StudioHeaders{} << 400;
    QTest::newRow("limit not a number")
        << QByteArray("/essentials/classes?limit=ten") << StudioHeaders{} << 400;
    QTest::newRow("unknown customer")
        << QByteArray("/essentials/classes") << StudioHeaders{{"CUSTOMER", "NOSUCH"}} << 404;
    QTest::newRow("other API version")
        << QByteArray("/essentials/classes")
        << StudioHeaders{{"ACCEPT", "application/vnd.vortelane-v2+json"}} << 406;
    QTest::newRow("archived, unknown customer") << QByteArray("/essentials/classes/archived")
                                                << StudioHeaders{{"CUSTOMER", "NOSUCH"}} << 404;
    // A token that was sent but is unknown is refused, although the same kind of request without a
    // token is answered with an outline.
    QTest::newRow("detail, made-up token")
        << QByteArray("/essentials/classes/1001") << StudioHeaders{{"TOKEN", "abc"}} << 401;
    QTest::newRow("playlist, made-up token")
        << QByteArray("/playlists/601") << StudioHeaders{{"TOKEN", "abc"}} << 401;
    QTest::newRow("listing, POST") << QByteArray("/essentials/classes") << StudioHeaders{} << 405;
}

void TestStudioServer::classListingParametersAreChecked() {
    QFETCH(QByteArray, target);
    QFETCH(StudioHeaders, headers);
    QFETCH(int, status);
    // The method hangs on the name of the row, so renaming that row would turn it into a GET and
    // break its 405.
    const QByteArray method =
        QTest::currentDataTag() == QByteArray("listing, POST") ? "POST" : "GET";
    const auto reply = call(*m_server, method, target, headers, method == "POST" ? "{}" : "");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value("result"), QJsonValue(false));
    // Each refusal carries a text beside the status.
    QVERIFY(reply.json().value("message").isString());
}

void TestStudioServer::archivedClassesAreListedApart() {
    QList<qint64> archived;
    for (const auto& v : demoCatalogue().value("classes").toArray())
        if (v.toObject().value("archived").toBool() &&
            v.toObject().value("program_id").toInteger() <= 502)
            archived.append(v.toObject().value("id").toInteger());
    QVERIFY(!archived.isEmpty());

    const auto reply = call(*m_server, "GET", "/essentials/classes/archived");
    QCOMPARE(reply.status, 200);
    // The ids are compared in order, so the server must list archived classes as the file does.
    QCOMPARE(ids(classesOf(reply)), archived);
    // Archived classes leave the listings.
    const auto all = ids(classesOf(call(*m_server, "GET", "/essentials/classes")));
    for (qint64 id : archived)
        QVERIFY(!all.contains(id));
    // Another studio has its own (none archived among its few classes).
    const auto other =
        call(*m_server, "GET", "/essentials/classes/archived", {{"CUSTOMER", "NORTHF"}});
    QCOMPARE(other.status, 200);
    // An empty list with status 200, not an error. The check after it shows that this studio does
    // have classes, so the list is empty for want of archived ones.
    QCOMPARE(classesOf(other), QJsonArray());
    QVERIFY(!ids(classesOf(call(*m_server, "GET", "/essentials/classes", {{"CUSTOMER", "NORTHF"}})))
                 .isEmpty());
}

// Compares what three kinds of visitor see of one class: an active member, a visitor without a
// token, and a member with a paused subscription, who has also bought another class.
void TestStudioServer::classDetailIsCompleteForMembersWithAccess() {
    auto detail = [this](const QByteArray& id, const QString& token) {
        StudioHeaders headers = {{"ACCEPT", "application/vnd.vortelane-v1+json"}};
        // An empty token means that no header is sent; an unknown token in the header would be
        // refused with 401 instead.
        if (!token.isEmpty())
            headers.append({"TOKEN", token.toUtf8()});
        const auto reply = call(*m_server, "GET", "/essentials/classes/" + id, headers);
        return std::pair(reply.status, reply.json().value("response").toObject());
    };
    // Adds up the exercises over the routines, since an outline keeps the routines and loses only
    // what is in them.
    auto exerciseCount = [](const QJsonObject& c) {
        int n = 0;
        for (const auto& r : c.value("routines").toArray())
            n += r.toObject().value("exercises").toArray().size();
        return n;
    };
    QJsonObject stored;
    for (const auto& v : demoCatalogue().value("classes").toArray())
        if (v.toObject().value("id").toInteger() == 1002)
            stored = v.toObject();
    // Links in the file name the server as "{base}".
    stored = QJsonDocument::fromJson(QJsonDocument(stored).toJson().replace(
                                         "{base}", m_server->baseUrl().toString().toUtf8()))
                 .object();

    // An active member gets the whole class.
    const QString active = signIn();
    const auto [status, full] = detail("1002", active);
    QCOMPARE(status, 200);
    QCOMPARE(full.value("complete"), QJsonValue(true));
    QCOMPARE(full.value("purchase_status").toObject().value("purchased"), QJsonValue(false));
    QCOMPARE(full.value("routines"), stored.value("routines"));
    QCOMPARE(full.value("playlist"), stored.value("playlist"));
    QCOMPARE(full.value("name"), stored.value("name"));
    // These two keys steer the server and must not reach a client.
    QVERIFY(!full.contains("archived") && !full.contains("purchased_by"));
    // Makes the zero further down meaningful: the class has exercises, so an outline without them
    // has had them taken out.
    QVERIFY(exerciseCount(full) > 0);

    // Without a token, or with a paused subscription: the outline only, marked incomplete.
    const QString paused = signIn("tomas.reyes@example.com", "harbour-demo-8");
    for (const QString& token : {QString(), paused}) {
        const auto [s, outline] = detail("1002", token);
        QCOMPARE(s, 200);
        QCOMPARE(outline.value("complete"), QJsonValue(false));
        // The outline still shows how many routines there are, and the same playlist entry as the
        // full class.
        QCOMPARE(outline.value("routines").toArray().size(),
                 full.value("routines").toArray().size());
        QCOMPARE(exerciseCount(outline), 0);
        QCOMPARE(outline.value("playlist"), full.value("playlist"));
    }
    // A class the paused member bought is whole for them.
    const auto [s, bought] = detail("1004", paused);
    QCOMPARE(s, 200);
    QCOMPARE(bought.value("complete"), QJsonValue(true));
    // Access comes from the purchase here, as this member's subscription gave only the outline of
    // the other class.
    QCOMPARE(bought.value("purchase_status").toObject().value("purchased"), QJsonValue(true));

    // A class of another studio is not found here.
    QCOMPARE(detail("1029", active).first, 404);
    // The id exists when the right studio is named, so the 404 above was about the studio.
    QCOMPARE(call(*m_server, "GET", "/essentials/classes/1029", {{"CUSTOMER", "NORTHF"}}).status,
             200);
}

void TestStudioServer::playlistTracksCarryTheirMedia() {
    const QString token = signIn();
    const auto reply = call(*m_server, "GET", "/playlists/601", {{"TOKEN", token.toUtf8()}});
    QCOMPARE(reply.status, 200);
    const QJsonObject playlist = reply.json().value("response").toObject();
    QCOMPARE(playlist.value("id").toInteger(), 601);
    QVERIFY(playlist.value("name").isString());
    QCOMPARE(playlist.value("mode"), QJsonValue("INTEGRATED"));
    const QJsonArray tracks = playlist.value("tracks").toArray();
    // Ensures that the loop below has something to check.
    QVERIFY(tracks.size() >= 3);
    for (const auto& t : tracks) {
        const QJsonObject track = t.toObject();
        for (const char* key : {"id", "title", "artist", "time", "bpm", "play_count", "likes_count",
                                "genre", "category", "audio_url", "file_size_bytes"})
            QVERIFY2(track.contains(QLatin1String(key)), key);
        const QString url = track.value("audio_url").toString();
        // Ends with the folder, so a link to another host or another part of the server fails.
        QVERIFY(url.startsWith(m_server->baseUrl().toString() + "/media/tracks/"));
        // The announced size is the size of what the link serves.
        const auto audio = call(*m_server, "GET", QUrl(url).path().toUtf8());
        // Fetched without a token: the link alone is enough, and the access check lies in whether
        // the link is given out.
        QCOMPARE(audio.status, 200);
        QCOMPARE(audio.body.size(), track.value("file_size_bytes").toInteger());
        QVERIFY(audio.header("Content-Type").startsWith("audio/"));
    }
    // Without access the list comes without its audio.
    const auto outline = call(*m_server, "GET", "/playlists/601");
    QCOMPARE(outline.status, 200);
    for (const auto& t : outline.json().value("response").toObject().value("tracks").toArray())
        QVERIFY(!t.toObject().contains("audio_url"));
    // A member whose subscription is paused gets the audio of a class they bought.
    const QString paused = signIn("tomas.reyes@example.com", "harbour-demo-8");
    // Finds a class this member bought that also has a playlist. If several match, the last one
    // wins, which makes no difference to the check.
    QByteArray bought;
    for (const auto& v : demoCatalogue().value("classes").toArray())
        if (v.toObject().value("purchased_by").toArray().contains(4311) &&
            v.toObject().contains("playlist"))
            bought = QByteArray::number(
                v.toObject().value("playlist").toObject().value("id").toInteger());
    QVERIFY(!bought.isEmpty());
    // The same member and token get audio links for the bought playlist and none for 601, so the
    // decision is made per playlist and not per member.
    for (const auto& [target, audio] : {std::pair(QByteArray("/playlists/") + bought, true),
                                        std::pair(QByteArray("/playlists/601"), false)})
        for (const auto& t : call(*m_server, "GET", target, {{"TOKEN", paused.toUtf8()}})
                                 .json()
                                 .value("response")
                                 .toObject()
                                 .value("tracks")
                                 .toArray())
            QCOMPARE(t.toObject().contains("audio_url"), audio);
    // A playlist of another studio's class is not found here.
    QCOMPARE(call(*m_server, "GET", "/playlists/601", {{"CUSTOMER", "EMBERR"}}).status, 404);
}

// The forms below are ones a lenient number parser could take for a known id; in a path only plain
// digits may count.
void TestStudioServer::idsInPathsAreDecimal_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("class") << QByteArray("/essentials/classes/1001") << 200;
    QTest::newRow("class, letters") << QByteArray("/essentials/classes/abc") << 404;
    QTest::newRow("class, exponent") << QByteArray("/essentials/classes/1e3") << 404;
    QTest::newRow("class, sign") << QByteArray("/essentials/classes/-1001") << 404;
    // "%2B1001" decodes to "+1001". Qt's own conversion accepts a leading plus and also the space
    // of the next row, so the digits need a check of their own.
    QTest::newRow("class, plus") << QByteArray("/essentials/classes/%2B1001") << 404;
    QTest::newRow("class, space") << QByteArray("/essentials/classes/%201001") << 404;
    QTest::newRow("class, fraction") << QByteArray("/essentials/classes/1001.0") << 404;
    QTest::newRow("class, unknown") << QByteArray("/essentials/classes/999999") << 404;
    // Too large for 64 bits. It ends in 1001, so a parser that kept only the last digits would
    // find a class.
    QTest::newRow("class, too long")
        << QByteArray("/essentials/classes/10000000000000000000001001") << 404;
    QTest::newRow("playlist") << QByteArray("/playlists/601") << 200;
    // 0x259 is 601 in decimal, the id of the row above.
    QTest::newRow("playlist, hex") << QByteArray("/playlists/0x259") << 404;
    // The encoded slash stays inside its segment, so the id is "601/1" and not a playlist followed
    // by another segment.
    QTest::newRow("playlist, encoded slash") << QByteArray("/playlists/601%2F1") << 404;
    QTest::newRow("playlist, unknown") << QByteArray("/playlists/1") << 404;
}

void TestStudioServer::idsInPathsAreDecimal() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    const auto reply = call(*m_server, "GET", target);
    QCOMPARE(reply.status, status);
    // One expression covers both cases: the result is true exactly where 200 is expected, and an
    // explicit false elsewhere.
    QCOMPARE(reply.json().value("result"), QJsonValue(status == 200));
}

// --- media --------------------------------------------------------------------------------

void TestStudioServer::useOwnMedia() {
    QVERIFY(m_media.isValid());
    // The arguments are seed, first byte and count, so the same 1000 bytes come out each time.
    m_clip = StudioServer::generatedBytes(99, 0, 1000);
    QFile file(m_media.filePath("clip.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_clip);
    // The bytes must be on disk before the time is set. Written later, at close(), they would move
    // the time back to now.
    QVERIFY(file.flush());
    // An hour in the past, so that a rewrite during a test changes the modification time for
    // certain, even on file systems with coarse times.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    m_server->setMediaDirectory(m_media.path());
}

void TestStudioServer::mediaRanges_data() {
    QTest::addColumn<QByteArray>("range");
    // Names a condition instead of holding a header value, because the tag and the date are known
    // only once the server has been asked.
    QTest::addColumn<QString>("ifRange"); // "", "etag", "other etag", "weak", "date", "other date"
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("first"); // of the bytes sent (206 and 200)
    QTest::addColumn<int>("last");

    QTest::newRow("no range") << QByteArray() << "" << 200 << 0 << 999;
    QTest::newRow("good range") << QByteArray("bytes=0-99") << "" << 206 << 0 << 99;
    QTest::newRow("range in the middle") << QByteArray("bytes=500-500") << "" << 206 << 500 << 500;
    QTest::newRow("open-ended") << QByteArray("bytes=100-") << "" << 206 << 100 << 999;
    // The last 100 of 1000 bytes, so 900 to 999.
    QTest::newRow("suffix") << QByteArray("bytes=-100") << "" << 206 << 900 << 999;
    // More than there is means everything, yet the reply is still a 206 with a Content-Range.
    QTest::newRow("suffix longer than the body")
        << QByteArray("bytes=-5000") << "" << 206 << 0 << 999;
    QTest::newRow("end past the body") << QByteArray("bytes=990-5000") << "" << 206 << 990 << 999;
    // Offsets run from 0 to 999, so 1000 is the first one that cannot be served. The -1 values are
    // not used, as the test stops early on 416.
    QTest::newRow("start at the end: 416") << QByteArray("bytes=1000-") << "" << 416 << -1 << -1;
    QTest::newRow("start past the end: 416")
        << QByteArray("bytes=4000-4100") << "" << 416 << -1 << -1;
    QTest::newRow("empty suffix: 416") << QByteArray("bytes=-0") << "" << 416 << -1 << -1;
    // A range that makes no sense is treated as if it had not been sent, unlike one that lies past
    // the end.
    QTest::newRow("backwards range is ignored") << QByteArray("bytes=5-2") << "" << 200 << 0 << 999;
    QTest::newRow("other unit is ignored") << QByteArray("items=0-5") << "" << 200 << 0 << 999;
    // Answered whole, so a client never gets a multipart body.
    QTest::newRow("several ranges are ignored")
        << QByteArray("bytes=0-1,5-6") << "" << 200 << 0 << 999;
    QTest::newRow("If-Range, same ETag") << QByteArray("bytes=10-19") << "etag" << 206 << 10 << 19;
    QTest::newRow("If-Range, other ETag")
        << QByteArray("bytes=10-19") << "other etag" << 200 << 0 << 999;
    // Resuming needs proof that the bytes are identical, which a weak tag does not give; even the
    // current tag fails once it is marked weak.
    QTest::newRow("If-Range, weak ETag") << QByteArray("bytes=10-19") << "weak" << 200 << 0 << 999;
    QTest::newRow("If-Range, same date") << QByteArray("bytes=10-19") << "date" << 206 << 10 << 19;
    QTest::newRow("If-Range, other date")
        << QByteArray("bytes=10-19") << "other date" << 200 << 0 << 999;
    // The condition is judged before the range: once it fails, the range no longer counts, and the
    // reply is 200 instead of 416.
    QTest::newRow("If-Range, other ETag, bad range")
        << QByteArray("bytes=4000-") << "other etag" << 200 << 0 << 999;
}

void TestStudioServer::mediaRanges() {
    QFETCH(QByteArray, range);
    QFETCH(QString, ifRange);
    QFETCH(int, status);
    QFETCH(int, first);
    QFETCH(int, last);
    useOwnMedia();

    // Fetched first without conditions to learn the tag and the date that the conditions are made
    // from.
    const auto plain = call(*m_server, "GET", "/media/clip.bin");
    const QByteArray etag = plain.header("ETag");
    const QByteArray modified = plain.header("Last-Modified");
    // More than two characters, so something stands between the quotes.
    QVERIFY(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 2);
    QVERIFY(modified.endsWith(" GMT"));

    StudioHeaders headers;
    if (!range.isEmpty())
        headers.append({"Range", range});
    const QHash<QString, QByteArray> conditions = {{"etag", etag},
                                                   {"other etag", "\"0123456789abcdef\""},
                                                   {"weak", "W/" + etag},
                                                   {"date", modified},
                                                   {"other date", "Mon, 01 Jan 2024 00:00:00 GMT"}};
    if (!ifRange.isEmpty())
        headers.append({"If-Range", conditions.value(ifRange)});

    const auto reply = call(*m_server, "GET", "/media/clip.bin", headers);
    QCOMPARE(reply.status, status);
    // Holds on each status, including 416, where both are 0.
    QCOMPARE(reply.header("Content-Length").toLongLong(), reply.body.size());
    QCOMPARE(reply.header("ETag"), etag);
    QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
    if (status == 416) {
        // The star stands for the absent range, and the total tells the client how long the file
        // really is.
        QCOMPARE(reply.header("Content-Range"), QByteArray("bytes */1000"));
        return;
    }
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/octet-stream"));
    // The bounds are inclusive, hence the one added: 10 to 19 are ten bytes.
    QCOMPARE(reply.body, m_clip.mid(first, last - first + 1));
    if (status == 206)
        QCOMPARE(reply.header("Content-Range"),
                 QStringLiteral("bytes %1-%2/1000").arg(first).arg(last).toLatin1());
    else
        QVERIFY(reply.header("Content-Range").isEmpty());
}

void TestStudioServer::mediaHeadAndPersistentStreams() {
    useOwnMedia();
    // HEAD: the headers of GET, no body.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    // Four requests in one write. If a HEAD reply carried a body, or a stream ended at the wrong
    // byte, the replies after it would no longer parse.
    socket.write(rawRequest("HEAD", "/media/clip.bin", {{"Range", "bytes=100-199"}}, {}) +
                 rawRequest("GET", "/media/clip.bin", {{"Range", "bytes=-10"}}, {}) +
                 rawRequest("HEAD", "/media/clip.bin", {}, {}) +
                 rawRequest("GET", "/auth/validate", {}, {}));
    QByteArray data;
    const auto head = readReply(socket, data, true);
    QCOMPARE(head.status, 206);
    // 199 - 100 + 1: the length GET would send, though no body follows.
    QCOMPARE(head.header("Content-Length"), QByteArray("100"));
    QCOMPARE(head.header("Content-Range"), QByteArray("bytes 100-199/1000"));
    // The next reply begins right after the blank line.
    QVERIFY2(data.startsWith("HTTP/1.1 206"), "no body after HEAD");
    const auto get = readReply(socket, data);
    QCOMPARE(get.status, 206);
    // "bytes=-10" asks for the last ten bytes.
    QCOMPARE(get.body, m_clip.right(10));
    const auto wholeHead = readReply(socket, data, true);
    QCOMPARE(wholeHead.status, 200);
    QCOMPARE(wholeHead.header("Content-Length"), QByteArray("1000"));
    QCOMPARE(wholeHead.header("ETag"), get.header("ETag"));
    // The ordinary route at the end shows that the connection is still in step after three media
    // replies.
    const auto last = readReply(socket, data);
    QCOMPARE(last.json().value("result"), QJsonValue(false));
    QCOMPARE(m_server->lastRequest()->path, QStringLiteral("/auth/validate"));
}

// Runs through what a resuming download can meet: a cut connection, a range that is ignored, and a
// file that changes between two requests.
void TestStudioServer::mediaFaults() {
    useOwnMedia();
    const QByteArray etag = call(*m_server, "GET", "/media/clip.bin").header("ETag");

    // The connection drops halfway through the body.
    m_server->scriptNext("/media/clip.bin", StudioReply::fromRoute(0, StudioReply::Fault::CutBody));
    const auto cut = call(*m_server, "GET", "/media/clip.bin", {{"Range", "bytes=200-"}});
    QCOMPARE(cut.status, 206);
    // From byte 200 to the end of 1000 bytes.
    QCOMPARE(cut.announcedLength, 800);
    QVERIFY(cut.closed);
    // Half of the 800 announced bytes arrive, starting at byte 200 of the file.
    QCOMPARE(cut.body, m_clip.mid(200, 400));

    // The next reply ignores the range; the one after honours it again.
    m_server->scriptNext("/media/clip.bin", StudioReply::withoutRange());
    // Names the tag of the original file. It is used before and after the file changes, and only
    // the file decides which status it gets.
    const StudioHeaders range = {{"Range", "bytes=200-"}, {"If-Range", etag}};
    const auto whole = call(*m_server, "GET", "/media/clip.bin", range);
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body, m_clip);
    QCOMPARE(call(*m_server, "GET", "/media/clip.bin", range).status, 206);

    // The file changes between two requests: a new ETag, and a resume that names the old one
    // gets the new file whole.
    const QByteArray changed = StudioServer::generatedBytes(5, 0, 700);
    m_server->replaceMedia("clip.bin", changed);
    const auto after = call(*m_server, "GET", "/media/clip.bin", range);
    // The tag no longer matches, so byte 200 of the new file would not continue the old one; the
    // client has to start over.
    QCOMPARE(after.status, 200);
    QCOMPARE(after.body, changed);
    QVERIFY(after.header("ETag") != etag);
    QVERIFY(after.header("ETag").startsWith('"'));
    const auto resumed = call(*m_server, "GET", "/media/clip.bin",
                              {{"Range", "bytes=600-"}, {"If-Range", after.header("ETag")}});
    // The same kind of request succeeds with the current tag: bytes 600 to 699 of the 700.
    QCOMPARE(resumed.status, 206);
    QCOMPARE(resumed.body, changed.mid(600));
    // Changed again, even with the same content: another tag.
    m_server->replaceMedia("clip.bin", changed);
    // The content is equal, so the tag has to depend on more than the bytes.
    QVERIFY(call(*m_server, "GET", "/media/clip.bin").header("ETag") != after.header("ETag"));
    m_server->clearMediaReplacements();
    QCOMPARE(call(*m_server, "GET", "/media/clip.bin").body, m_clip);

    // A file rewritten on disk gets a new tag too.
    QFile file(m_media.filePath("clip.bin"));
    // Writes the same bytes again. The size and content stay as they were and only the
    // modification time moves, from an hour ago to now, which is enough for a new tag.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(m_clip);
    file.close();
    QVERIFY(call(*m_server, "GET", "/media/clip.bin").header("ETag") != etag);
}

void TestStudioServer::generatedBodies() {
    // The downloads benchmark's body: 64 MB without a file, announced in full.
    const qint64 size = 64LL * 1024 * 1024;
    const QByteArray target = "/generated/" + QByteArray::number(size) + "?seed=7";
    const auto head = call(*m_server, "HEAD", target);
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Length").toLongLong(), size);
    QVERIFY(head.header("ETag").startsWith('"'));
    // Fetches the end alone, so 1000 bytes travel instead of the whole body.
    const auto tail = call(*m_server, "GET", target, {{"Range", "bytes=-1000"}});
    QCOMPARE(tail.status, 206);
    QCOMPARE(tail.body, StudioServer::generatedBytes(7, size - 1000, 1000));
    // 103 bytes across the middle of the body, which lies at 33554432: three before it and a
    // hundred from it on. The start is an odd number, so a generator working in blocks has to
    // begin inside one.
    const auto middle = call(*m_server, "GET", target, {{"Range", "bytes=33554429-33554531"}});
    QCOMPARE(middle.body, StudioServer::generatedBytes(7, 33554429, 103));
    // A byte depends on the seed and its own position, not on where the request started: 29 bytes
    // into a stretch from 33554400 is the same place as 33554429.
    QCOMPARE(StudioServer::generatedBytes(7, 33554429, 103),
             StudioServer::generatedBytes(7, 33554400, 200).mid(29, 103));
    QVERIFY(StudioServer::generatedBytes(7, 0, 64) != StudioServer::generatedBytes(8, 0, 64));

    // A body of several pieces arrives whole, and a cut one stops halfway.
    const auto whole = call(*m_server, "GET", "/generated/3000001");
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body, StudioServer::generatedBytes(0, 0, 3000001));
    m_server->scriptNext("/generated/%@", StudioReply::fromRoute(0, StudioReply::Fault::CutBody));
    const auto cut = call(*m_server, "GET", "/generated/3000001");
    QVERIFY(cut.closed);
    // Half of 3000001, rounded down.
    QCOMPARE(cut.body.size(), 1500000);

    // The same over TLS.
    const StudioTlsIdentity identity = StudioTlsIdentity::generate();
    StudioServer secure;
    QVERIFY(secure.startTls(identity.certificate, identity.key));
    QSslSocket tls;
    QSslConfiguration config = tls.sslConfiguration();
    // Only the generated authority is accepted, so the handshake below also verifies the server's
    // certificate against it and for this address.
    config.setCaCertificates({identity.authority});
    tls.setSslConfiguration(config);
    tls.connectToHostEncrypted("127.0.0.1", secure.port());
    QVERIFY2(tls.waitForEncrypted(5000), qPrintable(tls.errorString()));
    // Leaves out the first byte, so 3000000 of the 3000001 remain.
    tls.write(rawRequest("GET", "/generated/3000001?seed=3", {{"Range", "bytes=1-"}}, {}));
    QByteArray data;
    const auto overTls = readReply(tls, data);
    QCOMPARE(overTls.status, 206);
    QCOMPARE(overTls.body, StudioServer::generatedBytes(3, 1, 3000000));

    // A size that is not a number means there is no such resource, while a bad seed on a valid one
    // is a bad request.
    QCOMPARE(call(*m_server, "GET", "/generated/12x").status, 404);
    QCOMPARE(call(*m_server, "GET", "/generated/10?seed=abc").status, 400);
}

// Targets that try to reach a file by other ways than its plain path; the test sets up the files
// they aim at.
void TestStudioServer::mediaPathsStayInTheFolder_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("file") << QByteArray("/media/sub/inside.txt") << 200;
    QTest::newRow("missing") << QByteArray("/media/sub/nothing.txt") << 404;
    QTest::newRow("folder") << QByteArray("/media/sub") << 404;
    QTest::newRow("dot-dot") << QByteArray("/media/../outside.txt") << 404;
    // The dots are hidden from a check on the undecoded path. From media/sub, two steps up lead to
    // the folder that holds outside.txt.
    QTest::newRow("encoded dot-dot") << QByteArray("/media/sub/%2E%2E/%2E%2E/outside.txt") << 404;
    // Once decoded this would name a file that exists, but a segment with a slash in it is not a
    // file name.
    QTest::newRow("encoded slash") << QByteArray("/media/sub%2Finside.txt") << 404;
    QTest::newRow("empty segment") << QByteArray("/media/sub//inside.txt") << 404;
    // The path itself stays inside the folder, and only following the link leaves it.
    QTest::newRow("link out of the folder") << QByteArray("/media/sub/link.txt") << 404;
    QTest::newRow("no file") << QByteArray("/media/") << 404;
}

void TestStudioServer::mediaPathsStayInTheFolder() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    // outside.txt really lies beside the media folder, so a 404 shows that the way to it was
    // refused and not that there was nothing to find.
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("media/sub"));
    auto write = [](const QString& path) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("text");
    };
    write(root.filePath("outside.txt"));
    write(root.filePath("media/sub/inside.txt"));
    QVERIFY(QFile::link(root.filePath("outside.txt"), root.filePath("media/sub/link.txt")));
    m_server->setMediaDirectory(root.filePath("media"));
    const auto reply = call(*m_server, "GET", target);
    QCOMPARE(reply.status, status);
    if (status == 200)
        QCOMPARE(reply.body, QByteArray("text"));
}

// --- generated catalogue ----------------------------------------------------------------

void TestStudioServer::generatedCatalogue() {
    // Large enough for many pages, and for the whole list to arrive as one big body.
    const int count = 20000;
    m_server->setGeneratedCatalogue(count, 42);
    auto listing = [this](const QByteArray& query) {
        return classesOf(call(*m_server, "GET", "/essentials/classes?" + query));
    };
    const QJsonArray all =
        listing("offset_field=updated_at&offset_time=1970-01-01T00%3A00%3A00Z&order=newer");
    // Without a limit the whole catalogue comes in one reply.
    QCOMPARE(all.size(), count);
    QSet<qint64> seen;
    QString previous;
    int shared = 0;
    for (const auto& v : all) {
        const QJsonObject c = v.toObject();
        seen.insert(c.value("id").toInteger());
        const QString updated = c.value("updated_at").toString();
        // The times are of equal width, so text order is time order. The first comparison is
        // against an empty string and passes.
        QVERIFY(updated >= previous);
        shared += updated == previous;
        previous = updated;
        QVERIFY(c.value("release_date").toString() <= updated);
    }
    // As many distinct ids as entries, so none is listed twice.
    QCOMPARE(seen.size(), count);
    // More than 1000 neighbours with equal times, so the paging below is bound to meet pages that
    // end inside a second.
    QVERIFY2(shared > count / 20, "many classes share an update second");

    // Paging by update time as a client does: each page starts one second after the last
    // second it holds completely.
    QSet<qint64> paged;
    QString bound = "1970-01-01T00:00:00Z";
    // The limit only keeps a server that never returns an empty page from running the test for
    // ever.
    for (int pages = 0; pages < count; ++pages) {
        const QJsonArray page =
            listing("offset_field=updated_at&order=newer&limit=500&offset_time=" +
                    QUrl::toPercentEncoding(bound));
        if (page.isEmpty())
            break;
        QString last = page.last().toObject().value("updated_at").toString();
        // On a full page the last second may go on beyond the page, so its classes are left for
        // the next one. If the last three of 500 share 12:00:05, then 497 are taken here and the
        // next page starts after the last complete second. A shorter page is the end of the list
        // and is taken whole.
        for (const auto& v : page)
            if (page.size() < 500 || v.toObject().value("updated_at").toString() != last)
                paged.insert(v.toObject().value("id").toInteger());
        // With a single second filling the page there is no complete second to step back to, and
        // the bound could not move on.
        if (page.size() == 500 && page.first().toObject().value("updated_at").toString() == last)
            QFAIL("a page of one second");
        if (page.size() == 500) {
            // Step back to the last second held completely.
            for (qsizetype i = page.size() - 1; i >= 0; --i)
                if (page[i].toObject().value("updated_at").toString() != last) {
                    last = page[i].toObject().value("updated_at").toString();
                    break;
                }
        }
        // The bound is inclusive, so one second is added to leave out what has been taken. After
        // the final short page this lies past the newest class, the next page is empty and the
        // loop ends.
        bound = QDateTime::fromString(last, Qt::ISODate).addSecs(1).toString(Qt::ISODate);
    }
    // The set hides repeats, so this shows that no class was skipped between two pages.
    QCOMPARE(paged.size(), count);

    // The same arguments give the same catalogue; another seed another one.
    m_server->setGeneratedCatalogue(count, 42);
    QCOMPARE(listing("limit=100"), listing("limit=100"));
    const QJsonArray first = listing("limit=100");
    m_server->setGeneratedCatalogue(count, 43);
    // The same number of classes with another seed must differ in content.
    QVERIFY(listing("limit=100") != first);

    // A generated class has routines of exercise rows of its program's template, and a
    // playlist with a track per routine whose audio is served.
    const QString token = signIn();
    // Taken from the listing, since the ids of generated classes are not known beforehand.
    const qint64 id = listing("limit=1").first().toObject().value("id").toInteger();
    const auto detail = call(*m_server, "GET", "/essentials/classes/" + QByteArray::number(id),
                             {{"TOKEN", token.toUtf8()}});
    QCOMPARE(detail.status, 200);
    const QJsonObject klass = detail.json().value("response").toObject();
    QCOMPARE(klass.value("complete"), QJsonValue(true));
    const QUrl artwork(klass.value("artwork_url").toString());
    // The link carries a query that belongs to the picture, so path and query are put together
    // again in encoded form.
    QCOMPARE(call(*m_server, "GET",
                  artwork.path(QUrl::FullyEncoded).toUtf8() + "?" +
                      artwork.query(QUrl::FullyEncoded).toUtf8())
                 .header("Content-Type"),
             QByteArray("image/jpeg"));
    // The two programs differ in their template: 501 has rows of two columns, the other three.
    const int columns = klass.value("program_id").toInteger() == 501 ? 2 : 3;
    const QJsonArray routines = klass.value("routines").toArray();
    QVERIFY(routines.size() >= 3);
    for (const auto& r : routines)
        for (const auto& e : r.toObject().value("exercises").toArray())
            QCOMPARE(e.toObject().value("exercise_cols").toArray().size(), columns);
    const QByteArray playlistId =
        QByteArray::number(klass.value("playlist").toObject().value("id").toInteger());
    const auto playlist =
        call(*m_server, "GET", "/playlists/" + playlistId, {{"TOKEN", token.toUtf8()}});
    QCOMPARE(playlist.status, 200);
    const QJsonArray tracks =
        playlist.json().value("response").toObject().value("tracks").toArray();
    // One track for each routine.
    QCOMPARE(tracks.size(), routines.size());
    QVERIFY(tracks.first().toObject().value("file_size_bytes").toInteger() > 0);
    // The generated catalogue takes the place of the demo one and is not added to it.
    QCOMPARE(call(*m_server, "GET", "/essentials/classes/1001").status, 404);

    m_server->restoreCatalogue();
    QCOMPARE(call(*m_server, "GET", "/essentials/classes/1001").status, 200);
    // After the restore the exchange is complete: the demo class is back and the generated one is
    // gone.
    QCOMPARE(call(*m_server, "GET", "/essentials/classes/" + QByteArray::number(id)).status, 404);
}

// --- the preview service --------------------------------------------------------------------

void TestStudioServer::customerLookups_data() {
    QTest::addColumn<StudioHeaders>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("demo studio") << StudioHeaders{{"CUSTOMER", "HARBOR"}} << 200 << "Harbour Light";
    QTest::newRow("second studio") << StudioHeaders{{"CUSTOMER", "NORTHF"}} << 200 << "Northfold";
    // The token is not one the server issued, and still the lookup succeeds: this route does not
    // look at it.
    QTest::newRow("third studio, with a member's token of another studio")
        << StudioHeaders{{"CUSTOMER", "EMBERR"}, {"TOKEN", "not-needed"}} << 200 << "Ember Row";
    QTest::newRow("unknown code") << StudioHeaders{{"CUSTOMER", "NOSUCH"}} << 404 << "";
    // Customer codes are matched exactly, unlike e-mail addresses.
    QTest::newRow("code in other case") << StudioHeaders{{"CUSTOMER", "harbor"}} << 404 << "";
    // This code serves for the preview sign-in only and names no studio that could be looked up.
    QTest::newRow("preview service itself") << StudioHeaders{{"CUSTOMER", "DOVOD"}} << 404 << "";
    // Other routes fall back to the demo studio when no customer is named; here the customer is
    // the question itself, so there is no default.
    QTest::newRow("no customer") << StudioHeaders{} << 404 << "";
}

void TestStudioServer::customerLookups() {
    QFETCH(StudioHeaders, headers);
    QFETCH(int, status);
    QFETCH(QString, displayName);
    headers.append(StudioHeader("ACCEPT", "application/vnd.vortelane-v1+json"));
    const auto reply = call(*m_server, "GET", "/customers/pellum", headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value("result"), QJsonValue(status == 200));
    // A refusal has no customer to examine.
    if (status != 200)
        return;
    const QJsonObject customer = reply.json().value("response").toObject();
    const QJsonObject icon = customer.value("icon").toObject();
    QCOMPARE(icon.value("display_name").toString(), displayName);
    QVERIFY(icon.value("url_76x76@2x").toString().startsWith(m_server->baseUrl().toString()));
    QVERIFY(customer.value("launch_screens").isObject());
    // The welcome images of the two phone launch sizes, by their size texts.
    const QJsonObject welcome = customer.value("welcome_screens").toObject();
    QVERIFY(welcome.value("url_320x568-568h@2x").isString());
    QVERIFY(welcome.value("url_375x667-750h@2x").isString());
    const QJsonObject theme = customer.value("theme").toObject();
    // Six digits for a colour, or eight with one more channel; nothing in between passes.
    static const QRegularExpression hex("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$");
    QVERIFY(hex.match(theme.value("primary_color").toString()).hasMatch());
    QVERIFY(hex.match(theme.value("secondary_color").toString()).hasMatch());
    QVERIFY(!theme.value("font").toString().isEmpty());
    QVERIFY(theme.value("icon_set").isString());
    const QJsonObject support = customer.value("support_marketing").toObject();
    // Each has to be a string, which may be empty; a null or absent value fails.
    for (const char* key : {"support_email", "marketing_web_address", "support_web_address",
                            "support_email_for_correspondence"})
        QVERIFY2(support.value(QLatin1String(key)).isString(), key);
}

void TestStudioServer::customerAppMediaFitTheLaunchSizes() {
    // Every customer's icon and welcome images are served, each at the pixel size of its
    // launch size text (points times scale).
    for (const QByteArray code : {"HARBOR", "NORTHF", "EMBERR"}) {
        const QJsonObject customer =
            call(*m_server, "GET", "/customers/pellum", {{"CUSTOMER", code}})
                .json()
                .value("response")
                .toObject();
        const auto icon =
            call(*m_server, "GET",
                 QUrl(customer.value("icon").toObject().value("url_76x76@2x").toString())
                     .path()
                     .toUtf8());
        QCOMPARE(icon.status, 200);
        QCOMPARE(icon.header("Content-Type"), QByteArray("image/png"));
        // 76 points at scale 2 make 152 pixels.
        QCOMPARE(QImage::fromData(icon.body).size(), QSize(152, 152));
        const QJsonObject welcome = customer.value("welcome_screens").toObject();
        // An empty object would let the loop below pass without checking anything.
        QVERIFY(!welcome.isEmpty());
        // Captures width, height and scale, and skips the height suffix. "url_375x667-750h@2x"
        // gives 375, 667 and 2, so the picture must be 750 by 1334 pixels.
        static const QRegularExpression sizeText("^url_(\\d+)x(\\d+)(?:-568h|-750h)?(?:@(\\d)x)?$");
        for (auto it = welcome.begin(); it != welcome.end(); ++it) {
            const auto m = sizeText.match(it.key());
            QVERIFY2(m.hasMatch(), qPrintable(it.key()));
            // A key without "@" is at scale 1.
            const int scale = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
            const auto image = call(*m_server, "GET", QUrl(it.value().toString()).path().toUtf8());
            QCOMPARE(image.status, 200);
            QCOMPARE(QImage::fromData(image.body).size(),
                     QSize(m.captured(1).toInt() * scale, m.captured(2).toInt() * scale));
        }
    }
}

void TestStudioServer::previewSignIn_data() {
    QTest::addColumn<StudioHeaders>("headers");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");

    const QJsonObject user{{"email", "preview.demo@example.com"}, {"password", "pellum-preview-5"}};
    QTest::newRow("preview user") << StudioHeaders{{"CUSTOMER", "DOVOD"}} << user << 200;
    // The customer header may be left out, and a token that is no longer valid does no harm in the
    // next row; only a wrong customer code is refused.
    QTest::newRow("without a customer") << StudioHeaders{} << user << 200;
    QTest::newRow("with a stale member token")
        << StudioHeaders{{"CUSTOMER", "DOVOD"}, {"TOKEN", "stale"}} << user << 200;
    QTest::newRow("e-mail in other case")
        << StudioHeaders{{"CUSTOMER", "DOVOD"}}
        << QJsonObject{{"email", "Preview.Demo@Example.com"}, {"password", "pellum-preview-5"}}
        << 200;
    QTest::newRow("wrong password")
        << StudioHeaders{{"CUSTOMER", "DOVOD"}}
        << QJsonObject{{"email", "preview.demo@example.com"}, {"password", "pellum-preview-4"}}
        << 401;
    // Valid credentials for a studio, refused here: the preview service has its own users.
    QTest::newRow("a studio member is no preview user")
        << StudioHeaders{{"CUSTOMER", "DOVOD"}}
        << QJsonObject{{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-7"}} << 401;
    // The same user and password as in the first row, so the 404 comes from the code alone.
    QTest::newRow("a studio's customer code")
        << StudioHeaders{{"CUSTOMER", "HARBOR"}} << user << 404;
    QTest::newRow("no password") << StudioHeaders{{"CUSTOMER", "DOVOD"}}
                                 << QJsonObject{{"email", "preview.demo@example.com"}} << 400;
}

void TestStudioServer::previewSignIn() {
    QFETCH(StudioHeaders, headers);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    headers.append(StudioHeader("Content-Type", "application/json"));
    const auto reply = call(*m_server, "POST", "/auth/pellum", headers, json(body));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json().value("result"), QJsonValue(status == 200));
    if (status != 200)
        return;
    // "accounts" lies beside "result", not under "response".
    QVERIFY(!reply.json().contains("response"));
    const QJsonArray accounts = reply.json().value("accounts").toArray();
    // Signing in to the preview gives the list of studios instead of a member profile.
    QCOMPARE(accounts.size(), 3);
    QStringList codes;
    for (const auto& a : accounts) {
        const QJsonObject account = a.toObject();
        codes.append(account.value("code").toString());
        QVERIFY(!account.value("name").toString().isEmpty());
        const auto icon =
            call(*m_server, "GET", QUrl(account.value("app_icon_url").toString()).path().toUtf8());
        // Each account's icon must really be served; the link is followed without any token.
        QCOMPARE(icon.status, 200);
    }
    // The order counts as well as the codes.
    QCOMPARE(codes, (QStringList{"HARBOR", "NORTHF", "EMBERR"}));
    // Nothing about the sign-in is a studio sign-in.
    QVERIFY(!reply.json().contains("user") && !reply.json().contains("token"));
}

// Runs without a GUI application. QImage, which the launch size test uses, works without one, so
// no display is needed.
QTEST_GUILESS_MAIN(TestStudioServer)
#include "tst_studioserver.moc"
