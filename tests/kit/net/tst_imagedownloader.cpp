/*
 * Runs an image downloader, with its memory and disk cache, against a test server whose replies
 * are scripted per path. A test scripts a reply with serve or scriptNext, starts a download or
 * prefetch whose completion appends to a Results, and polls with the QTRY macros, which run the
 * event loop until the expected number has arrived. Where an image came from is then read from its
 * cacheType and from the number of requests the server counted. init rebuilds server, client,
 * cache and downloader in a fresh folder for each test, and cleanup takes them down in reverse, so
 * no cached image carries over.
 */
#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"

#include "StudioServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <thread>

using namespace kit;

namespace {

/// A PNG of `size` x `size` pixels; noise makes it big, a plain colour small.
QByteArray png(int size, bool noise = false) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90));
    // Random pixels, alpha included, leave PNG compression almost nothing to save, so the file
    // stays near size x size x 4 bytes: 200 x 200 gives about 160,000. The plain fill above
    // shrinks to very little.
    if (noise) {
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < size; ++y) {
            // Format_ARGB32 holds each pixel in one 32-bit word, so a row can be filled as quint32
            // values.
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < size; ++x)
                line[x] = random->generate();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// The permission bits of a file.
int mode(const QString& path) {
    // A file that cannot be examined gives -1, which no permission value equals, so a missing file
    // fails the comparison instead of passing by chance.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0600
    // also fails when one of those is set.
    return int(info.st_mode & 07777);
}

// Collects results in the order they arrive, which need not be the order of the requests. It has
// no lock, because completions are expected on the main thread, and it must outlive every request
// it was given to, since the completions point back to it.
struct Results {
    QList<ImageDownloadResult> list;
    bool allOnMainThread = true;
    // Each call makes another completion for the same list, so several requests can share one
    // Results and be counted together.
    ImageDownloader::Completion add() {
        return [this](const ImageDownloadResult& r) {
            // Once false this stays false, so one check at the end of a test covers all the
            // completions before it.
            allOnMainThread = allOnMainThread && main::isMainThread();
            list.append(r);
        };
    }
};

} // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so
// failuresAreNeverCached gets a new server and cache for every kind of failure.
class TestImageDownloader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void downloadsOnceThenAnswersFromMemoryAndDisk();
    void failuresAreNeverCached_data();
    void failuresAreNeverCached();
    void removalTakesTheImageFromMemoryAndDisk();
    void damagedDiskFileIsFetchedAgain();
    void requestsForOneUrlShareATransfer();
    void prefetchesGoToDiskUnlessADownloadJoins();
    void cancelledDownloadsDeliverNothing();
    void progressIsReportedOnTheMainThread();
    void downloadsMayBeAskedForFromAnyThread();
    void memoryCacheIsBoundedByBytes();

private:
    /// The CPU pool the kit's background work runs on; this test owns it.
    kit::CpuPool m_cpuPool;

    QUrl url(const QString& path) const { return m_server->baseUrl().resolved(QUrl(path)); }
    // Scripts a 200 reply labelled image/png whatever the body is, so a test can send text under
    // an image type. A delay keeps the transfer open long enough for other requests to join it or
    // for a cancel to reach it.
    void serve(const QString& path, const QByteArray& body, int delayMs = 0) {
        StudioReply reply = StudioReply::raw(200, "image/png", body);
        reply.delayMs = delayMs;
        m_server->scriptNext(path, reply);
    }
    // Comparing this count before and after a second request shows whether that request reached
    // the network.
    int requestsFor(const QString& path) const { return int(m_server->requests(path).size()); }

    // Declared in the order they depend on each other: members are destroyed in reverse, so the
    // downloader goes before the cache and client it was built on, even without cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StudioServer> m_server;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<ImageCache> m_cache;
    std::unique_ptr<ImageDownloader> m_downloader;
};

void TestImageDownloader::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<StudioServer>();
    // On failure this leaves init at once and Qt Test skips the test function, so the members
    // still null below are not used.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    HttpClient::Settings settings;
    // The longest scripted delay in these tests is 1500 ms, so a delayed reply does not run into
    // this limit.
    settings.transferTimeout = std::chrono::milliseconds(5000);
    m_client = std::make_unique<HttpClient>(settings);
    // Neither cache nor images exists yet in the new folder; the cache has to create both, which
    // is why a test can check the mode the folder gets.
    m_cache = std::make_unique<ImageCache>(m_dir->filePath(QStringLiteral("cache/images")));
    m_downloader = std::make_unique<ImageDownloader>(*m_client, *m_cache);
}

// The downloader goes first because it works on the client and the cache, and the folder goes last
// so that nothing still using it finds it gone.
void TestImageDownloader::cleanup() {
    m_downloader.reset();
    m_cache.reset();
    m_client.reset();
    m_server.reset();
    m_dir.reset();
}

void TestImageDownloader::downloadsOnceThenAnswersFromMemoryAndDisk() {
    // The query matters here: the server is scripted by path alone, while the cached file is named
    // after the whole URL, "?size=large" included.
    const QUrl address = url(QStringLiteral("/media/art/one.png?size=large"));
    serve(address.path(), png(40));
    Results results;
    m_downloader->download(address, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    QVERIFY(results.list[0].succeeded());
    QCOMPARE(results.list[0].image.size(), QSize(40, 40));
    // None marks an image that came from the network rather than from either cache.
    QCOMPARE(results.list[0].cacheType, ImageCacheType::None);
    QCOMPARE(requestsFor(address.path()), 1);

    // On disk under the SHA-256 of the URL's absolute text, in a private folder.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(address.toString().toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString file = m_dir->filePath(QStringLiteral("cache/images/") + name);
    QVERIFY(QFile::exists(file));
    // Comparing the whole listing, not just the one name, also catches a second file left beside
    // the image.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("cache/images"))).entryList(QDir::Files),
             QStringList{name});
    QCOMPARE(mode(file), 0600);
    QCOMPARE(mode(m_dir->filePath(QStringLiteral("cache/images"))), 0700);

    // From memory, at once (before download returns on the main thread).
    m_downloader->download(address, HttpPriority::High, results.add());
    // A plain QCOMPARE on purpose: no event loop runs between the call and this line, so the
    // completion must have run inside download.
    QCOMPARE(results.list.size(), 2);
    QCOMPARE(results.list[1].cacheType, ImageCacheType::Memory);

    // From disk when memory was cleared; a new downloader over the same folder finds it too.
    m_cache->clearMemory();
    ImageCache sameFolder(m_dir->filePath(QStringLiteral("cache/images")));
    ImageDownloader other(*m_client, sameFolder);
    other.download(address, HttpPriority::Normal, results.add());
    QTRY_COMPARE(results.list.size(), 3);
    QCOMPARE(results.list[2].cacheType, ImageCacheType::Disk);
    QCOMPARE(results.list[2].image.size(), QSize(40, 40));
    // Still one after three answers, so neither the memory nor the disk answer went to the server.
    QCOMPARE(requestsFor(address.path()), 1);
    QVERIFY(results.allOnMainThread);
}

// kind selects the scripted reply or, for the last three rows, is itself the URL to ask for.
// domain and code are the expected error, and requested says whether the server should have seen a
// request at all.
void TestImageDownloader::failuresAreNeverCached_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("requested");
    QTest::newRow("not an image") << "text" << ImageDownloader::ErrorDomain
                                  << int(ImageDownloader::NotAnImage) << true;
    QTest::newRow("a truncated image")
        << "truncated" << ImageDownloader::ErrorDomain << int(ImageDownloader::NotAnImage) << true;
    // The size limit is reported in the HTTP client's network domain, not in the downloader's own,
    // unlike a body that arrives whole but does not decode.
    QTest::newRow("over the size cap") << "large" << HttpClient::NetworkErrorDomain
                                       << int(QNetworkReply::UnknownContentError) << true;
    QTest::newRow("404") << "404" << HttpClient::StatusErrorDomain << 404 << true;
    QTest::newRow("dropped connection") << "drop" << HttpClient::NetworkErrorDomain
                                        << int(QNetworkReply::RemoteHostClosedError) << true;
    // From here on the scheme alone decides: the URL is refused before any transfer, so requested
    // is false.
    QTest::newRow("file URL") << "file:///etc/passwd" << ImageDownloader::ErrorDomain
                              << int(ImageDownloader::UnsupportedUrl) << false;
    QTest::newRow("ftp URL") << "ftp://127.0.0.1/a.png" << ImageDownloader::ErrorDomain
                             << int(ImageDownloader::UnsupportedUrl) << false;
    QTest::newRow("data URL") << "data:image/png;base64,AAAA" << ImageDownloader::ErrorDomain
                              << int(ImageDownloader::UnsupportedUrl) << false;
}

void TestImageDownloader::failuresAreNeverCached() {
    QFETCH(QString, kind);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(bool, requested);

    // Settings are read, changed and set again as a whole, so only the size limit differs from
    // what the downloader started with.
    auto settings = m_downloader->settings();
    // 50,000 bytes lets the short text and the 2000-byte fragment through to the decoder, while
    // the noise image of about 160 kB goes over it.
    settings.maximumBodySize = 50 * 1000;
    m_downloader->setSettings(settings);
    const QString path = QStringLiteral("/media/art/bad.png");
    QUrl address = url(path);
    // The text and the truncated image both arrive as status 200 with an image type, so only
    // decoding can reject them. The fragment keeps the first 2000 of roughly 16,000 bytes: the PNG
    // header with its size is intact, but the pixel data stops early.
    if (kind == QLatin1String("text"))
        m_server->scriptNext(path, StudioReply::raw(200, "image/png", "<html>no image</html>"));
    else if (kind == QLatin1String("truncated"))
        serve(path, png(64, true).left(2000));
    else if (kind == QLatin1String("large"))
        serve(path, png(200, true)); // about 160 kB of noise
    else if (kind == QLatin1String("404"))
        m_server->scriptNext(path, StudioReply::failure(404, QStringLiteral("gone")));
    else if (kind == QLatin1String("drop"))
        for (int i = 0; i < 8; ++i) // the network layer tries a dropped GET again by itself
            m_server->scriptNext(path, StudioReply::drop());
    else
        address = QUrl(kind);

    Results results;
    m_downloader->download(address, HttpPriority::Normal, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    const ImageDownloadResult& r = results.list[0];
    QVERIFY(!r.succeeded());
    QVERIFY(r.image.isNull());
    // Has to come before the next two lines, which read through error; a failed QVERIFY leaves the
    // function.
    QVERIFY(r.error);
    QCOMPARE(r.error->domain, domain);
    QCOMPARE(r.error->code, code);
    // Only whether there was a request is compared, not how many, because a dropped connection may
    // be tried several times.
    QCOMPARE(requestsFor(path) > 0, requested);
    QVERIFY(!m_cache->memoryImage(ImageDownloader::cacheKey(address)));
    QVERIFY(!m_cache->isOnDisk(ImageDownloader::cacheKey(address)));
    // Hidden files are listed too, so a partly written file under a dot name would also be
    // noticed.
    QVERIFY(QDir(m_cache->directory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(results.allOnMainThread);
}

void TestImageDownloader::removalTakesTheImageFromMemoryAndDisk() {
    const QUrl address = url(QStringLiteral("/media/art/removed.png"));
    serve(address.path(), png(16));
    Results results;
    m_downloader->download(address, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    const QString key = ImageDownloader::cacheKey(address);
    // The key is the URL's text, so a caller that knows only the URL can find or remove the entry
    // without the downloader.
    QCOMPARE(key, address.toString());
    QVERIFY(m_cache->memoryImage(key));
    QVERIFY(m_cache->isOnDisk(key));

    m_cache->remove(key);
    QVERIFY(!m_cache->memoryImage(key));
    QVERIFY(!QFile::exists(m_cache->diskPath(key)));

    // The second image is 24 pixels wide and the first was 16, so the size checked below tells a
    // new transfer from a leftover of the old image.
    serve(address.path(), png(24));
    m_downloader->download(address, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 2);
    QCOMPARE(results.list[1].cacheType, ImageCacheType::None);
    QCOMPARE(results.list[1].image.size(), QSize(24, 24));
    QCOMPARE(requestsFor(address.path()), 2);
}

void TestImageDownloader::damagedDiskFileIsFetchedAgain() {
    const QUrl address = url(QStringLiteral("/media/art/damaged.png"));
    const QString key = ImageDownloader::cacheKey(address);
    // storeOnDisk accepts bytes that are no image, which lets the test plant a damaged file under
    // the right key before anything is downloaded.
    QVERIFY(m_cache->storeOnDisk(key, "not an image at all"));
    serve(address.path(), png(12));
    Results results;
    m_downloader->download(address, HttpPriority::Normal, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    QVERIFY(results.list[0].succeeded());
    QCOMPARE(results.list[0].cacheType, ImageCacheType::None);
    // The file under the key now decodes to 12 x 12, so the fetched image replaced the damaged
    // bytes instead of only being delivered.
    QCOMPARE(QImage::fromData(*m_cache->diskData(key)).size(), QSize(12, 12));
}

void TestImageDownloader::requestsForOneUrlShareATransfer() {
    const QUrl address = url(QStringLiteral("/media/art/shared.png"));
    // The 300 ms delay keeps the first transfer open while the next two requests are made, so they
    // have something to join.
    serve(address.path(), png(30), 300);
    Results results;
    m_downloader->download(address, HttpPriority::Low, results.add());
    // Only this handle is kept. The other two are dropped at once and their images still arrive,
    // so letting go of a handle does not cancel its request.
    ImageDownload second = m_downloader->download(address, HttpPriority::High, results.add());
    m_downloader->download(address, HttpPriority::High, results.add());
    second.cancel(); // the others still get the image
    QTRY_COMPARE(results.list.size(), 2);
    QVERIFY(results.list[0].succeeded() && results.list[1].succeeded());
    QCOMPARE(requestsFor(address.path()), 1);
    QVERIFY(second.isCancelled());
}

// One Results runs through all the steps: entry 0 is the prefetch alone, 1 the answer from disk, 2
// the failed text, and 3 and 4 the prefetch and download that share a transfer.
void TestImageDownloader::prefetchesGoToDiskUnlessADownloadJoins() {
    // Alone: checked and written to disk, delivered, but not kept decoded in memory.
    const QUrl ahead = url(QStringLiteral("/media/art/ahead.png"));
    serve(ahead.path(), png(24));
    Results results;
    m_downloader->prefetch(ahead, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    QVERIFY(results.list[0].succeeded());
    QCOMPARE(results.list[0].image.size(), QSize(24, 24));
    const QString key = ImageDownloader::cacheKey(ahead);
    QVERIFY(m_cache->isOnDisk(key));
    QVERIFY(!m_cache->memoryImage(key));
    // A cost of 0 shows that nothing was put in memory under another key either.
    QCOMPARE(m_cache->memoryCost(), 0);
    // A prefetch of an image on disk is answered from there, again without memory.
    m_downloader->prefetch(ahead, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 2);
    QCOMPARE(results.list[1].cacheType, ImageCacheType::Disk);
    QVERIFY(!m_cache->memoryImage(key));
    QCOMPARE(requestsFor(ahead.path()), 1);
    // What is not an image fails as with a download, and is not written.
    const QUrl text = url(QStringLiteral("/media/art/ahead.txt"));
    serve(text.path(), QByteArray("not an image"));
    m_downloader->prefetch(text, HttpPriority::Low, results.add());
    QTRY_COMPARE(results.list.size(), 3);
    QVERIFY(!results.list[2].succeeded());
    QVERIFY(!m_cache->isOnDisk(ImageDownloader::cacheKey(text)));

    // A screen that asks for the same image meanwhile shares the transfer and keeps it in
    // memory.
    const QUrl shown = url(QStringLiteral("/media/art/shown.png"));
    // The prefetch starts first and the delay holds it open, so the download joins a transfer that
    // began as disk only and has to turn it into one that also fills memory.
    serve(shown.path(), png(16), 300);
    m_downloader->prefetch(shown, HttpPriority::Low, results.add());
    m_downloader->download(shown, HttpPriority::High, results.add());
    QTRY_COMPARE(results.list.size(), 5);
    QVERIFY(results.list[3].succeeded() && results.list[4].succeeded());
    QCOMPARE(requestsFor(shown.path()), 1);
    QVERIFY(m_cache->memoryImage(ImageDownloader::cacheKey(shown)));
    QVERIFY(results.allOnMainThread);
}

void TestImageDownloader::cancelledDownloadsDeliverNothing() {
    const QUrl slow = url(QStringLiteral("/media/art/slow.png"));
    serve(slow.path(), png(20), 1000);
    int progressCalls = 0;
    Results cancelled;
    ImageDownload download = m_downloader->download(
        slow, HttpPriority::High, [&](double) { ++progressCalls; }, cancelled.add());
    // Waits until the server has the request, so that cancel meets a transfer under way rather
    // than one still waiting to start.
    QTRY_COMPARE(requestsFor(slow.path()), 1);
    download.cancel();

    // A cell reused for another image: that one arrives, the cancelled one never does.
    const QUrl other = url(QStringLiteral("/media/art/other.png"));
    // 1500 ms is longer than the 1000 ms of the slow reply, so when this image arrives the
    // cancelled one would have had time to show up too.
    serve(other.path(), png(10), 1500);
    Results results;
    m_downloader->download(other, HttpPriority::High, results.add());
    QTRY_COMPARE(results.list.size(), 1);
    QVERIFY(results.list[0].succeeded());
    QCOMPARE(cancelled.list.size(), 0);
    QCOMPARE(progressCalls, 0);
    QVERIFY(!m_cache->isOnDisk(ImageDownloader::cacheKey(slow)));

    // Cancelled before it started, from another thread: nothing either.
    serve(slow.path(), png(20));
    // The thread cancels through a copy of the handle and is joined before the event loop runs
    // again, so the cancel comes before any result could be delivered here.
    ImageDownload early = m_downloader->download(slow, HttpPriority::Low, cancelled.add());
    std::thread([early] { early.cancel(); }).join();
    serve(other.path(), png(10));
    m_cache->clearMemory();
    // Nothing is scripted for this path and its outcome is not checked; its completion only marks
    // that enough has happened for a result of the cancelled request to have shown.
    m_downloader->download(url(QStringLiteral("/media/art/third.png")), HttpPriority::Low,
                           results.add());
    QTRY_COMPARE(results.list.size(), 2);
    QCOMPARE(cancelled.list.size(), 0);
}

void TestImageDownloader::progressIsReportedOnTheMainThread() {
    const QUrl address = url(QStringLiteral("/media/art/big.png"));
    const QByteArray body = png(700, true); // about 2 MB
    serve(address.path(), body);
    QList<double> fractions;
    bool progressOnMain = true;
    Results results;
    m_downloader->download(
        address, HttpPriority::Normal,
        [&](double fraction) {
            progressOnMain = progressOnMain && main::isMainThread();
            fractions.append(fraction);
        },
        results.add());
    // Waits up to 15 s instead of the usual 5, as this body is far larger than the others.
    QTRY_COMPARE_WITH_TIMEOUT(results.list.size(), 1, 15000);
    QVERIFY(results.list[0].succeeded());
    QVERIFY(progressOnMain);
    // Must come before last and first below, which need a list that is not empty.
    QVERIFY(!fractions.isEmpty());
    QCOMPARE(fractions.last(), 1.0);
    // Equal neighbours are allowed; only a step backwards fails. With the first value at least 0
    // and the last one 1, all of them lie between 0 and 1.
    for (qsizetype i = 1; i < fractions.size(); ++i)
        QVERIFY(fractions[i] >= fractions[i - 1]);
    QVERIFY(fractions.first() >= 0.0);
}

void TestImageDownloader::downloadsMayBeAskedForFromAnyThread() {
    const QUrl address = url(QStringLiteral("/media/art/worker.png"));
    serve(address.path(), png(8));
    Results results;
    // join blocks the main thread until download returns, so download must not wait for the main
    // event loop: that would hang here. The result is delivered later, while QTRY_COMPARE runs the
    // loop.
    std::thread([&] { m_downloader->download(address, HttpPriority::Low, results.add()); }).join();
    QTRY_COMPARE(results.list.size(), 1);
    QVERIFY(results.list[0].succeeded());
    QVERIFY(results.allOnMainThread);
}

void TestImageDownloader::memoryCacheIsBoundedByBytes() {
    QImage image(100, 100, QImage::Format_ARGB32); // 40,000 bytes
    image.fill(Qt::blue);
    // The limit of 100,000 bytes holds two of these images but not three. a and b make 80,000, c
    // would make 120,000, so the least recently used one has to go; that is b, because a is looked
    // up in between.
    ImageCache cache(m_dir->filePath(QStringLiteral("bounded")), 100 * 1000);
    cache.storeInMemory(QStringLiteral("a"), image);
    cache.storeInMemory(QStringLiteral("b"), image);
    QVERIFY(cache.memoryImage(QStringLiteral("a"))); // now the most recently used
    cache.storeInMemory(QStringLiteral("c"), image);
    QVERIFY(cache.memoryCost() <= 100 * 1000);
    QVERIFY(cache.memoryImage(QStringLiteral("a")));
    QVERIFY(!cache.memoryImage(QStringLiteral("b")));
    QVERIFY(cache.memoryImage(QStringLiteral("c")));
    // An image larger than the whole limit is not kept.
    cache.storeInMemory(QStringLiteral("huge"), QImage(400, 400, QImage::Format_ARGB32));
    // 400 x 400 x 4 is 640,000 bytes, over six times the limit.
    QVERIFY(!cache.memoryImage(QStringLiteral("huge")));
    // Refusing the large image must not first push out the ones already held.
    QVERIFY(cache.memoryImage(QStringLiteral("c")));
}

// Supplies main with an application object, which the polling macros need for their event loop.
// The include below brings in the moc code, required because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestImageDownloader)

#include "tst_imagedownloader.moc"
