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

} // namespace testsupport
