#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QCoreApplication;
class QSocketNotifier;
class QWidget;

namespace kit {

/// The app's life on the desktop, in the terms the app's delegate speaks:
/// - the app is in the foreground while its main window is shown and not minimised; hiding
///   or minimising it sends didEnterBackground, showing it again willEnterForeground;
/// - termination is a quit (the last window closed, a quit action, SIGTERM, SIGINT, or
///   SIGHUP as the desktop session ends): before the event loop ends, willTerminate is
///   emitted and the loop keeps running until every background task has ended or the
///   bounded termination wait (default 10 s) has passed; then the expiration handlers of
///   the tasks still open run.
/// Main thread only.
class ApplicationLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { Foreground, Background };
    static constexpr int InvalidBackgroundTask = 0;

    static ApplicationLifecycle& shared();

    /// Follows the window's visibility from now on (one window at a time).
    void watchWindow(QWidget* window);
    State state() const { return m_state; }

    /// Turns a quit of `application` and the termination signals into the termination above.
    void installTerminationHandling(QCoreApplication& application);

    std::chrono::milliseconds terminationWait() const { return m_terminationWait; }
    /// Not positive: the default of 10 s.
    void setTerminationWait(std::chrono::milliseconds wait);

    /// Keeps termination waiting until `endBackgroundTask` with the answer; the handler runs
    /// when the wait ends first. Never answers InvalidBackgroundTask.
    int beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(int identifier);
    int openBackgroundTasks() const { return int(m_tasks.size()); }

    /// Emits willTerminate and waits as above (what a quit runs before the loop ends).
    void terminate();

signals:
    void didEnterBackground();
    void willEnterForeground();
    void willTerminate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ApplicationLifecycle();
    void windowChanged();
    void signalArrived();

    QPointer<QWidget> m_window;
    State m_state = State::Foreground;
    std::chrono::milliseconds m_terminationWait{10000};
    QMap<int, std::function<void()>> m_tasks;
    int m_nextTask = 1;
    bool m_terminating = false;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace kit
