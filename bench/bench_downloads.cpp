// Four files of 64 MB from a loopback HTTP server through DownloadService, against curl
// fetching the same four files from the same server (in parallel) in the same run. The server
// is a child process that sends with sendfile(2) (LoopbackFileServer.h), so that neither side
// is held back by it: curl alone (to /dev/null) must reach at least half of raw loopback (one
// connection read by one thread that does nothing with what the server sends from memory; curl
// runs its four transfers on one thread too). Rounds interleave raw loopback, curl alone, curl
// into files and the service; the figures are medians.
// Prints the throughput ratio (service / curl into files; goal: at least 0.9), curl alone
// against raw loopback (goal: at least 0.5), and how much the resident memory grows during
// the service's run (goal: less than 32 MB).

#include "Services/Download/DownloadService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/UserDefaults.h"
#include "kit/store/RecordStore.h"

#include "BenchRun.h"
#include "LoopbackFileServer.h"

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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

/// Seconds curl takes for the four files, fetched in parallel into `folder` (to /dev/null when
/// it is empty).
double curlSeconds(const QList<QUrl>& urls, const QString& folder) {
    QStringList args{QStringLiteral("--silent"), QStringLiteral("--fail"),
                     QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                     QString::number(Files)};
    for (int i = 0; i < urls.size(); ++i)
        args << QStringLiteral("-o")
             << (folder.isEmpty() ? QStringLiteral("/dev/null")
                                  : QDir(folder).filePath(QStringLiteral("curl-%1").arg(i)))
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
    for (int i = 0; i < urls.size() && !folder.isEmpty(); ++i) {
        const QString out = QDir(folder).filePath(QStringLiteral("curl-%1").arg(i));
        if (QFileInfo(out).size() != FileSize)
            return -1;
        QFile::remove(out);
    }
    return seconds;
}

/// Seconds `connections` connections, each read by a thread of its own, take to read `bytes`
/// each of the server's "/raw/" replies, doing nothing with them: what loopback carries.
double rawLoopbackSeconds(const bench::LoopbackFileServer& server, qint64 bytes, int connections) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> readers;
    std::atomic<bool> failed{false};
    for (int i = 0; i < connections; ++i)
        readers.emplace_back([&server, bytes, &failed] {
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server.port());
            const std::string request =
                "GET /raw/" + std::to_string(bytes) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                send(s, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
                failed = true;
            } else {
                static thread_local std::vector<char> buffer(1 << 20);
                qint64 received = 0;
                for (ssize_t n; (n = recv(s, buffer.data(), buffer.size(), 0)) > 0;)
                    received += n;
                failed = failed || received < bytes;
            }
            if (s >= 0)
                close(s);
        });
    for (auto& reader : readers)
        reader.join();
    return failed ? -1 : double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    // The files and the server come first: the server is forked before any thread starts.
    QTemporaryDir dir;
    if (!dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "bench_downloads: needs a temporary folder and curl\n");
        return 1;
    }
    std::map<std::string, std::string> files;
    for (int i = 0; i < Files; ++i) {
        const QString source = dir.filePath(QStringLiteral("source-%1.bin").arg(i));
        if (!writeRandomFile(source, quint32(100 + i)))
            return 1;
        files[QStringLiteral("/media/track-%1.mp3").arg(i).toStdString()] = source.toStdString();
    }
    bench::LoopbackFileServer server(files);
    if (!server.start()) {
        std::fprintf(stderr, "bench_downloads: the file server did not start\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    bench::announceSmoke(argv[0]);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    QList<QUrl> urls;
    for (const auto& [path, source] : files)
        urls.append(QUrl(QString::fromStdString(server.url(path))));

    kit::UserDefaults::standard().setStorageFile(dir.filePath(QStringLiteral("defaults.ini")));
    QDir(dir.path()).mkpath(QStringLiteral("Documents"));
    VortelaneUtility::setDocumentsRoot(dir.filePath(QStringLiteral("Documents")));
    StorageService().openDatabaseAtPath(dir.filePath(QStringLiteral("db.sqlite3")));

    // The service's run: seconds, and the growth of the resident memory during it.
    qint64 growth = 0;
    const auto serviceSeconds = [&]() -> double {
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
            if (QFileInfo(*DownloadService::filePathForURL(url)).size() != FileSize)
                return -1;
        growth = std::max(growth, peak - before);
        return seconds;
    };

    // One warm-up of each (the file cache, the connections), then interleaved rounds.
    const qint64 rawBytes = bench::smoke() ? FileSize : 1024LL * 1024 * 1024;
    rawLoopbackSeconds(server, rawBytes, 1);
    curlSeconds(urls, QString());
    curlSeconds(urls, dir.path());
    std::vector<double> raw, alone, curl, service;
    for (int round = 0; round < bench::rounds(5); ++round) {
        raw.push_back(rawLoopbackSeconds(server, rawBytes, 1));
        alone.push_back(curlSeconds(urls, QString()));
        curl.push_back(curlSeconds(urls, dir.path()));
        service.push_back(serviceSeconds());
        if (raw.back() <= 0 || alone.back() <= 0 || curl.back() <= 0) {
            std::fprintf(stderr, "bench_downloads: curl or the loopback reader failed\n");
            return 1;
        }
        if (service.back() <= 0) {
            std::fprintf(stderr, "bench_downloads: a file was not placed whole\n");
            return 1;
        }
    }
    kit::RecordStore::close();

    const double megabytes = double(Files * FileSize) / (1024.0 * 1024.0);
    const double rawMegabytes = double(rawBytes) / (1024.0 * 1024.0);
    const double rawRate = rawMegabytes / median(raw);
    const double aloneRate = megabytes / median(alone);
    std::printf("raw loopback: %.0f MB/s; curl alone: %.0f MB/s; curl into files: %.0f MB/s; "
                "DownloadService: %.0f MB/s\n",
                rawRate, aloneRate, megabytes / median(curl), megabytes / median(service));
    std::printf("curl alone against raw loopback = %.2f (goal: at least 0.5)\n",
                aloneRate / rawRate);
    std::printf("download throughput against curl = %.2f (goal: at least 0.9)\n",
                median(curl) / median(service));
    std::printf("resident memory growth of the download run in MB = %.1f (goal: at most 32)\n",
                double(growth) / (1024.0 * 1024.0));
    return 0;
}
