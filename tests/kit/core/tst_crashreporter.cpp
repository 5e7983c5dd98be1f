/*
 * Checks crash reporting from outside, since a process that dies by a signal cannot judge itself:
 * the test program starts itself again as a child that ends in the way it is told. main() sends a
 * run that carries the child flag to runChild(), which starts the reporter, prints what it found
 * and ends. The tests take exit status, code and output from runChildProcess() and then read the
 * files left in the folder. Each test has its own temporary folder, and successive children of one
 * test meet only there.
 */
#include "kit/core/CrashReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace kit;

namespace {

const char* const kChildFlag = "--crash-child";
const QString kKey = QStringLiteral("crk_do-not-write-me");

/// The child: starts the reporter with the given key ("-" for none) and folder, prints the
/// reports it found, then ends by the given signal ("abort" calls abort(); "0" exits).
int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};
    // The signals raised on purpose would otherwise leave core files behind on systems that write
    // them.
    setrlimit(RLIMIT_CORE, &noCore);
    const QString key = QString::fromLocal8Bit(argv[2]);
    // A key of "-" becomes a null string, so the parent can ask for a run without a key and still
    // pass all five arguments.
    const bool started = CrashReporter::start(key == QLatin1String("-") ? QString() : key,
                                              QString::fromLocal8Bit(argv[3]));
    std::printf("started: %d\n", started ? 1 : 0);
    for (const auto& path : CrashReporter::pendingReports())
        std::printf("pending: %s\n", qPrintable(path));
    // Death by a signal does not flush stdio, and output to a pipe is buffered, so without this
    // the parent would miss these lines.
    std::fflush(stdout);
    if (std::strcmp(argv[4], "abort") == 0)
        std::abort();
    // atoi gives 0 for "0", so no signal is raised and the child ends normally.
    if (const int signal = std::atoi(argv[4]); signal > 0)
        std::raise(signal);
    return 0;
}

struct ChildResult {
    QProcess::ExitStatus status;
    int code;
    QString output;
};

ChildResult runChildProcess(const QString& key, const QString& folder, const QString& how) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildFlag), key, folder, how});
    // Also false when the child could not be started. The code -1 equals no signal number.
    if (!child.waitForFinished(30000))
        return {QProcess::CrashExit, -1, QStringLiteral("timed out")};
    // On Unix QProcess gives the signal number as the exit code of a crashed child, which tells
    // SIGSEGV (11) from SIGABRT (6).
    return {child.exitStatus(), child.exitCode(),
            QString::fromLocal8Bit(child.readAllStandardOutput())};
}

// A folder that does not exist gives an empty list. The paths are absolute so that they can be
// compared with those a child prints.
QStringList reportsIn(const QString& folder) {
    QStringList paths;
    for (const auto& info : QDir(folder).entryInfoList({QStringLiteral("*.crash")}, QDir::Files))
        paths.append(info.absoluteFilePath());
    return paths;
}

} // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT
private slots:
    void fatalSignalWritesAReportAndStillEndsTheProcess_data();
    void fatalSignalWritesAReportAndStillEndsTheProcess();
    void withoutKeyNothingIsInstalled();
    void reportsOfEarlierRunsAreListedAtStart();
};

// The number in "how" is what the child raises and the constant beside it is what the parent
// expects, so the two must agree; they are the Linux numbers.
void TestCrashReporter::fatalSignalWritesAReportAndStillEndsTheProcess_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("line");
    QTest::newRow("SIGSEGV") << "11" << SIGSEGV << "signal: 11 SIGSEGV";
    QTest::newRow("SIGABRT") << "6" << SIGABRT << "signal: 6 SIGABRT";
    QTest::newRow("SIGBUS") << "7" << SIGBUS << "signal: 7 SIGBUS";
    QTest::newRow("SIGFPE") << "8" << SIGFPE << "signal: 8 SIGFPE";
    QTest::newRow("SIGILL") << "4" << SIGILL << "signal: 4 SIGILL";
    // abort() raises SIGABRT again with the default action if a handler returns; this way of
    // ending must leave a single report too.
    QTest::newRow("abort()") << "abort" << SIGABRT << "signal: 6 SIGABRT";
}

void TestCrashReporter::fatalSignalWritesAReportAndStillEndsTheProcess() {
    QFETCH(QString, how);
    QFETCH(int, signal);
    QFETCH(QString, line);
    QTemporaryDir data;
    const QString folder = data.filePath(QStringLiteral("CrashReports")); // made at start

    const auto result = runChildProcess(kKey, folder, how);
    // The whole output is compared, so a fresh folder must give no "pending:" line.
    QCOMPARE(result.output, QStringLiteral("started: 1\n"));
    QCOMPARE(result.status, QProcess::CrashExit);
    QCOMPARE(result.code, signal); // the default action ended it

    const auto reports = reportsIn(folder);
    QCOMPARE(reports.size(), 1);
    QFile file(reports.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto lines =
        QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // value() gives an empty string past the end, so a report cut short fails the comparison
    // instead of an index check.
    QCOMPARE(lines.value(0), QStringLiteral("crash report"));
    QCOMPARE(lines.value(1), line);
    QVERIFY(lines.value(2).startsWith(QStringLiteral("pid: ")));
    QCOMPARE(lines.value(3), QStringLiteral("backtrace:"));
    const auto frames = lines.mid(4);
    QVERIFY2(frames.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    // raise() and abort() are libc functions, so a backtrace of the stack that crashed has to name
    // that library.
    QVERIFY(std::any_of(frames.begin(), frames.end(),
                        [](const QString& f) { return f.contains(QStringLiteral("libc.so")); }));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(kKey));
}

void TestCrashReporter::withoutKeyNothingIsInstalled() {
    QTemporaryDir data;
    const auto result = runChildProcess(QStringLiteral("-"), data.path(), QStringLiteral("6"));
    QCOMPARE(result.output, QStringLiteral("started: 0\n"));
    QCOMPARE(result.status, QProcess::CrashExit);
    QCOMPARE(result.code, SIGABRT);
    QVERIFY(reportsIn(data.path()).isEmpty());
}

void TestCrashReporter::reportsOfEarlierRunsAreListedAtStart() {
    QTemporaryDir data;
    QVERIFY(runChildProcess(kKey, data.path(), QStringLiteral("6")).status == QProcess::CrashExit);
    QVERIFY(runChildProcess(kKey, data.path(), QStringLiteral("11")).status == QProcess::CrashExit);
    const auto earlier = reportsIn(data.path());
    QCOMPARE(earlier.size(), 2);

    // This child exits normally and adds no report: one "started" line and two "pending" lines
    // make the three lines expected below.
    const auto next = runChildProcess(kKey, data.path(), QStringLiteral("0"));
    QCOMPARE(next.status, QProcess::NormalExit);
    const auto lines = next.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("started: 1"));
    QCOMPARE(lines.size(), 3);
    QStringList pending;
    for (const auto& l : lines.mid(1))
        pending.append(l.mid(QStringLiteral("pending: ").size()));
    QCOMPARE(pending.size(), 2);
    // Oldest first: the SIGABRT report came first.
    QFile first(pending[0]);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll().contains("SIGABRT"));
    // Compared as sets, because reportsIn() lists by file name while the child lists by age.
    QCOMPARE(QSet<QString>(pending.begin(), pending.end()),
             QSet<QString>(earlier.begin(), earlier.end()));
}

int main(int argc, char** argv) {
    // Program, flag, key, folder and ending make five arguments. This comes before QTest reads the
    // arguments, since it does not know the flag.
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashReporter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashreporter.moc"
