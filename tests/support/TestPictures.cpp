#include "support/TestPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString picturesFolder() {
    return QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures");
}

QString savePicture(QWidget* widget, const QString& name) {
    return widget ? savePicture(widget->grab().toImage(), name) : QString();
}

QString savePicture(const QImage& image, const QString& name) {
    const QString path = QDir(picturesFolder()).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return {};
    return image.save(path) ? path : QString();
}

QPoint firstPixelOf(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                return {x, y};
    return {-1, -1};
}

} // namespace testsupport
