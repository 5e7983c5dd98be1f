// Four files of 64 MB from a loopback HTTP server through DownloadService, against curl
// fetching the same four files from the same server (in parallel) in the same run. The server
// is a child process that sends with sendfile(2) (LoopbackFileServer.h), so that neither side
// is held back by it: curl alone (to /dev/null) must reach at least half of raw loopback (four
// connections read by one thread, as curl reads its four transfers, that does nothing with what
// the server sends from memory; curl's transfers timed by curl itself, without the start of its
// process). Rounds interleave raw loopback, curl alone, curl into files and the service; the
// figures are medians.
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

#include <poll.h>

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
/// it is empty): from the start of its transfers to the end of the last, as curl times them
/// itself, so that the start of its process (a tenth of a run) counts no more than the start
/// of the loopback reader's threads does.
double curlSeconds(const QList<QUrl>& urls, const QString& folder) {
    QStringList args{QStringLiteral("--write-out"), QStringLiteral("%{time_total}\n"),
                     QStringLiteral("--silent"),    QStringLiteral("--fail"),
                     QStringLiteral("--parallel"),  QStringLiteral("--parallel-max"),
                     QString::number(Files)};
    for (int i = 0; i < urls.size(); ++i)
        args << QStringLiteral("-o")
             << (folder.isEmpty() ? QStringLiteral("/dev/null")
                                  : QDir(folder).filePath(QStringLiteral("curl-%1").arg(i)))
             << urls[i].toString();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForStarted())
        return -1;
    runUntil([&] { return curl.state() == QProcess::NotRunning; });
    if (curl.exitCode() != 0)
        return -1;
    // One line per transfer, each timed from curl's start of the transfers: the last to end.
    double seconds = 0;
    const QList<QByteArray> times = curl.readAllStandardOutput().trimmed().split('\n');
    if (times.size() != urls.size())
        return -1;
    for (const QByteArray& time : times) {
        bool ok = false;
        seconds = std::max(seconds, time.trimmed().toDouble(&ok));
        if (!ok)
            return -1;
    }
    for (int i = 0; i < urls.size() && !folder.isEmpty(); ++i) {
        const QString out = QDir(folder).filePath(QStringLiteral("curl-%1").arg(i));
        if (QFileInfo(out).size() != FileSize)
            return -1;
        QFile::remove(out);
    }
    return seconds;
}

/// Seconds that one thread takes to read `bytes` of the server's "/raw/" replies (from memory)
/// over `connections` connections at once, doing nothing with them, as curl reads its
/// parallel transfers (one thread polling every connection, 100 KB a read): what loopback
/// carries to such a client.
double rawLoopbackSeconds(const bench::LoopbackFileServer& server, qint64 bytes, int connections) {
    QElapsedTimer timer;
    timer.start();
    const qint64 each = bytes / connections;
    std::vector<pollfd> sockets;
    bool failed = false;
    for (int i = 0; i < connections && !failed; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.port());
        const std::string request =
            "GET /raw/" + std::to_string(each) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        failed = s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                 send(s, request.data(), request.size(), MSG_NOSIGNAL) < 0;
        if (s >= 0)
            sockets.push_back({s, POLLIN, 0});
    }
    std::vector<char> buffer(100 * 1024);
    qint64 received = 0;
    for (std::size_t open = sockets.size(); open > 0 && !failed;) {
        if (poll(sockets.data(), nfds_t(sockets.size()), 10000) <= 0) {
            failed = true;
            break;
        }
        for (pollfd& p : sockets) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = recv(p.fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                received += n;
                continue;
            }
            close(p.fd);
            p.fd = -1; // poll skips it from now on
            --open;
        }
    }
    for (const pollfd& p : sockets)
        if (p.fd >= 0)
            close(p.fd);
    return failed || received < bytes ? -1 : double(timer.nsecsElapsed()) / 1e9;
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
    rawLoopbackSeconds(server, rawBytes, Files);
    curlSeconds(urls, QString());
    curlSeconds(urls, dir.path());
    std::vector<double> raw, alone, curl, service;
    for (int round = 0; round < bench::rounds(5); ++round) {
        raw.push_back(rawLoopbackSeconds(server, rawBytes, Files));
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
