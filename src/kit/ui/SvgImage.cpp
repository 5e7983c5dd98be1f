/*
 * Renders an SVG document onto a transparent image, then recolours the result with one fill; the
 * resource route only loads the bytes and passes them on.
 */
#include "kit/ui/SvgImage.h"

#include "kit/core/Bundle.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kit {

std::optional<QImage> SvgImage::fromResource(const QString& name, const QSizeF& size,
                                             const QColor& fill, qreal scale) {
    const auto data = Bundle::main().dataForResource(name, QStringLiteral("svg"));
    if (!data)
        return std::nullopt;
    return fromData(*data, size, fill, scale);
}

std::optional<QImage> SvgImage::fromData(const QByteArray& svg, const QSizeF& size,
                                         const QColor& fill, qreal scale) {
    QSvgRenderer renderer(svg);
    const QSize pixels = (size * scale).toSize();
    // The scale needs its own check: a negative size times a negative scale gives positive pixels.
    if (!renderer.isValid() || pixels.isEmpty() || scale <= 0)
        return std::nullopt;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn keeps the fill only in proportion to the alpha already painted, so empty pixels
    // stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), fill);
    painter.end();
    // Set after painting, since the painter would otherwise work in points and the pixel-sized
    // rectangles would overshoot.
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace kit
