// The catalogue sync of 10,000 classes from the studio server (in-process, on loopback,
// default page sizes) into an empty database through EssentialsSyncService, against the floor
// for the same work: the same pages fetched with the kit's HTTP client and inserted with raw
// prepared sqlite3 statements, one transaction per page. Then a second sync after 500
// classes changed on the server (update mode), against the same floor. Prints both ratios
// (goal: at most 1.5), the pages per second, and the memory the sync added.

#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Storage/StorageService.h"

#include "kit/core/Log.h"
#include "kit/net/HttpClient.h"
#include "kit/store/RecordStore.h"

#include "StudioCatalogue.h"
#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"

#include "BenchRun.h"
#include "GoalReporter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const int Classes = bench::smoke() ? 300 : 10000;
const int Changed = bench::smoke() ? 15 : 500;
const QString Listing = QStringLiteral("/essentials/classes");

struct Fixture {
    AppTestEnvironment env;
    std::shared_ptr<const StudioCatalogue> original;
    std::shared_ptr<const StudioCatalogue> changed;
    int database = 0;
};
Fixture* g_fixture = nullptr;

/// Runs the event loop until the promise settles.
template <class T> void wait(const kit::Promise<T>& promise) {
    while (promise.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

/// The generated catalogue as a catalogue file's object, the last `changed` classes updated
/// (one second apart, after everything else).
QJsonObject catalogueObject(const StudioCatalogue& generated, qint64 customer, int changed) {
    const auto list = generated.list(customer, StudioCatalogue::Field::UpdatedAt,
                                     StudioCatalogue::Order::Newer, std::nullopt, 0);
    qint64 latest = 0;
    for (const auto* c : list)
        latest = std::max(latest, c->updated);
    QJsonArray classes;
    const qsizetype stride = changed > 0 ? list.size() / changed : 1;
    int index = 0;
    for (const auto* c : list) {
        QJsonObject o = StudioCatalogue::summary(*c);
        if (index++ % stride == 0 && changed > 0) {
            o[QStringLiteral("updated_at")] = StudioCatalogue::dateText(latest + 100 + index);
            o[QStringLiteral("name")] =
                o[QStringLiteral("name")].toString() + QStringLiteral(" (new)");
            --changed;
        }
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
        std::abort();
    }
    return catalogue;
}

void freshDatabase() {
    kit::RecordStore::close();
    const QString path =
        QDir(g_fixture->env.documentsPath())
            .filePath(QStringLiteral("bench-%1.sqlite3").arg(++g_fixture->database));
    StorageService().openDatabaseAtPath(path);
}

QString databasePath() {
    return QDir(g_fixture->env.documentsPath())
        .filePath(QStringLiteral("bench-%1.sqlite3").arg(g_fixture->database));
}

/// One sync through the service; the primary paging is what the caller waits for. The
/// archived and recovery stages still under way when it goes are released unfinished.
struct SyncRun {
    ContentStores stores;
    std::unique_ptr<EssentialsSyncService> sync;
    SyncRun() {
        sync = std::make_unique<EssentialsSyncService>(
            stores.summaries, stores.classes, stores.routines, stores.exercises, stores.guides,
            stores.playlists,
            QDir(g_fixture->env.documentsPath())
                .filePath(EssentialsSyncService::DetailQueueFileName));
    }
    void runPrimary() {
        const auto done = sync->sync(true);
        wait(done);
        if (!done.isFulfilled())
            std::abort();
    }
};

qint64 storedCount(kit::Sql sql) {
    qint64 n = -1;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto rows = db.query(sql);
        if (rows.ok)
            n = rows.rows.front().front().toInteger();
    });
    return n;
}

/// The primary pages' requests the last sync made (update mode: "order=newer").
QList<QByteArray> primaryTargets() {
    QList<QByteArray> targets;
    for (const auto& r : g_fixture->env.server().requests(Listing))
        if (r.query.queryItemValue(QStringLiteral("order")) == QLatin1String("newer"))
            targets.append(r.target);
    return targets;
}

std::map<std::string, int> g_pages;

/// The floor: the same pages fetched with the kit's client, inserted with raw statements.
void floorRun(const QList<QByteArray>& targets, const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO EssentialsClassSummary (identifier, title, "
                       "releaseDate, artworkURL, programIdentifier, createdAt, updatedAt, "
                       "serverCreatedAt, serverUpdatedAt) VALUES (?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    const QString base = g_fixture->env.server().baseUrl().toString();
    const auto bind = [insert](int i, const QString& text) {
        sqlite3_bind_text16(insert, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
    };
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const QByteArray& target : targets) {
        const auto reply = kit::HttpClient::shared().get(QUrl(base + QString::fromUtf8(target)));
        wait(reply);
        if (!reply.isFulfilled() || !reply.value().json)
            std::abort();
        const QJsonArray page = reply.value()
                                    .json->toObject()
                                    .value(QStringLiteral("response"))
                                    .toObject()
                                    .value(QStringLiteral("classes"))
                                    .toArray();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& value : page) {
            const QJsonObject o = value.toObject();
            bind(1, QString::number(o.value(QStringLiteral("id")).toInteger()));
            bind(2, o.value(QStringLiteral("name")).toString());
            bind(3, o.value(QStringLiteral("release_date")).toString());
            bind(4, o.value(QStringLiteral("artwork_url")).toString());
            bind(5, QString::number(o.value(QStringLiteral("program_id")).toInteger()));
            bind(6, now);
            bind(7, now);
            bind(8, o.value(QStringLiteral("created_at")).toString());
            bind(9, o.value(QStringLiteral("updated_at")).toString());
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
}

std::map<std::string, QList<QByteArray>> g_targets;

void BM_FullSyncService(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_fixture->env.server().data().setCatalogue(g_fixture->original);
        freshDatabase();
        g_fixture->env.server().clearRequests();
        auto run = std::make_unique<SyncRun>();
        const long before = residentKilobytes();
        state.ResumeTiming();
        run->runPrimary();
        state.PauseTiming();
        if (storedCount("SELECT COUNT(*) FROM EssentialsClassSummary") != Classes)
            std::abort();
        state.counters["rss_added_kb"] = double(residentKilobytes() - before);
        run.reset();
        g_targets["full"] = primaryTargets();
        state.ResumeTiming();
    }
    state.counters["pages"] = double(g_targets["full"].size());
}

void BM_FullSyncFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        freshDatabase();
        kit::RecordStore::close();
        state.ResumeTiming();
        floorRun(g_targets["full"], databasePath());
    }
}

void BM_UpdateSyncService(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_fixture->env.server().data().setCatalogue(g_fixture->original);
        freshDatabase();
        {
            SyncRun first;
            first.runPrimary();
        }
        g_fixture->env.server().data().setCatalogue(g_fixture->changed);
        g_fixture->env.server().clearRequests();
        auto run = std::make_unique<SyncRun>();
        state.ResumeTiming();
        run->runPrimary();
        state.PauseTiming();
        run.reset();
        g_targets["update"] = primaryTargets();
        const qint64 renamed = storedCount("SELECT COUNT(*) FROM EssentialsClassSummary "
                                           "WHERE title LIKE '% (new)'");
        if (renamed != Changed) {
            std::fprintf(stderr, "update sync stored %lld of %d changes\n", renamed, Changed);
            std::abort();
        }
        state.ResumeTiming();
    }
    state.counters["pages"] = double(g_targets["update"].size());
}

void BM_UpdateSyncFloor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_fixture->env.server().data().setCatalogue(g_fixture->original);
        freshDatabase();
        {
            SyncRun first;
            first.runPrimary();
        }
        kit::RecordStore::close();
        g_fixture->env.server().data().setCatalogue(g_fixture->changed);
        state.ResumeTiming();
        floorRun(g_targets["update"], databasePath());
    }
}

BENCHMARK(BM_FullSyncService)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(3));
BENCHMARK(BM_FullSyncFloor)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(3));
BENCHMARK(BM_UpdateSyncService)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(3));
BENCHMARK(BM_UpdateSyncFloor)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(3));

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    Fixture fixture;
    if (!fixture.env.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.env.errorString()));
        return 1;
    }
    g_fixture = &fixture;
    StudioServer& server = fixture.env.server();
    server.setGeneratedCatalogue(Classes, 7);
    const auto generated = server.data().catalogue();
    const qint64 customer = server.data().defaultStudio()->id;
    fixture.original = loadCatalogue(server, catalogueObject(*generated, customer, 0));
    fixture.changed = loadCatalogue(server, catalogueObject(*generated, customer, Changed));

    bench::initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%d classes, default page sizes; %d changed for the update sync:\n", Classes,
                Changed);
    reporter.printRatio("full catalogue sync, service / floor", "BM_FullSyncService",
                        "BM_FullSyncFloor", 1.5);
    reporter.printRatio("update sync of changed classes, service / floor", "BM_UpdateSyncService",
                        "BM_UpdateSyncFloor", 1.5);
    const double fullMs = reporter.time("BM_FullSyncService");
    const double pages = reporter.counter("BM_FullSyncService", "pages");
    if (fullMs > 0)
        std::printf("full catalogue sync: %.0f pages, %.1f pages per second\n", pages,
                    pages * 1000.0 / fullMs);
    const double updateMs = reporter.time("BM_UpdateSyncService");
    const double updatePages = reporter.counter("BM_UpdateSyncService", "pages");
    if (updateMs > 0)
        std::printf("update sync: %.0f pages, %.1f pages per second\n", updatePages,
                    updatePages * 1000.0 / updateMs);
    std::printf("memory added by the full sync: %.0f kB resident\n",
                reporter.counter("BM_FullSyncService", "rss_added_kb"));
    return 0;
}
