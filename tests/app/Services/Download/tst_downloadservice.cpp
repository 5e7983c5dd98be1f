// The download service against a real HTTP server on loopback and a real SQLite file:
// identifiers and progress, placing files, failures, moves between sessions (cellular
// setting, window hidden and shown, termination), the restart at start-up, and a process
// killed in the middle of a download.

#include "App/AppDelegate.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Download/Download.h"
#include "Services/Download/DownloadService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/UserConfigService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RateLimiter.h"
#include "kit/core/UserDefaults.h"
#include "kit/net/Reachability.h"
#include "kit/net/TransferSession.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/ApplicationLifecycle.h"

#include "support/AppTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/RangeFileServer.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// The server's file, status, hold and cut settings are all keyed by this path, so a test's URL and
// the behaviour it sets up have to use the same one.
const QString TrackPath = QStringLiteral("/media/track.mp3");

// Hashes the file through the open device, so its size does not matter. A file that cannot be
// opened gives an empty array, which differs from a real digest, so a comparison with a missing
// file fails as a normal test failure.
QByteArray fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The folder follows the documents root that is set at the time of the call, so this is meaningful
// only after Surroundings, or an environment that does the same, has set one. The result of
// downloadDirectory() is dereferenced unchecked.
QString downloadFolder() {
    return VortelaneUtility::downloadDirectory()->toLocalFile();
}

// Hidden files are listed on purpose: a file still being placed has a name that starts with a dot,
// so a test that expects exactly one entry, or none, also proves that no staged part was left
// behind.
QStringList folderEntries() {
    return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Asks the database and not the service's own tables, so it shows what a later start of the app
// would find. Null means that no row has the identifier; if several had it, the last one read
// would be returned.
std::shared_ptr<Download> storedDownload(const QString& identifier) {
    std::shared_ptr<Download> found;
    for (const auto& d : kit::RecordStore::where<Download>("identifier = ?", {identifier}))
        found = d;
    return found;
}

// A task being cancelled no longer counts, so a transfer that moves is gone from its old session
// as soon as its cancellation begins. Tasks in other states count even when they receive nothing,
// such as one waiting for a network.
int liveTasks(kit::TransferSession* session) {
    int count = 0;
    for (const auto& task : session->tasks())
        if (task->state() != kit::TransferTask::State::Completed &&
            task->state() != kit::TransferTask::State::Canceling)
            ++count;
    return count;
}

// The audio URL may be empty, which gives a track with nothing to download, and bytes may be 0 for
// a size that is not known in advance. The playlist tests use both cases.
std::shared_ptr<Track> makeTrack(const QString& identifier, const QUrl& audio, quint64 bytes) {
    auto track = std::make_shared<Track>();
    track->setIdentifier(identifier);
    track->setTitle(identifier);
    track->setAudioURL(audio);
    track->setBytes(bytes);
    return track;
}

std::shared_ptr<Playlist> makePlaylist(const QString& identifier, const Playlist::Tracks& tracks) {
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(identifier);
    playlist->setMode(QStringLiteral("ordered"));
    playlist->setTracks(tracks);
    return playlist;
}

/// A file server of the track on a thread of its own.
struct ServerThread {
    // Members are destroyed in reverse order, so the context goes before the thread it was moved
    // to. By then the destructor has waited for the thread to end, which makes it sound to destroy
    // both from the test's thread.
    QThread thread;
    QObject context;
    RangeFileServer* server = nullptr;

    explicit ServerThread(const QByteArray& body) {
        context.moveToThread(&thread);
        thread.start();
        // The server is created inside the call so that it belongs to the new thread and its
        // connections are served there. The blocking call returns once the server listens, so the
        // pointer is ready for the caller and the captured references stay valid while the lambda
        // runs.
        QMetaObject::invokeMethod(
            &context,
            [&] {
                server = new RangeFileServer;
                server->listen();
                server->setFile(TrackPath, body);
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        // The server has to be deleted on the thread it lives in, and before quit(): once the
        // event loop has ended, nothing would run the queued lambda and this blocking call would
        // never return.
        QMetaObject::invokeMethod(
            &context, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

/// Points the app's folders and settings at a temporary folder and opens the database.
struct Surroundings {
    // What is set here belongs to the process and not to this object, so the object can be dropped
    // at once and the database stays open. Undoing it is the user's work: cleanup() closes the
    // store and clears the documents root.
    explicit Surroundings(const QString& root) {
        kit::UserDefaults::standard().setStorageFile(QDir(root).filePath("defaults.ini"));
        QDir(root).mkpath(QStringLiteral("Documents"));
        VortelaneUtility::setDocumentsRoot(QDir(root).filePath(QStringLiteral("Documents")));
        StorageService().openDatabaseAtPath(QDir(root).filePath(QStringLiteral("db.sqlite3")));
    }
};

// --- the program that the kill test starts twice -------------------------------------

int childMain(int argc, char** argv) {
    // Argument 1 is the switch that main() looks for; then come the root folder, the URL and the
    // word "first" or another for the later run. Both runs get the same root, so the second finds
    // the database and partial files that the first left.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString root = args.value(2);
    const QUrl url(args.value(3));
    const bool first = args.value(4) == QLatin1String("first");
    Surroundings surroundings(root);
    std::unique_ptr<DownloadService> instance;
    // The handler is registered before the service exists, so that events of a session which the
    // constructor brings back find a receiver. It captures the pointer by reference and reads it
    // when called, which must therefore be after the assignment below.
    kit::TransferSession::setBackgroundEventsHandler(
        [&instance](const QString& identifier, std::function<void()> completion) {
            instance->handleEventsForBackgroundURLSession(identifier, std::move(completion));
        });
    instance = std::make_unique<DownloadService>();
    auto& service = *instance;
    service.didFinishLaunching();
    // Both runs ask for the same URL. In the second run the request comes after the service has
    // been built on the stored state, so it must join the transfer already there and not begin a
    // new one from the first byte.
    service.beginDownloadingFilesForRequests({{url, 0}});
    QTimer poll;
    bool movedAway = false;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (first) {
            const auto record = service.downloadForURL(url, false);
            // The move waits for the first received bytes, so that there is something to resume.
            // The flag makes it happen once, although the timer fires every 20 milliseconds.
            if (!movedAway && record && service.progressForURLs({url}).receivedFileSizeBytes > 0) {
                movedAway = true;
                service.didEnterBackground();
            }
            // The parent may kill this process as soon as it reads the word, so it is printed only
            // when the record is in the database with the background session. Only the polling
            // stops then; the event loop goes on and the transfer stays alive until the kill.
            if (record && record->isStored() &&
                record->session() == DownloadService::BackgroundWifi) {
                std::printf("background\n");
                // Standard output is a pipe here and is buffered in blocks. Without the flush the
                // word would stay in the buffer, the parent would wait for it in vain, and a kill
                // would discard it.
                std::fflush(stdout);
                poll.stop();
            }
            return;
        }
        // The file alone is not enough to stop: the service must also have cleared its table and
        // the session's completion must have been called. Quitting on the file alone could end the
        // process before the service has heard that the transfer finished.
        if (service.downloadFileExistsForURL(url) && service.downloads().isEmpty() &&
            kit::TransferSession::backgroundEventsCompletions() > 0) {
            std::printf("placed %d\n", kit::TransferSession::backgroundEventsCompletions());
            std::fflush(stdout);
            app.quit();
        }
    });
    poll.start(20);
    const int code = app.exec();
    // Left to the end of the scope, the service would be destroyed after the database had been
    // closed. The explicit reset gives it an open store for whatever its shutdown still does.
    instance.reset();
    kit::RecordStore::close();
    return code;
}

} // namespace

class DownloadServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RangeFileServer> m_server;
    QByteArray m_body;

    std::unique_ptr<DownloadService> m_service;

    DownloadService& service() { return *m_service; }
    QUrl trackUrl() const { return m_server->url(TrackPath); }
    // The name is derived from the URL of the current server, so this needs a live m_server and
    // has to be asked again after a test replaces the server.
    QString placedPath() const { return *DownloadService::filePathForURL(trackUrl()); }
    /// A start of the app: the service before is gone first (its sessions stopped).
    void startService() {
        // Assigning straight away would build the new service while the old one still lived, since
        // make_unique runs before the assignment destroys the previous object. Two services would
        // then share the sessions and the database for a moment.
        m_service.reset();
        m_service = std::make_unique<DownloadService>();
    }

private slots:
    // Runs before each test function and before each row of a data-driven one. Forced reachability
    // and the rate limiter's memory are process-wide, so without the two resets a test could
    // inherit a cellular network or have its first notification held back.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        Surroundings surroundings(m_dir->path());
        QVERIFY(kit::RecordStore::isOpen());
        kit::Reachability::forceStatus(std::nullopt);
        kit::RateLimiter::shared().resetAll();
        m_server = std::make_unique<RangeFileServer>();
        QVERIFY(m_server->listen());
        // The length is 2 * 1024 * 1024 + 3 = 2,097,155 bytes, so the file does not end on a
        // power-of-two block boundary and a lost or repeated tail shows up in the hash.
        m_body = randomBytes(2 * 1024 * 1024 + 3, 11);
        m_server->setFile(TrackPath, m_body);
    }
    // The service goes first, while its server and database still exist. The events handler is
    // cleared because it may hold references to locals of the finished test. The folder goes last,
    // as the database and the downloads lie inside it.
    void cleanup() {
        m_service.reset();
        kit::TransferSession::setBackgroundEventsHandler({});
        m_server.reset();
        kit::RecordStore::close();
        VortelaneUtility::setDocumentsRoot(QString());
        kit::Reachability::forceStatus(std::nullopt);
        m_dir.reset();
    }

    // An identifier is 64 hex digits, a dot and the URL's extension. Without an extension the dot
    // stays, so the second row ends in a bare ".". The last row differs from the first only in the
    // case of the path and still has another digest.
    void identifiers_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("extension")
            << "http://example.com/music/track.mp3"
            << "3864954a99d1628ef12041fedce28f441892d24def94125aa032822bffcf4c0c.mp3";
        QTest::newRow("no extension")
            << "http://example.com/music/track"
            << "f60b5543ab12e3987aec8682a339957cc6811cc983115fd9d2c554d567d3b161.";
        QTest::newRow("letter case counts")
            << "http://example.com/music/TRACK.mp3"
            << "387c14dca3cb39b9dd6fb750198436ed7afb7ae593668e2bc15b71d70358165e.mp3";
    }
    void identifiers() {
        QFETCH(QString, url);
        QFETCH(QString, identifier);
        QCOMPARE(DownloadService::identifierForURL(QUrl(url)), identifier);
        QCOMPARE(DownloadService::filenameForURL(QUrl(url)), identifier);
    }

    // Ten characters are the longest extension kept; the eleventh drops the whole extension and
    // leaves just the dot. A percent-encoded slash or a non-ASCII letter has the same effect,
    // while a query is not part of the extension at all.
    void extensionsThatCannotNameAFileAreDropped_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ten letters") << "http://h/a.abcdefghij"
                                     << ".abcdefghij";
        QTest::newRow("eleven letters") << "http://h/a.abcdefghijk"
                                        << ".";
        QTest::newRow("slash in the query") << "http://h/a.mp3?x=/../../y"
                                            << ".mp3";
        QTest::newRow("encoded separator") << "http://h/a.m%2F..%2Fx"
                                           << ".";
        QTest::newRow("not ASCII") << "http://h/a.m%C3%A9"
                                   << ".";
    }
    void extensionsThatCannotNameAFileAreDropped() {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        const QString identifier = DownloadService::identifierForURL(QUrl(url));
        QCOMPARE(identifier.mid(64), suffix);
        QVERIFY(!identifier.contains(QLatin1Char('/')));
    }

    // Covers the sums where a plain division would go wrong. No entries give a fraction of 0, a
    // null entry is passed over so that 100 of 100 stays 1.0, and 50 bytes of an unknown total
    // give 0. The fraction is a stored value: updateFraction() must run after the byte counts are
    // set.
    void progressSums() {
        DownloadProgress none = DownloadProgress::sum({});
        QCOMPARE(none.expectedFileSizeBytes, 0);
        QCOMPARE(none.downloadProgress, 0.0f);
        auto finished = std::make_shared<DownloadProgress>();
        finished->expectedFileSizeBytes = 100;
        finished->receivedFileSizeBytes = 100;
        finished->updateFraction();
        QCOMPARE(DownloadProgress::sum({finished, nullptr}).downloadProgress, 1.0f);
        auto unknown = std::make_shared<DownloadProgress>();
        unknown->receivedFileSizeBytes = 50;
        unknown->updateFraction();
        QCOMPARE(unknown->downloadProgress, 0.0f);
        finished->identifier = QStringLiteral("abc.mp3");
        finished->url = QUrl(QStringLiteral("http://h/abc.mp3"));
        QCOMPARE(finished->description(),
                 QStringLiteral("<DownloadProgress: self.identifier=abc.mp3, "
                                "self.url=http://h/abc.mp3, self.downloadProgress=1.000000, "
                                "self.expectedFileSizeBytes=100, self.receivedFileSizeBytes=100>"));
    }

    void fileIsPlacedByteExact() {
        startService();
        LogCapture log;
        int notices = 0;
        auto observation = kit::NotificationCenter::defaultCenter().addObserver(
            DownloadService::ProgressUpdatedNotification, nullptr,
            [&](const kit::Notification&) { ++notices; });
        // The request with an empty URL stands first to show that it does not keep the next one
        // from starting. The second names 1000 bytes, deliberately not the real size, so that the
        // requested and the final expected size can be told apart.
        service().beginDownloadingFilesForRequests({{QUrl(), 5}, {trackUrl(), 1000}});
        // No events run between the request and these checks, so they see the state that the call
        // itself sets up: a record in memory, in the foreground session, without a row in the
        // database.
        const auto record = service().downloadForURL(trackUrl(), false);
        QVERIFY(record);
        QCOMPARE(record->session(), DownloadService::ForegroundWifi);
        QCOMPARE(record->bytes(), quint64(1000));
        QVERIFY(!record->isStored());
        QCOMPARE(service().progressForURLs({trackUrl()}).expectedFileSizeBytes, 1000);
        QVERIFY(log.contains(QStringLiteral("Starting download. ForegroundWifi -> ") +
                             trackUrl().toString()));

        // Two waits are needed, because the file is placed by the session before the service hears
        // of it on the main thread. The table may still hold the record when the file already
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QTRY_VERIFY(service().downloads().isEmpty());
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
        QCOMPARE(folderEntries(), QStringList{DownloadService::identifierForURL(trackUrl())});
        const auto progress = service().progressForURLs({trackUrl()});
        QCOMPARE(progress.receivedFileSizeBytes, m_body.size());
        // The size that the transfer found has replaced the 1000 bytes of the request: 2,097,155
        // received of 2,097,155 gives exactly 1.0.
        QCOMPARE(progress.expectedFileSizeBytes, m_body.size());
        QCOMPARE(progress.downloadProgress, 1.0f);
        QVERIFY(notices > 0);
        QVERIFY(!service().isDownloadRequiredForURLs({trackUrl()}));
        QVERIFY(!service().isDownloadRequiredForURLs({}));
        QVERIFY(kit::RecordStore::all<Download>().isEmpty());
    }

    void fileAlreadyInPlaceAndTwoRequestsStartNothingMore() {
        startService();
        QDir().mkpath(downloadFolder());
        const QUrl other = m_server->url(QStringLiteral("/media/other.mp3"));
        m_server->setFile(QStringLiteral("/media/other.mp3"), m_body);
        QFile present(*DownloadService::filePathForURL(other));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.write("kept");
        present.close();
        LogCapture log;
        // Three requests must lead to one transfer. The first finds its file in place and is
        // skipped without a look at the content, and the third names a URL that the second has
        // just started.
        service().beginDownloadingFilesForRequests({{other, 0}, {trackUrl(), 0}, {trackUrl(), 0}});
        QVERIFY(log.contains(QStringLiteral("Already exists")));
        QVERIFY(!service().downloadForURL(other, true));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, TrackPath);
        QFile kept(*DownloadService::filePathForURL(other));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
    }

    void failedTransferStoresAFailedRecordAndNoFile_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void failedTransferStoresAFailedRecordAndNoFile() {
        QFETCH(int, status);
        startService();
        // The status applies to two replies, one for the foreground attempt and one for its
        // background retry. The third request, made later in this test, gets the file.
        m_server->setStatus(TrackPath, status, 2);
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        // The foreground failure is retried once in the background partner, which fails too.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, 20000);
        // The count of requests rises when the server sees the second one, before the client has
        // dealt with the reply. The test therefore waits until the background task is over before
        // it reads the record.
        QTRY_COMPARE(liveTasks(service().backgroundSessionWifi()), 0);
        const QString identifier = DownloadService::identifierForURL(trackUrl());
        const auto stored = storedDownload(identifier);
        QVERIFY(stored);
        QVERIFY(stored->error());
        QCOMPARE(stored->errorCode(), qint64(status));
        // The stored record names the foreground session although the last attempt ran in its
        // background partner.
        QCOMPARE(stored->session(), DownloadService::ForegroundWifi);
        QVERIFY(!QFile::exists(placedPath()));
        QVERIFY(folderEntries().isEmpty());
        // The last argument tells whether failed records are wanted. With false the failed
        // download is invisible, as though nothing were under way; with true it is found.
        QVERIFY(!service().downloadForURL(trackUrl(), false));
        QCOMPARE(service().downloadsForURLs({trackUrl()}, true).size(), 1);

        // A new request starts a new transfer; once it places the file the record goes.
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QTRY_VERIFY(!storedDownload(identifier));
        QVERIFY(service().downloads().isEmpty());
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
    }

    void droppedConnectionEndsByteExact() {
        startService();
        // The cut comes after 2,097,155 / 2 = 1,048,577 bytes and applies to two replies, so the
        // third request is the first that can finish.
        m_server->dropAfter(TrackPath, m_body.size() / 2, 2);
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        // Foreground: the cut fails the transfer; the background partner starts again from
        // the URL, is cut too, and goes on from its resume point.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].range, QByteArray());
        // A header such as "bytes=1048576-" becomes "1048576-" by mid(6) and "1048576" by
        // chopped(1). The offset must be above 0, or nothing was resumed, and cannot exceed the
        // bytes sent before the cut.
        const qint64 offset = requests[2].range.mid(6).chopped(1).toLongLong();
        QVERIFY2(requests[2].range.startsWith("bytes=") && offset > 0 &&
                     offset <= m_body.size() / 2,
                 requests[2].range.constData());
        QTRY_VERIFY(kit::RecordStore::all<Download>().isEmpty());
        QCOMPARE(folderEntries().size(), 1);
    }

    void cellularSettingMovesTransfers() {
        startService();
        const qint64 held = 256 * 1024;
        // The server sends 262,144 bytes and then keeps the connection open. Waiting for exactly
        // that count puts the transfer in a known, unfinished state, so the setting cannot change
        // too early or after the file is complete.
        m_server->holdAfter(TrackPath, held);
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        QTRY_COMPARE_WITH_TIMEOUT(service().progressForURLs({trackUrl()}).receivedFileSizeBytes,
                                  held, 20000);
        UserConfigService::setAllowCellularDownloads(true);
        QTRY_COMPARE(liveTasks(service().foregroundSessionCellular()), 1);
        QCOMPARE(liveTasks(service().foregroundSessionWifi()), 0);
        const QString identifier = DownloadService::identifierForURL(trackUrl());
        QTRY_VERIFY(storedDownload(identifier));
        QCOMPARE(storedDownload(identifier)->session(), DownloadService::ForegroundCellular);

        // Changing the other switch applies the rule again: nothing moves.
        UserConfigService::setAutoDownloadMusic(true);
        // Besides showing that the second switch started nothing, this waits until the server has
        // seen the request of the first move. Moving back earlier could cancel that request before
        // it arrived, and the count would then depend on timing.
        QTRY_COMPARE(m_server->requests().size(), 2);
        UserConfigService::setAllowCellularDownloads(false);
        QTRY_COMPARE(liveTasks(service().foregroundSessionWifi()), 1);
        QTRY_COMPARE(storedDownload(identifier)->session(), DownloadService::ForegroundWifi);
        m_server->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
        // The first request asks for the whole file and is left out. Each later one belongs to a
        // move and must continue from a byte offset; one without a range would mean that the
        // received bytes were thrown away.
        for (const auto& request : m_server->requests().mid(1))
            QVERIFY(request.range.startsWith("bytes="));
    }

    void windowHiddenAndShownMovesTransfers() {
        m_server.reset();
        AppTestEnvironment environment(AppTestEnvironment::StartUp);
        QVERIFY2(environment.isReady(), qPrintable(environment.errorString()));
        m_server = std::make_unique<RangeFileServer>();
        QVERIFY(m_server->listen());
        m_server->setFile(TrackPath, m_body);
        // The hold keeps the transfer unfinished through hiding, showing and quitting, so each
        // move has a live task to carry over. It is released only after the last one.
        m_server->holdAfter(TrackPath, 128 * 1024);
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunchingWithOptions({});
            delegate.watchApplicationLife(*qApp);
            QVERIFY(delegate.window()->isVisible());
            auto& downloads = DownloadService::shared();
            downloads.beginDownloadingFilesForRequests({{trackUrl(), 0}});
            QTRY_COMPARE_WITH_TIMEOUT(liveTasks(downloads.foregroundSessionWifi()), 1, 20000);
            QTRY_VERIFY(downloads.progressForURLs({trackUrl()}).receivedFileSizeBytes > 0);

            // Hiding the window is the only trigger here: the test waits for the lifecycle to
            // report the background state and then for the task to turn up in the other session,
            // without calling the service itself.
            delegate.window()->hide();
            QTRY_COMPARE(kit::ApplicationLifecycle::shared().state(),
                         kit::ApplicationLifecycle::State::Background);
            QTRY_COMPARE(liveTasks(downloads.backgroundSessionWifi()), 1);
            QCOMPARE(liveTasks(downloads.foregroundSessionWifi()), 0);
            QTRY_COMPARE(downloads.downloadForURL(trackUrl(), false)->session(),
                         DownloadService::BackgroundWifi);

            delegate.window()->show();
            QTRY_COMPARE(liveTasks(downloads.foregroundSessionWifi()), 1);
            QCOMPARE(liveTasks(downloads.backgroundSessionWifi()), 0);

            // Quitting with the transfer running: it moves to the background session and the
            // delegate's background task ends once the service calls back, long before a
            // bounded wait that no load could use up.
            LogCapture log;
            auto& lifecycle = kit::ApplicationLifecycle::shared();
            const auto boundedWait = lifecycle.terminationWait();
            // The lifecycle object is shared by the whole process, and a failing QVERIFY returns
            // from the function at once. The guard restores the wait on that path as well, so
            // later tests do not inherit two minutes.
            const auto restoreWait =
                qScopeGuard([&] { lifecycle.setTerminationWait(boundedWait); });
            lifecycle.setTerminationWait(std::chrono::minutes(2));
            // The call returns when the open background tasks have ended or the wait has run out.
            // The checks after it can therefore be immediate, and the two log lines tell which of
            // the two happened.
            lifecycle.terminate();
            QVERIFY(log.systemLines().contains(QStringLiteral("Ready to terminate")));
            QVERIFY(!log.systemLines().contains(QStringLiteral("Expired termination")));
            QCOMPARE(kit::ApplicationLifecycle::shared().openBackgroundTasks(), 0);
            QCOMPARE(liveTasks(downloads.foregroundSessionWifi()), 0);
            QCOMPARE(liveTasks(downloads.backgroundSessionWifi()), 1);

            m_server->releaseHeld();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
            QCOMPARE(fileSha256(placedPath()), sha256(m_body));
            const auto requests = m_server->requests();
            // A move may cut a request before the server has seen it.
            QVERIFY(requests.size() >= 3);
            for (const auto& request : requests.mid(1))
                QVERIFY(request.range.startsWith("bytes="));
        }
    }

    void terminationMovesTransfersThatTheNextStartCompletes() {
        startService();
        const qint64 held = 300 * 1024;
        m_server->holdAfter(TrackPath, held);
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        QTRY_COMPARE_WITH_TIMEOUT(service().progressForURLs({trackUrl()}).receivedFileSizeBytes,
                                  held, 20000);
        LogCapture log;
        int completions = 0;
        service().willTerminate([&] { ++completions; });
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 5000);
        // After the callback the service no longer lists the transfer as its own. It lives on as
        // one task of the background session and as a row that names this session, which is what
        // the next start works from.
        QVERIFY(service().downloads().isEmpty());
        QCOMPARE(service().downloadsInForegroundSession(), 0);
        QCOMPARE(liveTasks(service().backgroundSessionWifi()), 1);
        const QString identifier = DownloadService::identifierForURL(trackUrl());
        QCOMPARE(storedDownload(identifier)->session(), DownloadService::BackgroundWifi);
        // Both conditions matter: the background transfer must have reached the server and be
        // stuck in its held reply. Ending the service earlier could leave a transfer that had not
        // yet sent its request.
        QTRY_VERIFY(m_server->heldReplies() == 1 && m_server->requests().size() == 2);
        m_service.reset(); // the process ends

        m_server->releaseHeld();
        int handled = 0;
        kit::TransferSession::setBackgroundEventsHandler(
            [&](const QString& id, std::function<void()> completion) {
                // The counter tells the two steps apart: 1 for the call of this handler and 10 for
                // the completion it passes on. The 11 expected below means one of each; a handler
                // called without its completion would leave 1, and two full rounds would give 22.
                ++handled;
                QCOMPARE(id, DownloadService::BackgroundWifiIdentifier);
                m_service->handleEventsForBackgroundURLSession(id, [&handled, completion] {
                    handled += 10;
                    completion();
                });
            });
        startService();
        // The log has to show a reconnection and no restart: the new service found the background
        // transfer that was left and took it over. A restart would bring the same file, so the
        // final hash alone could not tell the difference.
        QVERIFY(log.contains(QStringLiteral("Reconnected download. BackgroundWifi -> ")));
        QVERIFY(!log.contains(QStringLiteral("Restarting download.")));
        QCOMPARE(service().downloadsForURLs({trackUrl()}, false).size(), 1);
        service().didFinishLaunching();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
        QTRY_COMPARE(handled, 11);
        QVERIFY(!service().hasCompletionHandlerForSessionName(DownloadService::BackgroundWifi));
        QTRY_VERIFY(!storedDownload(identifier));
        for (const auto& request : m_server->requests().mid(1))
            QVERIFY(request.range.startsWith("bytes="));
    }

    // The first task is never ended, so only the 200 millisecond wait can stop terminate(). The
    // check accepts 150 to leave room for timers that fire slightly early. After the expiry the
    // task no longer counts as open.
    void terminationWaitsAtMostTheBoundedWait() {
        auto& lifecycle = kit::ApplicationLifecycle::shared();
        lifecycle.setTerminationWait(std::chrono::milliseconds(200));
        LogCapture log;
        bool expired = false;
        lifecycle.beginBackgroundTask([&] { expired = true; });
        QElapsedTimer timer;
        timer.start();
        lifecycle.terminate();
        QVERIFY(expired);
        QVERIFY(timer.elapsed() >= 150);
        QCOMPARE(lifecycle.openBackgroundTasks(), 0);

        // A task that ends ends the wait: its expiry handler is never called.
        bool ended = false;
        const int task = lifecycle.beginBackgroundTask([&] { ended = true; });
        // The timer belongs to this thread, so it can fire only because terminate() runs events
        // while it waits. If the end of the task did not stop the wait, the expiry handler would
        // run after two minutes and set the flag.
        QTimer::singleShot(10, [&] { lifecycle.endBackgroundTask(task); });
        lifecycle.setTerminationWait(std::chrono::minutes(2));
        lifecycle.terminate();
        QVERIFY(!ended);
        QCOMPARE(lifecycle.openBackgroundTasks(), 0);
        lifecycle.setTerminationWait(std::chrono::seconds(10));
    }

    void restartAtStartUp() {
        const QUrl present = m_server->url(QStringLiteral("/media/present.mp3"));
        // Two rows are left for the new service: a failed download without a file, which has to
        // start again, and one whose file is already in place, which must not be fetched.
        auto failed = std::make_shared<Download>();
        failed->setIdentifier(DownloadService::identifierForURL(trackUrl()));
        failed->setUrl(trackUrl());
        failed->setSession(DownloadService::ForegroundCellular);
        failed->setError(true);
        failed->setErrorCode(500);
        QCOMPARE(failed->save(), kit::RecordSaveResult::Succeeded);
        auto placed = std::make_shared<Download>();
        placed->setIdentifier(DownloadService::identifierForURL(present));
        placed->setUrl(present);
        placed->setSession(DownloadService::BackgroundWifi);
        QCOMPARE(placed->save(), kit::RecordSaveResult::Succeeded);
        failed.reset();
        placed.reset();
        QDir().mkpath(downloadFolder());
        // The finished file is empty, so only its existence can mark it as placed; nothing about
        // its size or content could.
        QFile file(*DownloadService::filePathForURL(present));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A run killed between the two renames that place a finished file left it staged.
        const QString staged = QDir(downloadFolder())
                                   .filePath(QStringLiteral(".%1.6d1f.part")
                                                 .arg(DownloadService::identifierForURL(present)));
        QFile stagedFile(staged);
        QVERIFY(stagedFile.open(QIODevice::WriteOnly));
        stagedFile.write(m_body.left(1000));
        stagedFile.close();

        LogCapture log;
        startService();
        QVERIFY(!QFile::exists(staged));
        QVERIFY(QFile::exists(*DownloadService::filePathForURL(present)));
        QVERIFY(log.contains(QStringLiteral("Found 2 existing downloads")));
        QVERIFY(log.contains(QStringLiteral("Restarting download. ForegroundCellular -> ") +
                             trackUrl().toString()));
        // The download whose file exists is still listed after the start, although it is not
        // fetched: the single request counted at the end belongs to the other URL.
        QCOMPARE(service().downloadsForURLs({present}, false).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QTRY_VERIFY(!storedDownload(DownloadService::identifierForURL(trackUrl())));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The sessions hand their events to the main thread and never wait for it: a file comes
    // in and is placed while the main thread runs nothing; the tables follow once it runs.
    void sessionsNeverWaitForTheMainThread() {
        // The server runs on a thread of its own, as the main thread will be taken.
        ServerThread serving(m_body);
        const QUrl url = serving.server->url(TrackPath);
        const QString placed = *DownloadService::filePathForURL(url);
        startService();
        kit::RateLimiter::shared().resetAll();
        QList<const void*> announced;
        auto observation = kit::NotificationCenter::defaultCenter().addObserver(
            DownloadService::ProgressUpdatedNotification, nullptr,
            [&](const kit::Notification& notice) { announced.append(notice.object); });

        service().beginDownloadingFilesForRequests({{url, 0}});
        QDeadlineTimer deadline(20000);
        // A QTRY macro would run the event loop between its checks and so deliver the very events
        // that this test holds back. The plain sleep keeps them queued, and the deadline keeps a
        // failure from hanging the run.
        while (!QFile::exists(placed) && !deadline.hasExpired())
            QThread::msleep(2); // the main thread takes no events meanwhile
        QVERIFY(QFile::exists(placed));
        QVERIFY(service().downloadForURL(url, false)); // not yet told
        QVERIFY(announced.isEmpty());
        QTRY_VERIFY(!service().downloadForURL(url, false));
        QTRY_VERIFY(!announced.isEmpty());
        QCOMPARE(fileSha256(placed), sha256(m_body));
    }

    void wifiOnlyTransferWaitsInTheBackgroundOnCellular() {
        startService();
        // The sessions hear of it before the transfer below is handed to them.
        kit::Reachability::forceStatus(kit::Reachability::ViaWWAN);
        service().beginDownloadingFilesForRequests({{trackUrl(), 0}});
        const QString identifier = DownloadService::identifierForURL(trackUrl());
        // The foreground attempt fails for want of an allowed network and leaves a row with that
        // error. Its background partner then holds a live task that waits, and the server sees no
        // request until the status changes to Wi-Fi.
        QTRY_VERIFY(storedDownload(identifier));
        QCOMPARE(storedDownload(identifier)->errorCode(),
                 qint64(kit::TransferSession::NotConnectedError));
        QTRY_COMPARE(liveTasks(service().backgroundSessionWifi()), 1);
        QVERIFY(m_server->requests().isEmpty());
        kit::Reachability::forceStatus(kit::Reachability::ViaWiFi);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
        QCOMPARE(fileSha256(placedPath()), sha256(m_body));
    }

    void playlistDownloadState() {
        startService();
        PlaylistCache cache;
        PlaylistService playlists(cache, ServiceLink<DownloadService>::to(*m_service));
        const QByteArray second = randomBytes(300 * 1024, 5);
        m_server->setFile(QStringLiteral("/media/second.mp3"), second);
        const QUrl secondUrl = m_server->url(QStringLiteral("/media/second.mp3"));
        // The middle track has no URL. It must drop out of the list of URLs without disturbing the
        // order of the others, and it must not keep the playlist from ever counting as
        // synchronised.
        QVERIFY(playlists.savePlaylist(makePlaylist(
            QStringLiteral("p1"), {makeTrack(QStringLiteral("t1"), trackUrl(), m_body.size()),
                                   makeTrack(QStringLiteral("t2"), QUrl(), 10),
                                   makeTrack(QStringLiteral("t3"), secondUrl, 0)})));
        QVERIFY(playlists.savePlaylist(makePlaylist(QStringLiteral("empty"), {})));
        QCOMPARE(PlaylistService::urlsForPlaylist(playlists.playlistWithIdentifier("p1")),
                 (QList<QUrl>{trackUrl(), secondUrl}));
        QVERIFY(PlaylistService::urlsForPlaylist(nullptr).isEmpty());
        // A playlist needs a sync while one of its files is absent. An empty playlist has no
        // files, and an unknown identifier is answered in the same way, with false and no error.
        QVERIFY(playlists.syncRequiredForPlaylistWithIdentifier(QStringLiteral("p1")));
        QVERIFY(!playlists.syncRequiredForPlaylistWithIdentifier(QStringLiteral("empty")));
        QVERIFY(!playlists.syncRequiredForPlaylistWithIdentifier(QStringLiteral("missing")));
        QVERIFY(!playlists.isSyncInProgressForPlaylistWithIdentifier(QStringLiteral("p1")));
        // Nothing was downloaded automatically: the switch is off by default.
        QVERIFY(m_service->downloads().isEmpty());

        playlists.syncPlaylistWithIdentifier(QStringLiteral("p1"));
        QVERIFY(playlists.isSyncInProgressForPlaylistWithIdentifier(QStringLiteral("p1")));
        QCOMPARE(m_service->downloads().size(), 2);
        QCOMPARE(m_service->downloadForURL(trackUrl(), false)->bytes(), quint64(m_body.size()));
        LogCapture log;
        QTRY_VERIFY_WITH_TIMEOUT(
            !playlists.isSyncInProgressForPlaylistWithIdentifier(QStringLiteral("p1")), 20000);
        QVERIFY(!playlists.syncRequiredForPlaylistWithIdentifier(QStringLiteral("p1")));
        const auto progress = playlists.syncProgressForPlaylistWithIdentifier(QStringLiteral("p1"));
        // The sum covers both files: 2,097,155 + 307,200 = 2,404,355 bytes. The third track was
        // saved with a size of 0, so its share comes from the download and not from the playlist.
        QCOMPARE(progress.receivedFileSizeBytes, m_body.size() + second.size());
        QCOMPARE(progress.downloadProgress, 1.0f);
        // The progress is no console print.
        for (const QString& line : log.systemLines())
            QVERIFY2(!line.startsWith(QStringLiteral("Playlist progress")), qPrintable(line));
        QCOMPARE(fileSha256(*DownloadService::filePathForURL(secondUrl)), sha256(second));

        // The progress covers the whole playlist: a placed file counts as done, a file not
        // started yet as nothing received (not as absent, which would read as done).
        const QUrl thirdUrl = m_server->url(QStringLiteral("/media/third.mp3"));
        QVERIFY(playlists.savePlaylist(makePlaylist(
            QStringLiteral("p2"), {makeTrack(QStringLiteral("t1"), trackUrl(), m_body.size()),
                                   makeTrack(QStringLiteral("t4"), thirdUrl, 3 * m_body.size())})));
        const auto partial = playlists.syncProgressForPlaylistWithIdentifier(QStringLiteral("p2"));
        QCOMPARE(partial.receivedFileSizeBytes, m_body.size());
        QCOMPARE(partial.expectedFileSizeBytes, 4 * m_body.size());
        // The placed file counts 2,097,155 bytes and the other track adds three times as many that
        // are expected but not received: 2,097,155 of 8,388,620 is a quarter.
        QCOMPARE(partial.downloadProgress, 0.25f);
    }

    void failedTrackFileIsRequiredButNotInProgress() {
        startService();
        PlaylistCache cache;
        PlaylistService playlists(cache, ServiceLink<DownloadService>::to(*m_service));
        QVERIFY(playlists.savePlaylist(
            makePlaylist(QStringLiteral("p1"), {makeTrack(QStringLiteral("t1"), trackUrl(), 0)})));
        // Two replies fail, one per attempt, so the playlist comes to rest with its file absent.
        // It must then read as needing a sync but not as syncing, otherwise the failed record
        // would look like work under way for ever.
        m_server->setStatus(TrackPath, 404, 2);
        playlists.syncPlaylistWithIdentifier(QStringLiteral("p1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, 20000);
        QTRY_VERIFY(!playlists.isSyncInProgressForPlaylistWithIdentifier(QStringLiteral("p1")));
        QVERIFY(playlists.syncRequiredForPlaylistWithIdentifier(QStringLiteral("p1")));
        QCOMPARE(m_service->downloadsForURLs({trackUrl()}, true).size(), 1);
    }

    void automaticDownload_data() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void automaticDownload() {
        QFETCH(bool, automatic);
        startService();
        PlaylistCache cache;
        PlaylistService playlists(cache, ServiceLink<DownloadService>::to(*m_service));
        UserConfigService::setAutoDownloadMusic(automatic);
        LogCapture log;
        QVERIFY(playlists.savePlaylist(
            makePlaylist(QStringLiteral("p1"), {makeTrack(QStringLiteral("t1"), trackUrl(), 7),
                                                makeTrack(QStringLiteral("t2"), QUrl(), 0)})));
        // Saving the playlist starts the download within the call, so the count is checked without
        // waiting. Only one of the two tracks has a URL, which is why the log speaks of 1 track.
        QCOMPARE(m_service->downloads().size(), automatic ? 1 : 0);
        QCOMPARE(log.systemLines().contains(QStringLiteral("Auto download of 1 tracks")),
                 automatic);
        if (automatic) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placedPath()), 20000);
            QTRY_VERIFY(m_service->downloads().isEmpty());
        }
        // Saving again without changes posts nothing and starts nothing.
        const int requests = int(m_server->requests().size());
        QVERIFY(playlists.savePlaylist(
            makePlaylist(QStringLiteral("p1"), {makeTrack(QStringLiteral("t1"), trackUrl(), 7),
                                                makeTrack(QStringLiteral("t2"), QUrl(), 0)})));
        QCOMPARE(int(m_server->requests().size()), requests);
        QVERIFY(m_service->downloads().isEmpty());
    }

    // The child process is told to stop in mid-transfer by a held reply, then killed and started
    // again on the same folder. Its root lies below this test's folder, so its database and
    // settings are separate from the parent's and are removed with them.
    void killedProcessIsCompletedAtTheNextStart() {
        const qint64 held = 200 * 1024;
        m_server->holdAfter(TrackPath, held);
        const QString root = m_dir->filePath(QStringLiteral("child"));
        QDir().mkpath(root);
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--download-child"), root, trackUrl().toString(),
                     QStringLiteral("first")});
        QVERIFY(first.waitForStarted());
        QByteArray output;
        // The output is collected across polls because a pipe may deliver the word in pieces. The
        // macro also runs the event loop, which the server on this thread needs to answer the
        // child.
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("background"),
                                 20000);
        // The background transfer has written its bytes and waits for more.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() == 2 && m_server->heldReplies() == 1,
                                 20000);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        m_server->releaseHeld();
        // The first run made two requests, one in each session, so the requests from index 2
        // onwards belong to the second run.
        const int before = int(m_server->requests().size());

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--download-child"), root, trackUrl().toString(),
                      QStringLiteral("second")});
        QVERIFY(second.waitForStarted());
        // Blocking in waitForFinished() would stop this thread's event loop and with it the
        // server, and the child would wait for data that never came. Polling the state keeps the
        // server answering.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().startsWith("placed"));
        // The path is spelled out because the child's documents root is not the one set in this
        // process, so filePathForURL() would point to another folder.
        const QString placed = QDir(root).filePath(QStringLiteral("Documents/Downloads/") +
                                                   DownloadService::identifierForURL(trackUrl()));
        QCOMPARE(fileSha256(placed), sha256(m_body));
        const auto requests = m_server->requests();
        QVERIFY(requests.size() > before);
        for (const auto& request : requests.mid(before))
            QVERIFY2(request.range.startsWith("bytes="), "the next start began again from 0");
    }
};

int main(int argc, char** argv) {
    // This has to come before the QApplication: a process may hold only one application object and
    // childMain() creates its own. It also keeps the switch away from the test runner, which would
    // not know it.
    if (argc > 1 && qstrcmp(argv[1], "--download-child") == 0)
        return childMain(argc, argv);
    QApplication app(argc, argv);
    DownloadServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadservice.moc"
