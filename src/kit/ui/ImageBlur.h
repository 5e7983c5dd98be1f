#pragma once

#include <QColor>
#include <QImage>

namespace kit {

/// A soft blur of a whole image: `iterations` passes of a box blur of `radius` pixels (across
/// and down), then the tint colour laid over at a quarter of its alpha. Images wider or
/// higher than `MaximumSide` pixels are scaled down first (the radius with them): the result
/// is meant to be shown stretched as a backdrop. Pure; safe on any thread.
class ImageBlur {
public:
    static constexpr int MaximumSide = 512;

    static QImage blurred(const QImage& image, double radius, int iterations, const QColor& tint);
};

} // namespace kit
