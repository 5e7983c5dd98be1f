#pragma once

#include <QImage>
#include <QString>

namespace kit {

/// Reads a PNG file with libpng alone, without Qt's image plugins (loading every plugin to
/// probe the file costs a fresh process tens of milliseconds). Any thread. A null image when
/// the file is missing or is not a PNG image. A name ending in "@<n>x" gives the image a
/// device pixel ratio of n, as Qt's reader does.
QImage readPngImage(const QString& path);

} // namespace kit
