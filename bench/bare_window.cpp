// The floor of the start-up benchmark: a bare Qt Widgets window of the app's size, reporting
// its first frame the way the app does.

#include "kit/ui/FirstFrame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    kit::StartupTrace::begin();
    QApplication application(argc, argv);
    kit::StartupTrace::watchFirstFrame();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setStyleSheet(QStringLiteral("background-color: #2d1f4b;"));
    window.resize(375, 667);
    window.show();
    return application.exec();
}
