/*
 * Saves test pictures as PNG files under the build's output folder and looks up colours in images.
 * Failures are told by an empty path or by (-1, -1), so callers must check the result.
 */
#include "support/TestPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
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
    return widget ? savePicture(widget->grab().toImage(), name) : QString();
}

QString savePicture(const QImage& image, const QString& name) {
    const QString path = QDir(picturesFolder()).filePath(name + QStringLiteral(".png"));
    // The parent of the full path is made, not just the pictures folder, because the name may
    // itself contain folders.
    if (image.isNull() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return {};
    return image.save(path) ? path : QString();
}

// The match is exact and includes alpha, so a blended edge pixel is not found. QColor also
// compares its colour model, so the colour must be given as RGB.
QPoint firstPixelOf(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                return {x, y};
    return {-1, -1};
}

QString roadPicturesFolder() {
    return QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures/road");
}

QString saveScreenPicture(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !QDir().mkpath(roadPicturesFolder()))
        return {};
    const QString path = QDir(roadPicturesFolder()).filePath(name + QStringLiteral(".png"));
    // Window 0 stands for the whole screen.
    return screen->grabWindow(0).save(path) ? path : QString();
}

} // namespace testsupport
