#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

class QImage;
class QWidget;

namespace testsupport {

/// The folder rendered pictures of widgets go to: test-output/pictures in the build folder
/// (its xcb folder on a real X server).
QString picturesFolder();

/// Renders `widget` (a grab of it as shown now) to `<picturesFolder>/<name>.png` so that a
/// reviewer can look at it; returns the file's path, or an empty text when it was not written.
QString savePicture(QWidget* widget, const QString& name);
/// Writes `image` to `<picturesFolder>/<name>.png`; `name` may hold folders
/// ("studios/Northfold/settings"), which are made. Returns the path, or an empty text.
QString savePicture(const QImage& image, const QString& name);

/// The first pixel (row by row) of exactly `color` in `image`; (-1, -1) when there is none.
QPoint firstPixelOf(const QImage& image, const QColor& color);

/// The folder of the road's pictures: test-output/pictures/road in the build folder.
QString roadPicturesFolder();

/// Saves what the display shows now (the whole screen, as the X server has it) to
/// `<roadPicturesFolder>/<name>.png`; returns the file's path, or an empty text.
QString saveScreenPicture(const QString& name);

} // namespace testsupport
