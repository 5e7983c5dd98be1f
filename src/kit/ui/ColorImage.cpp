/*
 * Makes a one-pixel image whose alpha channel keeps translucent colours.
 */
#include "kit/ui/ColorImage.h"

namespace kit {

QImage ColorImage::image(const QColor& color) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace kit
