// Start-up: the time from exec to the first visible frame of the app, on a first start (a
// fresh home folder) and a warm start (the database and settings of an earlier start), against
// a bare Qt Widgets window of the same size started the same way. Runs under the current
// display, or under its own Xvfb when none is set. Prints the medians and one line per goal.

#include "AppHomeFolder.h"
#include "BenchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

const int Runs = bench::rounds(15);
constexpr int TimeoutMs = 30000;
constexpr double Goal = 1.5;

/// An Xvfb server of our own, when the environment has no display.
class VirtualDisplay {
public:
    bool start() {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        m_process.start();
        if (!m_process.waitForStarted(TimeoutMs))
            return false;
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < TimeoutMs) {
            m_process.waitForReadyRead(1000);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }
    QString name() const { return m_name; }
    ~VirtualDisplay() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_name;
};

/// Starts the program with its home (and everything derived from it) in `home`, and answers
/// the milliseconds from the start to its "first-frame" line, or nothing.
std::optional<double> timeToFirstFrame(const QString& program, const QString& home,
                                       const QString& display) {
    QProcessEnvironment environment = bench::childEnvironment(home);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("VL_FIRST_FRAME_MARKER"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer timer;
    timer.start();
    process.start();
    std::optional<double> result;
    QByteArray output;
    while (timer.elapsed() < TimeoutMs && process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(100))
            output += process.readAllStandardOutput();
        if (output.contains("first-frame\n")) {
            result = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// One kind of start: its program and the home each start gets; its times so far.
struct Kind {
    const char* what;
    QString program;
    std::function<QString()> home;
    std::vector<double> times;
};

/// Runs `Runs` rounds, each starting every kind once in turn, so that a change in the
/// machine's load falls on all of them alike. False when a start shows no frame.
bool runRounds(std::vector<Kind>& kinds, const QString& display) {
    for (int round = 0; round < Runs; ++round) {
        for (Kind& kind : kinds) {
            const auto time = timeToFirstFrame(kind.program, kind.home(), display);
            if (!time) {
                std::fprintf(stderr, "%s: no first frame within %d ms\n", kind.what, TimeoutMs);
                return false;
            }
            kind.times.push_back(*time);
        }
    }
    for (const Kind& kind : kinds)
        std::printf("%s: median %.1f ms over %d runs\n", kind.what, median(kind.times), Runs);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    bench::announceSmoke(argv[0]);
    std::unique_ptr<VirtualDisplay> virtualDisplay;
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        virtualDisplay = std::make_unique<VirtualDisplay>();
        if (!virtualDisplay->start()) {
            std::fprintf(stderr, "bench_startup: no display and Xvfb did not start\n");
            return 1;
        }
        display = virtualDisplay->name();
    }

    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    auto freshHome = [&homes] {
        homes.push_back(std::make_unique<QTemporaryDir>());
        return homes.back()->path();
    };
    const QString warmHome = freshHome();

    const QString app = QStringLiteral(VL_APP_BINARY);
    const QString bare = QStringLiteral(VL_BARE_BINARY);
    // One start that makes the database and settings the warm starts find, and warms the
    // file cache for both programs.
    timeToFirstFrame(app, warmHome, display);
    timeToFirstFrame(bare, freshHome(), display);

    std::vector<Kind> kinds{{"bare window", bare, freshHome, {}},
                            {"app, first start", app, freshHome, {}},
                            {"app, warm start", app, [&] { return warmHome; }, {}}};
    if (!runRounds(kinds, display))
        return 1;
    const double bareStart = median(kinds[0].times);
    std::printf("first start = %.2f (goal: at most %.1f)\n", median(kinds[1].times) / bareStart,
                Goal);
    std::printf("warm start = %.2f (goal: at most %.1f)\n", median(kinds[2].times) / bareStart,
                Goal);
    return 0;
}
