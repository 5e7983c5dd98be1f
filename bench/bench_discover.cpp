// Discover at scale, under a real X server (Xvfb) inside a private D-Bus session with its own
// unlocked keyring (tests/support/with-keyring.sh), as a signed-in member sees it:
//
//  1. Start-up: the app program, signed in (the demo member, token in the keyring) with
//     100,000 and with 100 classes stored, timed from exec to the first Discover tile painted
//     ("first-tile" on standard output); its resident memory two seconds after that tile.
//  2. A first sync of 10,000 classes with Discover open (the screen's own forced syncs, until
//     every stage has ended and the grid shows every class), against the same two syncs with
//     no screen (the app's own services in this process, the same server and settings).
//  3. 10 s of fast scrolling through the 10,000 tiles of that grid, in a real window: the gaps
//     between painted frames.
//  4. The background detail fetch of 10,000 classes (the detail queue that start-up fills),
//     the app's services in this process against a studio-server process: CPU per class,
//     against the floor of the same requests and inserts done raw (Python's http.client and
//     sqlite3 in a child process, its own CPU time).
//  5. At rest: the app program signed in on Discover with 10,000 stored classes, once its
//     background work (the start-up sync and the detail fetch of every class) is done: its CPU
//     time and its main thread's wake-ups over 60 s (bench/AtRest.h).
//
// Runs interleave what they compare (round after round) and compare medians. Each goal is
// one line at the end. VL_BENCH_SMOKE=1: one round of each with small catalogues and short
// runs; the lines then measure nothing. "--only startup|sync|details|rest" runs one part, and
// "--rounds N" sets the rounds, to look at one case.

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Programs/ProgramService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/Iso8601.h"
#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/Animation.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

#include "StudioCatalogue.h"
#include "StudioServer.h"
#include "support/AppTestEnvironment.h"

#include "AppHomeFolder.h"
#include "AtRest.h"
#include "BenchRun.h"
#include "PrivateSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* SessionVariable = "VL_BENCH_DISCOVER_SESSION";
constexpr const char* PrepareFlag = "--prepare-home";
const QString MemberEmail = QStringLiteral("maya.okafor@example.com");
const QString MemberPassword = QStringLiteral("harbour-demo-7");
constexpr int StartTimeoutMs = 120000;

bool smoke() {
    return bench::smoke();
}

/// The rounds of each part: "--rounds N", else `full` (1 in the smoke run).
int rounds(int full) {
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    return at > 0 ? std::max(1, arguments.value(at + 1).toInt()) : bench::rounds(full);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

/// Runs the event loop until the promise settles.
template <class T> void wait(const kit::Promise<T>& promise) {
    while (promise.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// Runs the event loop until `done` or the timeout (false on the timeout), asleep between
/// checks, which run every `intervalMs`: a loop that polled without pause would run the
/// check's queries between the app's own events, and count their time as the app's.
bool waitIdlyFor(const std::function<bool()>& done, int timeoutMs, int intervalMs = 20) {
    QElapsedTimer clock;
    clock.start();
    if (done())
        return true;
    bool met = false;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(intervalMs);
    loop.exec();
    return met;
}

void fail(const QString& why) {
    std::fprintf(stderr, "bench_discover: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1); // the app's services are still up: no teardown
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

/// Temporary folders (the homes, Documents folders and databases) in memory-backed storage
/// when the machine has it: what is compared writes alike, and nothing then waits for the
/// flushes of a disk that other work on the machine keeps busy.
void useMemoryBackedFolders() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        qputenv("TMPDIR", "/dev/shm");
}

/// The settings of the bundled configuration.
QJsonObject bundledSettings() {
    QFile file(QStringLiteral(VL_RESOURCES_DIR "/config.json"));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no bundled configuration"));
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("settings"))
        .toObject();
}

// --------------------------------------------------------------------------------------------
// 1. Start-up of the app program.

/// A home folder of the app's own, with a copy of the bundle that opens the Harbour Light
/// studio (not the preview app's picker) against `server`.
class AppHome {
public:
    explicit AppHome(const StudioServer& server)
        : m_environment(bench::makeAppHome(m_dir.path(), server.host(), fail)) {
        m_environment.insert(QStringLiteral("VL_FIRST_FRAME_MARKER"), QStringLiteral("1"));
    }

    QProcessEnvironment environment() const { return m_environment; }

    /// Signs the member in and syncs the programs as the app would (a child process of this
    /// program, so that the keyring and the data folder are the app's), then stores the
    /// server's catalogue of `classes` as a finished sync would have.
    void prepare(const StudioServer& server) {
        QProcess child;
        child.setProcessEnvironment(m_environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(PrepareFlag)});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        if (!child.waitForFinished(StartTimeoutMs) || child.exitCode() != 0)
            fail(QStringLiteral("the member could not be signed in: ") +
                 QString::fromUtf8(child.readAllStandardError()));
        m_database = QDir(QString::fromUtf8(child.readAllStandardOutput().trimmed()))
                         .filePath(StorageService::DatabaseFileName);
        storeCatalogue(server);
    }

private:
    static QString stored(const QJsonValue& date) {
        const auto parsed = kit::Iso8601::parse(date.toString());
        return parsed ? kit::Iso8601::formatUtc(*parsed) : QString();
    }

    /// Every class of the server as a stored summary, the initial pass marked complete.
    void storeCatalogue(const StudioServer& server) {
        auto& data = const_cast<StudioServer&>(server).data();
        const qint64 customer = data.defaultStudio()->id;
        const auto classes = data.catalogue()->list(customer, StudioCatalogue::Field::ReleaseDate,
                                                    StudioCatalogue::Order::Newer, std::nullopt, 0);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_database.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail(QStringLiteral("no database at ") + m_database);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO EssentialsClassSummary (identifier, title, "
                           "releaseDate, artworkURL, programIdentifier, createdAt, updatedAt, "
                           "serverCreatedAt, serverUpdatedAt) VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        const QString now = kit::Iso8601::formatUtc(QDateTime::currentDateTimeUtc());
        QString earliest;
        for (const auto* c : classes) {
            const QJsonObject o = StudioCatalogue::summary(*c);
            const QString released = stored(o.value(QStringLiteral("release_date")));
            const QStringList values{
                QString::number(o.value(QStringLiteral("id")).toInteger()),
                o.value(QStringLiteral("name")).toString(),
                released,
                o.value(QStringLiteral("artwork_url")).toString(),
                QString::number(o.value(QStringLiteral("program_id")).toInteger()),
                now,
                now,
                stored(o.value(QStringLiteral("created_at"))),
                stored(o.value(QStringLiteral("updated_at")))};
            for (int i = 0; i < values.size(); ++i) {
                const QByteArray text = values[i].toUtf8();
                sqlite3_bind_text(insert, i + 1, text.constData(), int(text.size()),
                                  SQLITE_TRANSIENT);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail(QStringLiteral("a summary was not stored"));
            sqlite3_reset(insert);
            if (earliest.isEmpty() || released < earliest)
                earliest = released;
        }
        sqlite3_finalize(insert);
        const QByteArray progress = "INSERT OR REPLACE INTO EssentialsSyncProgress VALUES (1, '" +
                                    earliest.toUtf8() + "', 1)";
        sqlite3_exec(db, progress.constData(), nullptr, nullptr, nullptr);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QStringLiteral("the catalogue was not stored"));
        sqlite3_close_v2(db);
    }

    QTemporaryDir m_dir;
    QString m_database;
    QProcessEnvironment m_environment;
};

/// The prepare child: the app's services against the home's bundle, data folder and keyring;
/// prints the Documents folder.
int prepareHome(int argc, char** argv) {
    QApplication application(argc, argv);
    const auto& bundle = kit::Bundle::main();
    QApplication::setApplicationName(bundle.infoValue(QStringLiteral("CFBundleDisplayName")));
    AppRoot root;
    root.service<StorageService>().open();
    ConfigService::shared().loadConfig();
    BrandService::shared().loadConfig();
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
    const auto account = AccountService::shared().authenticate(MemberEmail, MemberPassword);
    wait(account);
    if (!account.isFulfilled() || !account.value()) {
        std::fprintf(stderr, "the demo member was not signed in\n");
        return 1;
    }
    const auto programs = ProgramService::shared().syncPrograms();
    wait(programs);
    if (!programs.isFulfilled() || programs.value().isEmpty()) {
        std::fprintf(stderr, "no programs\n");
        return 1;
    }
    const auto documents = VortelaneUtility::applicationDocumentsDirectory();
    std::printf("%s\n", qPrintable(documents ? documents->toLocalFile() : QString()));
    return 0;
}

struct StartResult {
    double firstTileMs = 0;
    double residentMb = 0;
};

/// The app program started in `home`; ended when dropped.
class AppProcess {
public:
    explicit AppProcess(const AppHome& home) {
        m_process.setProcessEnvironment(home.environment());
        m_process.setProgram(QStringLiteral(VL_APP_BINARY));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_clock.start();
        m_process.start();
    }
    ~AppProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_t(m_process.processId()); }

    /// Milliseconds from exec to the first Discover tile painted; none when it did not come.
    std::optional<double> waitForFirstTile() {
        QByteArray output;
        while (m_clock.elapsed() < StartTimeoutMs && m_process.state() != QProcess::NotRunning) {
            if (m_process.waitForReadyRead(100))
                output += m_process.readAllStandardOutput();
            if (output.contains("first-tile\n"))
                return double(m_clock.nsecsElapsed()) / 1e6;
        }
        return std::nullopt;
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
};

/// Starts the app in `home`; the time to its first tile and its memory 2 s later.
std::optional<StartResult> startApp(const AppHome& home) {
    AppProcess app(home);
    const auto firstTileMs = app.waitForFirstTile();
    if (!firstTileMs)
        return std::nullopt;
    QThread::msleep(smoke() ? 200 : 2000);
    return StartResult{*firstTileMs, double(residentKilobytes(app.pid())) / 1024.0};
}

struct StartUpFigures {
    double small = 0, large = 0, smallMb = 0, largeMb = 0;
    int smallClasses = 0, largeClasses = 0;
};

std::optional<StartUpFigures> measureStartUp() {
    StartUpFigures figures;
    figures.smallClasses = 100;
    figures.largeClasses = smoke() ? 2000 : 100000;
    StudioServer smallServer, largeServer;
    if (!smallServer.start() || !largeServer.start())
        fail(QStringLiteral("the studio servers did not start"));
    smallServer.setGeneratedCatalogue(figures.smallClasses, 11);
    largeServer.setGeneratedCatalogue(figures.largeClasses, 11);
    AppHome small(smallServer), large(largeServer);
    small.prepare(smallServer);
    large.prepare(largeServer);
    // One start each first: the file cache, and the start-up's own first-run writes.
    startApp(small);
    startApp(large);
    std::vector<double> smallMs, largeMs, smallMb, largeMb;
    const int count = rounds(7);
    for (int round = 0; round < count; ++round) {
        const auto a = startApp(small);
        const auto b = startApp(large);
        if (!a || !b) {
            std::fprintf(stderr, "bench_discover: no first tile within %d ms\n", StartTimeoutMs);
            return std::nullopt;
        }
        smallMs.push_back(a->firstTileMs);
        largeMs.push_back(b->firstTileMs);
        smallMb.push_back(a->residentMb);
        largeMb.push_back(b->residentMb);
        std::printf("start-up round %d: first tile %.0f ms (%d classes), %.0f ms (%d classes); "
                    "resident %.0f MB, %.0f MB\n",
                    round + 1, a->firstTileMs, figures.smallClasses, b->firstTileMs,
                    figures.largeClasses, a->residentMb, b->residentMb);
        std::fflush(stdout);
    }
    figures.small = median(smallMs);
    figures.large = median(largeMs);
    figures.smallMb = median(smallMb);
    figures.largeMb = median(largeMb);
    return figures;
}

// --------------------------------------------------------------------------------------------
// 2 and 3. The first sync with Discover open and without; scrolling.

/// The app's services in this process with a studio of `classes` generated classes, the
/// bundled settings but no prefetches (the syncs compared are the catalogue's alone).
std::unique_ptr<AppTestEnvironment> syncEnvironment(int classes, quint64 seed) {
    auto env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Studio);
    if (!env->isReady())
        fail(env->errorString());
    env->server().setGeneratedCatalogue(classes, seed);
    QJsonObject settings = bundledSettings();
    settings.insert(QStringLiteral("sync_prefetch_details"), false);
    settings.remove(QStringLiteral("sync_prefetch_artwork")); // its presence turns it on
    env->writeConfig(settings);
    env->loadConfiguration();
    env->bundle().copyBuiltIn(QStringLiteral("images"));
    AppStoryboards::registerStoryboards(env->root());
    return env;
}

qint64 storedSummaries() {
    qint64 n = -1;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto rows = db.query("SELECT COUNT(*) FROM EssentialsClassSummary");
        if (rows.ok)
            n = rows.rows.front().front().toInteger();
    });
    return n;
}

/// Discover in a window of a phone's size, in a navigation controller.
struct DiscoverWindow {
    std::unique_ptr<kit::Window> window;
    EssentialsDiscoverController* discover = nullptr;

    explicit DiscoverWindow(AppRoot& root) {
        discover = new EssentialsDiscoverController(root);
        auto* navigation = new kit::NavigationController(discover);
        window = std::make_unique<kit::Window>();
        window->resize(375, 667);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
};

/// Seconds for the two forced syncs a first appearance of Discover makes (loading and
/// appearing), from nothing stored to every stage ended (and, with the screen, every class
/// in the grid).
double firstSync(int classes, bool withDiscover, std::unique_ptr<AppTestEnvironment>* keepEnv,
                 std::unique_ptr<DiscoverWindow>* keepWindow) {
    auto env = syncEnvironment(classes, 7);
    auto& sync = EssentialsSyncService::shared();
    std::unique_ptr<DiscoverWindow> window;
    QElapsedTimer clock;
    clock.start();
    if (withDiscover) {
        window = std::make_unique<DiscoverWindow>(env->root());
    } else {
        sync.sync(true);
        sync.sync(true);
    }
    // Both syncs are on the chain once the screen has appeared. The end is checked every
    // 10 ms, with the event loop asleep in between: a check on every turn of the loop would
    // run its count query between the sync's own events and slow the sync it measures.
    if (!waitIdlyFor(
            [&] {
                return !sync.stagesEnded().isPending() && storedSummaries() == classes &&
                       (!window || window->discover->collectionView()->numberOfItems(0) == classes);
            },
            600000, 10))
        fail(QStringLiteral("the first sync did not end"));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (keepEnv && keepWindow && window) {
        *keepWindow = std::move(window);
        *keepEnv = std::move(env);
    }
    return seconds;
}

struct ScrollFigures {
    double p50 = 0, p99 = 0, max = 0;
    int frames = 0;
};

/// Fast scrolling through the grid for `seconds`: a fling's worth of content per tick, from
/// top to bottom and back; the gaps between the frames the viewport painted.
ScrollFigures scroll(EssentialsDiscoverController* discover, double seconds) {
    kit::CollectionView* grid = discover->collectionView();
    struct PaintClock : QObject {
        QElapsedTimer clock;
        std::vector<double> paints;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                paints.push_back(double(clock.nsecsElapsed()) / 1e6);
            return QObject::eventFilter(watched, event);
        }
    } painted;
    painted.clock.start();
    grid->viewport()->installEventFilter(&painted);
    double step = grid->viewport()->height() * 0.75; // about 45 screens a second
    QTimer ticks;
    ticks.setInterval(16);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        double next = grid->contentOffsetY() + step;
        if (next > grid->maximumContentOffsetY() || next < 0) {
            step = -step;
            next = std::clamp(next, 0.0, grid->maximumContentOffsetY());
        }
        grid->setContentOffsetY(next, false);
    });
    ticks.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticks.stop();
    grid->viewport()->removeEventFilter(&painted);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < painted.paints.size(); ++i)
        gaps.push_back(painted.paints[i] - painted.paints[i - 1]);
    return {percentile(gaps, 0.5), percentile(gaps, 0.99),
            gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()),
            int(painted.paints.size())};
}

// --------------------------------------------------------------------------------------------
// 4. The background detail fetch.

/// The floor's client: the detail and playlist requests of every class named on standard
/// input, written raw into the database, as the app stores them; prints its CPU seconds.
constexpr const char* DetailFloorScript = R"PY(
import http.client, json, sqlite3, sys, time, urllib.parse
base = urllib.parse.urlsplit(sys.argv[2])
ids = [line.strip() for line in sys.stdin if line.strip()]
db = sqlite3.connect(sys.argv[1], isolation_level=None)
connection = http.client.HTTPConnection(base.hostname, base.port)
headers = {"CUSTOMER": sys.argv[3], "Accept": "application/json"}
def get(path):
    connection.request("GET", path, headers=headers)
    return json.loads(connection.getresponse().read()).get("response", {})
now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
start = time.process_time()
for cid in ids:
    c = get("/essentials/classes/" + cid)
    playlist = c.get("playlist") or {}
    p = get("/playlists/%s" % playlist["id"]) if playlist.get("id") else None
    db.execute("BEGIN")
    if p:
        pid = str(p.get("id"))
        db.execute("INSERT OR REPLACE INTO Playlist VALUES (?,?,?,?,?,?)",
                   (pid, p.get("name"), p.get("mode") or "", c.get("artwork_url"), now, now))
        for i, t in enumerate(p.get("tracks", [])):
            tid = str(t.get("id"))
            db.execute("INSERT OR REPLACE INTO Track (identifier, title, artist, durationSeconds, "
                       "bpm, playCount, likesCount, genre, category, audioURL, createdAt, "
                       "updatedAt) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                       (tid, t.get("title"), t.get("artist"), t.get("time") or 0, t.get("bpm") or 0,
                        t.get("play_count") or 0, t.get("likes_count") or 0, t.get("genre"),
                        t.get("category"), t.get("audio_url"), now, now))
            db.execute("INSERT OR REPLACE INTO PlaylistTrack VALUES (?,?,?,?,?,?)",
                       ("%s_%s_%d" % (pid, tid, i), pid, tid, i, now, now))
    for r_index, r in enumerate(c.get("routines", [])):
        rid = str(r.get("id"))
        db.execute("INSERT OR REPLACE INTO EssentialsRoutine VALUES (?,?,?,?,?,?,?,?,?,?)",
                   (rid, cid, r_index, r.get("name") or "", r.get("description"),
                    r.get("short_description"), r.get("total_time") or 0, r.get("video_url"),
                    now, now))
        for e_index, e in enumerate(r.get("exercises", [])):
            eid = str(e.get("id"))
            style = e.get("style") or {}
            db.execute("INSERT OR REPLACE INTO EssentialsExercise VALUES (?,?,?,?,?,?,?,?)",
                       (eid, cid, rid, e_index, style.get("shade"),
                        1 if style.get("divider") else 0, now, now))
            for k_index, k in enumerate(e.get("exercise_cols", [])):
                db.execute("INSERT OR REPLACE INTO EssentialsExerciseColumn VALUES (?,?,?,?,?,?)",
                           ("%s_%d" % (eid, k_index), eid, k_index, k, now, now))
    db.execute("INSERT OR REPLACE INTO EssentialsClass (identifier, complete, title, status, "
               "releaseDate, programIdentifier, playlistIdentifier, playlistMode, "
               "totalTimeSeconds, artworkURL, createdAt, updatedAt, serverCreatedAt, "
               "serverUpdatedAt) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               (cid, 1 if c.get("complete") else 0, c.get("name") or "", c.get("status") or "",
                c.get("release_date"), str(c.get("program_id")), str(playlist.get("id") or ""),
                playlist.get("mode"), c.get("total_time") or 0, c.get("artwork_url"), now, now,
                c.get("created_at"), c.get("updated_at")))
    db.execute("COMMIT")
print("%.6f" % (time.process_time() - start))
)PY";

/// A studio-server process serving `classes` generated classes.
class ServerProcess {
public:
    explicit ServerProcess(int classes) {
        m_process.setProgram(QStringLiteral(VL_SERVER_BINARY));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--generated-classes"), QString::number(classes)});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(" on http://") && clock.elapsed() < StartTimeoutMs &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            output += m_process.readAllStandardOutput();
        }
        const int at = int(output.indexOf(" on http://"));
        if (at < 0)
            fail(QStringLiteral("the studio-server program did not start"));
        m_url = QUrl(QString::fromUtf8(output.mid(at + 4).split('\n').front().trimmed()));
    }
    ~ServerProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    QUrl url() const { return m_url; }

private:
    QProcess m_process;
    QUrl m_url;
};

/// CPU seconds per class of the detail queue that start-up fills for `classes` stored
/// summaries without details (the app's services in this process, the server elsewhere).
double detailFetchService(const ServerProcess& server, const QString& base, int classes) {
    AppTestEnvironment env(AppTestEnvironment::Studio);
    if (!env.isReady())
        fail(env.errorString());
    QJsonObject settings = bundledSettings();
    settings.remove(QStringLiteral("sync_prefetch_artwork")); // its presence turns it on
    env.writeConfig(settings);
    env.writeResource(
        QStringLiteral("endpoints.json"),
        QJsonDocument(QJsonObject{{QStringLiteral("endpoints"),
                                   QJsonObject{{AppTestEnvironment::EndpointName,
                                                QJsonObject{{QStringLiteral("host"),
                                                             server.url().authority()},
                                                            {QStringLiteral("secure"), false}}}}}})
            .toJson());
    env.loadConfiguration();
    kit::RecordStore::close();
    const QString path = env.databasePath();
    QFile::remove(path);
    QFile::copy(base, path);
    env.root().service<StorageService>().openDatabaseAtPath(path);
    const double before = cpuSeconds(RUSAGE_SELF);
    auto& sync = EssentialsSyncService::shared(); // start-up: its launch queues every class
    const auto classCount = [] {
        qint64 n = -1;
        kit::RecordStore::inDatabase([&](kit::Database& db) {
            const auto rows = db.query("SELECT COUNT(*) FROM EssentialsClass");
            if (rows.ok)
                n = rows.rows.front().front().toInteger();
        });
        return n;
    };
    // The start-up queries queue the tasks on a worker: done when every class is stored and
    // nothing waits in the queue.
    if (!waitIdlyFor(
            [&] { return classCount() == classes && sync.detailFetchQueue().count() == 0; },
            1800000))
        fail(QStringLiteral("%1 of %2 details stored").arg(classCount()).arg(classes));
    const double cpu = cpuSeconds(RUSAGE_SELF) - before;
    if (classCount() != classes)
        fail(QStringLiteral("%1 of %2 details stored").arg(classCount()).arg(classes));
    return cpu / classes;
}

double detailFetchFloor(const ServerProcess& server, const QString& base,
                        const QStringList& identifiers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("floor.sqlite3"));
    QFile::copy(base, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QProcess python;
    python.setProgram(QStringLiteral("python3"));
    python.setArguments({QStringLiteral("-c"), QString::fromUtf8(DetailFloorScript), path,
                         server.url().toString(), AppTestEnvironment::CustomerCode});
    python.start();
    if (!python.waitForStarted(30000))
        fail(QStringLiteral("python3 did not start"));
    for (const QString& id : identifiers)
        python.write(id.toUtf8() + '\n');
    python.closeWriteChannel();
    python.waitForFinished(-1);
    bool ok = false;
    const double cpu = python.readAllStandardOutput().trimmed().toDouble(&ok);
    if (python.exitCode() != 0 || !ok)
        fail(QStringLiteral("the detail floor failed: ") +
             QString::fromUtf8(python.readAllStandardError()));
    return cpu / identifiers.size();
}

struct DetailFigures {
    double service = 0, floor = 0;
    int classes = 0;
};

DetailFigures measureDetailFetch() {
    DetailFigures figures;
    figures.classes = smoke() ? 100 : 10000;
    ServerProcess server(figures.classes);
    // A database with every summary stored and no detail: the base of every run.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("base.sqlite3"));
    QStringList identifiers;
    {
        // The studio-server program generates its classes from seed 1.
        auto env = syncEnvironment(figures.classes, 1);
        auto& sync = EssentialsSyncService::shared();
        sync.sync(true);
        wait(sync.stagesEnded());
        if (storedSummaries() != figures.classes)
            fail(QStringLiteral("the catalogue for the detail fetch was not stored"));
        kit::RecordStore::inDatabase([&](kit::Database& db) {
            const auto rows = db.query("SELECT identifier FROM EssentialsClassSummary ORDER BY "
                                       "releaseDate DESC");
            for (const auto& row : rows.rows)
                identifiers.append(row.front().toText());
        });
        kit::RecordStore::close();
        QFile::copy(env->databasePath(), base);
    }
    std::vector<double> service, floor;
    const int count = rounds(3);
    for (int round = 0; round < count; ++round) {
        service.push_back(detailFetchService(server, base, figures.classes));
        floor.push_back(detailFetchFloor(server, base, identifiers));
        std::printf("detail fetch round %d: %.3f ms CPU per class (floor %.3f ms)\n", round + 1,
                    service.back() * 1000, floor.back() * 1000);
        std::fflush(stdout);
    }
    figures.service = median(service);
    figures.floor = median(floor);
    return figures;
}

// --------------------------------------------------------------------------------------------
// 5. At rest.

struct AtRestFigures {
    double cpuSeconds = 0;       ///< per 60 s
    double wakeupsPerSecond = 0; ///< of the main thread
    int classes = 0;
};

/// The app program on Discover with a large stored catalogue, once its background work (the
/// start-up sync and the detail fetch of every class) is done: its CPU time and its main
/// thread's wake-ups over 60 s. The home keeps what the first round fetched.
AtRestFigures measureAtRest() {
    AtRestFigures figures;
    figures.classes = smoke() ? 300 : 10000;
    const double window = smoke() ? 2.0 : 60.0;
    StudioServer server;
    if (!server.start())
        fail(QStringLiteral("the studio server did not start"));
    server.setGeneratedCatalogue(figures.classes, 11);
    AppHome home(server);
    home.prepare(server);
    std::vector<double> cpu, wakeups;
    const int count = rounds(3);
    for (int round = 0; round < count; ++round) {
        AppProcess app(home);
        if (!app.waitForFirstTile())
            fail(QStringLiteral("no first tile within %1 ms").arg(StartTimeoutMs));
        // The first round fetches every class's detail first.
        if (!bench::waitUntilQuiet(app.pid(), smoke() ? 1.0 : 5.0, smoke() ? 120 : 1200))
            fail(QStringLiteral("the app never went quiet"));
        const auto usage = bench::usageOver(app.pid(), window);
        if (!usage)
            fail(QStringLiteral("the app ended while at rest"));
        cpu.push_back(usage->cpuSeconds * 60 / window);
        wakeups.push_back(double(usage->mainThreadSwitches) / window);
        std::printf("at rest round %d: %.2f s CPU per 60 s, %.1f main-thread wake-ups a second\n",
                    round + 1, cpu.back(), wakeups.back());
        std::fflush(stdout);
    }
    figures.cpuSeconds = median(cpu);
    figures.wakeupsPerSecond = median(wakeups);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], PrepareFlag) == 0)
        return prepareHome(argc, argv);
    if (!bench::insidePrivateSession(SessionVariable))
        return bench::rerunInPrivateSession(VL_KEYRING_SCRIPT, SessionVariable, argc, argv);

    useMemoryBackedFolders();
    QApplication application(argc, argv);
    bench::announceSmoke(argv[0]);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    const bool keyring = qEnvironmentVariable("VL_KEYRING_STATUS") == QLatin1String("ready");
    const QStringList arguments = QApplication::arguments();
    const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
    const QString part = only > 0 ? arguments.value(only + 1) : QString();
    const auto runs = [&part](const char* name) {
        return part.isEmpty() || part == QLatin1String(name);
    };

    // 1. Start-up and memory (needs the keyring for the member's token).
    std::optional<StartUpFigures> start;
    if (runs("startup") && keyring)
        start = measureStartUp();
    else if (runs("startup"))
        std::printf("start-up: skipped, no keyring (%s)\n",
                    qPrintable(qEnvironmentVariable("VL_KEYRING_STATUS")));

    // 2. The first sync, with Discover open and without, interleaved; 3. scrolling the grid of
    // the last run with Discover.
    const int syncClasses = smoke() ? 300 : 10000;
    std::vector<double> withScreen, headless;
    std::unique_ptr<AppTestEnvironment> keptEnv;
    std::unique_ptr<DiscoverWindow> keptWindow;
    const int syncRounds = rounds(3);
    for (int round = 0; round < syncRounds && runs("sync"); ++round) {
        // One composition root at a time: the screen of the round before goes first.
        keptWindow.reset();
        keptEnv.reset();
        headless.push_back(firstSync(syncClasses, false, nullptr, nullptr));
        withScreen.push_back(firstSync(syncClasses, true, &keptEnv, &keptWindow));
        std::printf("first sync round %d: %.2f s with Discover, %.2f s headless\n", round + 1,
                    withScreen.back(), headless.back());
        std::fflush(stdout);
    }
    ScrollFigures scrolled;
    if (keptWindow)
        scrolled = scroll(keptWindow->discover, smoke() ? 1.0 : 10.0);
    keptWindow.reset();
    keptEnv.reset();

    // 4. The background detail fetch.
    const DetailFigures details = runs("details") ? measureDetailFetch() : DetailFigures{};

    // 5. At rest (needs the keyring for the member's token).
    std::optional<AtRestFigures> rest;
    if (runs("rest") && keyring)
        rest = measureAtRest();

    std::printf("\n");
    if (start) {
        std::printf("exec to the first Discover tile: %.0f ms with %d classes, %.0f ms with %d\n",
                    start->large, start->largeClasses, start->small, start->smallClasses);
        std::printf("first tile with %d classes / with %d classes = %.2f (goal: at most 1.5)\n",
                    start->largeClasses, start->smallClasses, start->large / start->small);
        std::printf("resident memory on Discover with %d classes minus with %d classes = %.0f "
                    "(goal: at most 50)\n",
                    start->largeClasses, start->smallClasses, start->largeMb - start->smallMb);
    }
    std::printf("first sync of %d classes: %.2f s with Discover open, %.2f s headless\n",
                syncClasses, median(withScreen), median(headless));
    std::printf("first sync with Discover open / headless = %.2f (goal: at most 1.5)\n",
                median(withScreen) / median(headless));
    std::printf("fast scrolling through %d tiles: %d frames, gap p50 %.1f ms\n", syncClasses,
                scrolled.frames, scrolled.p50);
    std::printf("frame gap p99 = %.1f (goal: at most 20)\n", scrolled.p99);
    std::printf("frame gap max = %.1f (goal: at most 50)\n", scrolled.max);
    std::printf("background detail fetch of %d classes: %.3f ms CPU per class, floor %.3f ms\n",
                details.classes, details.service * 1000, details.floor * 1000);
    std::printf("detail fetch CPU per class / floor = %.2f (goal: at most 2)\n",
                details.service / details.floor);
    if (rest) {
        std::printf("60 s at rest on Discover with %d classes once the background work is "
                    "done: CPU seconds = %.2f (goal: at most 0.5)\n",
                    rest->classes, rest->cpuSeconds);
        std::printf("60 s at rest on Discover with %d classes once the background work is "
                    "done: main-thread wake-ups a second = %.2f (goal: at most 5)\n",
                    rest->classes, rest->wakeupsPerSecond);
    }
    return 0;
}
