#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kit {

/// Images drawn from SVG documents, filled with one colour: every painted pixel takes the
/// colour, keeping the document's coverage as alpha.
class SvgImage {
public:
    /// The bundle's SVG resource `name` (type "svg") rendered at `size` points, `scale` device
    /// pixels per point; nothing when the resource is missing or not a valid SVG document.
    static std::optional<QImage> fromResource(const QString& name, const QSizeF& size,
                                              const QColor& fill, qreal scale = 1);
    static std::optional<QImage> fromData(const QByteArray& svg, const QSizeF& size,
                                          const QColor& fill, qreal scale = 1);
};

} // namespace kit
