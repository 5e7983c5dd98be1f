// Diffing two list models of class tiles (a sync that adds, changes and archives a tenth of
// them) against the floor of the same work done by hand: one keyed pass over both lists.
// Prints the ratio (diff / floor) at the end; the goal is within 8x, so that rebuilding a
// grid on each change stays linear in its size.

#include "kit/ui/ListModel.h"

#include "BenchRun.h"

#include <QHash>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int Count = 5000;

struct Tile : kit::ListCellModel {
    explicit Tile(QString artwork) : artwork(std::move(artwork)) {}
    bool isEqual(const kit::ListCellModel& other) const override {
        const auto* tile = dynamic_cast<const Tile*>(&other);
        return tile && tile->artwork == artwork;
    }
    QString artwork;
};

/// Tiles numbered from `first`; every tenth one's artwork is `variant`.
QList<kit::ListItem> tiles(int first, const QString& variant) {
    QList<kit::ListItem> items;
    for (int i = first; i < first + Count; ++i)
        items.append({QVariant::fromValue(quint64(i) * 2654435761ULL),
                      {},
                      QStringLiteral("EssentialsDiscoverCell"),
                      std::make_shared<Tile>(QStringLiteral("https://cdn.example/%1%2.jpg")
                                                 .arg(i)
                                                 .arg(i % 10 == 0 ? variant : QString()))});
    return items;
}

const kit::ListModel& before() {
    static const kit::ListModel model(tiles(0, QString()));
    return model;
}
const kit::ListModel& after() {
    static const kit::ListModel model(tiles(Count / 10, QStringLiteral("-new")));
    return model;
}

int diff() {
    const kit::ListDiff result = kit::ListModel::diff(before(), after());
    return int(result.deleted.size() + result.inserted.size() + result.modified.size());
}

/// The floor: index the old identifiers, then look each new one up and compare models.
int floorWork() {
    QHash<quint64, int> old;
    const auto& from = before().items();
    for (int i = 0; i < from.size(); ++i)
        old.insert(from[i].identifier.toULongLong(), i);
    int changes = 0;
    for (const kit::ListItem& item : after().items()) {
        const auto it = old.constFind(item.identifier.toULongLong());
        if (it == old.cend())
            ++changes;
        else if (!item.hasEqualModel(from[*it]))
            ++changes;
    }
    return changes;
}

void BM_Diff(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(diff());
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(floorWork());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

double secondsPer(int (*work)(), int rounds) {
    const auto start = std::chrono::steady_clock::now();
    int sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += work();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    before();
    after();
    const int rounds = bench::rounds(20);
    const double ratio = secondsPer(diff, rounds) / secondsPer(floorWork, rounds);
    std::printf("list diff of %d tiles = %.2f (goal: at most 8)\n", Count, ratio);
    benchmark::Shutdown();
    return 0;
}
