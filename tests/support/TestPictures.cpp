#include "support/TestPictures.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString picturesFolder() {
    return QStringLiteral(VL_TEST_OUTPUT_DIR "/pictures");
}

QString savePicture(QWidget* widget, const QString& name) {
    if (!widget || !QDir().mkpath(picturesFolder()))
        return {};
    const QString path = QDir(picturesFolder()).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? path : QString();
}

} // namespace testsupport
