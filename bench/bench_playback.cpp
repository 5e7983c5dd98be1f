// Playback and rest: what the app program costs while a signed-in member has it on Discover,
// against a bare player. Runs under a real X server (Xvfb) inside a private D-Bus session with
// its own unlocked keyring (tests/support/with-keyring.sh), the studio server in this process.
//
// Each round starts the app (this program in its app mode: the program's own start-up, as
// src/main.cpp runs it, and a driver that waits for commands on standard input) in a home of
// its own where the demo member is signed in, then:
//  1. at rest: once the start-up's background work is done (the app's CPU has stayed quiet for
//     a while), 60 s on Discover: the app's CPU time and its main thread's wake-ups;
//  2. 60 s of a playlist of the demo tracks into the silent output, started as the class
//     screen starts it, with Discover and the dock showing;
//  3. 60 s more of it with the full player showing (opened as the dock's tap opens it);
// and, interleaved with the app's rounds, the bare player: `gst-launch-1.0 playbin` of the same
// files one after another into the same silent sink (fakesink in real time), its CPU per
// second of audio. The ratios compare CPU per second of audio, medians over the rounds.
// VL_BENCH_SMOKE=1: one round of a few seconds each; the lines then measure nothing.

#include "App/AppDelegate.h"
#include "App/AppRoot.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Services/Account/AccountService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Programs/ProgramService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioDock.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/StartupTrace.h"
#include "kit/ui/Window.h"

#include "StudioServer.h"

#include "AppHomeFolder.h"
#include "AtRest.h"
#include "BenchRun.h"
#include "PrivateSession.h"
#include "ProcessUsage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* SessionVariable = "VL_BENCH_PLAYBACK_SESSION";
constexpr const char* TracksVariable = "VL_BENCH_PLAYBACK_TRACKS";
constexpr const char* PrepareFlag = "--prepare-home";
constexpr const char* AppFlag = "--app";
const QString MemberEmail = QStringLiteral("maya.okafor@example.com");
const QString MemberPassword = QStringLiteral("harbour-demo-7");
constexpr int StartTimeoutMs = 120000;

/// The stretch measured in each state (VL_BENCH_PLAYBACK_SECONDS sets another, for a profile).
double windowSeconds() {
    const double chosen = qEnvironmentVariable("VL_BENCH_PLAYBACK_SECONDS").toDouble();
    return chosen > 0 ? chosen : bench::smoke() ? 2.0 : 60.0;
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "bench_playback: %s\n", qPrintable(why));
    std::exit(1);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The demo tracks, longest first (the build generates them).
QStringList demoTracks() {
    QDir dir(StudioServer::defaultMediaDir() + QStringLiteral("/tracks"));
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.ogg"), QStringLiteral("*.flac")}, QDir::Files, QDir::Size);
    QStringList paths;
    for (const QFileInfo& file : files)
        paths.append(file.absoluteFilePath());
    if (paths.isEmpty())
        fail(QStringLiteral("no demo tracks in ") + dir.path());
    return paths;
}

// --------------------------------------------------------------------------------------------
// The app's side: a prepared home and the app program with a driver.

/// The prepare child: signs the demo member in and syncs the programs with the app's services
/// against the home's bundle, data folder and keyring, as a sign-in in the app does.
int prepareHome(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(
        kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName")));
    AppRoot root;
    root.service<StorageService>().open();
    ConfigService::shared().loadConfig();
    BrandService::shared().loadConfig();
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
    const auto account = AccountService::shared().authenticate(MemberEmail, MemberPassword);
    while (account.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!account.isFulfilled() || !account.value()) {
        std::fprintf(stderr, "the demo member was not signed in\n");
        return 1;
    }
    const auto programs = ProgramService::shared().syncPrograms();
    while (programs.isPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!programs.isFulfilled() || programs.value().isEmpty()) {
        std::fprintf(stderr, "no programs\n");
        return 1;
    }
    return 0;
}

/// Drives the app for the parent: tells it when Discover shows, then follows its commands
/// ("play", "player") and answers each once done. It polls only until Discover shows.
class Driver : public QObject {
public:
    Driver() {
        m_poll.setInterval(100);
        connect(&m_poll, &QTimer::timeout, this, [this] { lookForDiscover(); });
        m_poll.start();
        m_input = new QSocketNotifier(0, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, [this] { readCommand(); });
    }

private:
    static void say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    void lookForDiscover() {
        auto* window = kit::Window::keyWindow();
        auto* root = window ? window->rootViewController() : nullptr;
        if (!root)
            return;
        const auto found = root->findChildren<EssentialsDiscoverController*>();
        for (auto* discover : found) {
            auto* navigation = discover->navigationController();
            if (navigation && navigation->visibleViewController() == discover) {
                m_discover = discover;
                m_poll.stop();
                say("discover");
                return;
            }
        }
    }

    void readCommand() {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            m_input->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "play") {
            play();
        } else if (command == "player" && m_discover) {
            AudioDock::pushAudioPlayer(m_discover->navigationController());
            say("player");
        }
    }

    /// The playlist of the demo tracks, played as a class's playlist is (the tracks' files
    /// where the download service puts them).
    void play() {
        const auto downloads = VortelaneUtility::downloadDirectory();
        if (!downloads)
            fail(QStringLiteral("no download folder"));
        QDir().mkpath(downloads->toLocalFile());
        Playlist::Tracks tracks;
        const QStringList files = qEnvironmentVariable(TracksVariable).split(QLatin1Char('\n'));
        for (const QString& file : files) {
            auto track = std::make_shared<Track>();
            track->setIdentifier(QString::number(tracks.size() + 1));
            track->setTitle(QFileInfo(file).completeBaseName());
            track->setAudioURL(
                QUrl(QStringLiteral("https://media.example/bench/") + QFileInfo(file).fileName()));
            const QString target = AudioService::urlForTrack(*track).toLocalFile();
            if (!QFile::exists(target) && !QFile::copy(file, target))
                fail(QStringLiteral("cannot place ") + file);
            tracks.append(track);
        }
        auto playlist = std::make_shared<Playlist>();
        playlist->setIdentifier(QStringLiteral("bench"));
        playlist->setTracks(tracks);
        m_playing = kit::NotificationCenter::defaultCenter().addObserver(
            AudioService::StateChangedNotification, nullptr, [this](const kit::Notification&) {
                if (AudioService::shared().playing()) {
                    say("playing");
                    m_playing = kit::Observation();
                }
            });
        m_finished = kit::NotificationCenter::defaultCenter().addObserver(
            AudioService::PlaylistFinishedNotification, nullptr,
            [](const kit::Notification&) { say("finished"); });
        AudioService::shared().playPlaylist(playlist);
    }

    QTimer m_poll;
    QSocketNotifier* m_input = nullptr;
    EssentialsDiscoverController* m_discover = nullptr;
    kit::Observation m_playing;
    kit::Observation m_finished;
};

/// The app mode: the program's own start-up (src/main.cpp) with the driver.
int runApp(int argc, char** argv) {
    kit::StartupTrace::begin();
    kit::Log::setMaximumLevel(kit::Log::Level::Information);
    QApplication application(argc, argv);
    kit::StartupTrace::watchFirstFrame();
    AppDelegate delegate;
    Driver driver;
    return delegate.run(application);
}

/// A home folder of the app's own, with a copy of the bundle that opens the Harbour Light
/// studio against `server`, and the member signed in.
class AppHome {
public:
    AppHome(const StudioServer& server, const QStringList& tracks)
        : m_environment(bench::makeAppHome(m_dir.path(), server.host(), fail)) {
        m_environment.insert(QString::fromLatin1(TracksVariable), tracks.join(QLatin1Char('\n')));

        QProcess child;
        child.setProcessEnvironment(m_environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(PrepareFlag)});
        child.start();
        if (!child.waitForFinished(StartTimeoutMs) || child.exitCode() != 0)
            fail(QStringLiteral("the member could not be signed in: ") +
                 QString::fromUtf8(child.readAllStandardError()));
    }

    QProcessEnvironment environment() const { return m_environment; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

/// The app program of one round, with its lines read as they come.
class AppRun {
public:
    explicit AppRun(const AppHome& home) {
        m_process.setProcessEnvironment(home.environment());
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({QString::fromLatin1(AppFlag)});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(StartTimeoutMs))
            fail(QStringLiteral("the app did not start"));
    }
    ~AppRun() {
        m_process.closeWriteChannel(); // the driver quits the app
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    pid_t pid() const { return pid_t(m_process.processId()); }

    /// Waits for the line (the driver's answer); fails the benchmark when it does not come.
    void expect(const QByteArray& line) {
        QElapsedTimer clock;
        clock.start();
        while (!m_lines.contains(line)) {
            if (clock.elapsed() > StartTimeoutMs || m_process.state() == QProcess::NotRunning)
                fail(QStringLiteral("the app never said \"%1\"").arg(QString::fromUtf8(line)));
            m_process.waitForReadyRead(100);
            read();
        }
    }
    void command(const QByteArray& line) {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
    }
    bool said(const QByteArray& line) {
        read();
        return m_lines.contains(line);
    }

    /// Waits until the app's background work is done (its sync and detail fetches): its CPU
    /// use has stayed under 2% for 5 s, at most 3 minutes.
    void waitUntilQuiet() {
        if (!bench::waitUntilQuiet(pid(), bench::smoke() ? 1.0 : 5.0, 180))
            std::printf("at rest: the app never went quiet within 3 minutes\n");
    }

    /// The app's usage over `seconds` from now.
    bench::ProcessUsage measure(double seconds) {
        const auto usage = bench::usageOver(pid(), seconds);
        if (!usage)
            fail(QStringLiteral("the app has ended"));
        return *usage;
    }

private:
    void read() { m_lines += m_process.readAllStandardOutput().split('\n'); }

    QProcess m_process;
    QList<QByteArray> m_lines;
};

// --------------------------------------------------------------------------------------------
// The bare player.

/// CPU seconds per second of audio of `gst-launch-1.0 playbin` playing the files one after
/// another into fakesink in real time, until `seconds` of audio have been heard.
double bareCpuPerSecond(const QStringList& files, double seconds) {
    double cpu = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; double(wall.nsecsElapsed()) / 1e9 < seconds; ++i) {
        const QString file = files.at(i % files.size());
        const std::string uri = QUrl::fromLocalFile(file).toEncoded().toStdString();
        std::vector<std::string> arguments{"gst-launch-1.0", "-q",
                                           "playbin",        "uri=" + uri,
                                           "flags=2",        "audio-sink=fakesink sync=true"};
        std::vector<char*> pointers;
        for (auto& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, pointers.data(), environ) != 0)
            fail(QStringLiteral("gst-launch-1.0 did not start"));
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(QStringLiteral("gst-launch-1.0 could not play ") + file);
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return cpu / (double(wall.nsecsElapsed()) / 1e9);
}

// --------------------------------------------------------------------------------------------

struct Round {
    bench::ProcessUsage rest, dock, player;
};

Round appRound(const AppHome& home) {
    const double window = windowSeconds();
    AppRun app(home);
    app.expect("discover");
    app.waitUntilQuiet();
    Round round;
    round.rest = app.measure(window);

    app.command("play");
    app.expect("playing");
    QThread::msleep(1000); // the dock's toolbar has come in
    round.dock = app.measure(window);
    app.command("player");
    app.expect("player");
    QThread::msleep(1000); // the push has ended
    round.player = app.measure(window);
    if (app.said("finished"))
        fail(QStringLiteral("the playlist ended before the measurements did"));
    return round;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], PrepareFlag) == 0)
        return prepareHome(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], AppFlag) == 0)
        return runApp(argc, argv);
    if (!bench::insidePrivateSession(SessionVariable))
        return bench::rerunInPrivateSession(VL_KEYRING_SCRIPT, SessionVariable, argc, argv);

    QApplication application(argc, argv);
    bench::announceSmoke(argv[0]);
    kit::Log::setMaximumLevel(kit::Log::Level::Warning);
    if (qEnvironmentVariable("VL_KEYRING_STATUS") != QLatin1String("ready")) {
        std::printf("bench_playback: skipped, no keyring (%s)\n",
                    qPrintable(qEnvironmentVariable("VL_KEYRING_STATUS")));
        return 0;
    }

    StudioServer server;
    if (!server.start())
        fail(QStringLiteral("the studio server did not start: ") + server.errorString());
    // Every demo track (minutes of audio): enough for both playing stretches.
    const QStringList demo = demoTracks();
    AppHome home(server, demo);

    std::vector<double> restCpu, restWakeups, dock, player;
    const double window = windowSeconds();
    for (int round = 0; round < bench::rounds(3); ++round) {
        const Round app = appRound(home);
        const double bare = bareCpuPerSecond(demo, window);
        restCpu.push_back(app.rest.cpuSeconds);
        restWakeups.push_back(double(app.rest.mainThreadSwitches) / window);
        dock.push_back(app.dock.cpuSeconds / window / bare);
        player.push_back(app.player.cpuSeconds / window / bare);
        std::printf("round %d: at rest %.2f s CPU, %.1f main-thread wake-ups a second; playing "
                    "%.2f s CPU with the dock, %.2f s with the full player, %lld and %lld "
                    "main-thread wake-ups; gst-launch-1.0 %.3f s CPU for the same stretch\n",
                    round + 1, app.rest.cpuSeconds, restWakeups.back(), app.dock.cpuSeconds,
                    app.player.cpuSeconds, app.dock.mainThreadSwitches,
                    app.player.mainThreadSwitches, bare * window);
        std::fflush(stdout);
    }
    std::printf("60 s at rest on Discover once the background work is done: CPU seconds = "
                "%.2f (goal: at most 0.5)\n",
                median(restCpu) * 60 / window);
    std::printf("60 s at rest on Discover once the background work is done: main-thread "
                "wake-ups a second = %.2f (goal: at most 5)\n",
                median(restWakeups));
    std::printf("playback with Discover and the dock showing: app CPU / gst-launch-1.0 playbin "
                "CPU = %.2f (goal: at most 3)\n",
                median(dock));
    std::printf("playback with the full player showing: app CPU / gst-launch-1.0 playbin CPU = "
                "%.2f (goal: at most 5)\n",
                median(player));
    return 0;
}
