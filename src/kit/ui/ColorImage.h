#pragma once

#include <QColor>
#include <QImage>

namespace kit {

/// Images of one colour, stretched as button and bar backgrounds.
class ColorImage {
public:
    /// A one-point image filled with `color`.
    static QImage image(const QColor& color);
};

} // namespace kit
