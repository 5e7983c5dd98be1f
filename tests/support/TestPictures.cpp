#include "support/TestPictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace testsupport {

QString picturesFolder() {
    // The same test on a real X server keeps its pictures apart from its offscreen run.
    const bool onDisplay = QGuiApplication::platformName() == QLatin1String("xcb");
    return onDisplay ? QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures/xcb")
                     : QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures");
}

QString savePicture(QWidget* widget, const QString& name) {
    if (!widget || !QDir().mkpath(picturesFolder()))
        return {};
    const QString path = QDir(picturesFolder()).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

QString roadPicturesFolder() {
    return QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures/road");
}

QString saveScreenPicture(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !QDir().mkpath(roadPicturesFolder()))
        return {};
    const QString path = QDir(roadPicturesFolder()).filePath(name + QStringLiteral(".png"));
    return screen->grabWindow(0).save(path) ? path : QString();
}

} // namespace testsupport
