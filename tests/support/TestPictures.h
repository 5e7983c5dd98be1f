#pragma once

#include <QString>

class QWidget;

namespace testsupport {

/// The folder rendered pictures of widgets go to: test-output/pictures in the build folder.
QString picturesFolder();

/// Renders `widget` (a grab of it as shown now) to `<picturesFolder>/<name>.png` so that a
/// reviewer can look at it; returns the file's path, or an empty text when it was not written.
QString savePicture(QWidget* widget, const QString& name);

} // namespace testsupport
