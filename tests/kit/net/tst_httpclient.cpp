/*
 * Exercises HttpClient end to end over real local sockets. Most tests script a reply on a
 * StudioServer, send a request, let the event loop run until the promise settles, then check both
 * the result and what the server received. RawServer takes over where the exact bytes or the
 * number of connections matter. Failures are told apart by error domain: kit.http for a refused
 * status, kit.http.content for a refused type or JSON, and kit.network for transport errors,
 * timeouts, size caps and cancellation. Server and client are built anew around each test row, so
 * scripts and request logs do not carry over.
 */
#include "kit/net/HttpClient.h"

#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"

#include "StudioServer.h"
#include "StudioTls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

using namespace kit;

namespace {

// The vendor type application/vnd.vortelane-v1+json is not in this list, so a request that accepts
// these types refuses it even when its body is valid JSON.
const QStringList JsonTypes = {"application/json", "text/json", "text/javascript"};

/// Waits for the promise to settle (the event loop runs meanwhile).
template <class T> bool settle(const Promise<T>& p, int timeoutMs = 10000) {
    // qWaitFor returns as soon as the condition holds, so a generous limit costs time only on
    // failure. The result says that the promise settled, not how: callers still have to check for
    // fulfilled or rejected.
    return QTest::qWaitFor([&] { return !p.isPending(); }, timeoutMs);
}

// Five seconds is below the ten that settle() waits by default, so a request that hangs ends as a
// timeout error the test can report rather than as a promise still pending.
HttpClient::Settings quickSettings() {
    HttpClient::Settings s;
    s.transferTimeout = std::chrono::milliseconds(5000);
    return s;
}

/// A server that answers each request with the next of its scripted byte strings, as they
/// stand: replies the studio server never writes (chunks, codings, no length, informational
/// replies, other protocols). A reply "drop" closes the connection unanswered.
class RawServer {
public:
    // Listening without a port lets the system pick a free one, which url() then reads back.
    // Accepting and answering run on the creating thread's event loop, so a test must let that
    // loop turn to get a reply.
    explicit RawServer(QByteArrayList replies) : m_replies(std::move(replies)) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                // One buffer per connection, since a request may arrive in several pieces. It is
                // shared with the lambda because it must outlive this handler and last as long as
                // the connection.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    qsizetype end = 0;
                    // A request is counted at the blank line that ends its headers. A body is not
                    // parsed: its bytes stay in the buffer and are skipped with the headers of the
                    // next request. A body that itself held a blank line would count as another
                    // request.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        buffer->remove(0, end + 4);
                        ++requests;
                        // Once the script has run out, further requests are dropped, so an
                        // unexpected extra attempt shows up as a closed connection and in the
                        // request count.
                        const QByteArray reply =
                            m_replies.isEmpty() ? "drop" : m_replies.takeFirst();
                        if (reply == "drop") {
                            // abort() discards the connection at once, with nothing written. The
                            // return is needed because the loop must not go on answering buffered
                            // requests on a closed socket.
                            socket->abort();
                            return;
                        }
                        socket->write(reply);
                        // Replies that announce a close, and those that do not start with
                        // HTTP/1.1, end the connection; disconnectFromHost() first lets the
                        // written bytes go out. After other replies the connection stays open,
                        // which the reuse test relies on.
                        if (reply.contains("Connection: close") || !reply.startsWith("HTTP/1.1"))
                            socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The path has no effect on the answer: replies are handed out in the order of the script,
    // whatever is asked for.
    QUrl url(const QString& path = QStringLiteral("/raw")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Both counters change in socket handlers on the thread that owns the server, so a test on
    // that thread reads them without a lock.
    int connections = 0;
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArrayList m_replies;
};

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() and cleanup()
// around each run.
class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statuses_data();
    void statuses();
    void contentTypesAndJson_data();
    void contentTypesAndJson();
    void transportFailures_data();
    void transportFailures();
    void connectionRefused();
    void undecodableBodyIsATransportFailure();
    void transferTimeoutOfSettingsAndRequest();
    void replyBodyIsCapped_data();
    void replyBodyIsCapped();
    void overallDeadline();
    void redirectsAreFollowedWithinLimits();
    void tlsIsVerifiedAndNeverDowngradedByRedirect();
    void headersBodyAndQueryAsSent();
    void sendFromAnotherThreadSettlesOnMain();
    void destroyingTheClientCancelsItsRequests();
    void cancellationStopsARequest();
    void bodySizeCapAndProgress_data();
    void bodySizeCapAndProgress();
    void repliesAsWritten_data();
    void repliesAsWritten();
    void keptConnectionsAreReusedAndAStaleOneIsTriedAgain();
    void aRequestGoesOutBeforeTheEventLoopTurns();
    void largeJsonIsParsedOnTheCpuPool();

private:
    QUrl url(const QString& path) const { return m_server->baseUrl().resolved(QUrl(path)); }
    // Declared before the client, so that the client is destroyed first even without cleanup().
    std::unique_ptr<StudioServer> m_server;
    std::unique_ptr<HttpClient> m_client;
};

// If the server does not start, QVERIFY2 returns before the client is made, and Qt Test skips the
// test function. Tests can therefore use both pointers unchecked.
void TestHttpClient::init() {
    m_server = std::make_unique<StudioServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_client = std::make_unique<HttpClient>(quickSettings());
}

// The client goes first, so that requests still under way are cancelled while their server exists.
// It may already be null, as some tests destroy it themselves; resetting again does no harm.
void TestHttpClient::cleanup() {
    m_client.reset();
    m_server.reset();
}

void TestHttpClient::statuses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fulfils");
    // The rows cover both sides of the success range: 299 is the last status that fulfils, and 304
    // is a failure although it is not an error status in HTTP.
    for (int status : {200, 201, 204, 299})
        QTest::addRow("%d", status) << status << true;
    for (int status : {304, 400, 401, 403, 404, 409, 500, 503})
        QTest::addRow("%d", status) << status << false;
}

void TestHttpClient::statuses() {
    QFETCH(int, status);
    QFETCH(bool, fulfils);
    // Every status is scripted with a JSON body, 204 included. For 204 the response must still
    // show an empty body and no JSON value. For the other successes the value is true, because
    // status < 300 holds.
    m_server->scriptNext("/status",
                         StudioReply::json(QJsonObject{{"result", status < 300}}, status));
    const auto p = m_client->get(url("/status"));
    QVERIFY(settle(p));
    if (fulfils) {
        QVERIFY(p.isFulfilled());
        QCOMPARE(p.value().status, status);
        if (status == 204) { // no content
            QVERIFY(p.value().body.isEmpty());
            QVERIFY(!p.value().json);
            return;
        }
        QCOMPARE(p.value().contentType, QStringLiteral("application/json"));
        QCOMPARE(p.value().json->toObject().value("result"), QJsonValue(true));
    } else {
        QVERIFY(p.isRejected());
        QCOMPARE(p.error()->domain, QStringLiteral("kit.http"));
        // The HTTP status itself is the error code in this domain, so a caller can tell 401 from
        // 503 without reading a message.
        QCOMPARE(p.error()->code, status);
    }
}

void TestHttpClient::contentTypesAndJson_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("apiRules");       // the JSON types only, and a JSON body
    QTest::addColumn<QString>("errorDomain"); // empty: fulfils
    QTest::addColumn<bool>("parsed");

    const QByteArray object = R"({"result":true})";
    const QString none;
    const QString content = QStringLiteral("kit.http.content");
    QTest::newRow("json") << QByteArray("application/json") << object << true << none << true;
    // Letter case and parameters after the semicolon must not matter when the type is compared
    // with the accepted list.
    QTest::newRow("json with charset")
        << QByteArray("Application/JSON; charset=utf-8") << object << true << none << true;
    QTest::newRow("text/json") << QByteArray("text/json") << object << true << none << true;
    QTest::newRow("text/javascript")
        << QByteArray("text/javascript") << object << true << none << true;
    QTest::newRow("json array") << QByteArray("application/json") << QByteArray("[1,2]") << true
                                << none << true;
    QTest::newRow("html refused") << QByteArray("text/html") << QByteArray("<html>oops</html>")
                                  << true << content << false;
    QTest::newRow("json body as html refused")
        << QByteArray("text/html") << object << true << content << false;
    QTest::newRow("vendor type refused")
        << QByteArray("application/vnd.vortelane-v1+json") << object << true << content << false;
    QTest::newRow("no content type refused") << QByteArray() << object << true << content << false;
    QTest::newRow("broken json") << QByteArray("application/json") << QByteArray("{\"result\":")
                                 << true << content << false;
    QTest::newRow("empty json") << QByteArray("application/json") << QByteArray() << true << content
                                << false;
    QTest::newRow("html without rules")
        << QByteArray("text/html") << QByteArray("<p>hi</p>") << false << none << false;
    // Without the rules, JSON that cannot be parsed is no failure: the request fulfils with the
    // raw body, and the JSON value is simply unset.
    QTest::newRow("broken json without rules")
        << QByteArray("application/json") << QByteArray("{") << false << none << false;
    // The same type that is refused above is parsed here, so what the client recognises as JSON is
    // wider than JsonTypes. The list decides what is accepted, not what is parsed.
    QTest::newRow("vendor json without rules")
        << QByteArray("application/vnd.vortelane-v1+json") << object << false << none << true;
}

void TestHttpClient::contentTypesAndJson() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, apiRules);
    QFETCH(QString, errorDomain);
    QFETCH(bool, parsed);

    m_server->scriptNext("/reply", StudioReply::raw(200, contentType, body));
    HttpRequest request;
    request.url = url("/reply");
    // The two rules are independent fields. Left at their defaults, they accept a type such as
    // text/html and do not require a JSON body.
    if (apiRules) {
        request.acceptableContentTypes = JsonTypes;
        request.expectJson = true;
    }
    const auto p = m_client->send(request);
    QVERIFY(settle(p));
    if (!errorDomain.isEmpty()) {
        QVERIFY(p.isRejected());
        QCOMPARE(p.error()->domain, errorDomain);
        // The exchange itself succeeded, so a content error carries the status of the reply, 200,
        // and differs from a status failure by its domain.
        QCOMPARE(p.error()->code, 200);
        return;
    }
    QVERIFY(p.isFulfilled());
    QCOMPARE(p.value().body, body);
    QCOMPARE(p.value().json.has_value(), parsed);
    // Checks the kind of the parsed value: [1,2] must come out as an array, {"result":true} as an
    // object.
    if (parsed)
        QCOMPARE(QJsonDocument::fromJson(body).isArray(), p.value().json->isArray());
}

void TestHttpClient::transportFailures_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<int>("code");
    QTest::newRow("dropped") << StudioReply::drop() << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("dropped late") << StudioReply::drop(200)
                                  << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("cut body") << StudioReply::fromRoute(0, StudioReply::Fault::CutBody)
                              << int(QNetworkReply::RemoteHostClosedError);
}

void TestHttpClient::transportFailures() {
    QFETCH(StudioReply, reply);
    QFETCH(int, code);
    // The network layer itself sends a request again (a few times) when a connection closes
    // before any byte of the reply arrived: every attempt meets the fault.
    for (int i = 0; i < 8; ++i)
        m_server->scriptNext("/customers/programs", reply);
    HttpRequest request;
    request.url = url("/customers/programs");
    // The API rules are set on purpose: a reply that was lost or cut must be reported as a network
    // failure, not as a missing type or broken JSON.
    request.acceptableContentTypes = JsonTypes;
    request.expectJson = true;
    const auto p = m_client->send(request);
    QVERIFY(settle(p));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, code);
    // The number of attempts is left open, since it depends on the network layer; one arrival
    // proves that the fault was met at the server.
    QVERIFY(m_server->requests("/customers/programs").size() >= 1);
}

void TestHttpClient::connectionRefused() {
    // The address is built while the server still listens, so that the request goes to the port
    // that has just been given up.
    const QUrl gone = url("/customers/programs");
    m_server->stop();
    const auto p = m_client->get(gone);
    QVERIFY(settle(p));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, int(QNetworkReply::ConnectionRefusedError));
}

void TestHttpClient::undecodableBodyIsATransportFailure() {
    // A 200 whose body cannot be decoded carries a status and a transport error: the body
    // did not arrive, whatever the status says.
    StudioReply broken = StudioReply::raw(200, "text/plain", "this is not gzip data at all");
    // The header promises gzip while the body is plain text, so decoding fails after the status
    // and headers have arrived intact.
    broken.headers = {{"Content-Encoding", "gzip"}};
    m_server->scriptNext("/reply", broken);
    const auto p = m_client->get(url("/reply"));
    QVERIFY(settle(p));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
}

void TestHttpClient::transferTimeoutOfSettingsAndRequest() {
    // From the client's settings.
    HttpClient::Settings s;
    s.transferTimeout = std::chrono::milliseconds(1000);
    HttpClient impatient(s);
    // The reply is due after 5 s and the wait below ends after 4 s, so the promise can settle in
    // time only through the 1 s timeout.
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(5000));
    const auto p = impatient.get(url("/customers/programs"));
    QVERIFY(settle(p, 4000));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, int(QNetworkReply::TimeoutError));

    // From the request, overriding the settings (5 s here).
    m_server->scriptNext("/auth/validate", StudioReply::fromRoute(5000));
    HttpRequest request;
    request.url = url("/auth/validate");
    // Both the client's 5 s setting and the 5 s reply lie beyond the 4 s wait. Only the request's
    // own 300 ms can end it in time.
    request.transferTimeout = std::chrono::milliseconds(300);
    const auto q = m_client->send(request);
    QVERIFY(settle(q, 4000));
    QCOMPARE(q.error()->code, int(QNetworkReply::TimeoutError));

    // A request timeout that is not positive would mean "none" to the network layer: the
    // client's setting applies instead.
    m_server->scriptNext("/auth/validate", StudioReply::fromRoute(5000));
    HttpRequest unbounded;
    unbounded.url = url("/auth/validate");
    unbounded.transferTimeout = std::chrono::milliseconds(0);
    // Sent through the client with the 1 s setting: if zero switched the timeout off, the promise
    // would still be pending when the 4 s wait ends.
    const auto u = impatient.send(unbounded);
    QVERIFY(settle(u, 4000));
    QVERIFY(u.isRejected());
    QCOMPARE(u.error()->code, int(QNetworkReply::TimeoutError));

    // A reply that comes in time is not affected.
    m_server->scriptNext("/auth/validate", StudioReply::fromRoute(100));
    const auto r = impatient.get(url("/auth/validate"));
    QVERIFY(settle(r));
    QVERIFY(r.isFulfilled());
}

void TestHttpClient::replyBodyIsCapped_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("fulfilled");
    const auto text = [](qsizetype bytes, int status = 200) {
        return StudioReply::raw(status, "text/plain", QByteArray(bytes, 'x'));
    };
    // The limit is inclusive: with 65536 bytes allowed, 65535 and 65536 pass and 65537 is refused.
    const qsizetype cap = 64 * 1024;
    QTest::newRow("under the cap") << QByteArray("GET") << text(cap - 1) << true;
    QTest::newRow("at the cap") << QByteArray("GET") << text(cap) << true;
    QTest::newRow("over the cap") << QByteArray("GET") << text(cap + 1) << false;
    QTest::newRow("far over the cap") << QByteArray("GET") << text(8 * cap) << false;
    // The cap takes precedence over the status here: the expected error is the cap's network
    // error, not a kit.http error with code 500.
    QTest::newRow("error status over the cap") << QByteArray("GET") << text(2 * cap, 500) << false;
    // 4 MB sent slowly (about 6 s in all): refused once the cap is passed, while reading.
    QTest::newRow("over the cap, slowly")
        << QByteArray("GET") << StudioReply::trickle(text(64 * cap), cap, 100) << false;
    // A HEAD reply announces a length but carries no body.
    QTest::newRow("HEAD of a body over the cap") << QByteArray("HEAD") << text(8 * cap) << true;
}

void TestHttpClient::replyBodyIsCapped() {
    QFETCH(QByteArray, method);
    QFETCH(StudioReply, reply);
    QFETCH(bool, fulfilled);
    // Pins the default, so that a change to it is noticed; the rows themselves run with a smaller
    // cap of 64 KiB.
    QCOMPARE(HttpClient::Settings{}.maximumBodySize, qint64(8 * 1024 * 1024));
    HttpClient::Settings s = quickSettings();
    s.maximumBodySize = 64 * 1024;
    HttpClient capped(s);
    m_server->scriptNext("/reply", reply);
    HttpRequest request;
    request.method = method;
    request.url = url("/reply");
    const auto p = capped.send(request);
    // Three seconds is deliberately short. The slow row sends 64 pieces of 64 KiB, one every 100
    // ms, about 6.4 s in all, but passes the cap with its second piece. Waiting for the whole body
    // before refusing it would miss this limit.
    QVERIFY(settle(p, 3000));
    if (fulfilled) {
        QVERIFY(p.isFulfilled());
        // For HEAD the 512 KiB length is only announced. The cap must be held against bytes
        // received, or this row would be refused.
        QCOMPARE(p.value().body, method == "HEAD" ? QByteArray() : reply.body);
        return;
    }
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, int(QNetworkReply::UnknownContentError));
}

void TestHttpClient::overallDeadline() {
    QCOMPARE(HttpClient::Settings{}.deadline, std::chrono::milliseconds(120000));
    HttpClient::Settings s = quickSettings(); // 5 s without progress
    s.deadline = std::chrono::milliseconds(1000);
    HttpClient bounded(s);
    // A server that trickles its reply is never idle long enough for the transfer timeout:
    // 200 bytes, 10 every 100 ms.
    m_server->scriptNext(
        "/reply",
        StudioReply::trickle(StudioReply::raw(200, "text/plain", QByteArray(200, 'x')), 10, 100));
    // Twenty steps of 100 ms make the reply last about 2 s, so the 1 s deadline cuts it roughly
    // halfway. Were the deadline ignored, the reply would complete and fulfil within the 5 s wait,
    // and the check for rejection would fail.
    const auto p = bounded.get(url("/reply"));
    QVERIFY(settle(p, 5000));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, int(QNetworkReply::TimeoutError));

    // A call that ends in time is not affected.
    m_server->scriptNext("/reply", StudioReply::raw(200, "text/plain", "done"));
    const auto q = bounded.get(url("/reply"));
    QVERIFY(settle(q));
    QVERIFY(q.isFulfilled());
    QCOMPARE(q.value().body, QByteArray("done"));
}

void TestHttpClient::redirectsAreFollowedWithinLimits() {
    StudioReply redirect = StudioReply::raw(302, {}, {});
    redirect.headers = {{"Location", "/customers/programs"}};
    m_server->scriptNext("/old-programs", redirect);
    const auto p = m_client->get(url("/old-programs"));
    QVERIFY(settle(p));
    QVERIFY(p.isFulfilled());
    // The response reports the address that finally answered, not the one asked for.
    QCOMPARE(p.value().url, url("/customers/programs"));
    QVERIFY(p.value().json->toObject().contains("response"));

    // A loop ends at the limit.
    HttpClient::Settings s = quickSettings();
    // Three redirects allow four requests: the first one and three followed. The fourth 307
    // exceeds the limit, which is why the server log below must hold exactly 4. Ten scripted
    // replies make sure that the loop does not end for lack of them.
    s.maximumRedirects = 3;
    HttpClient limited(s);
    StudioReply loop = StudioReply::raw(307, {}, {});
    loop.headers = {{"Location", "/loop"}};
    for (int i = 0; i < 10; ++i)
        m_server->scriptNext("/loop", loop);
    const auto q = limited.get(url("/loop"));
    QVERIFY(settle(q));
    QVERIFY(q.isRejected());
    QCOMPARE(q.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(q.error()->code, int(QNetworkReply::TooManyRedirectsError));
    QCOMPARE(m_server->requests("/loop").size(), 4);
}

void TestHttpClient::tlsIsVerifiedAndNeverDowngradedByRedirect() {
    const StudioTlsIdentity identity = StudioTlsIdentity::generate();
    QVERIFY(!identity.certificate.isNull() && !identity.key.isNull());
    StudioServer secure;
    QVERIFY2(secure.startTls(identity.certificate, identity.key), qPrintable(secure.errorString()));
    QCOMPARE(secure.baseUrl().scheme(), QStringLiteral("https"));
    const QUrl programs = secure.baseUrl().resolved(QUrl("/customers/programs"));

    // A certificate nobody vouches for is refused.
    const auto untrusted = m_client->get(programs);
    QVERIFY(settle(untrusted));
    QVERIFY(untrusted.isRejected());
    QCOMPARE(untrusted.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(untrusted.error()->code, int(QNetworkReply::SslHandshakeFailedError));

    HttpClient::Settings s = quickSettings();
    // The client is given the certificate of the issuing authority, not the server's own, so the
    // chain is still verified and only the set of trusted authorities grows.
    s.extraCaCertificates = {identity.authority.toPem()};
    HttpClient trusting(s);
    const auto trusted = trusting.get(programs);
    QVERIFY(settle(trusted));
    QVERIFY(trusted.isFulfilled());
    QVERIFY(trusted.value().json->toObject().contains("response"));

    // https to https is followed; https to http is not, and the plain server hears nothing.
    StudioReply toSecure = StudioReply::raw(301, {}, {});
    // The Location is a full address here, because the redirect tests need to state the scheme.
    toSecure.headers = {{"Location", programs.toEncoded()}};
    secure.scriptNext("/moved", toSecure);
    const auto followed = trusting.get(secure.baseUrl().resolved(QUrl("/moved")));
    QVERIFY(settle(followed));
    QVERIFY(followed.isFulfilled());
    QCOMPARE(followed.value().url, programs);

    StudioReply toPlain = StudioReply::raw(302, {}, {});
    toPlain.headers = {{"Location", url("/customers/programs").toEncoded()}};
    secure.scriptNext("/downgrade", toPlain);
    const auto downgraded = trusting.get(secure.baseUrl().resolved(QUrl("/downgrade")));
    QVERIFY(settle(downgraded));
    QVERIFY(downgraded.isRejected());
    QCOMPARE(downgraded.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(downgraded.error()->code, int(QNetworkReply::InsecureRedirectError));
    // Everything in this test is sent to the secure server, so the plain server's log must be
    // empty as a whole. A request to m_server added earlier in this test would break the check.
    QVERIFY(m_server->requests().isEmpty());
}

void TestHttpClient::headersBodyAndQueryAsSent() {
    HttpRequest request;
    request.method = "POST";
    request.url = url("/auth");
    request.headers = {{"TOKEN", "abc"},
                       {"ACCEPT", "application/vnd.vortelane-v1+json"},
                       {"CONTENT_TYPE", "application/json"},
                       {"CUSTOMER", "HARBOR"}};
    // Names are matched without regard to case: "token" finds TOKEN, so a single header is sent,
    // named TOKEN with the value def.
    request.setHeader("token", "def"); // replaces, keeping its place and first spelling
    request.setJsonBody(
        QJsonObject{{"email", "maya.okafor@example.com"}, {"password", "harbour-demo-7"}});
    // The values hold characters that would change meaning if sent bare: & would split the pair, =
    // could be taken for the separator, and a + is read as a space by many servers.
    request.setQuery(
        {{"offset_time", "2014-12-01T09:05:00+01:00"}, {"q", "a b&c=d/é"}, {"limit", "5"}});
    const auto p = m_client->send(request);
    QVERIFY(settle(p));
    QVERIFY(p.isFulfilled());
    QCOMPARE(p.value().status, 200);

    const auto sent = m_server->lastRequest("/auth");
    // Must come before the first use of sent, which is dereferenced from here on.
    QVERIFY(sent);
    QCOMPARE(sent->method, QByteArray("POST"));
    QCOMPARE(sent->json().toObject().value("email"), QJsonValue("maya.okafor@example.com"));
    // CONTENT_TYPE with an underscore is a different header name from Content-Type, so this value
    // does not come from the caller's list.
    QCOMPARE(sent->header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent->header("TOKEN"), QByteArray("def"));
    // The app's headers keep their order and spelling.
    QList<QByteArray> ours;
    // The client adds headers of its own, such as User-Agent, so the list is first reduced to the
    // four names the test set. The comparison is exact, which makes a changed spelling drop out
    // and fail the check just as a changed order does.
    for (const auto& name : sent->headerNames())
        if (QList<QByteArray>{"TOKEN", "ACCEPT", "CONTENT_TYPE", "CUSTOMER"}.contains(name))
            ours.append(name);
    QCOMPARE(ours, (QList<QByteArray>{"TOKEN", "ACCEPT", "CONTENT_TYPE", "CUSTOMER"}));
    QCOMPARE(sent->header("Accept"), QByteArray("application/vnd.vortelane-v1+json"));
    QVERIFY(!sent->header("User-Agent").isEmpty());
    QVERIFY(sent->header("User-Agent").startsWith("Vortelane/"));
    QVERIFY(sent->header("Accept-Language").contains("q=1"));
    // Query: every reserved character percent-encoded, pairs in order.
    QCOMPARE(sent->target, QByteArray("/auth?offset_time=2014-12-01T09%3A05%3A00%2B01%3A00&q=a%20b%"
                                      "26c%3Dd%2F%C3%A9&limit=5"));
    QCOMPARE(sent->query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b&c=d/é"));

    // Other methods carry their JSON body too.
    const auto put = m_client->put(url("/anything"), QJsonArray{1, 2});
    QVERIFY(settle(put));
    QCOMPARE(m_server->lastRequest()->method, QByteArray("PUT"));
    QCOMPARE(m_server->lastRequest()->json(), QJsonValue(QJsonArray{1, 2}));
    const auto del = m_client->deleteResource(url("/anything"));
    QVERIFY(settle(del));
    QCOMPARE(m_server->lastRequest()->method, QByteArray("DELETE"));
    QVERIFY(m_server->lastRequest()->body.isEmpty());
}

void TestHttpClient::sendFromAnotherThreadSettlesOnMain() {
    Promise<HttpResponse> p;
    // The lambda writes p by reference. That is free of a race because the main thread touches p
    // only after wait() has seen the worker finish.
    QThread* worker = QThread::create([&] { p = m_client->get(url("/customers/programs")); });
    worker->start();
    // The main thread blocks here without turning its event loop, so get() must return without
    // needing the main thread to do anything first.
    QVERIFY(worker->wait(5000));
    delete worker;
    bool onMain = false;
    // The continuation is attached on the main thread, and QTRY_VERIFY lets the loop turn until it
    // has run. If it does not run on the main thread, or does not run at all, onMain stays false.
    p.then([&](const HttpResponse&) { onMain = main::isMainThread(); });
    QTRY_VERIFY(onMain);
}

void TestHttpClient::cancellationStopsARequest() {
    // Under way: the request fails as cancelled long before the late reply.
    StudioReply late = StudioReply::raw(200, "application/octet-stream", "late");
    late.delayMs = 3000;
    m_server->scriptNext("/media/slow.bin", late);
    HttpRequest request;
    request.url = url("/media/slow.bin");
    request.cancellation = HttpCancellation();
    const auto p = m_client->send(request);
    // Waits until the server has the request, so that the cancellation meets one under way rather
    // than one not yet sent.
    QTRY_COMPARE(m_server->requests("/media/slow.bin").size(), 1);
    // The thread works on a copy of the cancellation, so copies must share one state. The join
    // makes sure that cancel() has returned before the wait starts; that wait of 2 s ends before
    // the reply is due at 3 s.
    std::thread([c = *request.cancellation] { c.cancel(); }).join(); // from any thread
    QVERIFY(settle(p, 2000));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
    QCOMPARE(p.error()->code, int(QNetworkReply::OperationCanceledError));

    // Cancelled before it was sent: it never goes out.
    HttpRequest early;
    early.url = url("/media/early.bin");
    early.cancellation = HttpCancellation();
    early.cancellation->cancel();
    const auto q = m_client->send(early);
    QVERIFY(settle(q));
    QCOMPARE(q.error()->code, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(m_server->requests("/media/early.bin").size(), 0);
}

void TestHttpClient::bodySizeCapAndProgress_data() {
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("fulfils");
    // A maximum of 0 must not mean that no bytes are allowed. The 3000000 bytes also lie below the
    // client's default cap of 8388608, so the row holds whether or not that one still applies.
    QTest::newRow("no cap") << 3000000 << 0 << true;
    QTest::newRow("at the cap") << 3000000 << 3000000 << true;
    QTest::newRow("one byte over") << 3000001 << 3000000 << false;
    QTest::newRow("far over") << 3000000 << 100000 << false;
    QTest::newRow("small, over") << 2000 << 1000 << false;
}

void TestHttpClient::bodySizeCapAndProgress() {
    QFETCH(int, bodySize);
    QFETCH(int, maximum);
    QFETCH(bool, fulfils);
    m_server->scriptNext("/media/big.bin", StudioReply::raw(200, "application/octet-stream",
                                                            QByteArray(bodySize, 'v')));
    HttpRequest request;
    request.url = url("/media/big.bin");
    request.maximumBodySize = maximum;
    QList<std::pair<qint64, qint64>> progress;
    bool onMain = true;
    request.progress = [&](qint64 received, qint64 total) {
        // Once false, the flag stays false, so a single call on another thread is enough to fail
        // the check.
        onMain = onMain && main::isMainThread();
        progress.append({received, total});
    };
    const auto p = m_client->send(request);
    QVERIFY(settle(p));
    QCOMPARE(p.isFulfilled(), fulfils);
    QVERIFY(onMain);
    if (fulfils) {
        QCOMPARE(p.value().body.size(), bodySize);
        QVERIFY(!progress.isEmpty());
        // The last report must be the complete one, received equal to total, so that a progress
        // display ends at 100 percent.
        QCOMPARE(progress.last(), (std::pair<qint64, qint64>(bodySize, bodySize)));
    } else {
        QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
        QCOMPARE(p.error()->code, int(QNetworkReply::UnknownContentError));
        // The cap has to be checked before progress is reported. The list may be empty here, for
        // instance when the body is refused at its first piece.
        for (const auto& [received, total] : progress)
            QVERIFY(received <= maximum); // nothing past the cap was reported
    }
}

void TestHttpClient::destroyingTheClientCancelsItsRequests() {
    m_server->scriptNext("/customers/programs", StudioReply::fromRoute(3000));
    const auto p = m_client->get(url("/customers/programs"));
    QTRY_COMPARE(m_server->requests().size(), 1);
    m_client.reset();
    // Checked directly after the reset, with no wait between: destroying the client must itself
    // reject the promise and not leave that to a later turn of the event loop.
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->code, int(QNetworkReply::OperationCanceledError));
}

void TestHttpClient::repliesAsWritten_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("body"); ///< empty: the request fails as a transport failure
    const QByteArray squeezed = QByteArray("squeezed ").repeated(200);
    // qCompress() puts a four-byte length before its output. Cutting it off leaves the plain zlib
    // stream that the deflate coding stands for in HTTP.
    const QByteArray deflated = qCompress(squeezed).mid(4); // a zlib stream
    const QByteArray gzipped =
        QByteArray::fromHex("1f8b0800000000000203cb48cdc9c95748afca2c0000196ad2df0a000000");
    // Content-Length counts the coded bytes as they travel, not the decoded text, so a client that
    // compares it with the decoded size would fail these rows.
    const auto coded = [](const QByteArray& coding, const QByteArray& bytes) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: " + coding +
               "\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes;
    };
    // The chunk sizes 5 and 7 give the 12 characters of "hello, world". The text after the
    // semicolon and the trailer after the zero chunk must leave no trace in the body.
    QTest::newRow("chunks, an extension and a trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n5;name=x\r\nhello\r\n7\r\n, world\r\n"
                      "0\r\nX-Trailer: 1\r\n\r\n")
        << QByteArray("hello, world");
    QTest::newRow("deflate") << coded("deflate", deflated) << squeezed;
    QTest::newRow("gzip") << coded("gzip", gzipped) << QByteArray("hello gzip");
    // With neither a length nor chunks, the close marks the end of the body. RawServer closes
    // because the reply says so.
    QTest::newRow("to the end of the connection")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
                      "until the end")
        << QByteArray("until the end");
    QTest::newRow("an informational reply first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        << QByteArray("ok");
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold")
                              << QByteArray("old");
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << QByteArray();
    // RawServer keeps this connection open, so the failure must come from reading the malformed
    // header line and not from a close.
    QTest::newRow("a header without a name")
        << QByteArray("HTTP/1.1 200 OK\r\n: nameless\r\nContent-Length: 2\r\n\r\nok")
        << QByteArray();
    // Chunk sizes are hexadecimal: 20 announces 32 bytes, but the connection ends after the 5 of
    // "short". The close must not pass for a regular end of the body.
    QTest::newRow("a cut chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "20\r\nshort")
        << QByteArray();
}

void TestHttpClient::repliesAsWritten() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, body);
    // The script holds a single reply; a second attempt by the client would be dropped, not
    // answered.
    RawServer server({reply});
    const auto p = m_client->get(server.url());
    QVERIFY(settle(p));
    if (body.isEmpty()) {
        QVERIFY(p.isRejected());
        QCOMPARE(p.error()->domain, QStringLiteral("kit.network"));
        return;
    }
    QVERIFY2(p.isFulfilled(), qPrintable(p.error() ? p.error()->message : QString()));
    QCOMPARE(p.value().status, 200);
    QCOMPARE(p.value().body, body);
}

void TestHttpClient::keptConnectionsAreReusedAndAStaleOneIsTriedAgain() {
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The second request meets a connection the server has given up: it goes again, once,
    // on a new one.
    RawServer server({ok, ok, "drop", ok});
    for (int i = 0; i < 3; ++i) {
        const auto p = m_client->get(server.url());
        QVERIFY(settle(p));
        QVERIFY2(p.isFulfilled(), qPrintable(QString::number(i)));
        QCOMPARE(p.value().body, QByteArray("ok"));
    }
    // Rounds 0 and 1 are requests 1 and 2 on the first connection. Round 2 is dropped there as
    // request 3 and answered as request 4 on a second connection, which gives 4 requests over 2
    // connections.
    QCOMPARE(server.requests, 4);
    QCOMPARE(server.connections, 2);

    // On a new connection the close is the server's answer: the request is not made twice.
    RawServer fresh({"drop", ok});
    HttpRequest post;
    post.method = "POST";
    post.url = fresh.url();
    post.body = "once";
    const auto p = m_client->send(post);
    QVERIFY(settle(p));
    QVERIFY(p.isRejected());
    QCOMPARE(p.error()->code, int(QNetworkReply::RemoteHostClosedError));
    QCOMPARE(fresh.requests, 1);
}

void TestHttpClient::aRequestGoesOutBeforeTheEventLoopTurns() {
    // A kept connection first; then a request made by a caller that goes on with long work
    // before the event loop turns again reaches the server meanwhile.
    QVERIFY(settle(m_client->get(url("/customers/programs"))));
    // The first call is already in the log, so the count is compared with this mark and not with
    // zero.
    const qsizetype before = m_server->requests().size();
    const auto p = m_client->get(url("/customers/programs"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeping in place of qWaitFor keeps the main event loop still, which is the point of the
    // test. It needs a server that takes requests without that loop; a RawServer made on this
    // thread could not answer here.
    while (m_server->requests().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no event loop here
    QCOMPARE(m_server->requests().size(), before + 1);
    QVERIFY(settle(p));
    QVERIFY(p.isFulfilled());
}

void TestHttpClient::largeJsonIsParsedOnTheCpuPool() {
    // A large reply, parsed on a pool of one thread that the test holds: the call stays under
    // way until the pool lets it go.
    QJsonArray rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("name"), "row"}});
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("rows"), rows}}).toJson();
    // Guards the premise of the test: with a small body the reply might be parsed without the
    // pool, and holding the pool would show nothing.
    QVERIFY(body.size() > 64 * 1024);
    // With a single thread, one waiting job occupies the whole pool, and a parse job queued behind
    // it cannot start.
    CpuPool pool(1);
    // Queues a job that waits until set_value() is called on the returned promise. The shared
    // future can be copied along with the lambda. If a check fails and the test returns early,
    // destroying the promise also wakes the job, and since it is declared after the pool it goes
    // first, so the pool is not left blocked.
    const auto holdPool = [] {
        auto held = std::make_shared<std::promise<void>>();
        CpuPool::start([gate = held->get_future().share()] { gate.wait(); });
        return held;
    };

    auto held = holdPool();
    m_server->scriptNext("/reply", StudioReply::raw(200, "application/json", body));
    auto parsed = m_client->get(url("/reply"));
    QTRY_COMPARE(m_client->pendingCount(), 1);
    QVERIFY(QTest::qWaitFor([&] { return m_server->requests("/reply").size() == 1; }));
    // Here the timeout is the expected outcome: after 100 ms the promise must still be pending,
    // because the reply waits for the held pool.
    QVERIFY(!QTest::qWaitFor([&] { return !parsed.isPending(); }, 100)); // held
    held->set_value();
    QVERIFY(settle(parsed));
    QVERIFY(parsed.isFulfilled());
    QVERIFY(parsed.value().json);
    QCOMPARE(parsed.value().json->toObject().value(QStringLiteral("rows")).toArray().size(), 2000);
    QCOMPARE(m_client->pendingCount(), 0);

    // Cancelled, or the client gone, while the reply is parsed: cancelled, and nothing later.
    m_server->clearRequests();
    // The order matters: destroying the client leaves m_client null, so that round has to be the
    // last one that sends.
    for (const bool destroy : {false, true}) {
        held = holdPool();
        m_server->scriptNext("/reply", StudioReply::raw(200, "application/json", body));
        HttpRequest request;
        request.url = url("/reply");
        request.cancellation = HttpCancellation();
        const auto p = m_client->send(request);
        QVERIFY(QTest::qWaitFor([&] { return m_server->requests("/reply").size() == 1; }));
        QVERIFY(!QTest::qWaitFor([&] { return !p.isPending(); }, 100));
        if (destroy)
            m_client.reset();
        else
            request.cancellation->cancel();
        // The pool is still held here, so the rejection cannot depend on the parse job having run.
        QVERIFY(settle(p));
        QVERIFY(p.isRejected());
        QCOMPARE(p.error()->code, int(QNetworkReply::OperationCanceledError));
        // Now the parse job runs late, in the second round after its client is gone. Waiting for
        // the pool and then for the main queue to drain gives a stray result every chance to
        // arrive; the promise must still be rejected afterwards.
        held->set_value();
        QVERIFY(CpuPool::waitForDone(10000));
        QTRY_COMPARE(main::queuedCount(), 0);
        QVERIFY(p.isRejected());
        m_server->clearRequests();
    }
}

// Runs the tests on a QCoreApplication, which supplies the event loop without needing a display.
// The moc include after it is required because a class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
