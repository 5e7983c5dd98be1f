#include "kit/ui/StartupTrace.h"

#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace kit::StartupTrace {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer timer;
    return timer;
}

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
                QTimer::singleShot(0, qApp, [] {
                    mark(QStringLiteral("first frame"));
                    if (qEnvironmentVariableIsSet("VL_FIRST_FRAME_MARKER")) {
                        std::fputs("first-frame\n", stdout);
                        std::fflush(stdout);
                    }
                });
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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

} // namespace kit::StartupTrace
