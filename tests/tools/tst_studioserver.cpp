#include "StudioServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray MemberEmail = "maya.okafor@example.com";
const QByteArray MemberPassword = "harbour-demo-7";

/// A reply as read off the wire by a plain socket.
struct WireReply {
    int status = 0;
    StudioHeaders headers;
    QByteArray body;
    qsizetype announcedLength = -1;
    bool closed = false; ///< the server closed the connection

    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

/// Reads one reply from the socket (the server runs on its own thread, so blocking is fine);
/// `data` keeps what was read beyond it.
WireReply readReply(QTcpSocket& socket, QByteArray& data) {
    WireReply reply;
    qsizetype headEnd = -1;
    for (;;) {
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            reply.status = lines.first().split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            reply.announcedLength = reply.header("Content-Length").toLongLong();
        }
        if (headEnd >= 0 && data.size() >= headEnd + 4 + reply.announcedLength)
            break;
        if (!socket.waitForReadyRead(5000)) {
            reply.closed = socket.state() != QAbstractSocket::ConnectedState;
            break;
        }
        data += socket.readAll();
    }
    if (headEnd >= 0) {
        reply.body = data.mid(headEnd + 4, reply.announcedLength);
        data.remove(0, headEnd + 4 + reply.body.size());
    }
    return reply;
}

QByteArray rawRequest(const QByteArray& method, const QByteArray& target,
                      const StudioHeaders& headers, const QByteArray& body) {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers)
        out += k + ": " + v + "\r\n";
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

WireReply call(StudioServer& server, const QByteArray& method, const QByteArray& target,
               const StudioHeaders& headers = {}, const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(rawRequest(method, target, headers, body));
    socket.waitForBytesWritten(5000);
    QByteArray data;
    return readReply(socket, data);
}

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const StudioHeaders JsonHeaders = {{"Content-Type", "application/json"}};

} // namespace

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
    void persistentConnectionsAnswerInOrder();
    void analyticsIntakeRecordsBatches();
    void dataFolderAndStateFile();
    void listensOnlyOn127001();

private:
    QString signIn(const QByteArray& email = MemberEmail,
                   const QByteArray& password = MemberPassword);
    std::unique_ptr<StudioServer> m_server;
};

void TestStudioServer::init() {
    m_server = std::make_unique<StudioServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->port() != 0);
    QCOMPARE(m_server->baseUrl(),
             QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())));
}

void TestStudioServer::cleanup() {
    m_server.reset();
}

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
    const QByteArray credentials =
        json({{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-7"}});
    QTest::newRow("sign-in") << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
                             << credentials << 200 << QVariant(true);
    QTest::newRow("sign-in, e-mail in other case")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "Maya.Okafor@Example.com"}, {"password", "harbour-demo-7"}}) << 200
        << QVariant(true);
    QTest::newRow("sign-in, wrong password")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-8"}}) << 401
        << QVariant(false);
    QTest::newRow("sign-in, unknown member")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "nobody@example.com"}, {"password", "harbour-demo-7"}}) << 401
        << QVariant(false);
    QTest::newRow("sign-in, member of another studio")
        << QByteArray("POST") << QByteArray("/auth") << StudioHeaders{{"CUSTOMER", "ELSEWH"}}
        << credentials << 404 << QVariant(false);
    QTest::newRow("sign-in, no password")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << json({{"email", "maya.okafor@example.com"}}) << 400 << QVariant(false);
    QTest::newRow("sign-in, body not JSON")
        << QByteArray("POST") << QByteArray("/auth") << JsonHeaders
        << QByteArray("email=a&password=b") << 400 << QVariant(false);
    QTest::newRow("programs, version 1") << QByteArray("GET") << QByteArray("/customers/programs")
                                         << v1 << QByteArray() << 200 << QVariant(true);
    QTest::newRow("programs of the studio by code")
        << QByteArray("GET") << QByteArray("/customers/programs")
        << StudioHeaders{{"CUSTOMER", "HARBOR"}} << QByteArray() << 200 << QVariant(true);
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
    QTest::newRow("known path, other method")
        << QByteArray("GET") << QByteArray("/auth") << v1 << QByteArray() << 405 << QVariant(false);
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
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    if (result.isValid()) {
        QVERIFY(reply.json().value("result").isBool());
        QCOMPARE(reply.json().value("result").toBool(), result.toBool());
    }
}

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
    QVERIFY2(user.value("photo").toString().startsWith(m_server->baseUrl().toString() + "/"),
             "media links point at the server itself");
    const QByteArray token = user.value("token").toString().toUtf8();
    QVERIFY(token.size() >= 32);
    QVERIFY2(!QFile::exists(m_server->data().directory() + "/state.json"),
             "tests keep no state file");

    // Each sign-in issues a different token.
    QVERIFY(signIn() != QString::fromUtf8(token));

    const StudioHeaders auth = {{"TOKEN", token}};
    auto profile = call(*m_server, "GET", "/users/4207/profile", auth);
    QCOMPARE(profile.status, 200);
    QCOMPARE(profile.json().value("user").toObject().value("id").toInteger(), 4207);
    QVERIFY2(!profile.json().value("user").toObject().contains("token"),
             "only the sign-in hands out a token");

    QCOMPARE(call(*m_server, "GET", "/users/4311/profile", auth).status, 403);

    const auto subscription = call(*m_server, "GET", "/subscriptions/detail", auth);
    QCOMPARE(subscription.status, 200);
    const QJsonObject s = subscription.json().value("subscription").toObject();
    QCOMPARE(s.value("id").toInteger(), 1207);
    QCOMPARE(s.value("status").toString(), QStringLiteral("ACTIVE"));
    for (const char* key : {"price", "user_price", "expiry", "pause_months_left", "currency"})
        QVERIFY2(s.contains(QLatin1String(key)), key);
    const QDateTime serverTime =
        QDateTime::fromString(s.value("server_time").toString(), Qt::ISODate);
    QVERIFY(serverTime.isValid());
    QVERIFY(qAbs(serverTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    const auto validate = call(*m_server, "GET", "/auth/validate", auth);
    QCOMPARE(validate.status, 200);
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
    QVERIFY(!other.isEmpty());
    QCOMPARE(call(*m_server, "GET", "/subscriptions/detail", {{"TOKEN", other.toUtf8()}})
                 .json()
                 .value("subscription")
                 .toObject()
                 .value("status"),
             QJsonValue("PAUSED"));
}

void TestStudioServer::passwordResetRoad() {
    const auto request =
        call(*m_server, "POST", "/auth/password/reset", JsonHeaders,
             json({{"email", "maya.okafor@example.com"}, {"app_scheme", "pellum-alpha"}}));
    QCOMPARE(request.json(), QJsonObject({{"result", true}}));
    const auto mails = m_server->resetMails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails[0].email, QStringLiteral("maya.okafor@example.com"));
    QCOMPARE(mails[0].link, QStringLiteral("pellum-alpha://reset/") + mails[0].token);

    const QByteArray path = "/auth/" + mails[0].token.toUtf8() + "/password";
    const auto update =
        call(*m_server, "POST", path, JsonHeaders, json({{"password", "tide-and-time"}}));
    QCOMPARE(update.status, 200);
    const QJsonObject changed = update.json().value("update").toObject();
    QCOMPARE(changed.value("email").toString(), QStringLiteral("maya.okafor@example.com"));
    const QByteArray token = changed.value("token").toString().toUtf8();
    QCOMPARE(call(*m_server, "GET", "/auth/validate", {{"TOKEN", token}}).json().value("result"),
             QJsonValue(true));

    QVERIFY(signIn(MemberEmail, MemberPassword).isEmpty());
    QVERIFY(!signIn(MemberEmail, "tide-and-time").isEmpty());
    // A reset token works once.
    QCOMPARE(call(*m_server, "POST", path, JsonHeaders, json({{"password", "again"}})).status, 404);
}

void TestStudioServer::recordsEveryRequest() {
    QSignalSpy recorded(m_server.get(), &StudioServer::requestRecorded);
    const StudioHeaders headers = {{"TOKEN", "t0k"},
                                   {"ACCEPT", "application/vnd.vortelane-v1+json"},
                                   {"CONTENT_TYPE", "application/json"},
                                   {"MOBILE_LANGUAGE", "en_GB"}};
    call(*m_server, "GET",
         "/users/42%2F1/profile?limit=5&offset_time=2014-12-01T09%3A05%3A00Z&q=a%20b", headers);
    call(*m_server, "POST", "/analytics/batch", JsonHeaders, json({{"batch", QJsonArray()}}));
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
    QCOMPARE(get.route, QStringLiteral("/users/%@/profile"));
    QCOMPARE(get.captures, QStringList{"42/1"});
    QCOMPARE(get.query.queryItemValue("limit"), QStringLiteral("5"));
    QCOMPARE(get.query.queryItemValue("offset_time", QUrl::FullyDecoded),
             QStringLiteral("2014-12-01T09:05:00Z"));
    QCOMPARE(get.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b"));
    QCOMPARE(get.headerNames(),
             (QList<QByteArray>{"Host", "TOKEN", "ACCEPT", "CONTENT_TYPE", "MOBILE_LANGUAGE"}));
    QCOMPARE(get.header("token"), QByteArray("t0k"));
    QCOMPARE(get.replyStatus, 401);

    QCOMPARE(all[1].json().toObject().value("batch"), QJsonValue(QJsonArray()));
    QCOMPARE(all[1].replyStatus, 200);

    QCOMPARE(m_server->requests("/users/%@/profile").size(), 1);
    QCOMPARE(m_server->requests("/analytics/batch").size(), 1);
    QCOMPARE(m_server->lastRequest()->path, QStringLiteral("/analytics/batch"));
    QCOMPARE(m_server->lastRequest("/users/42/1/profile")->method, QByteArray("GET"));
    m_server->clearRequests();
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!m_server->lastRequest().has_value());
}

void TestStudioServer::scriptedRepliesReplaceTheNextReplyOfARoute() {
    m_server->scriptNext("/customers/programs",
                         StudioReply::raw(500, "text/html", "<html>down</html>"));
    m_server->scriptNext(
        "/customers/programs",
        StudioReply::json(QJsonObject{{"result", "true"}, {"response", QJsonObject()}}));
    // A script for another method waits for a request of that method.
    m_server->scriptNext("/auth/validate", StudioReply::failure(503, "later"), "POST");
    StudioReply redirect = StudioReply::raw(302, {}, {});
    redirect.headers = {{"Location", "/elsewhere"}};
    m_server->scriptNext("/not/a/route", redirect);

    auto first = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(first.status, 500);
    QCOMPARE(first.header("Content-Type"), QByteArray("text/html"));
    QCOMPARE(first.body, QByteArray("<html>down</html>"));
    auto second = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(second.json().value("result"), QJsonValue("true"));
    auto third = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(third.json().value("response").toObject().value("programs").toArray().size(), 2);

    QCOMPARE(call(*m_server, "GET", "/auth/validate").status, 200);
    auto unrouted = call(*m_server, "GET", "/not/a/route");
    QCOMPARE(unrouted.status, 302);
    QCOMPARE(unrouted.header("Location"), QByteArray("/elsewhere"));
    QCOMPARE(m_server->lastRequest()->replyStatus, 302);

    m_server->clearScripts();
    QCOMPARE(call(*m_server, "GET", "/not/a/route").status, 404);
}

void TestStudioServer::scriptedFaults() {
    // Late, from the route's own handler.
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(300));
    QElapsedTimer clock;
    clock.start();
    auto late = call(*m_server, "GET", "/customers/programs");
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(late.status, 200);
    QCOMPARE(late.json().value("result"), QJsonValue(true));

    // Dropped: no reply at all, recorded with status 0.
    m_server->scriptNext("/auth", StudioReply::drop());
    auto dropped =
        call(*m_server, "POST", "/auth", JsonHeaders, json({{"email", "x"}, {"password", "y"}}));
    QVERIFY(dropped.closed);
    QCOMPARE(dropped.status, 0);
    QCOMPARE(m_server->lastRequest("/auth")->replyStatus, 0);

    // Cut: the announced length is not delivered.
    m_server->scriptNext("/customers/programs",
                         StudioReply::fromRoute(0, StudioReply::Fault::CutBody));
    auto cut = call(*m_server, "GET", "/customers/programs");
    QCOMPARE(cut.status, 200);
    QVERIFY(cut.closed);
    QVERIFY(cut.announcedLength > 0);
    QVERIFY(cut.body.size() < cut.announcedLength);

    // The server goes on answering afterwards.
    QCOMPARE(call(*m_server, "GET", "/customers/programs").status, 200);
}

void TestStudioServer::journalKeepsTheRecentRequests() {
    QCOMPARE(StudioServer::DefaultJournalCapacity, 1000);
    m_server->setJournalCapacity(3);
    QSignalSpy recorded(m_server.get(), &StudioServer::requestRecorded);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(call(*m_server, "GET", "/auth/validate?n=" + QByteArray::number(i)).status, 200);
    QTRY_COMPARE(recorded.size(), 5);
    const auto kept = m_server->requests();
    QCOMPARE(kept.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(kept[i].query.queryItemValue("n"), QString::number(i + 2)); // oldest first
        QCOMPARE(kept[i].replyStatus, 200);
    }
}

void TestStudioServer::headerLimitAppliesToCompleteHeaderBlocks_data() {
    QTest::addColumn<qsizetype>("headerBytes"); // the block before its blank line
    QTest::addColumn<bool>("refused");
    QTest::newRow("well under the limit") << qsizetype(4 * 1024) << false;
    QTest::newRow("at the limit") << StudioServer::MaxHeaderBytes - 4 << false;
    QTest::newRow("over the limit") << StudioServer::MaxHeaderBytes + 1 << true;
    QTest::newRow("far over the limit") << StudioServer::MaxHeaderBytes * 3 << true;
}

void TestStudioServer::headerLimitAppliesToCompleteHeaderBlocks() {
    QFETCH(qsizetype, headerBytes);
    QFETCH(bool, refused);
    // The whole block, blank line included, is written at once.
    QByteArray head = "GET /auth/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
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
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(m_server->requests().isEmpty());
    } else {
        QCOMPARE(reply.status, 200);
        QCOMPARE(m_server->requests().size(), 1);
    }
}

void TestStudioServer::persistentConnectionsAnswerInOrder() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(200));
    // Two requests written at once: the first is answered late, yet first.
    socket.write(rawRequest("GET", "/customers/programs", {}, {}) +
                 rawRequest("GET", "/auth/validate", {}, {}));
    QByteArray data;
    const auto first = readReply(socket, data);
    const auto second = readReply(socket, data);
    QCOMPARE(first.status, 200);
    QVERIFY(first.json().contains("response"));
    QCOMPARE(second.json(), QJsonObject({{"result", false}, {"message", "Token not accepted"}}));
    QCOMPARE(first.header("Connection"), QByteArray("keep-alive"));

    socket.write(rawRequest("GET", "/auth/validate", {{"Connection", "close"}}, {}));
    const auto last = readReply(socket, data);
    QCOMPARE(last.header("Connection"), QByteArray("close"));
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestStudioServer::analyticsIntakeRecordsBatches() {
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
    QCOMPARE(accepted.json().value("accepted").toInt(), 2);

    auto refused = call(*m_server, "POST", "/analytics/batch", JsonHeaders,
                        json({{"batch", QJsonArray{QJsonObject{{"type", "page"}}}}}));
    QCOMPARE(refused.status, 400);
    QCOMPARE(call(*m_server, "POST", "/analytics/batch", JsonHeaders, json({{"calls", 1}})).status,
             400);

    QCOMPARE(m_server->analyticsBatches(), QList<QJsonObject>{batch});
}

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
    QVERIFY(unreadable.errorString().contains("programs.json"));

    // A data set of the test's own, with tokens kept in a state file across restarts.
    QVERIFY(broken.remove());
    auto write = [&](const QString& name, const QJsonObject& o) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson());
    };
    write("studios.json",
          {{"studios", QJsonArray{QJsonObject{{"id", 9}, {"code", "TESTS1"}, {"name", "T"}}}}});
    write(
        "members.json",
        {{"members",
          QJsonArray{QJsonObject{
              {"password", StudioData::hashPassword("pw-1", 1000)},
              {"user", QJsonObject{{"id", 5}, {"email", "a@example.com"}, {"customer_id", 9}}}}}}});
    const QString state = dir.filePath("state/state.json");
    QString token;
    {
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
    QCOMPARE(stateFile.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    StudioServer second(dir.path());
    second.data().setStateFile(state);
    QVERIFY(second.start());
    QCOMPARE(
        call(second, "GET", "/auth/validate", {{"TOKEN", token.toUtf8()}}).json().value("result"),
        QJsonValue(true));
    StudioServer forgetful(dir.path());
    QVERIFY(forgetful.start());
    QCOMPARE(call(forgetful, "GET", "/auth/validate", {{"TOKEN", token.toUtf8()}})
                 .json()
                 .value("result"),
             QJsonValue(false));
}

void TestStudioServer::listensOnlyOn127001() {
    QCOMPARE(call(*m_server, "GET", "/auth/validate").status, 200);
    // Another loopback address of this machine reaches nothing on that port.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), m_server->port());
    QVERIFY(!socket.waitForConnected(2000));
    QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
}

QTEST_GUILESS_MAIN(TestStudioServer)
#include "tst_studioserver.moc"
