// Four files of 64 MB from a loopback HTTP server through DownloadService, against curl
// fetching the same four files from the same server (in parallel) in the same run; the best
// of three rounds of each.
// Prints the throughput ratio (service / curl; goal: at least 0.9) and how much the resident
// memory grows during the service's run (goal: less than 32 MB).

#include "Services/Download/DownloadService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/UserDefaults.h"
#include "kit/store/RecordStore.h"

#include "support/RangeFileServer.h"

#include "BenchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Files = 4;
const qint64 FileSize = (bench::smoke() ? 4LL : 64LL) * 1024 * 1024;

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

bool writeRandomFile(const QString& path, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator generator(seed);
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < FileSize; written += block.size()) {
        generator.fillRange(reinterpret_cast<quint32*>(block.data()),
                            block.size() / qsizetype(sizeof(quint32)));
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

/// Runs the event loop until `done` answers true (checked every 5 ms).
void runUntil(const std::function<bool()>& done, const std::function<void()>& sample = {}) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sample)
            sample();
        if (done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

/// Seconds curl takes for the four files, fetched in parallel into `folder`.
double curlSeconds(const QList<QUrl>& urls, const QString& folder) {
    QStringList args{QStringLiteral("--silent"), QStringLiteral("--fail"),
                     QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                     QString::number(Files)};
    for (int i = 0; i < urls.size(); ++i)
        args << QStringLiteral("-o") << QDir(folder).filePath(QStringLiteral("curl-%1").arg(i))
             << urls[i].toString();
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForStarted())
        return -1;
    runUntil([&] { return curl.state() == QProcess::NotRunning; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (curl.exitCode() != 0)
        return -1;
    for (int i = 0; i < urls.size(); ++i) {
        const QString out = QDir(folder).filePath(QStringLiteral("curl-%1").arg(i));
        if (QFileInfo(out).size() != FileSize)
            return -1;
        QFile::remove(out);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::announceSmoke(argv[0]);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    QTemporaryDir dir;
    if (!dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "bench_downloads: needs a temporary folder and curl\n");
        return 1;
    }
    RangeFileServer server;
    if (!server.listen())
        return 1;
    QList<QUrl> urls;
    for (int i = 0; i < Files; ++i) {
        const QString source = dir.filePath(QStringLiteral("source-%1.bin").arg(i));
        if (!writeRandomFile(source, quint32(100 + i)))
            return 1;
        const QString path = QStringLiteral("/media/track-%1.mp3").arg(i);
        server.setFileFromDisk(path, source);
        urls.append(server.url(path));
    }

    // The floor: curl, once to warm up, then the best of three.
    const int Rounds = bench::rounds(3);
    curlSeconds(urls, dir.path());
    double curl = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double seconds = curlSeconds(urls, dir.path());
        if (seconds <= 0) {
            std::fprintf(stderr, "bench_downloads: curl failed\n");
            return 1;
        }
        curl = round == 0 ? seconds : std::min(curl, seconds);
    }

    kit::UserDefaults::standard().setStorageFile(dir.filePath(QStringLiteral("defaults.ini")));
    QDir(dir.path()).mkpath(QStringLiteral("Documents"));
    VortelaneUtility::setDocumentsRoot(dir.filePath(QStringLiteral("Documents")));
    StorageService().openDatabaseAtPath(dir.filePath(QStringLiteral("db.sqlite3")));

    double best = 0;
    qint64 growth = 0;
    for (int round = 0; round < Rounds; ++round) {
        QDir(VortelaneUtility::downloadDirectory()->toLocalFile()).removeRecursively();
        const qint64 before = residentBytes();
        qint64 peak = before;
        QElapsedTimer timer;
        timer.start();
        {
            auto service = std::make_unique<DownloadService>();
            QList<DownloadRequest> requests;
            for (const auto& url : urls)
                requests.append({url, quint64(FileSize)});
            service->beginDownloadingFilesForRequests(requests);
            runUntil(
                [&] {
                    for (const auto& url : urls)
                        if (!service->downloadFileExistsForURL(url))
                            return false;
                    return true;
                },
                [&] { peak = std::max(peak, residentBytes()); });
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        peak = std::max(peak, residentBytes());
        for (const auto& url : urls)
            if (QFileInfo(*DownloadService::filePathForURL(url)).size() != FileSize) {
                std::fprintf(stderr, "bench_downloads: a file was not placed whole\n");
                return 1;
            }
        best = round == 0 ? seconds : std::min(best, seconds);
        growth = std::max(growth, peak - before);
    }
    const double seconds = best;
    kit::RecordStore::close();

    const double megabytes = double(Files * FileSize) / (1024.0 * 1024.0);
    std::printf("curl: %.0f MB/s; DownloadService: %.0f MB/s\n", megabytes / curl,
                megabytes / seconds);
    std::printf("download throughput against curl = %.2f (goal: at least 0.9)\n", curl / seconds);
    std::printf("resident memory growth of the download run in MB = %.1f (goal: at most 32)\n",
                double(growth) / (1024.0 * 1024.0));
    return 0;
}
