#include "kit/ui/Window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vortelane"));
    // The window takes the simulated phone's size (kit::Screen, 375 x 667 points).
    kit::Window window;
    window.setBackgroundColor(Qt::white);
    window.makeKeyAndVisible();
    return app.exec();
}
