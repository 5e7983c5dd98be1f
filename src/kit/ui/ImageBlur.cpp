/*
 * Softens an image by repeated box blurs, each a row pass followed by a column pass, on a
 * premultiplied copy that is first shrunk if large. The tint goes on last, so it is not blurred
 * itself.
 */
#include "kit/ui/ImageBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {

namespace {

/// One box-blur pass along rows (`horizontal`) or columns of premultiplied ARGB pixels,
/// with the edge pixels repeated beyond the border.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // The originals are copied out because the results overwrite the pixels while the running sums
    // still need the old values.
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = pixel(i);
        auto at = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
        long a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = at(i);
            a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(int(r / window), int(g / window), int(b / window), int(a / window));
            // Slides the window by one pixel instead of summing it anew: with radius 1 at i = 3 it
            // covers 2 to 4, so 2 leaves and 5 enters. The cost per pixel thus does not grow with
            // the radius.
            const QRgb out = at(i - radius);
            const QRgb in = at(i + radius + 1);
            a += qAlpha(in) - qAlpha(out);
            r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out);
            b += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

QImage ImageBlur::blurred(const QImage& source, double radius, int iterations, const QColor& tint) {
    if (source.isNull())
        return {};
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double scale = 1.0;
    const int side = std::max(image.width(), image.height());
    if (side > MaximumSide) {
        // For example, 2048 x 1024 gives a scale of 0.25 and an image of 512 x 256, and a radius
        // of 20 becomes 5.
        scale = double(MaximumSide) / side;
        image = image.scaled(image.size() * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int r = std::max(0, static_cast<int>(std::lround(radius * scale)));
    if (r > 0)
        for (int pass = 0; pass < std::max(1, iterations); ++pass) {
            boxPass(image, r, true);
            boxPass(image, r, false);
        }
    if (tint.isValid() && tint.alpha() > 0) {
        QPainter painter(&image);
        // Keeps the image's own alpha, so transparent areas take no tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        QColor over = tint;
        over.setAlphaF(tint.alphaF() * 0.25f);
        painter.fillRect(image.rect(), over);
    }
    // Preserves the logical size: 2048 pixels at ratio 2 and 512 pixels at ratio 0.5 both span
    // 1024 units.
    image.setDevicePixelRatio(source.devicePixelRatio() * scale);
    return image;
}

} // namespace kit
