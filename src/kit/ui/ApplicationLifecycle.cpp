/*
 * Translates window events and Unix signals into foreground, background and termination notices.
 * Window events lead to `windowChanged`, which emits only when the state differs from the last
 * one. The signal handler writes a byte to a socket pair, the event loop picks it up in
 * `signalArrived` and quits the application, and that quit runs `terminate`, which waits for open
 * background tasks. The signal and quit paths work only after `installTerminationHandling`.
 */
#include "kit/ui/ApplicationLifecycle.h"

#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kit {

namespace {

// The signal handler writes to index 0 and the notifier reads from index 1; -1 means not opened
// yet.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

ApplicationLifecycle& ApplicationLifecycle::shared() {
    // Never deleted, so the object outlasts static destruction at exit.
    static ApplicationLifecycle* instance = new ApplicationLifecycle;
    return *instance;
}

ApplicationLifecycle::ApplicationLifecycle() = default;

void ApplicationLifecycle::watchWindow(QWidget* window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        // No event reports the state the window is already in: one that is not yet shown moves the
        // state to Background here.
        windowChanged();
    }
}

bool ApplicationLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Judge once the change has taken effect.
            QTimer::singleShot(0, this, &ApplicationLifecycle::windowChanged);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationLifecycle::windowChanged() {
    if (!m_window)
        return;
    const bool away = !m_window->isVisible() || m_window->isMinimized();
    const State now = away ? State::Background : State::Foreground;
    // One change can send several events; of the checks they queue, only the first finds a new
    // state and emits.
    if (now == m_state)
        return;
    m_state = now;
    if (now == State::Background)
        emit didEnterBackground();
    else
        emit willEnterForeground();
}

void ApplicationLifecycle::installTerminationHandling(QCoreApplication& application) {
    connect(&application, &QCoreApplication::aboutToQuit, this, &ApplicationLifecycle::terminate,
            Qt::UniqueConnection);
    // The notifier doubles as the mark that the handlers are in place. It stays null when the
    // socket pair fails, so a later call tries again.
    if (m_signalNotifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        Log::warning(QStringLiteral("Termination signals are not handled"));
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this,
            &ApplicationLifecycle::signalArrived);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void ApplicationLifecycle::signalArrived() {
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
    Log::information(QStringLiteral("Termination requested by a signal"));
    QCoreApplication::quit();
}

void ApplicationLifecycle::setTerminationWait(std::chrono::milliseconds wait) {
    m_terminationWait = wait.count() > 0 ? wait : std::chrono::milliseconds(10000);
}

int ApplicationLifecycle::beginBackgroundTask(std::function<void()> expirationHandler) {
    // Numbering starts at 1, which keeps 0 free for InvalidBackgroundTask.
    const int identifier = m_nextTask++;
    m_tasks.insert(identifier, std::move(expirationHandler));
    return identifier;
}

void ApplicationLifecycle::endBackgroundTask(int identifier) {
    m_tasks.remove(identifier);
}

void ApplicationLifecycle::terminate() {
    // The nested loop below can deliver another quit request; without this guard it would start a
    // second wait inside the first.
    if (m_terminating)
        return;
    m_terminating = true;
    emit willTerminate();
    // Checked after the signal, so tasks begun by directly connected slots are waited for too.
    if (!m_tasks.isEmpty()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (m_tasks.isEmpty())
                loop.quit();
        });
        deadline.start(m_terminationWait);
        // `endBackgroundTask` does not wake the loop, so the task list is looked at every 20 ms.
        poll.start(20);
        loop.exec();
        // Handlers may begin or end tasks themselves, so they run from a copy and never change the
        // list being walked. The copy is empty when every task ended in time.
        const auto expired = m_tasks;
        m_tasks.clear();
        for (const auto& handler : expired)
            if (handler)
                handler();
    }
    m_terminating = false;
}

} // namespace kit
