#include "kit/core/CrashReporter.h"

#include "kit/core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace kit {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 128;

// Everything the handler needs is prepared at start: it must not allocate.
char g_reportPath[4096];
std::atomic<bool> g_handling{false};
char g_alternateStack[64 * 1024];

std::mutex g_mutex; // guards the members below (never taken in the handler)
bool g_started = false;
QStringList g_pending;

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "?";
    }
}

void writeText(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void writeNumber(int fd, long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long v =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (negative)
        *--p = '-';
    writeText(fd, p);
}

void restoreDefaultAndRaise(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Let the default action end the process: unblock the signal that is being handled.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

void handleFatalSignal(int signal) {
    // The first fatal signal writes the report; any other thread crashing meanwhile ends the
    // process the ordinary way.
    if (!g_handling.exchange(true)) {
        const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "crash report\nsignal: ");
            writeNumber(fd, signal);
            writeText(fd, " ");
            writeText(fd, signalName(signal));
            writeText(fd, "\npid: ");
            writeNumber(fd, static_cast<long>(::getpid()));
            writeText(fd, "\nbacktrace:\n");
            void* frames[kMaxFrames];
            const int count = ::backtrace(frames, kMaxFrames);
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
        }
    }
    restoreDefaultAndRaise(signal);
}

} // namespace

bool CrashReporter::start(const QString& key, const QString& reportsFolder) {
    std::lock_guard lock(g_mutex);
    if (g_started || key.isEmpty() || reportsFolder.isEmpty())
        return false;
    QDir folder(reportsFolder);
    if (!PrivateFiles::makeFolder(reportsFolder))
        return false;

    const auto earlier = folder.entryInfoList({QStringLiteral("*.") + reportExtension()},
                                              QDir::Files, QDir::Time | QDir::Reversed);
    QStringList pending;
    for (const auto& info : earlier)
        pending.append(info.absoluteFilePath());

    const QString name =
        QStringLiteral("%1-%2.%3")
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")))
            .arg(QCoreApplication::applicationPid())
            .arg(reportExtension());
    const QByteArray path = QFile::encodeName(folder.absoluteFilePath(name));
    if (path.size() >= static_cast<qsizetype>(sizeof g_reportPath))
        return false;
    std::memcpy(g_reportPath, path.constData(), static_cast<size_t>(path.size()) + 1);

    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    // A stack of its own for the starting (main) thread, so that a stack overflow there can
    // still be reported.
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);

    g_started = true;
    g_pending = pending;
    return true;
}

QStringList CrashReporter::pendingReports() {
    std::lock_guard lock(g_mutex);
    return g_pending;
}

QString CrashReporter::reportExtension() {
    return QStringLiteral("crash");
}

} // namespace kit
