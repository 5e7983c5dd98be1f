#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vortelane"));
    QMainWindow window;
    window.resize(375, 667);
    window.show();
    return app.exec();
}
