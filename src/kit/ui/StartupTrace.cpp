#include "kit/ui/StartupTrace.h"

#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>

namespace kit::StartupTrace {

namespace {

std::atomic<bool> g_printMarkers = false;

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

/// Reports `step` (and prints `marker` when asked to) once the event loop has sent out the
/// frame of a paint that has just happened.
void reportAfterFrame(const QString& step, const char* marker) {
    QTimer::singleShot(0, qApp, [step, marker] {
        mark(step);
        if (g_printMarkers.load()) {
            std::fputs(marker, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    });
}

/// Removes itself after the first paint of the widget it watches.
class FirstPaintFilter : public QObject {
public:
    FirstPaintFilter(QWidget* widget, QString step, const char* marker)
        : QObject(widget), m_step(std::move(step)), m_marker(marker) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            reportAfterFrame(m_step, m_marker);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_step;
    const char* m_marker;
};

/// Removes itself after the first paint of a visible top-level widget, and reports once the
/// event loop has sent that frame out.
class FirstFrameFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isVisible() && widget->window()->isWindow()) {
                qApp->removeEventFilter(this);
                reportAfterFrame(QStringLiteral("first frame"), "first-frame");
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void setPrintsMarkers(bool prints) {
    g_printMarkers.store(prints);
}

void begin() {
    if (!clock().isValid())
        clock().start();
}

void mark(const QString& step) {
    begin();
    Log::debug(QStringLiteral("Start-up: %1 at %2 ms").arg(step).arg(clock().elapsed()));
}

void watchFirstFrame() {
    begin();
    qApp->installEventFilter(new FirstFrameFilter(qApp));
}

void watchFirstPaint(QWidget* widget, const QString& step, const char* marker) {
    static QSet<QByteArray> watched;
    if (!widget || watched.contains(QByteArray(marker)))
        return;
    watched.insert(QByteArray(marker));
    begin();
    widget->installEventFilter(new FirstPaintFilter(widget, step, marker));
}

} // namespace kit::StartupTrace
