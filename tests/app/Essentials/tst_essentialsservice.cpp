// The artwork prefetcher against the studio server's media over HTTP: queuing, the Wi-Fi
// rule, retries, removal, restarts (a killed process included), unusable queue files, and the
// whole demo catalogue synced with its details and artwork.

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Sync/EssentialsService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Account/AccountService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/RateLimiter.h"
#include "kit/net/HttpClient.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

using kit::Log;

namespace {

// Drives the artwork prefetch service against a test HTTP server, with its task queue in a file
// and its images in a disk cache. A typical test writes the settings, builds the service, queues
// URLs and then polls the task queue, because downloads advance only while the event loop runs.
// Outcomes are read from three places: the tasks left in the queue, the images in the cache and
// the requests the server recorded. The same executable also serves as the child process that one
// test starts and kills. The last test leaves the fixture's own service unbuilt and uses the one
// belonging to the application root.
constexpr const char* ChildFlag = "--artwork-child";
const QString MediaRoute = QStringLiteral("/media/classes/1001.jpg");

/// Child mode: queue the URLs given after the queue path and the cache folder, say so, then
/// wait to be killed before any download has finished.
int runChild(int argc, char** argv) {
    // The arguments come in the order the parent sets them: flag, queue path, cache folder, then
    // the URLs from argv[4] on.
    QCoreApplication app(argc, argv);
    AppRoot root;
    kit::ImageCache cache(QFile::decodeName(argv[3]));
    kit::ImageDownloader downloader(kit::HttpClient::shared(), cache);
    EssentialsService service(QFile::decodeName(argv[2]), downloader, SharedData::shared());
    for (int i = 4; i < argc; ++i)
        service.fetchArtworkForURL(QUrl(QString::fromUtf8(argv[i])));
    std::printf("queued %d\n", service.artworkFetchQueue().count());
    // Standard output is a pipe here and therefore buffered. Without the flush the line would stay
    // in the buffer and be lost when the process is killed, and the parent would wait for it in
    // vain.
    std::fflush(stdout);
    // The event loop lets the first request go out, which the parent waits for before it kills
    // this process.
    return app.exec();
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of a _data() slot, so no test sees the queue or cache of another.
class TestEssentialsService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pinnedNames();
    void queuesEachUrlOnce();
    void queuesANoticesUrlsTogether();
    void wifiOnly_data();
    void wifiOnly();
    void aCachedImageNeedsNoRequest();
    void aTaskWithoutUrlIsAbandoned();
    void failedDownloadsAreRetriedAndNeverCached_data();
    void failedDownloadsAreRetriedAndNeverCached();
    void removalEmptiesMemoryAndDisk();
    void tasksOfAKilledProcessRunAtTheNextStart();
    void unusableQueueFilesAreMovedAside();
    void theDemoCatalogueSyncsWithDetailsAndArtwork();

private:
    void setSettings(const QJsonObject& settings);
    QUrl media(const QString& path) const;
    QString queuePath() const;
    int mediaRequests(const QString& route = MediaRoute) const;
    void makeService();

    // Each object below is built from the ones above it: the downloader takes a reference to the
    // cache, and the service one to the downloader. Keep this order, so that destruction runs from
    // the service back to the environment.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<kit::ImageCache> m_cache;
    std::unique_ptr<kit::ImageDownloader> m_downloader;
    std::unique_ptr<EssentialsService> m_service;
};

void TestEssentialsService::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    // A failed check returns at once and leaves the later pointers null. Qt Test then skips the
    // test, and cleanup() can still reset the null pointers.
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_cacheDir = std::make_unique<QTemporaryDir>();
    m_cache = std::make_unique<kit::ImageCache>(m_cacheDir->filePath("images"));
    m_downloader = std::make_unique<kit::ImageDownloader>(kit::HttpClient::shared(), *m_cache);
    // The limiter is shared by the whole process, so its state would otherwise carry over from one
    // test to the next.
    kit::RateLimiter::shared().resetAll();
}

void TestEssentialsService::cleanup() {
    // Users go before what they use: the service before its downloader, the downloader before its
    // cache, and the cache before the temporary folder, whose destructor deletes the files. The
    // environment goes last because the queue file lies in its documents folder.
    m_service.reset();
    m_downloader.reset();
    m_cache.reset();
    m_cacheDir.reset();
    m_env.reset();
}

// Called before makeService(), so that the service starts with the settings under test. An empty
// object sets no key and leaves the defaults in force.
void TestEssentialsService::setSettings(const QJsonObject& settings) {
    m_env->writeConfig(settings);
    m_env->loadConfiguration();
}

// The path is the same throughout a test, so a queue file that already exists there is the one the
// service opens. The tests of the killed process and of the unusable file depend on this.
void TestEssentialsService::makeService() {
    m_service =
        std::make_unique<EssentialsService>(queuePath(), *m_downloader, SharedData::shared());
}

// The path is appended as it is, so it must begin with a slash.
QUrl TestEssentialsService::media(const QString& path) const {
    return QUrl(m_env->server().baseUrl().toString() + path);
}

QString TestEssentialsService::queuePath() const {
    return QDir(m_env->documentsPath()).filePath(EssentialsService::QueueFileName);
}

int TestEssentialsService::mediaRequests(const QString& route) const {
    return m_env->server().requests(route).size();
}

void TestEssentialsService::pinnedNames() {
    QCOMPARE(EssentialsService::QueueFileName,
             QStringLiteral("EssentialsService_TaskQueue.sqlite3"));
    QCOMPARE(EssentialsService::MaximumRetries, 10);
    // The default path must lie in the environment's documents folder, where queuePath() looks
    // too.
    QCOMPARE(EssentialsService::defaultQueuePath(), queuePath());
}

void TestEssentialsService::queuesEachUrlOnce() {
    setSettings({});
    makeService();
    const QUrl url = media(MediaRoute);
    m_service->fetchArtworkForURL(url);
    m_service->fetchArtworkForURL(url);
    m_service->fetchArtworkForURL(QUrl());
    m_service->fetchArtworkForURL(QUrl("file:///etc/passwd"));
    m_service->fetchArtworkForURL(QUrl("ftp://127.0.0.1/a.jpg"));
    // Nothing finishes before the event loop runs.
    const auto tasks = m_service->artworkFetchQueue().tasks();
    // Five calls leave one task: the second repeats a URL that is already waiting, and the empty,
    // file and ftp URLs are not queued.
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks[0].name, url.toString());
    QCOMPARE(tasks[0].payload, (QJsonObject{{"url", url.toString()}}));
    QCOMPARE(tasks[0].maximumRetries, 10);
    QVERIFY(tasks[0].retryWithBackoff);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    QVERIFY(m_cache->isOnDisk(kit::ImageDownloader::cacheKey(url)));
    // One request for two calls shows that the repeated URL was not downloaded a second time.
    QCOMPARE(mediaRequests(), 1);
}

void TestEssentialsService::queuesANoticesUrlsTogether() {
    setSettings({});
    makeService();
    const QUrl first = media(MediaRoute);
    const QUrl second = media(QStringLiteral("/media/classes/1002.jpg"));
    m_service->fetchArtworkForURL(second);
    m_service->fetchArtworkForURLs(
        {first, second, QUrl(), first, QUrl("file:///etc/passwd"), QUrl("ftp://127.0.0.1/a.jpg")});
    // Queued at once, each URL once, in the order given.
    const auto tasks = m_service->artworkFetchQueue().tasks();
    // Of the six URLs in the batch only one is new: `second` is already waiting, `first` counts
    // once, and the other three are empty or not web URLs. `second` therefore stays ahead.
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks[0].name, second.toString());
    QCOMPARE(tasks[1].name, first.toString());
    QCOMPARE(tasks[1].payload, (QJsonObject{{"url", first.toString()}}));
    QCOMPARE(tasks[1].maximumRetries, 10);
}

void TestEssentialsService::wifiOnly_data() {
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<bool>("downloads");
    const QJsonObject wifiOnly{{"sync_prefetch_artwork_wifi_only", false}}; // presence counts
    QTest::newRow("wifi only, cellular") << wifiOnly << QVariant(2) << false;
    QTest::newRow("wifi only, unreachable") << wifiOnly << QVariant(0) << false;
    // An invalid variant means that no reachability is stored. The Wi-Fi rule then holds the
    // download back, while the last row expects the same state to let it through.
    QTest::newRow("wifi only, no report yet") << wifiOnly << QVariant() << false;
    QTest::newRow("wifi only, wifi") << wifiOnly << QVariant(1) << true;
    QTest::newRow("any link, cellular") << QJsonObject() << QVariant(2) << true;
    QTest::newRow("any link, no report yet") << QJsonObject() << QVariant() << true;
}

void TestEssentialsService::wifiOnly() {
    QFETCH(QJsonObject, settings);
    QFETCH(QVariant, status);
    QFETCH(bool, downloads);
    setSettings(settings);
    if (status.isValid())
        SharedData::shared().setValue(SharedData::ReachabilityKey, status);
    makeService();
    const QUrl url = media(MediaRoute);
    m_service->fetchArtworkForURL(url);
    if (downloads) {
        QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
        QVERIFY(m_cache->isOnDisk(url.toString()));
        // Fetched ahead: the memory cache keeps what the screens show.
        QVERIFY(!m_cache->memoryImage(url.toString()));
        return;
    }
    // A failed attempt: the task waits for its retry, nothing was requested.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().tasks().value(0).retryCount, 1, 20000);
    QCOMPARE(mediaRequests(), 0);
    // On Wi-Fi the retry downloads it.
    SharedData::shared().setValue(SharedData::ReachabilityKey, 1);
    // These settings name no retry interval, so the timeout has to outlast the default wait before
    // the first retry.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    QVERIFY(m_cache->isOnDisk(url.toString()));
}

void TestEssentialsService::aCachedImageNeedsNoRequest() {
    setSettings({});
    makeService();
    const QUrl url = media(MediaRoute);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Only the memory cache is filled, so a hit there must be enough to finish the task.
    m_cache->storeInMemory(url.toString(), image);
    m_service->fetchArtworkForURL(url);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    QCOMPARE(mediaRequests(), 0);
}

void TestEssentialsService::aTaskWithoutUrlIsAbandoned() {
    setSettings({});
    makeService();
    // Put straight into the queue, because fetchArtworkForURL() would refuse such a URL and the
    // task handler's own check would never be reached.
    QVERIFY(m_service->artworkFetchQueue().enqueue("no url", {{"other", 1}}, 10));
    QVERIFY(m_service->artworkFetchQueue().enqueue("not a web url", {{"url", "file:///etc/hosts"}},
                                                   10));
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    // Without a route this counts the requests for every path, so the tasks must have ended
    // without reaching the server at all.
    QCOMPARE(m_env->server().requests().size(), 0);
}

void TestEssentialsService::failedDownloadsAreRetriedAndNeverCached_data() {
    QTest::addColumn<StudioReply>("reply");
    QTest::newRow("status 404") << StudioReply::failure(404, "gone");
    QTest::newRow("not an image") << StudioReply::raw(200, "image/jpeg", "no picture here");
    // The server starts the real image but cuts its body short, so a good status alone must not
    // get the data cached.
    QTest::newRow("cut body") << StudioReply::fromRoute(0, StudioReply::Fault::CutBody);
}

void TestEssentialsService::failedDownloadsAreRetriedAndNeverCached() {
    QFETCH(StudioReply, reply);
    setSettings({{"sync_retry_interval_seconds", 10}});
    makeService();
    const QUrl url = media(MediaRoute);
    m_env->server().scriptNext(MediaRoute, reply);
    m_service->fetchArtworkForURL(url);
    // value(0) gives a default task when the list is empty, so polling stays valid at any moment,
    // whereas first() needs a task to be there.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().tasks().value(0).retryCount, 1, 20000);
    const auto task = m_service->artworkFetchQueue().tasks().first();
    // The first retry is due 2^0 x 10 - 1 s after the failure.
    const qint64 wait = QDateTime::currentDateTimeUtc().secsTo(task.availableFrom);
    // secsTo() drops fractions and polling notices the failure a little late. With the retry due 9
    // s after the failure and seen 0.3 s later, 8.7 s remain and 8 is returned; the lower bound of
    // 7 leaves room for a slower poll.
    QVERIFY2(wait >= 7 && wait <= 9, qPrintable(QString::number(wait)));
    QVERIFY(!m_cache->isOnDisk(url.toString()));
    QVERIFY(!m_cache->memoryImage(url.toString()));
}

void TestEssentialsService::removalEmptiesMemoryAndDisk() {
    setSettings({});
    makeService();
    const QUrl url = media(MediaRoute);
    m_service->fetchArtworkForURL(url);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    QVERIFY(m_cache->isOnDisk(url.toString()));
    m_service->removeArtworkForURL(url);
    // Checked without running the event loop, so the removal must be finished when the call
    // returns.
    QVERIFY(!m_cache->isOnDisk(url.toString()));
    QVERIFY(!m_cache->memoryImage(url.toString()));
    // The next display downloads it again.
    bool done = false;
    m_downloader->download(url, kit::HttpPriority::Normal,
                           [&](const kit::ImageDownloadResult& r) { done = r.succeeded(); });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // One request for the prefetch and one for the display. An image still in the cache would have
    // left the count at 1.
    QCOMPARE(mediaRequests(), 2);
}

void TestEssentialsService::tasksOfAKilledProcessRunAtTheNextStart() {
    setSettings({});
    QStringList urls;
    for (int id : {1001, 1002, 1003})
        urls.append(media(QStringLiteral("/media/classes/%1.jpg").arg(id)).toString());
    // The child's first download hangs until it is killed; the others wait behind it.
    m_env->server().scriptNext(MediaRoute, StudioReply::fromRoute(60000));
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    // The child gets a cache folder of its own, so an image found later in m_cache can only have
    // been downloaded by this process.
    child.setArguments(QStringList{ChildFlag, queuePath(), m_cacheDir->filePath("child")} + urls);
    child.start();
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // The output may arrive in pieces, so it is collected across polls. The wait also ends if the
    // child exits early, and the next check tells the two cases apart.
    QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("queued 3") ||
                                 child.state() == QProcess::NotRunning,
                             20000);
    QCOMPARE(child.state(), QProcess::Running);
    // Waits until the first download is under way, so that the kill interrupts a running task and
    // not just waiting ones.
    QTRY_COMPARE_WITH_TIMEOUT(mediaRequests(), 1, 20000);
    child.kill();
    // The child must be gone before a service here opens the same queue file.
    QVERIFY(child.waitForFinished());

    makeService();
    // Nothing is queued in this process, so the tasks can only come from the file. An empty queue
    // would also fit a file that had lost them, which is why the images are checked next. The
    // delayed reply was used up by the child's request.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    for (const QString& url : urls)
        QVERIFY2(m_cache->isOnDisk(url), qPrintable(url));
}

void TestEssentialsService::unusableQueueFilesAreMovedAside() {
    setSettings({});
    {
        // The inner scope closes the file, and so writes it out, before the service opens it.
        QFile file(queuePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a task queue\n").repeated(200));
    }
    // Capture starts before the service is built, because the message is logged while it opens its
    // queue.
    LogCapture log;
    makeService();
    QVERIFY(m_service->artworkFetchQueue().isOpen());
    QVERIFY(log.contains("cannot be used"));
    // The old file must survive under a new name, while the tasks below run in a fresh queue at
    // the original path.
    QVERIFY(!QDir(m_env->documentsPath())
                 .entryList({EssentialsService::QueueFileName + ".unusable-*"}, QDir::Files)
                 .isEmpty());
    const QUrl url = media(MediaRoute);
    m_service->fetchArtworkForURL(url);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->artworkFetchQueue().count(), 0, 20000);
    QVERIFY(m_cache->isOnDisk(url.toString()));
}

void TestEssentialsService::theDemoCatalogueSyncsWithDetailsAndArtwork() {
    setSettings({{"sync_prefetch_details", true}, {"sync_prefetch_artwork", true}});
    // The root's stores queue their artwork with the root's prefetcher, into its image cache.
    ContentStores stores(m_env->root(), ContentStores::Artwork::Queued);
    EssentialsService& prefetcher = EssentialsService::shared();
    kit::ImageCache& cache = m_env->root().service<kit::ImageCache>();
    const auto signedIn =
        AccountService::shared().authenticate("maya.okafor@example.com", "harbour-demo-7");
    QTRY_VERIFY_WITH_TIMEOUT(signedIn.isFulfilled(), 20000);
    const auto syncService = stores.makeSync(
        QDir(m_env->documentsPath()).filePath(EssentialsSyncService::DetailQueueFileName));
    EssentialsSyncService& sync = *syncService;

    LogCapture log;
    const auto done = sync.sync(true);
    // The returned promise does not cover the later stages, so the wait is for the log line that
    // ends the last one.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("(initial repeat) - Sync Complete"), 30000);
    QVERIFY(done.isFulfilled());
    const auto summaries = stores.summaries.summaries();
    QCOMPARE(summaries.size(), 25);
    // Details are awaited first, so that any artwork queued while they are stored is already in
    // the second queue when that one is polled.
    QTRY_COMPARE_WITH_TIMEOUT(sync.detailFetchQueue().count(), 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(prefetcher.artworkFetchQueue().count(), 0, 60000);
    for (const auto& summary : summaries) {
        const auto cls = stores.classes.classWithIdentifier(summary->identifier());
        QVERIFY2(cls, qPrintable(summary->identifier()));
        QVERIFY(cls->complete());
        // Equal server times show that the stored class is the same revision as its summary.
        QCOMPARE(cls->serverUpdatedAt(), summary->serverUpdatedAt());
        QVERIFY(!cls->routines().isEmpty());
        QVERIFY2(cache.isOnDisk(summary->artworkURL().toString()),
                 qPrintable(summary->artworkURL().toString()));
    }

    // An archived class loses its summary and its image; its stored class stays.
    const QString archivedId = summaries.first()->identifier();
    const QString artwork = summaries.first()->artworkURL().toString();
    m_env->server().scriptNext(
        "/essentials/classes/archived",
        StudioReply::json(QJsonObject{
            {"result", true},
            {"response", QJsonObject{{"classes", QJsonArray{QJsonObject{
                                                     {"id", archivedId.toLongLong()},
                                                     {"name", "Gone"},
                                                     {"release_date", "2026-01-01T00:00:00Z"},
                                                     {"created_at", "2026-01-01T00:00:00Z"},
                                                     {"updated_at", "2026-01-01T00:00:00Z"},
                                                     {"artwork_url", artwork},
                                                     {"program_id", 501}}}}}}}));
    // The line from the first sync would otherwise satisfy the next wait at once.
    log.clear();
    sync.sync(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("(initial repeat) - Sync Complete"), 30000);
    QVERIFY(!stores.summaries.summaryWithIdentifier(archivedId));
    QVERIFY(stores.classes.classWithIdentifier(archivedId));
    // There is no wait here: the image must be gone by the time the last stage logs its end.
    QVERIFY(!cache.isOnDisk(artwork));
}

int main(int argc, char** argv) {
    // Tested before any application object exists, since runChild() creates its own and a process
    // may hold only one. Four arguments guarantee that the queue path and cache folder are
    // present.
    if (argc >= 4 && std::strcmp(argv[1], ChildFlag) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestEssentialsService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_essentialsservice.moc"
