#pragma once

#include <QString>

class QWidget;

namespace testsupport {

/// The folder rendered pictures of widgets go to: test-output/pictures in the build folder
/// (its xcb folder on a real X server).
QString picturesFolder();

/// Renders `widget` (a grab of it as shown now) to `<picturesFolder>/<name>.png` so that a
/// reviewer can look at it; returns the file's path, or an empty text when it was not written.
QString savePicture(QWidget* widget, const QString& name);

/// The folder of the road's pictures: test-output/pictures/road in the build folder.
QString roadPicturesFolder();

/// Saves what the display shows now (the whole screen, as the X server has it) to
/// `<roadPicturesFolder>/<name>.png`; returns the file's path, or an empty text.
QString saveScreenPicture(const QString& name);

} // namespace testsupport
