#include "kit/core/Log.h"
#include "kit/net/AnalyticsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <deque>
#include <thread>
#include <vector>

using namespace kit;

namespace {

/// A small HTTP/1.1 intake on 127.0.0.1: records every request and answers each with the
/// next scripted status (200 when none is scripted). Keeps connections alive.
class Intake : public QObject {
public:
    struct Request {
        QByteArray requestLine;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QJsonArray batch() const { return json().value(QStringLiteral("batch")).toArray(); }
    };

    Intake() {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (auto* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/batch").arg(m_server.serverPort()));
    }
    void script(std::initializer_list<int> statuses) {
        m_statuses.insert(m_statuses.end(), statuses);
    }

    QList<Request> requests;

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const auto lines = buffer.left(end).split('\n');
            request.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const auto length = request.headers.value("content-length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            int status = 200;
            if (!m_statuses.empty()) {
                status = m_statuses.front();
                m_statuses.pop_front();
            }
            requests.append(request);
            socket->write(
                "HTTP/1.1 " + QByteArray::number(status) +
                " Scripted\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::deque<int> m_statuses;
};

QStringList messageIds(const QList<Intake::Request>& requests) {
    QStringList ids;
    for (const auto& r : requests)
        for (const auto& m : r.batch())
            ids.append(m.toObject().value(QStringLiteral("messageId")).toString());
    return ids;
}

} // namespace

class TestAnalyticsClient : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AnalyticsClient::tearDown(); }

    void setupNeedsKeyAndUrlAndHappensOnce();
    void uploadsABatchWhenTheQueueReachesTheThreshold();
    void flushUploadsEverythingInBatches();
    void failedUploadIsKeptOrDropped_data();
    void failedUploadIsKeptOrDropped();
    void queueIsBoundedWhileUploadsFail();
    void callsFromManyThreadsAllArrive();
};

void TestAnalyticsClient::setupNeedsKeyAndUrlAndHappensOnce() {
    QVERIFY(!AnalyticsClient::shared());
    QVERIFY(!AnalyticsClient::setup({QString(), QUrl(QStringLiteral("http://127.0.0.1:1/"))}));
    QVERIFY(!AnalyticsClient::setup({QStringLiteral("key"), QUrl()}));
    QVERIFY(
        !AnalyticsClient::setup({QStringLiteral("key"), QUrl(QStringLiteral("file:///tmp/x"))}));
    QVERIFY(!AnalyticsClient::shared());

    AnalyticsConfiguration first{QStringLiteral("key"),
                                 QUrl(QStringLiteral("http://127.0.0.1:1/"))};
    first.flushAt = 7;
    QVERIFY(AnalyticsClient::setup(first));
    auto* client = AnalyticsClient::shared();
    QVERIFY(client);
    AnalyticsConfiguration second = first;
    second.flushAt = 9;
    QVERIFY(!AnalyticsClient::setup(second));
    QCOMPARE(AnalyticsClient::shared(), client);
    QCOMPARE(client->flushAt(), 7);
}

void TestAnalyticsClient::uploadsABatchWhenTheQueueReachesTheThreshold() {
    Intake intake;
    LogCapture log;
    const QString key = QStringLiteral("wk_5ecret-Write-Key");
    AnalyticsConfiguration configuration{key, intake.url()};
    configuration.flushAt = 3;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();

    client->identify(QStringLiteral("42"),
                     {{QStringLiteral("email"), QStringLiteral("a@b.example")}});
    client->track(QStringLiteral("SIGNOUT"), {});
    QCOMPARE(client->queuedCount(), 2);
    client->track(QStringLiteral("AUDIO_PLAYED"),
                  {{QStringLiteral("url"), QJsonValue::Null}, {QStringLiteral("duration"), 2.5}});
    QTRY_COMPARE(intake.requests.size(), 1);
    QTRY_COMPARE(client->queuedCount(), 0);

    const auto& request = intake.requests.first();
    QCOMPARE(request.requestLine, QByteArray("POST /v1/batch HTTP/1.1"));
    QVERIFY(request.headers.value("content-type").startsWith("application/json"));
    QCOMPARE(request.headers.value("authorization"),
             "Basic " + QByteArray("wk_5ecret-Write-Key:").toBase64());
    QVERIFY(!request.body.contains(key.toUtf8()));
    QVERIFY(request.json().value(QStringLiteral("sentAt")).isString());

    // All three calls in one batch, in order: nothing went out before the threshold.
    const auto batch = request.batch();
    QCOMPARE(batch.size(), 3);
    const auto identify = batch[0].toObject();
    QCOMPARE(identify.value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    QCOMPARE(identify.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
    QCOMPARE(identify.value(QStringLiteral("traits")).toObject(),
             QJsonObject({{QStringLiteral("email"), QStringLiteral("a@b.example")}}));
    const auto signout = batch[1].toObject();
    QCOMPARE(signout.value(QStringLiteral("type")).toString(), QStringLiteral("track"));
    QCOMPARE(signout.value(QStringLiteral("event")).toString(), QStringLiteral("SIGNOUT"));
    QCOMPARE(signout.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
    QCOMPARE(signout.value(QStringLiteral("properties")).toObject(), QJsonObject());
    const auto played = batch[2].toObject().value(QStringLiteral("properties")).toObject();
    QVERIFY(played.contains(QStringLiteral("url")));
    QVERIFY(played.value(QStringLiteral("url")).isNull());
    QCOMPARE(played.value(QStringLiteral("duration")).toDouble(), 2.5);
    for (const auto& m : batch)
        QVERIFY(!QDateTime::fromString(m.toObject().value(QStringLiteral("timestamp")).toString(),
                                       Qt::ISODateWithMs)
                     .isNull());
    const auto ids = messageIds(intake.requests);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);

    for (const auto& line : log.lines())
        QVERIFY2(!line.contains(key), qPrintable(line));
}

void TestAnalyticsClient::flushUploadsEverythingInBatches() {
    Intake intake;
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    configuration.flushAt = 20;
    configuration.maxBatchSize = 2;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    for (int i = 0; i < 5; ++i)
        client->track(QStringLiteral("E%1").arg(i), {});
    QCOMPARE(client->queuedCount(), 5);
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    QCOMPARE(intake.requests.size(), 3);
    QStringList events;
    for (const auto& r : intake.requests)
        for (const auto& m : r.batch())
            events.append(m.toObject().value(QStringLiteral("event")).toString());
    QCOMPARE(events, QStringList({"E0", "E1", "E2", "E3", "E4"}));
    QCOMPARE(intake.requests[2].batch().size(), 1);
    // Without a prior identify, no user is named.
    QVERIFY(!intake.requests[0].batch()[0].toObject().contains(QStringLiteral("userId")));
}

void TestAnalyticsClient::failedUploadIsKeptOrDropped_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("server error") << 500 << true;
    QTest::newRow("unavailable") << 503 << true;
    QTest::newRow("too many requests") << 429 << true;
    QTest::newRow("request timeout") << 408 << true;
    QTest::newRow("bad request") << 400 << false;
    QTest::newRow("unauthorised") << 401 << false;
}

void TestAnalyticsClient::failedUploadIsKeptOrDropped() {
    QFETCH(int, status);
    QFETCH(bool, kept);
    Intake intake;
    intake.script({status});
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    configuration.flushAt = 2;
    configuration.retryInterval = 60; // the test retries by hand
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();

    client->track(QStringLiteral("A"), {});
    client->track(QStringLiteral("B"), {});
    QTRY_COMPARE(intake.requests.size(), 1);
    QTRY_COMPARE(client->queuedCount(), kept ? 2 : 0);

    // While waiting to retry, reaching the threshold again starts no upload of its own.
    client->track(QStringLiteral("C"), {});
    client->track(QStringLiteral("D"), {});
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    const auto ids = messageIds(intake.requests);
    if (kept) {
        QCOMPARE(intake.requests.size(), 2);
        QCOMPARE(intake.requests[1].batch().size(), 4);
        QCOMPARE(ids.mid(2, 2), ids.mid(0, 2)); // the same calls again, first
    } else {
        QCOMPARE(intake.requests.size(), 2);
        QCOMPARE(intake.requests[1].batch().size(), 2);
        QVERIFY(!ids.mid(2).contains(ids[0]));
    }
}

void TestAnalyticsClient::queueIsBoundedWhileUploadsFail() {
    // Nothing listens on this port: every upload fails.
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    AnalyticsConfiguration configuration{
        QStringLiteral("key"), QUrl(QStringLiteral("http://127.0.0.1:%1/v1/batch").arg(port))};
    configuration.flushAt = 1;
    configuration.maxQueueSize = 3;
    configuration.maxBatchSize = 3;
    configuration.retryInterval = 60;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    LogCapture log;
    client->track(QStringLiteral("first"), {});
    QTRY_VERIFY(log.contains(QStringLiteral("kept for a later try")));
    QCOMPARE(client->queuedCount(), 1);
    for (int i = 0; i < 5; ++i)
        client->track(QStringLiteral("later %1").arg(i), {});
    QCOMPARE(client->queuedCount(), 3);
}

void TestAnalyticsClient::callsFromManyThreadsAllArrive() {
    Intake intake;
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    configuration.flushAt = 10;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([client, t] {
            for (int i = 0; i < 25; ++i)
                client->track(QStringLiteral("T%1_%2").arg(t).arg(i), {});
        });
    for (auto& thread : threads)
        thread.join();
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    const auto ids = messageIds(intake.requests);
    QCOMPARE(ids.size(), 100);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 100);
}

QTEST_MAIN(TestAnalyticsClient)
#include "tst_analyticsclient.moc"
