// The catalogue sync at scale: 10,000 and 100,000 generated classes from the studio server
// (in-process on its own thread, on loopback), with the page sizes of the bundled
// configuration (resources/config.json), through EssentialsSyncService into the app's
// database, each sync timed to the end of all its stages:
//  - full sync: a new database, the initial pass from the newest release to the end;
//  - update sync: the fully synced database after 5% of the classes changed on the server
//    (update paging, the archived classes, the recovery paging below the earliest release).
// The floor of each: the very pages the service fetched, fetched again by an independent
// client (Python's http.client in a child process, one kept-alive connection) and written with
// raw prepared statements into a database of the same schema, one transaction per page, as
// the service commits them. The detail and artwork prefetches are off here: the detail fetch
// has a benchmark of its own (bench_discover).
//
// The databases are written to memory-backed storage (/dev/shm) when there is some, see
// useMemoryBackedFolders.
//
// The runs are interleaved (service and floor in turn, round after round, both sizes in each
// round) so that a change in the machine's load falls on all of them; medians are compared.
// Prints one goal line per goal: service / floor for each sync at 100,000 classes, and pages
// per second at 100,000 against 10,000. VL_BENCH_SMOKE=1: one round with small catalogues.
// "--sizes 2000,30000" and "--rounds 1" change the sizes (the first two are compared) and
// the rounds, to look at one case.

#include "App/AppRoot.h"
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Storage/StorageService.h"

#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"

#include "StudioCatalogue.h"
#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"

#include "BenchRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString Listing = EssentialsClassAPI::ClassesPath;

/// The floor's client: fetches every target (one per line on standard input) over one
/// kept-alive connection and writes each listing page in one transaction with prepared
/// statements (the archived list deletes its classes); prints the seconds it took.
constexpr const char* FloorScript = R"PY(
import http.client, json, sqlite3, sys, time, urllib.parse
base = urllib.parse.urlsplit(sys.argv[2])
targets = [line.strip() for line in sys.stdin if line.strip()]
db = sqlite3.connect(sys.argv[1], isolation_level=None)
insert = ("INSERT OR REPLACE INTO EssentialsClassSummary (identifier, title, releaseDate, "
          "artworkURL, programIdentifier, createdAt, updatedAt, serverCreatedAt, "
          "serverUpdatedAt) VALUES (?,?,?,?,?,?,?,?,?)")
remove = "DELETE FROM EssentialsClassSummary WHERE identifier = ?"
start = time.perf_counter()
connection = http.client.HTTPConnection(base.hostname, base.port)
now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
for target in targets:
    connection.request("GET", target)
    reply = connection.getresponse()
    body = json.loads(reply.read())
    classes = body.get("response", {}).get("classes", [])
    db.execute("BEGIN")
    if "/archived" in target:
        db.executemany(remove, [(str(c["id"]),) for c in classes])
    else:
        db.executemany(insert, [(str(c["id"]), c["name"], c["release_date"], c.get("artwork_url"),
                                 str(c["program_id"]), now, now, c["created_at"],
                                 c["updated_at"]) for c in classes])
    db.execute("COMMIT")
print("%.6f" % (time.perf_counter() - start))
)PY";

/// Temporary folders (the Documents folder and the databases in it) in memory-backed storage
/// when the machine has it: the service and the floor write alike, and neither then waits
/// for the flushes of a disk that other work on the machine keeps busy, which would drown
/// the costs compared here.
void useMemoryBackedFolders() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        qputenv("TMPDIR", "/dev/shm");
}

/// Runs the event loop until the promise settles.
template <class T> void wait(const kit::Promise<T>& promise) {
    while (promise.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The settings of the bundled configuration, with the prefetches off.
QJsonObject bundledSettings() {
    QFile file(QStringLiteral(VL_BUNDLED_CONFIG));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_catalogue_sync: no %s\n", VL_BUNDLED_CONFIG);
        std::exit(1);
    }
    QJsonObject settings = QJsonDocument::fromJson(file.readAll())
                               .object()
                               .value(QStringLiteral("settings"))
                               .toObject();
    settings.insert(QStringLiteral("sync_prefetch_details"), false);
    settings.remove(QStringLiteral("sync_prefetch_artwork")); // its presence turns it on
    return settings;
}

/// The generated catalogue as a catalogue file's object, `changed` classes spread over it
/// renamed and updated after everything else (one second apart). Every date is moved back so
/// that the newest release lies a day in the past: a first sync pages back from the present
/// and would not see classes released later (the generator releases one an hour from 2020).
QJsonObject catalogueObject(const StudioCatalogue& generated, qint64 customer, int changed) {
    const auto list = generated.list(customer, StudioCatalogue::Field::UpdatedAt,
                                     StudioCatalogue::Order::Newer, std::nullopt, 0);
    qint64 latest = 0;
    qint64 newestRelease = 0;
    for (const auto* c : list) {
        latest = std::max(latest, c->updated);
        newestRelease = std::max(newestRelease, c->released);
    }
    const qint64 shift =
        std::max<qint64>(0, newestRelease - (QDateTime::currentSecsSinceEpoch() - 86400));
    const auto moved = [shift](qint64 secs) { return StudioCatalogue::dateText(secs - shift); };
    QJsonArray classes;
    const qsizetype stride = changed > 0 ? std::max<qsizetype>(1, list.size() / changed) : 1;
    int index = 0;
    for (const auto* c : list) {
        QJsonObject o = StudioCatalogue::summary(*c);
        o[QStringLiteral("release_date")] = moved(c->released);
        o[QStringLiteral("created_at")] = moved(c->created);
        o[QStringLiteral("updated_at")] = moved(c->updated);
        if (changed > 0 && index % stride == 0) {
            o[QStringLiteral("updated_at")] = moved(latest + 100 + index);
            o[QStringLiteral("name")] =
                o[QStringLiteral("name")].toString() + QStringLiteral(" (new)");
            --changed;
        }
        ++index;
        classes.append(o);
    }
    return {{QStringLiteral("classes"), classes}};
}

std::shared_ptr<const StudioCatalogue> loadCatalogue(StudioServer& server,
                                                     const QJsonObject& root) {
    const auto studio = server.data().defaultStudio();
    QHash<qint64, qint64> programs;
    for (const auto& p : server.data().programs(studio->id))
        programs.insert(p.toObject().value(QStringLiteral("id")).toInteger(), studio->id);
    auto catalogue = std::make_shared<StudioCatalogue>();
    QString error;
    if (!catalogue->load(root, programs, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    return catalogue;
}

class Bench {
public:
    explicit Bench(AppTestEnvironment& env) : m_env(env), m_stores(env.root()) {}

    struct Size {
        int classes = 0;
        int changed = 0;
        std::shared_ptr<const StudioCatalogue> original;
        std::shared_ptr<const StudioCatalogue> updated;
        QString syncedBase; ///< a fully synced database, the start of every update sync
        QList<QByteArray> fullTargets;
        QList<QByteArray> updateTargets;
        std::vector<double> fullService, fullFloor, updateService, updateFloor;
        double pages = 0;
    };

    void prepare(Size& size) {
        StudioServer& server = m_env.server();
        server.setGeneratedCatalogue(size.classes, 7);
        const auto generated = server.data().catalogue();
        const qint64 customer = server.data().defaultStudio()->id;
        size.original = loadCatalogue(server, catalogueObject(*generated, customer, 0));
        size.updated = loadCatalogue(server, catalogueObject(*generated, customer, size.changed));
    }

    /// Full sync through the service: seconds to the end of all its stages.
    double fullService(Size& size) {
        m_env.server().data().setCatalogue(size.original);
        const QString path = freshPath();
        open(path);
        const double seconds = runService(size.fullTargets);
        expectStored("SELECT COUNT(*) FROM EssentialsClassSummary", size.classes);
        kit::RecordStore::close();
        if (size.syncedBase.isEmpty()) {
            size.syncedBase = freshPath();
            QFile::copy(path, size.syncedBase);
        }
        size.pages = 0;
        for (const QByteArray& target : std::as_const(size.fullTargets))
            size.pages += target.contains("/archived") ? 0 : 1;
        QFile::remove(path);
        return seconds;
    }

    double fullFloor(const Size& size) {
        const QString path = freshPath();
        open(path); // the schema
        kit::RecordStore::close();
        const double seconds = runFloor(path, size.fullTargets);
        QFile::remove(path);
        return seconds;
    }

    double updateService(Size& size) {
        m_env.server().data().setCatalogue(size.updated);
        const QString path = copyOfBase(size);
        open(path);
        const double seconds = runService(size.updateTargets);
        expectStored("SELECT COUNT(*) FROM EssentialsClassSummary WHERE title LIKE '% (new)'",
                     size.changed);
        kit::RecordStore::close();
        QFile::remove(path);
        return seconds;
    }

    double updateFloor(const Size& size) {
        m_env.server().data().setCatalogue(size.updated);
        const QString path = copyOfBase(size);
        const double seconds = runFloor(path, size.updateTargets);
        QFile::remove(path);
        return seconds;
    }

private:
    QString freshPath() {
        return QDir(m_env.documentsPath())
            .filePath(QStringLiteral("bench-%1.sqlite3").arg(++m_files));
    }
    QString copyOfBase(const Size& size) {
        const QString path = freshPath();
        QFile::copy(size.syncedBase, path);
        return path;
    }
    void open(const QString& path) {
        kit::RecordStore::close();
        m_env.root().service<StorageService>().openDatabaseAtPath(path);
    }

    static void expectStored(kit::Sql sql, qint64 expected) {
        qint64 n = -1;
        kit::RecordStore::inDatabase([&](kit::Database& db) {
            const auto rows = db.query(sql);
            if (rows.ok)
                n = rows.rows.front().front().toInteger();
        });
        if (n != expected) {
            std::fprintf(stderr, "bench_catalogue_sync: %lld stored, %lld expected\n",
                         static_cast<long long>(n), static_cast<long long>(expected));
            std::exit(1);
        }
    }

    /// One sync (forced) through a new service, to the end of all its stages; the listing
    /// requests it made go to `targets`.
    double runService(QList<QByteArray>& targets) {
        // The journal is read from where this sync begins, not cleared: what the runs before
        // left there, freed now, would be paid for by the in-process server's next allocations
        // (consolidating the freed memory), inside the time measured here.
        const qsizetype journalled = m_env.server().requests().size();
        const auto service = m_stores.makeSync(
            QDir(m_env.documentsPath()).filePath(EssentialsSyncService::DetailQueueFileName));
        EssentialsSyncService& sync = *service;
        QElapsedTimer clock;
        clock.start();
        const auto primary = sync.sync(true);
        wait(primary);
        wait(sync.stagesEnded());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!primary.isFulfilled()) {
            std::fprintf(stderr, "bench_catalogue_sync: the sync failed\n");
            std::exit(1);
        }
        targets.clear();
        const auto requests = m_env.server().requests();
        for (qsizetype i = journalled; i < requests.size(); ++i)
            if (requests[i].target.startsWith(Listing.toUtf8()))
                targets.append(requests[i].target);
        return seconds;
    }

    double runFloor(const QString& path, const QList<QByteArray>& targets) {
        QProcess python;
        python.setProgram(QStringLiteral("python3"));
        python.setArguments({QStringLiteral("-c"), QString::fromUtf8(FloorScript), path,
                             m_env.server().baseUrl().toString()});
        python.start();
        if (!python.waitForStarted(30000)) {
            std::fprintf(stderr, "bench_catalogue_sync: python3 did not start\n");
            std::exit(1);
        }
        for (const QByteArray& target : targets)
            python.write(target + '\n');
        python.closeWriteChannel();
        python.waitForFinished(-1);
        bool ok = false;
        const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
        if (python.exitCode() != 0 || !ok) {
            std::fprintf(stderr, "bench_catalogue_sync: the floor failed: %s\n",
                         python.readAllStandardError().constData());
            std::exit(1);
        }
        return seconds;
    }

    AppTestEnvironment& m_env;
    ContentStores m_stores; ///< the root's stores, with a recording prefetcher
    int m_files = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::announceSmoke(argv[0]);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    useMemoryBackedFolders();
    AppTestEnvironment env;
    if (!env.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(env.errorString()));
        return 1;
    }
    env.writeConfig(bundledSettings());
    env.loadConfiguration();
    // Every request of a sync is kept: the floor fetches the same pages.
    env.server().setJournalCapacity(std::numeric_limits<int>::max());

    const bool smoke = bench::smoke();
    const QStringList arguments = QApplication::arguments();
    const auto option = [&arguments](const QString& name) {
        const qsizetype at = arguments.indexOf(name);
        return at > 0 ? arguments.value(at + 1) : QString();
    };
    const int rounds = option(QStringLiteral("--rounds")).isEmpty()
                           ? bench::rounds(3)
                           : option(QStringLiteral("--rounds")).toInt();
    std::vector<Bench::Size> sizes(2);
    sizes[0].classes = smoke ? 200 : 10000;
    sizes[1].classes = smoke ? 1000 : 100000;
    if (const QStringList given = option(QStringLiteral("--sizes")).split(QLatin1Char(','));
        given.size() == 2) {
        sizes[0].classes = given[0].toInt();
        sizes[1].classes = given[1].toInt();
    }
    Bench bench(env);
    for (auto& size : sizes) {
        size.changed = size.classes / 20;
        bench.prepare(size);
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& size : sizes) {
            size.fullService.push_back(bench.fullService(size));
            size.fullFloor.push_back(bench.fullFloor(size));
            size.updateService.push_back(bench.updateService(size));
            size.updateFloor.push_back(bench.updateFloor(size));
            std::printf("round %d, %d classes: full %.2f s (floor %.2f s), update %.2f s "
                        "(floor %.2f s)\n",
                        round + 1, size.classes, size.fullService.back(), size.fullFloor.back(),
                        size.updateService.back(), size.updateFloor.back());
            std::fflush(stdout);
        }
    }

    std::printf("\nmedians of %d rounds, page sizes of the bundled configuration:\n", rounds);
    for (const auto& size : sizes)
        std::printf("%d classes: full sync %.2f s for %.0f pages (%.1f pages per second), "
                    "floor %.2f s; update sync of %d changed %.2f s, floor %.2f s\n",
                    size.classes, median(size.fullService), size.pages,
                    size.pages / median(size.fullService), median(size.fullFloor), size.changed,
                    median(size.updateService), median(size.updateFloor));
    const Bench::Size& small = sizes[0];
    const Bench::Size& large = sizes[1];
    std::printf("full sync of %d classes, service / floor = %.2f (goal: at most 1.5)\n",
                large.classes, median(large.fullService) / median(large.fullFloor));
    std::printf("update sync of %d classes, service / floor = %.2f (goal: at most 1.5)\n",
                large.classes, median(large.updateService) / median(large.updateFloor));
    std::printf("pages per second at %d classes / at %d classes = %.2f (goal: at least 0.8)\n",
                large.classes, small.classes,
                (large.pages / median(large.fullService)) /
                    (small.pages / median(small.fullService)));
    return 0;
}
