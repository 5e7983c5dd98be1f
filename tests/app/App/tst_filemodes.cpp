// Every file and folder the app makes is the user's own (folders 0700, files and sockets
// 0600), whatever the umask: the test runs with the most open one. A run of the app against the
// local studio (start-up, instance channel, sign-in, catalogue sync with its artwork, a
// changed setting, a download over the transfer sessions moved to the background and back,
// analytics waiting to be sent, a crash reporter) is looked at while its transfer runs in each
// kind of session and at its end: every entry of the app's data, cache, settings and runtime
// folders.

#include "App/AppDelegate.h"
#include "App/AppDelegateHelper.h"
#include "App/AppRoot.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsKeys.h"
#include "Services/Download/DownloadService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/UserConfigService.h"
#include "support/AppTestEnvironment.h"
#include "support/RangeFileServer.h"

#include "kit/core/Bundle.h"
#include "kit/core/UserDefaults.h"
#include "kit/desktop/InstanceChannel.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"

#include <QBuffer>
#include <QDirIterator>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString TrackPath = QStringLiteral("/media/long-track.mp3");

/// Every entry under `root` (the root itself too when `withRoot`) whose mode is not the
/// private one, as "<path> <mode>"; the paths seen go to `seen`. An entry that goes while it
/// is looked at is passed over.
QStringList openEntries(const QString& root, bool withRoot, QStringList& seen) {
    QStringList paths;
    if (withRoot)
        paths.append(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    QStringList open;
    for (const QString& path : paths) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        seen.append(path);
        const mode_t mode = info.st_mode & 07777;
        const mode_t expected = S_ISDIR(info.st_mode) ? 0700 : 0600;
        if (mode != expected ||
            !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode)))
            open.append(QStringLiteral("%1 %2").arg(path).arg(mode, 4, 8, QLatin1Char('0')));
    }
    return open;
}

template <class T> bool settles(const kit::Promise<T>& promise) {
    return QTest::qWaitFor([&] { return !promise.isPending(); }, 20000) && promise.isFulfilled();
}

} // namespace

class TestFileModes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFileAndFolderOfARunIsPrivate();

private:
    /// The entries of the app's folders that are not private; the paths seen are added to
    /// `m_seen`.
    QStringList openEntriesOfTheApp();
    QString desktop(const char* name) const {
        return m_desktop.filePath(QString::fromLatin1(name));
    }

    QTemporaryDir m_desktop;
    mode_t m_mask = 022;
    QStringList m_seen;
};

void TestFileModes::initTestCase() {
    QVERIFY(m_desktop.isValid());
    // The desktop's folders are the test's (made before the mask opens up); what is inside
    // them is the app's.
    for (const char* name : {"data", "config", "cache", "runtime"})
        QVERIFY(QDir().mkpath(desktop(name)));
    QVERIFY(QFile::setPermissions(desktop("runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_DATA_HOME", desktop("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", desktop("config").toUtf8());
    qputenv("XDG_CACHE_HOME", desktop("cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", desktop("runtime").toUtf8());
    m_mask = ::umask(0);
}

void TestFileModes::cleanupTestCase() {
    ::umask(m_mask);
}

QStringList TestFileModes::openEntriesOfTheApp() {
    // The app's data folder (Documents: database, task queues, downloads, transfer state,
    // analytics, crash reports), its cache (images), its settings and its runtime files (the
    // instance channel's socket and lock).
    return openEntries(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), true,
                       m_seen) +
           openEntries(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), true,
                       m_seen) +
           openEntries(desktop("config"), false, m_seen) +
           openEntries(desktop("runtime"), false, m_seen);
}

void TestFileModes::everyFileAndFolderOfARunIsPrivate() {
    kit::InstanceChannel channel(kit::Bundle::main().bundleIdentifier());
    QCOMPARE(channel.claim(), kit::InstanceChannel::Claim::Listening);

    AppTestEnvironment env(AppTestEnvironment::StartUp, AppTestEnvironment::Folders::Desktop);
    QVERIFY2(env.isReady(), qPrintable(env.errorString()));
    // Analytics go nowhere, so that the queue stays on disk; crash reporting is on.
    env.writeConfig({{AnalyticsKeys::urlEntry, QStringLiteral("http://127.0.0.1:1/batch")},
                     {AnalyticsKeys::flushThresholdEntry, 1}},
                    {},
                    {{AnalyticsKeys::writeKeyEntry, QStringLiteral("wk-modes")},
                     {AnalyticsKeys::crashReporterKeyEntry, QStringLiteral("ck-modes")}});
    env.loadConfiguration();
    RangeFileServer files;
    QVERIFY(files.listen());
    const QByteArray body = randomBytes(1024 * 1024 + 5, 3);
    files.setFile(TrackPath, body);
    files.holdAfter(TrackPath, 64 * 1024);
    const QUrl track = files.url(TrackPath);
    const QString documents = env.documentsPath();

    AppDelegate delegate;
    QVERIFY(delegate.applicationDidFinishLaunchingWithOptions({}));
    QVERIFY(settles(AccountService::shared().authenticate(QStringLiteral("maya.okafor@example.com"),
                                                          QStringLiteral("harbour-demo-7"))));
    QVERIFY(settles(EssentialsSyncService::shared().sync(true)));
    UserConfigService::setAllowCellularDownloads(true);
    // A picture of the studio lands in the image cache.
    QImage artwork(40, 30, QImage::Format_RGB32);
    artwork.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    artwork.save(&buffer, "PNG");
    env.server().replaceMedia(QStringLiteral("classes/modes.png"), png);
    bool pictureLoaded = false;
    AppRoot::current().service<kit::ImageDownloader>().download(
        env.server().baseUrl().resolved(QUrl(QStringLiteral("/media/classes/modes.png"))),
        kit::HttpPriority::High,
        [&](const kit::ImageDownloadResult& result) { pictureLoaded = result.succeeded(); });
    QTRY_VERIFY_WITH_TIMEOUT(pictureLoaded, 20000);
    const QString images = AppRoot::current().service<kit::ImageCache>().directory();
    QTRY_VERIFY(!QDir(images).isEmpty(QDir::Files));

    QStringList open;
    auto& downloads = DownloadService::shared();
    downloads.beginDownloadingFilesForRequests({{track, quint64(body.size())}});
    QTRY_VERIFY_WITH_TIMEOUT(downloads.progressForURLs({track}).receivedFileSizeBytes > 0, 20000);
    open = openEntriesOfTheApp();
    QVERIFY2(open.isEmpty(),
             qPrintable(QStringLiteral("foreground transfer: ") + open.join(QLatin1Char('\n'))));

    downloads.didEnterBackground();
    const QString journal =
        QDir(documents).filePath(QStringLiteral("TransferSessions/%1.journal")
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(
                                         DownloadService::BackgroundCellularIdentifier))));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(journal), 20000);
    open = openEntriesOfTheApp();
    QVERIFY2(open.isEmpty(),
             qPrintable(QStringLiteral("background transfer: ") + open.join(QLatin1Char('\n'))));

    downloads.didEnterForeground();
    files.releaseHeld();
    const QString placed = *DownloadService::filePathForURL(track);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(placed), 20000);
    const QString analytics = QDir(documents).filePath(AnalyticsKeys::queueFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(analytics), 20000);
    QVERIFY(env.settle());
    kit::UserDefaults::standard().synchronize();
    open = openEntriesOfTheApp();
    QVERIFY2(open.isEmpty(),
             qPrintable(QStringLiteral("end of the run: ") + open.join(QLatin1Char('\n'))));

    // Each kind of file was there to be looked at.
    const QString settings = QSettings().fileName(); // where the app's defaults are
    for (const QString& path :
         {QDir(documents).filePath(StorageService::DatabaseFileName),
          QDir(documents).filePath(EssentialsSyncService::DetailQueueFileName), placed, journal,
          analytics, QDir(documents).filePath(AppDelegateHelper::CrashReportsFolderName), images,
          settings, channel.serverPath()})
        QVERIFY2(m_seen.contains(path), qPrintable(path));
}

QTEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
