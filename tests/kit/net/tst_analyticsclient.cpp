/*
 * Runs the analytics client against an HTTP server in the same process and checks what reaches the
 * server, what stays queued and what is written to disk. A test fills an AnalyticsConfiguration,
 * passes it to setup, makes calls on the shared client, then waits for the queue count and the
 * recorded requests to settle before it unpacks the batches. The client is one per process, so a
 * test must start with none set up, and cleanup sees to that. Thresholds and intervals are picked
 * per test so that just one cause, such as the queue length, the timer, flush or finish, can start
 * the upload.
 */
#include "kit/core/Log.h"
#include "kit/net/AnalyticsClient.h"

#include "StudioServer.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace kit;

// Lets a StudioReply be a column of a data-driven test and be read back with QFETCH.
Q_DECLARE_METATYPE(StudioReply)

namespace {

// The client's URL, the scripted replies and the filter on recorded requests all use this one
// path; if they differed, a test would wait for requests it never sees.
const QString kIntake = QStringLiteral("/analytics/batch");

/// The studio server, in-process on 127.0.0.1, with its analytics intake.
struct Intake {
    // The server starts with the object, so url() can go into a configuration right after the
    // declaration.
    Intake() { server.start(); }
    // The path is absolute, so resolving it replaces any path of the base URL and keeps its
    // scheme, host and port.
    QUrl url() const { return server.baseUrl().resolved(QUrl(kIntake)); }
    QList<RecordedRequest> requests() const { return server.requests(kIntake); }
    StudioServer server;
};

// A body without a "batch" array gives an empty array, so a malformed request shows up as a wrong
// size in the caller's check.
QJsonArray batchOf(const RecordedRequest& request) {
    return request.json().toObject().value(QStringLiteral("batch")).toArray();
}

/// A URL where nothing listens: every upload to it fails.
QUrl deadUrl() {
    // Listening without a port number makes the system pick a free one. The probe closes when the
    // function returns, which leaves a port number that was just free and has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/batch").arg(probe.serverPort()));
}

// Gives the permission bits alone, or -1 if the file cannot be examined, which equals no real
// mode. The mask removes the file type: a regular file's 0100600 becomes 0600.
int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Keeps the order of the requests and of the calls inside each one. Repeated ids stay in the list,
// so callers compare its size with that of a set made from it to find duplicates.
QStringList messageIds(const QList<RecordedRequest>& requests) {
    QStringList ids;
    for (const auto& r : requests)
        for (const auto& m : batchOf(r))
            ids.append(m.toObject().value(QStringLiteral("messageId")).toString());
    return ids;
}

} // namespace

class TestAnalyticsClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one.
    // Without it the next setup would be refused, because a client would still exist.
    void cleanup() { AnalyticsClient::tearDown(); }

    void setupNeedsKeyAndUrlAndHappensOnce();
    void uploadsABatchWhenTheQueueReachesTheThreshold();
    void flushUploadsEverythingInBatches();
    void failedUploadIsKeptOrDropped_data();
    void failedUploadIsKeptOrDropped();
    void queueIsBoundedWhileUploadsFail();
    void callsFromManyThreadsAllArrive();
    void timerUploadsBelowTheThreshold();
    void finishUploadsWhatIsQueued();
    void unsentCallsSurviveARestart();
    void finishWaitsOnlySoLong();
};

void TestAnalyticsClient::setupNeedsKeyAndUrlAndHappensOnce() {
    QVERIFY(!AnalyticsClient::shared());
    // Each of the three refused configurations has a single fault: an empty key, an empty URL,
    // then a scheme that is not HTTP. None of them may leave a client behind.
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
    // The second configuration differs only in this number, so reading 7 afterwards shows that the
    // refused setup changed nothing.
    second.flushAt = 9;
    QVERIFY(!AnalyticsClient::setup(second));
    QCOMPARE(AnalyticsClient::shared(), client);
    QCOMPARE(client->flushAt(), 7);
}

void TestAnalyticsClient::uploadsABatchWhenTheQueueReachesTheThreshold() {
    Intake intake;
    // Captures from before setup, so the search for the key at the end covers the lines setup
    // writes too.
    LogCapture log;
    // An unusual key, so that finding it in a body or a log line can only mean that it leaked; a
    // plain word could turn up there by chance.
    const QString key = QStringLiteral("wk_5ecret-Write-Key");
    AnalyticsConfiguration configuration{key, intake.url()};
    configuration.flushAt = 3;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();

    client->identify(QStringLiteral("42"),
                     {{QStringLiteral("email"), QStringLiteral("a@b.example")}});
    client->track(QStringLiteral("SIGNOUT"), {});
    // Two calls are one short of the threshold of 3, so this count can be checked without waiting.
    QCOMPARE(client->queuedCount(), 2);
    client->track(QStringLiteral("AUDIO_PLAYED"),
                  {{QStringLiteral("url"), QJsonValue::Null}, {QStringLiteral("duration"), 2.5}});
    QTRY_COMPARE(intake.requests().size(), 1);
    // The server can record the request before the client has handled the answer, so the emptied
    // queue needs a wait of its own.
    QTRY_COMPARE(client->queuedCount(), 0);

    const auto request = intake.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.replyStatus, 200);
    QVERIFY(request.header("content-type").startsWith("application/json"));
    // HTTP Basic authentication with the key as user name and an empty password: the colon after
    // the key is part of what is encoded.
    QCOMPARE(request.header("authorization"),
             "Basic " + QByteArray("wk_5ecret-Write-Key:").toBase64());
    QVERIFY(!request.body.contains(key.toUtf8()));
    QVERIFY(request.json().toObject().value(QStringLiteral("sentAt")).isString());

    // All three calls in one batch, in order: nothing went out before the threshold.
    const auto batch = batchOf(request);
    QCOMPARE(batch.size(), 3);
    const auto identify = batch[0].toObject();
    QCOMPARE(identify.value(QStringLiteral("type")).toString(), QStringLiteral("identify"));
    QCOMPARE(identify.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
    QCOMPARE(identify.value(QStringLiteral("traits")).toObject(),
             QJsonObject({{QStringLiteral("email"), QStringLiteral("a@b.example")}}));
    const auto signout = batch[1].toObject();
    QCOMPARE(signout.value(QStringLiteral("type")).toString(), QStringLiteral("track"));
    QCOMPARE(signout.value(QStringLiteral("event")).toString(), QStringLiteral("SIGNOUT"));
    // The track call was given no user; it carries the id from the identify before it.
    QCOMPARE(signout.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
    QCOMPARE(signout.value(QStringLiteral("properties")).toObject(), QJsonObject());
    const auto played = batch[2].toObject().value(QStringLiteral("properties")).toObject();
    // A null property must arrive as an explicit null rather than be left out.
    QVERIFY(played.contains(QStringLiteral("url")));
    QVERIFY(played.value(QStringLiteral("url")).isNull());
    QCOMPARE(played.value(QStringLiteral("duration")).toDouble(), 2.5);
    // Parsing gives a null date for text that is not ISO 8601, so this checks the format and not
    // just that a timestamp is there.
    for (const auto& m : batch)
        QVERIFY(!QDateTime::fromString(m.toObject().value(QStringLiteral("timestamp")).toString(),
                                       Qt::ISODateWithMs)
                     .isNull());
    const auto ids = messageIds(intake.requests());
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);

    for (const auto& line : log.lines())
        QVERIFY2(!line.contains(key), qPrintable(line));
}

void TestAnalyticsClient::flushUploadsEverythingInBatches() {
    Intake intake;
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    // Five calls stay well below 20, so nothing is sent until flush.
    configuration.flushAt = 20;
    configuration.maxBatchSize = 2;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    for (int i = 0; i < 5; ++i)
        client->track(QStringLiteral("E%1").arg(i), {});
    QCOMPARE(client->queuedCount(), 5);
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    // Five calls in batches of at most 2 make requests of 2, 2 and 1. No wait is needed here,
    // since the queue is already empty.
    QCOMPARE(intake.requests().size(), 3);
    QStringList events;
    for (const auto& r : intake.requests())
        for (const auto& m : batchOf(r))
            events.append(m.toObject().value(QStringLiteral("event")).toString());
    // The events are joined across the requests, so this checks the order between batches as well
    // as inside them.
    QCOMPARE(events, QStringList({"E0", "E1", "E2", "E3", "E4"}));
    QCOMPARE(batchOf(intake.requests()[2]).size(), 1);
    // Without a prior identify, no user is named.
    QVERIFY(!batchOf(intake.requests()[0])[0].toObject().contains(QStringLiteral("userId")));
}

// The rows fall into two groups. Server errors, 429, 408, a dropped connection and a timeout may
// pass, so the calls are kept; 400 and 401 refuse the request itself, so its calls are dropped and
// cannot block later ones.
void TestAnalyticsClient::failedUploadIsKeptOrDropped_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("attempts"); // requests one upload makes: the network stack sends
                                       // again only on a kept connection, and this is a new one
    const auto status = [](int code) { return StudioReply::json(QJsonObject(), code); };
    QTest::newRow("server error") << status(500) << true << 1;
    QTest::newRow("unavailable") << status(503) << true << 1;
    QTest::newRow("too many requests") << status(429) << true << 1;
    QTest::newRow("request timeout") << status(408) << true << 1;
    QTest::newRow("dropped connection") << StudioReply::drop() << true << 1;
    // The delay is longer than the requestTimeout of 1 set in the test, so the client gives up
    // first.
    QTest::newRow("no answer in time") << StudioReply::fromRoute(3000) << true << 1;
    QTest::newRow("bad request") << status(400) << false << 1;
    QTest::newRow("unauthorised") << status(401) << false << 1;
}

void TestAnalyticsClient::failedUploadIsKeptOrDropped() {
    QFETCH(StudioReply, reply);
    QFETCH(bool, kept);
    QFETCH(int, attempts);
    Intake intake;
    // Only this many requests get the scripted reply; the one after them is answered with 200,
    // which the end of the test relies on.
    for (int i = 0; i < attempts; ++i)
        intake.server.scriptNext(kIntake, reply);
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    // The second track call reaches this threshold and starts the upload that is to fail.
    configuration.flushAt = 2;
    configuration.requestTimeout = 1;
    configuration.retryInterval = 60; // the test retries by hand
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    LogCapture log;

    client->track(QStringLiteral("A"), {});
    client->track(QStringLiteral("B"), {});
    // This line is logged whether the calls are kept or dropped, and it marks the point where the
    // failure has been handled and the queue count can be read.
    QTRY_VERIFY(log.contains(QStringLiteral("Analytics upload of 2 calls failed")));
    QCOMPARE(intake.requests().size(), attempts);
    QCOMPARE(client->queuedCount(), kept ? 2 : 0);

    // While waiting to retry, reaching the threshold again starts no upload of its own.
    client->track(QStringLiteral("C"), {});
    client->track(QStringLiteral("D"), {});
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    // Just one more request in both cases. Kept calls go out with the new ones, A to D in one
    // batch of 4; after a drop only C and D are left, a batch of 2.
    QTRY_COMPARE(intake.requests().size(), attempts + 1);
    const auto last = intake.requests().last();
    QCOMPARE(last.replyStatus, 200);
    // A call keeps its message id when it is sent again, so the ids show whether the failed calls
    // came back.
    const auto failedIds = messageIds({intake.requests().first()});
    const auto lastIds = messageIds({last});
    if (kept) {
        QCOMPARE(lastIds.size(), 4);
        QCOMPARE(lastIds.mid(0, 2), failedIds); // the same calls again, first
    } else {
        QCOMPARE(lastIds.size(), 2);
        QVERIFY(!lastIds.contains(failedIds[0]));
    }
}

void TestAnalyticsClient::queueIsBoundedWhileUploadsFail() {
    // Nothing listens on this port: every upload fails.
    quint16 port;
    {
        // The inner scope closes the probe before the client is set up, so the port has no
        // listener by then.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    AnalyticsConfiguration configuration{
        QStringLiteral("key"), QUrl(QStringLiteral("http://127.0.0.1:%1/v1/batch").arg(port))};
    // One call is enough to start an upload, and the long retry interval below keeps a second try
    // from falling into the test.
    configuration.flushAt = 1;
    configuration.maxQueueSize = 3;
    configuration.maxBatchSize = 3;
    configuration.retryInterval = 60;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    LogCapture log;
    client->track(QStringLiteral("first"), {});
    // Waits until the first failure is over, so the calls that follow are added while the client
    // holds back its retry.
    QTRY_VERIFY(log.contains(QStringLiteral("kept for a later try")));
    QCOMPARE(client->queuedCount(), 1);
    for (int i = 0; i < 5; ++i)
        client->track(QStringLiteral("later %1").arg(i), {});
    // One kept call and five new ones make 6, cut to the maxQueueSize of 3. Which of them remain
    // is not checked.
    QCOMPARE(client->queuedCount(), 3);
}

void TestAnalyticsClient::callsFromManyThreadsAllArrive() {
    Intake intake;
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    // With 100 calls in total this threshold is reached while the threads are still adding, so
    // uploads and new calls overlap.
    configuration.flushAt = 10;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([client, t] {
            for (int i = 0; i < 25; ++i)
                client->track(QStringLiteral("T%1_%2").arg(t).arg(i), {});
        });
    // All threads must have ended before flush, so that it covers every call; destroying a
    // std::thread that was not joined would also end the program.
    for (auto& thread : threads)
        thread.join();
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    const auto ids = messageIds(intake.requests());
    // 100 ids, all different, mean that no call was lost and none was sent twice. The number of
    // requests depends on timing and is left unchecked.
    QCOMPARE(ids.size(), 100);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 100);
}

void TestAnalyticsClient::timerUploadsBelowTheThreshold() {
    // Pins the default interval, which the test then shortens so that it need not wait that long.
    QCOMPARE(AnalyticsConfiguration{}.flushInterval, 30.0);
    Intake intake;
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    configuration.flushAt = 20;
    configuration.flushInterval = 0.2;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    client->track(QStringLiteral("A"), {});
    client->track(QStringLiteral("B"), {});
    // A normal session never reaches the threshold: the timer sends what there is.
    QTRY_COMPARE(intake.requests().size(), 1);
    // The queue must be empty before C is added, or the second batch could not be expected to hold
    // C alone.
    QTRY_COMPARE(client->queuedCount(), 0);
    QCOMPARE(batchOf(intake.requests().first()).size(), 2);
    client->track(QStringLiteral("C"), {});
    // A second upload shows that the timer goes on working after its first one.
    QTRY_COMPARE(intake.requests().size(), 2);
    QCOMPARE(batchOf(intake.requests().last()).size(), 1);
}

void TestAnalyticsClient::finishUploadsWhatIsQueued() {
    Intake intake;
    QTemporaryDir dir;
    const QString queueFile = dir.filePath(QStringLiteral("queue.json"));
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    // Three calls do not reach this threshold, so it is finish that sends them.
    configuration.flushAt = 20;
    configuration.queueFile = queueFile;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    for (int i = 0; i < 3; ++i)
        client->track(QStringLiteral("E%1").arg(i), {});
    // What the app does at quit.
    client->finish(std::chrono::milliseconds(5000));
    // Checked without a wait: finish returns only once the upload is done or its time is up.
    QCOMPARE(client->queuedCount(), 0);
    QCOMPARE(messageIds(intake.requests()).size(), 3);
    QVERIFY(!QFile::exists(queueFile)); // nothing left to keep
}

void TestAnalyticsClient::unsentCallsSurviveARestart() {
    QTemporaryDir dir;
    const QString queueFile = dir.filePath(QStringLiteral("queue.json"));
    AnalyticsConfiguration offline{QStringLiteral("key"), deadUrl()};
    offline.flushAt = 20;
    offline.retryInterval = 60;
    offline.queueFile = queueFile;
    QVERIFY(AnalyticsClient::setup(offline));
    auto* client = AnalyticsClient::shared();
    client->identify(QStringLiteral("42"), {});
    client->track(QStringLiteral("A"), {{QStringLiteral("n"), 1}});
    client->track(QStringLiteral("B"), {});
    client->finish(std::chrono::milliseconds(5000));
    // The upload failed, so finish leaves the calls in the queue and also writes them to the file.
    QCOMPARE(client->queuedCount(), 3);
    QVERIFY(QFile::exists(queueFile));
    // Only the owner may read or write the file, which holds user ids and event properties.
    QCOMPARE(fileMode(queueFile), 0600);
    // Stands for the end of the first run. It is also needed for the second setup, which is
    // refused while a client exists.
    AnalyticsClient::tearDown();

    // The next run sends them, in order, with what they held.
    Intake intake;
    AnalyticsConfiguration online{QStringLiteral("key"), intake.url()};
    online.flushAt = 20;
    online.queueFile = queueFile;
    QVERIFY(AnalyticsClient::setup(online));
    client = AnalyticsClient::shared();
    // The saved calls are back right after setup, before this run has made any call.
    QCOMPARE(client->queuedCount(), 3);
    client->flush();
    QTRY_COMPARE(client->queuedCount(), 0);
    const auto batch = batchOf(intake.requests().first());
    QCOMPARE(batch.size(), 3);
    QCOMPARE(batch[0].toObject().value(QStringLiteral("type")).toString(),
             QStringLiteral("identify"));
    QCOMPARE(batch[1].toObject().value(QStringLiteral("event")).toString(), QStringLiteral("A"));
    QCOMPARE(batch[1].toObject().value(QStringLiteral("properties")).toObject(),
             QJsonObject({{QStringLiteral("n"), 1}}));
    // This run never calls identify, so the user id must have been saved with the call itself.
    QCOMPARE(batch[2].toObject().value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
    QTRY_VERIFY(!QFile::exists(queueFile)); // sent: not kept any more
}

void TestAnalyticsClient::finishWaitsOnlySoLong() {
    Intake intake;
    intake.server.scriptNext(kIntake, StudioReply::fromRoute(10000)); // answers far too late
    QTemporaryDir dir;
    const QString queueFile = dir.filePath(QStringLiteral("queue.json"));
    AnalyticsConfiguration configuration{QStringLiteral("key"), intake.url()};
    configuration.flushAt = 20;
    configuration.queueFile = queueFile;
    QVERIFY(AnalyticsClient::setup(configuration));
    auto* client = AnalyticsClient::shared();
    client->track(QStringLiteral("A"), {});
    client->track(QStringLiteral("B"), {});
    // The limit is far below the delay of the scripted answer, so finish has to return with the
    // upload still open.
    client->finish(std::chrono::milliseconds(300));
    // The upload had not been answered: its calls are kept for the next run.
    QCOMPARE(intake.requests().size(), 1);
    QFile file(queueFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto kept = QJsonDocument::fromJson(file.readAll()).array();
    // The file is a JSON array with one object per call, in queue order.
    QCOMPARE(kept.size(), 2);
    // The saved call has the id it was already sent with, so a repeat in the next run can be
    // matched to this request.
    QCOMPARE(kept[0].toObject().value(QStringLiteral("messageId")).toString(),
             messageIds(intake.requests()).first());
}

// Creates the application object that the event loop inside the QTRY waits needs.
QTEST_MAIN(TestAnalyticsClient)
#include "tst_analyticsclient.moc"
