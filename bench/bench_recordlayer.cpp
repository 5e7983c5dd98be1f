// Inserting and reading the app's class summaries (EssentialsClassSummary) through the record
// layer against the same work through prepared sqlite3 statements. Prints the ratio (record layer /
// raw) at the end; the goal is within 2x for batched inserts and keyed loads.

#include "Essentials/Model/EssentialsClassSummary.h"
#include "Services/Storage/StorageService.h"
#include "Services/Storage/VLRecord.h"

#include "kit/store/RecordStore.h"

#include "BenchRun.h"
#include "GoalReporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

// Rows per benchmark pass, and the multiplier in every SetItemsProcessed call, so throughput is
// reported per row rather than per pass.
constexpr int Count = 10000;

/// The same values as plain data, for the raw side.
struct Row {
    QString identifier;
    QString title;
    QDateTime releaseDate;
    QUrl artworkURL;
    // The next two stay null in input(), since both insert paths leave them out of the source
    // data; only the raw load fills them.
    QString programIdentifier;
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime serverCreatedAt;
    QDateTime serverUpdatedAt;
};

// Built on the first call and shared by reference afterwards, so both sides work on identical
// values. Identifiers are distinct, which the keyed loads rely on. For i = 8 the row has
// identifier "100008", programIdentifier "1" (8 % 7), a releaseDate 8 days after the base and a
// serverUpdatedAt 16 seconds after it.
const std::vector<Row>& input() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        const QDateTime base(QDate(2014, 12, 1), QTime(9, 5), QTimeZone::utc());
        for (int i = 0; i < Count; ++i)
            out.push_back({QString::number(100000 + i),
                           QStringLiteral("Class number %1").arg(i),
                           base.addDays(i),
                           QUrl(QStringLiteral("https://cdn.example/a/%1.jpg").arg(i)),
                           QString::number(i % 7),
                           {},
                           {},
                           base.addSecs(i),
                           base.addSecs(2 * i)});
        return out;
    }();
    return rows;
}

// A throwaway database opened as the store's current one. The destructor body runs before the
// members are destroyed, so the store is closed before QTemporaryDir deletes the folder underneath
// it.
struct Database {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("bench.sqlite3")); }
    Database() { StorageService().openDatabaseAtPath(path()); }
    ~Database() { kit::RecordStore::close(); }
};

// Saves every row in one transaction, inside one notification batch. Needs a live Database,
// because the store is reached through static calls. A failed save aborts the process, so no
// timing is ever reported for a partial insert.
void insertThroughLayer() {
    kit::RecordStore::beginNotificationBatch();
    kit::RecordStore::inDatabase([](kit::Database& db) {
        db.beginTransaction();
        for (const Row& row : input()) {
            auto s = std::make_shared<EssentialsClassSummary>();
            s->setIdentifier(row.identifier);
            s->setTitle(row.title);
            s->setReleaseDate(row.releaseDate);
            s->setArtworkURL(row.artworkURL);
            s->setProgramIdentifier(row.programIdentifier);
            s->setServerCreatedAt(row.serverCreatedAt);
            s->setServerUpdatedAt(row.serverUpdatedAt);
            if (s->save() != kit::RecordSaveResult::Succeeded)
                std::abort();
        }
        db.commit();
    });
    kit::RecordStore::endNotificationBatch(true);
}

// The caller owns the returned handle and must close it after finalizing its statements.
sqlite3* rawOpen(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    return db;
}

// A null QString becomes SQL NULL, while an empty one stays empty text. The length is in bytes,
// two per UTF-16 unit: 6 characters give 12. SQLITE_TRANSIENT makes SQLite copy the text, which is
// needed because callers pass temporaries that are gone before sqlite3_step runs.
void bindText(sqlite3_stmt* st, int i, const QString& text) {
    if (text.isNull())
        sqlite3_bind_null(st, i);
    else
        sqlite3_bind_text16(st, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// Reverses bindText: NULL gives a null QString, and the byte count is halved to get UTF-16 units.
// The QString copies the characters, so it outlives the statement's reset.
QString columnText(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL)
        return {};
    return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, i)),
                   sqlite3_column_bytes16(st, i) / 2);
}

// Prepares once and reuses the statement for all rows in a single transaction, like the layer's
// insert. It creates no table, so the file must already have one. Bind positions follow the column
// list, so the two must change together.
void insertRaw(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO EssentialsClassSummary (identifier, title, releaseDate, "
                       "artworkURL, programIdentifier, createdAt, updatedAt, serverCreatedAt, "
                       "serverUpdatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& row : input()) {
        // Taken anew for each row and used for both createdAt and updatedAt, which are null in the
        // input.
        const QString now = VLRecord::dateText(QDateTime::currentDateTimeUtc());
        bindText(st, 1, row.identifier);
        bindText(st, 2, row.title);
        bindText(st, 3, VLRecord::dateText(row.releaseDate));
        bindText(st, 4, row.artworkURL.toString(QUrl::FullyEncoded));
        bindText(st, 5, row.programIdentifier);
        bindText(st, 6, now);
        bindText(st, 7, now);
        bindText(st, 8, VLRecord::dateText(row.serverCreatedAt));
        bindText(st, 9, VLRecord::dateText(row.serverUpdatedAt));
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        // A stepped statement must be reset before it can be bound again. Old bindings survive the
        // reset, but the next row overwrites all nine.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

// Every iteration gets a new database, so the same identifiers are always inserted into an empty
// table. Creating and deleting it happens while the timer is paused.
void BM_InsertRecordLayer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Database>();
        state.ResumeTiming();
        insertThroughLayer();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void BM_InsertRaw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Database>();
        // Opening through Database prepares the file; the store then lets go of it so that the raw
        // connection works alone. The folder remains until db is reset.
        kit::RecordStore::close();
        sqlite3* raw = rawOpen(db->path());
        state.ResumeTiming();
        insertRaw(raw);
        state.PauseTiming();
        // Must come before db.reset(), which removes the file.
        sqlite3_close_v2(raw);
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

// The database is filled once before the loop, so only the loads are timed.
void BM_KeyedLoadRecordLayer(benchmark::State& state) {
    Database db;
    insertThroughLayer();
    for (auto _ : state) {
        // Nobody holds the records, so every load reads the row again.
        for (const Row& row : input()) {
            auto s = kit::RecordStore::load<EssentialsClassSummary>(row.identifier);
            benchmark::DoNotOptimize(s.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

// The rows are written through the record layer, so both load benchmarks read the same stored
// form.
void BM_KeyedLoadRaw(benchmark::State& state) {
    Database db;
    insertThroughLayer();
    kit::RecordStore::close();
    sqlite3* raw = rawOpen(db.path());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT identifier, title, releaseDate, artworkURL, programIdentifier, "
                       "createdAt, updatedAt, serverCreatedAt, serverUpdatedAt FROM "
                       "EssentialsClassSummary WHERE identifier = ?",
                       -1, &st, nullptr);
    for (auto _ : state) {
        for (const Row& row : input()) {
            bindText(st, 1, row.identifier);
            if (sqlite3_step(st) != SQLITE_ROW)
                std::abort();
            // One heap object per row with all nine columns converted, so the timing includes
            // building a result as well as the query.
            auto out = std::make_shared<Row>();
            out->identifier = columnText(st, 0);
            out->title = columnText(st, 1);
            out->releaseDate = VLRecord::dateFromText(columnText(st, 2));
            out->artworkURL = QUrl(columnText(st, 3));
            out->programIdentifier = columnText(st, 4);
            out->createdAt = VLRecord::dateFromText(columnText(st, 5));
            out->updatedAt = VLRecord::dateFromText(columnText(st, 6));
            out->serverCreatedAt = VLRecord::dateFromText(columnText(st, 7));
            out->serverUpdatedAt = VLRecord::dateFromText(columnText(st, 8));
            // Only after the last columnText call, since resetting ends access to the current row.
            sqlite3_reset(st);
            benchmark::DoNotOptimize(out.get());
        }
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(raw);
    state.SetItemsProcessed(state.iterations() * Count);
}

// With a fixed iteration count the library doesn't rerun a function to find one, which would
// repeat the untimed filling of the load benchmarks. The function names are also the keys main
// uses to look up results.
BENCHMARK(BM_InsertRecordLayer)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(5));
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(5));
BENCHMARK(BM_KeyedLoadRecordLayer)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(5));
BENCHMARK(BM_KeyedLoadRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(5));

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Call only after the benchmarks have run, with names exactly as registered. Adding 3 skips
    // "BM_", so "BM_InsertRaw" would print as "InsertRaw"; the padded label takes 47 characters
    // and fits the buffer. The final 2 is the goal.
    auto ratio = [&](const char* layer, const char* raw) {
        char what[64];
        std::snprintf(what, sizeof what, "%-28s record layer / raw", layer + 3);
        reporter.printRatio(what, layer, raw, 2);
    };
    std::printf("\n%d class summaries:\n", Count);
    ratio("BM_InsertRecordLayer", "BM_InsertRaw");
    ratio("BM_KeyedLoadRecordLayer", "BM_KeyedLoadRaw");
    benchmark::Shutdown();
    return 0;
}
