// The floor of the start-up benchmark: a bare Qt Widgets window of the app's size that links
// Qt Widgets only, and reports its first frame the way the app does.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class FirstFrameFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QWidget*>(watched)) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstFrameFilter filter;
    application.installEventFilter(&filter);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setStyleSheet(QStringLiteral("background-color: #2d1f4b;"));
    window.resize(375, 667);
    window.show();
    return application.exec();
}
