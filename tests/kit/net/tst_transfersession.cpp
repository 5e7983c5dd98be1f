// Transfer sessions against a real HTTP server on loopback: whole files, failures, resuming
// with Range and If-Range, servers that ignore ranges or change the file, Wi-Fi-only rules,
// and background sessions that reconnect to their journal.

#include "kit/core/Log.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/net/TransferSession.h"
#include "support/LogCapture.h"
#include "support/RangeFileServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

using kit::TransferSession;
using kit::TransferSessionConfiguration;
using kit::TransferTask;

namespace {

/// Records what a session delivers; keeps the finished files' contents.
class Recorder : public kit::TransferSessionDelegate {
public:
    // An empty error means that the transfer succeeded.
    struct End {
        QUrl url;
        std::optional<kit::Error> error;
    };

    // Keeps only the latest totals, keyed by the original URL, so two tasks for one URL on the
    // same recorder overwrite each other's numbers.
    void didWriteData(TransferSession&, TransferTask& task, qint64, qint64 total,
                      qint64 expected) override {
        std::lock_guard lock(mutex);
        // Once set, the flag stays set, so a single progress call on the main thread is enough to
        // fail the check in wholeFileIsHandedOverThenRemoved.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            progressOnMainThread = true;
        lastWritten[task.originalUrl()] = total;
        lastExpected[task.originalUrl()] = expected;
    }
    void didResumeAtOffset(TransferSession&, TransferTask& task, qint64 offset, qint64) override {
        std::lock_guard lock(mutex);
        resumedAt[task.originalUrl()].append(offset);
    }
    // The content has to be read during this call: the session removes the file afterwards, and
    // the path kept in locations only serves to check that it is gone.
    void didFinishDownloading(TransferSession&, TransferTask& task,
                              const QString& location) override {
        QFile file(location);
        file.open(QIODevice::ReadOnly);
        std::lock_guard lock(mutex);
        finished[task.originalUrl()] = file.readAll();
        locations.append(location);
    }
    void didComplete(TransferSession&, TransferTask& task,
                     const std::optional<kit::Error>& error) override {
        std::lock_guard lock(mutex);
        ends.append({task.originalUrl(), error});
    }
    // Stores how many transfers had ended at this moment, so a test can check that the call came
    // after the last didComplete and not before it.
    void didFinishEventsForBackgroundSession(TransferSession&) override {
        std::lock_guard lock(mutex);
        ++eventsFinished;
        endsAtEventsFinished = int(ends.size());
    }

    int endCount() {
        std::lock_guard lock(mutex);
        return int(ends.size());
    }
    // An index past the end gives a default End, whose empty error looks like success. Tests
    // therefore wait for endCount before they look at an end.
    End end(int i) {
        std::lock_guard lock(mutex);
        return ends.value(i);
    }
    QByteArray content(const QUrl& url) {
        std::lock_guard lock(mutex);
        return finished.value(url);
    }
    bool hasFinished(const QUrl& url) {
        std::lock_guard lock(mutex);
        return finished.contains(url);
    }
    QList<qint64> resumes(const QUrl& url) {
        std::lock_guard lock(mutex);
        return resumedAt.value(url);
    }
    qint64 written(const QUrl& url) {
        std::lock_guard lock(mutex);
        return lastWritten.value(url);
    }

    // Each callback and accessor takes this lock, because progress arrives off the main thread
    // while the tests poll from it.
    std::mutex mutex;
    QList<End> ends;
    QHash<QUrl, QByteArray> finished;
    QHash<QUrl, qint64> lastWritten;
    QHash<QUrl, qint64> lastExpected;
    QHash<QUrl, QList<qint64>> resumedAt;
    QStringList locations;
    bool progressOnMainThread = false;
    int eventsFinished = 0;
    // Stays -1 until the events call comes, which tells "never called" from "called with no ends".
    int endsAtEventsFinished = -1;
};

/// The names of the foreground sessions' folders under `state`.
QStringList foregroundFolders(const QString& state) {
    // Sorting by name makes two listings comparable with ==. Lock files beside the folders are
    // left out by the Dirs filter, and a missing parent folder gives an empty list.
    return QDir(QDir(state).filePath(QStringLiteral("foreground")))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

/// A run of the app that a test kills: it downloads the URL in a foreground session (and
/// with "background" in a background session too) over `state`, prints "<kind> wrote" once
/// each transfer has written bytes, and runs until it is killed.
int runChild(int argc, char** argv) {
    // The arguments have the order that ChildRun::start passes: state folder, URL, kind. The main
    // function has already checked that the first two are there.
    QCoreApplication app(argc, argv);
    const QString state = QString::fromLocal8Bit(argv[2]);
    const QUrl url(QString::fromLocal8Bit(argv[3]));
    const bool background = argc > 4 && qstrcmp(argv[4], "background") == 0;
    class Announcer : public kit::TransferSessionDelegate {
    public:
        explicit Announcer(const char* kind) : m_kind(kind) {}
        void didWriteData(TransferSession&, TransferTask&, qint64, qint64, qint64) override {
            // The exchange lets only the first call through. It is atomic because progress is
            // delivered outside the main thread.
            if (!m_told.exchange(true)) {
                std::printf("%s wrote\n", m_kind);
                // Standard output is a pipe to the parent here and therefore buffered; without the
                // flush the parent would wait for a line that never leaves the child.
                std::fflush(stdout);
            }
        }
        void didFinishDownloading(TransferSession&, TransferTask&, const QString&) override {}
        void didComplete(TransferSession&, TransferTask&,
                         const std::optional<kit::Error>&) override {}

    private:
        const char* m_kind;
        std::atomic<bool> m_told{false};
    };
    const auto configuration = [&](bool inBackground) {
        auto c = inBackground ? TransferSessionConfiguration::backgroundConfiguration(
                                    QStringLiteral("test.background"))
                              : TransferSessionConfiguration::defaultConfiguration();
        c.stateDirectory = state;
        return c;
    };
    // Declared before the sessions that hold pointers to them, so they are destroyed after those
    // sessions.
    Announcer foregroundAnnouncer("foreground");
    Announcer backgroundAnnouncer("background");
    TransferSession foreground(configuration(false), &foregroundAnnouncer);
    foreground.downloadTask(url)->resume();
    std::unique_ptr<TransferSession> second;
    if (background) {
        second = std::make_unique<TransferSession>(configuration(true), &backgroundAnnouncer);
        second->downloadTask(url)->resume();
    }
    // Nothing in the child quits the loop, so it goes on until ChildRun::kill, even when its
    // transfers are done.
    return app.exec();
}

/// A child run of this program, as runChild describes.
struct ChildRun {
    QProcess process;
    QByteArray output;

    // Starts this same executable with the marker argument that main looks for. Errors go straight
    // to the parent's stderr, which leaves standard output for the lines that said() searches.
    bool start(const QString& state, const QUrl& url, bool background) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--transfer-child"), state, url.toString(),
                       background ? QStringLiteral("background") : QStringLiteral("foreground")});
        return process.waitForStarted();
    }
    // Output is collected over all calls, since one read may bring half a line or several. A line
    // found once is found again later, so two calls can be joined in one polled condition.
    bool said(const QByteArray& line) {
        output += process.readAllStandardOutput();
        return output.contains(line);
    }
    // SIGKILL cannot be caught, so no destructor runs in the child and its folders, locks and
    // journal stay as they were. Waiting for the end makes sure the process is gone before the
    // test goes on.
    void kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
};

} // namespace

class TransferSessionTest : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves all tests; init empties the "state" folder in it, while files
    // placed beside that folder remain.
    QTemporaryDir m_dir;
    std::unique_ptr<RangeFileServer> m_server;
    QByteArray m_body;

    // Every session of a test gets the same state folder, which is how a later session finds what
    // an earlier one left. The default identifier equals the one in runChild, so the parent can
    // also take up a killed child's journal.
    TransferSessionConfiguration
    configuration(bool background, bool cellular = true,
                  const QString& identifier = QStringLiteral("test.background")) {
        auto c = background ? TransferSessionConfiguration::backgroundConfiguration(identifier)
                            : TransferSessionConfiguration::defaultConfiguration();
        c.allowsCellularAccess = cellular;
        c.stateDirectory = m_dir.filePath(QStringLiteral("state"));
        c.transferTimeout = std::chrono::milliseconds(20000);
        return c;
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // A journal or staging file from the previous test would otherwise be picked up by the
        // next session with the same identifier.
        QDir(m_dir.filePath(QStringLiteral("state"))).removeRecursively();
        kit::Reachability::forceStatus(std::nullopt);
        m_server = std::make_unique<RangeFileServer>();
        QVERIFY(m_server->listen());
        // That is 3,145,745 bytes. The odd 17 bytes keep the size from being a multiple of a
        // power-of-two buffer, so the last piece is a short one.
        m_body = randomBytes(3 * 1024 * 1024 + 17, 7);
        m_server->setFile(QStringLiteral("/track.mp3"), m_body);
    }
    // Runs after failed tests too, since a failing check returns early. The events handler must go
    // because it captures a test's local variables by reference.
    void cleanup() {
        m_server.reset();
        kit::Reachability::forceStatus(std::nullopt);
        TransferSession::setBackgroundEventsHandler({});
    }

    void wholeFileIsHandedOverThenRemoved() {
        Recorder recorder;
        TransferSession session(configuration(false), &recorder);
        const QUrl url = m_server->url(QStringLiteral("/track.mp3"));
        auto task = session.downloadTask(url);
        // A new task does not start by itself; it needs resume().
        QCOMPARE(task->state(), TransferTask::State::Suspended);
        task->resume();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
        QVERIFY(!recorder.end(0).error);
        QCOMPARE(sha256(recorder.content(url)), sha256(m_body));
        QCOMPARE(recorder.written(url), qint64(m_body.size()));
        QCOMPARE(recorder.lastExpected.value(url), qint64(m_body.size()));
        QVERIFY(!recorder.progressOnMainThread);
        QVERIFY(!QFile::exists(recorder.locations.value(0)));
        QCOMPARE(task->state(), TransferTask::State::Completed);
        QVERIFY(session.tasks().isEmpty());
        // A fresh download asks for the whole file and sends no Range header.
        QCOMPARE(m_server->requests().value(0).range, QByteArray());
    }

    void failuresEndWithoutAFile_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::newRow("404") << 404 << QString::fromLatin1(kit::HttpClient::StatusErrorDomain)
                             << 404;
        QTest::newRow("500") << 500 << QString::fromLatin1(kit::HttpClient::StatusErrorDomain)
                             << 500;
        // Status 0 selects the other fault in the test: the server answers normally but drops the
        // connection halfway through the body.
        QTest::newRow("cut body") << 0 << QString() << 0;
    }
    // A foreground session does not retry. A cut connection ends the task with an error, where
    // backgroundTransferResumesAfterADroppedConnection sees the background session make a second
    // request.
    void failuresEndWithoutAFile() {
        QFETCH(int, status);
        QFETCH(QString, domain);
        QFETCH(int, code);
        Recorder recorder;
        TransferSession session(configuration(false), &recorder);
        const QUrl url = m_server->url(QStringLiteral("/track.mp3"));
        if (status)
            m_server->setStatus(QStringLiteral("/track.mp3"), status);
        else
            m_server->dropAfter(QStringLiteral("/track.mp3"), m_body.size() / 2);
        session.downloadTask(url)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
        const auto error = recorder.end(0).error;
        QVERIFY(error);
        if (status) {
            QCOMPARE(error->domain, domain);
            QCOMPARE(error->code, code);
        } else {
            // The answer itself was no error status, so the failure must be reported under some
            // other domain.
            QVERIFY(error->domain != QLatin1String(kit::HttpClient::StatusErrorDomain));
        }
        QVERIFY(!recorder.hasFinished(url));
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("state/foreground")))
                    .entryList({QStringLiteral("*.part")}, QDir::Files)
                    .isEmpty());
    }

    // Another scheme is refused through the usual didComplete call, not when the task is made, and
    // without any request to the server.
    void onlyHttpUrlsAreFetched() {
        Recorder recorder;
        TransferSession session(configuration(false), &recorder);
        session.downloadTask(QUrl(QStringLiteral("file:///etc/passwd")))->resume();
        QTRY_COMPARE(recorder.endCount(), 1);
        QCOMPARE(recorder.end(0).error->code, TransferSession::UnsupportedURLError);
        QVERIFY(m_server->requests().isEmpty());
    }

    void backgroundTransferResumesAfterADroppedConnection() {
        Recorder recorder;
        TransferSession session(configuration(true), &recorder);
        const QUrl url = m_server->url(QStringLiteral("/track.mp3"));
        const qint64 cut = m_body.size() / 2;
        m_server->dropAfter(QStringLiteral("/track.mp3"), cut);
        session.downloadTask(url)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
        QVERIFY(!recorder.end(0).error);
        QCOMPARE(sha256(recorder.content(url)), sha256(m_body));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        // It goes on from the bytes on disk: at most what was sent before the cut.
        QVERIFY(requests[1].range.startsWith("bytes="));
        // For "bytes=1500000-", mid(6) drops "bytes=" and chopped(1) drops the dash, which leaves
        // 1500000.
        const qint64 offset = requests[1].range.mid(6).chopped(1).toLongLong();
        QVERIFY2(offset > 0 && offset <= cut, requests[1].range.constData());
        // If-Range carries the ETag of the first answer, so the server sends the rest only if the
        // file is still the same and otherwise the whole file.
        QCOMPARE(requests[1].ifRange, m_server->etag(QStringLiteral("/track.mp3")));
        QCOMPARE(requests[1].status, 206);
    }

    // The transfer is cut with resume data and taken up by another session; the server
    // answers the range as it is, ignores it, or finds the file changed.
    void resumeDataGoesOnInAnotherSession_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("range honoured") << QString() << 206;
        QTest::newRow("range ignored") << QStringLiteral("ignore") << 200;
        QTest::newRow("file changed") << QStringLiteral("change") << 200;
    }
    void resumeDataGoesOnInAnotherSession() {
        QFETCH(QString, fault);
        QFETCH(int, secondStatus);
        LogCapture log;
        Recorder first;
        Recorder second;
        TransferSession from(configuration(false), &first);
        TransferSession to(configuration(true), &second);
        const QString path = QStringLiteral("/track.mp3");
        const QUrl url = m_server->url(path);
        // The server stops after exactly 1 MiB and keeps the connection open, which makes the
        // resume offset a known number, 1048576, instead of one that depends on timing.
        const qint64 held = 1024 * 1024;
        m_server->holdAfter(path, held);
        auto task = from.downloadTask(url);
        task->resume();
        QTRY_COMPARE_WITH_TIMEOUT(first.written(url), held, 20000);

        std::optional<kit::TransferResumeData> resumeData;
        // Tells "not called yet" from "called without data", which an empty resumeData alone could
        // not.
        bool answered = false;
        task->cancelByProducingResumeData([&](std::optional<kit::TransferResumeData> data) {
            resumeData = data;
            answered = true;
        });
        QTRY_VERIFY(answered);
        // Cancelling for resume data still ends the task for the delegate, with CancelledError, in
        // addition to the callback.
        QTRY_COMPARE(first.endCount(), 1);
        QCOMPARE(first.end(0).error->code, TransferSession::CancelledError);
        QVERIFY(resumeData);
        QCOMPARE(resumeData->bytesOnDisk, held);
        QCOMPARE(resumeData->etag, m_server->etag(path));
        // Resume data survives being stored.
        const auto restored = kit::TransferResumeData::fromData(resumeData->toData());
        QVERIFY(restored);
        QCOMPARE(restored->partialFile, resumeData->partialFile);

        QByteArray expected = m_body;
        if (fault == QLatin1String("ignore"))
            m_server->setIgnoresRange(path, true);
        if (fault == QLatin1String("change")) {
            // Differs in content and length, so bytes of the old file joined to the new one would
            // show in the hash.
            expected = randomBytes(m_body.size() + 5, 99);
            m_server->changeFile(path, expected);
        }
        m_server->releaseHeld();
        to.downloadTaskWithResumeData(*restored)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(second.endCount(), 1, 20000);
        QVERIFY(!second.end(0).error);
        QCOMPARE(sha256(second.content(url)), sha256(expected));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].range, "bytes=" + QByteArray::number(held) + "-");
        QCOMPARE(requests[1].status, secondStatus);
        // With 206 the delegate hears of offset 1048576. The expected 0 for 200 also matches an
        // empty list, because value(0) then returns 0; the log check below covers the restart
        // itself.
        QCOMPARE(second.resumes(url).value(0), secondStatus == 206 ? held : 0);
        QCOMPARE(log.contains(QStringLiteral("starting over from byte 0")), secondStatus == 200);
    }

    // The resume offset equals the file size, 3145745, while the last byte has index 3145744. The
    // range is therefore unsatisfiable: the server answers 416, and the session asks again without
    // a range.
    void resumeDataPastTheEndStartsOver() {
        // Every byte is on disk but the end was never seen: the server cannot send "the rest".
        const QString path = QStringLiteral("/track.mp3");
        const QString partial = m_dir.filePath(QStringLiteral("whole.part"));
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_body);
        // Closing flushes the bytes to disk before the session opens the file by its path.
        file.close();
        kit::TransferResumeData data;
        data.url = m_server->url(path);
        data.partialFile = partial;
        data.bytesOnDisk = m_body.size();
        data.etag = m_server->etag(path);
        Recorder recorder;
        TransferSession session(configuration(false), &recorder);
        session.downloadTaskWithResumeData(data)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
        QVERIFY(!recorder.end(0).error);
        QCOMPARE(sha256(recorder.content(data.url)), sha256(m_body));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].status, 416);
        QCOMPARE(requests[1].range, QByteArray());
    }

    // Both kinds of session may refuse cellular, but they act differently: a foreground task fails
    // at once with NotConnectedError, while a background task waits for a permitted network.
    void wifiOnlySessionsHoldBackOnCellular() {
        kit::Reachability::forceStatus(kit::Reachability::ViaWWAN);
        Recorder foregroundRecorder;
        Recorder backgroundRecorder;
        TransferSession foreground(configuration(false, false), &foregroundRecorder);
        TransferSession background(configuration(true, false), &backgroundRecorder);
        // Shares the recorder with the first foreground session, so its end is number 1, after the
        // refused one at number 0.
        TransferSession cellular(configuration(false, true), &foregroundRecorder);
        const QUrl url = m_server->url(QStringLiteral("/track.mp3"));
        foreground.downloadTask(url)->resume();
        QTRY_COMPARE(foregroundRecorder.endCount(), 1);
        QCOMPARE(foregroundRecorder.end(0).error->code, TransferSession::NotConnectedError);

        auto waiting = background.downloadTask(url);
        waiting->resume();
        QTRY_COMPARE(waiting->state(), TransferTask::State::Waiting);
        // A session that may use cellular runs at once.
        cellular.downloadTask(url)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(foregroundRecorder.endCount(), 2, 20000);
        QVERIFY(!foregroundRecorder.end(1).error);
        // Only the cellular session has reached the server; the failed and the waiting task sent
        // nothing.
        QCOMPARE(m_server->requests().size(), 1);

        // The change of status alone sets the waiting task going; resume() is not called again.
        kit::Reachability::forceStatus(kit::Reachability::ViaWiFi);
        QTRY_COMPARE_WITH_TIMEOUT(backgroundRecorder.endCount(), 1, 20000);
        QVERIFY(!backgroundRecorder.end(0).error);
        QCOMPARE(sha256(backgroundRecorder.content(url)), sha256(m_body));
    }

    void backgroundSessionReconnectsToItsJournal() {
        const QString path = QStringLiteral("/track.mp3");
        const QUrl url = m_server->url(path);
        const qint64 held = 512 * 1024;
        m_server->holdAfter(path, held);
        {
            // The recorder is declared first, so it outlives the session that reports to it when
            // the block ends.
            Recorder recorder;
            TransferSession session(configuration(true), &recorder);
            session.downloadTask(url)->resume();
            QTRY_COMPARE_WITH_TIMEOUT(recorder.written(url), held, 20000);
            // The session goes as the process would: the transfer stays in the journal.
        }
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("state/test.background.journal"))));
        m_server->releaseHeld();

        QStringList handled;
        std::function<void()> completion;
        // Set before the session is made, so that it is in place when the session finds its
        // journal. The completion function is kept and called later, as an app would do after
        // handling the events.
        TransferSession::setBackgroundEventsHandler(
            [&](const QString& identifier, std::function<void()> done) {
                handled.append(identifier);
                completion = std::move(done);
            });
        // The counter belongs to the process, not to a session, so only its difference can be
        // checked.
        const int completionsBefore = TransferSession::backgroundEventsCompletions();
        Recorder recorder;
        TransferSession again(configuration(true), &recorder);
        // The tasks from the journal are there as soon as the constructor returns, and they
        // continue without a call to resume().
        QCOMPARE(again.reconnectedTasks().size(), 1);
        QCOMPARE(again.reconnectedTasks().first()->originalUrl(), url);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
        QVERIFY(!recorder.end(0).error);
        QCOMPARE(sha256(recorder.content(url)), sha256(m_body));
        QCOMPARE(m_server->requests().last().range, "bytes=" + QByteArray::number(held) + "-");
        QCOMPARE(handled, QStringList{QStringLiteral("test.background")});
        QTRY_COMPARE(recorder.eventsFinished, 1);
        // The one transfer had already ended when the events were reported as finished.
        QCOMPARE(recorder.endsAtEventsFinished, 1);
        completion();
        QCOMPARE(TransferSession::backgroundEventsCompletions(), completionsBefore + 1);
        // With no transfer left, the journal is removed, so a later session would have nothing to
        // reconnect to.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("state/test.background.journal"))));
    }

    // Runs that were killed leave their staging files; the next sessions made over the same
    // state folder remove what no live run owns and keep what a journal lists.
    void stagingFilesOfKilledRunsAreRemoved() {
        const QString path = QStringLiteral("/track.mp3");
        const QUrl url = m_server->url(path);
        const qint64 held = 256 * 1024;
        // The hold keeps the transfers of both children unfinished after 262144 bytes, so the kill
        // comes in the middle of a transfer.
        m_server->holdAfter(path, held);
        const QString state = m_dir.filePath(QStringLiteral("state"));
        const QString journal = QDir(state).filePath(QStringLiteral("test.background.journal"));
        const QString backgroundFolder = QDir(state).filePath(QStringLiteral("test.background"));

        // A run that stays alive, then one that is killed with a transfer in each kind of
        // session (the alive run's folder survives the killed run's start).
        ChildRun alive;
        QVERIFY(alive.start(state, url, false));
        QTRY_VERIFY_WITH_TIMEOUT(alive.said("foreground wrote"), 20000);
        const QStringList aliveFolders = foregroundFolders(state);
        QCOMPARE(aliveFolders.size(), 1);
        ChildRun killed;
        QVERIFY(killed.start(state, url, true));
        QTRY_VERIFY_WITH_TIMEOUT(killed.said("foreground wrote") && killed.said("background wrote"),
                                 20000);
        // The announcement only proves that bytes were written; the journal may reach the disk a
        // little later. Killing before that would leave nothing to reconnect to.
        QTRY_VERIFY(QFile::exists(journal));
        killed.kill();
        // One folder belongs to the live run and one to the killed run, since nothing has cleaned
        // up yet.
        QCOMPARE(foregroundFolders(state).size(), 2);
        const QStringList listed = QDir(backgroundFolder).entryList(QDir::Files);
        QCOMPARE(listed.size(), 1);
        // The killed run had also moved a partial file in that its journal does not list yet.
        const QString stray = QDir(backgroundFolder).filePath(QStringLiteral("stray.part"));
        QFile file(stray);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_body.left(held));
        file.close();

        {
            Recorder recorder;
            // The cleanup happens in the constructor, so the checks follow without waiting. This
            // session starts no download and adds no folder of its own, only a lock.
            TransferSession foreground(configuration(false), &recorder);
            // The killed run's folder went; the live run's stays.
            QCOMPARE(foregroundFolders(state), aliveFolders);
            const QStringList locks =
                QDir(QDir(state).filePath(QStringLiteral("foreground")))
                    .entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::NoDotAndDotDot);
            QCOMPARE(locks.size(), 2); // the live run's and this session's
        }
        {
            Recorder recorder;
            // Here the journal decides: the file it lists stays, and the stray one goes although
            // it looks like any other partial file.
            TransferSession background(configuration(true), &recorder);
            QVERIFY(!QFile::exists(stray));
            QCOMPARE(QDir(backgroundFolder).entryList(QDir::Files), listed);
            // The listed transfer goes on from its bytes.
            QCOMPARE(background.reconnectedTasks().size(), 1);
            // Comes after the folder was compared, because a transfer that finished earlier would
            // have taken its file out of the listing.
            m_server->releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(recorder.endCount(), 1, 20000);
            QVERIFY(!recorder.end(0).error);
            QCOMPARE(sha256(recorder.content(url)), sha256(m_body));
            QCOMPARE(m_server->requests().last().range, "bytes=" + QByteArray::number(held) + "-");
        }
        // With its owner dead, the last remaining folder is no longer protected, and the next
        // session's constructor removes it.
        alive.kill();
        Recorder recorder;
        TransferSession foreground(configuration(false), &recorder);
        QCOMPARE(foregroundFolders(state), QStringList());
    }

    void invalidatedSessionCancelsAndReports() {
        Recorder recorder;
        TransferSession session(configuration(false), &recorder);
        // Holding after 1000 bytes keeps the transfer running, so there is something to cancel.
        m_server->holdAfter(QStringLiteral("/track.mp3"), 1000);
        const QUrl url = m_server->url(QStringLiteral("/track.mp3"));
        session.downloadTask(url)->resume();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.written(url), qint64(1000), 20000);
        session.invalidateAndCancel();
        QTRY_COMPARE(recorder.endCount(), 1);
        QCOMPARE(recorder.end(0).error->code, TransferSession::CancelledError);
        QVERIFY(session.isInvalidated());
        // An invalidated session still returns a task object, one that is already completed, so a
        // caller can use the result without a null check.
        QCOMPARE(session.downloadTask(url)->state(), TransferTask::State::Completed);
    }
};

// The child branch comes before the application object is made, because runChild creates its own
// and a process may have only one. Requiring more than three arguments makes the state folder and
// URL readable there; any other command line goes to Qt Test.
int main(int argc, char** argv) {
    if (argc > 3 && qstrcmp(argv[1], "--transfer-child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TransferSessionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_transfersession.moc"
