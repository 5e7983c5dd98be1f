/*
 * Keeps the corner radius, border and clip flag for widgets that inherit it, and supplies the
 * outline and border drawing based on them; each setter calls layerStyleChanged, even when the
 * value stays the same.
 */
#include "kit/ui/LayerStyle.h"

#include <QPainter>
#include <QPen>

namespace kit {

void LayerStyle::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    layerStyleChanged();
}

void LayerStyle::setBorderWidth(qreal width) {
    m_borderWidth = width;
    layerStyleChanged();
}

void LayerStyle::setBorderColor(const QColor& color) {
    m_borderColor = color;
    layerStyleChanged();
}

void LayerStyle::setClipsToBounds(bool clips) {
    m_clipsToBounds = clips;
    layerStyleChanged();
}

QPainterPath LayerStyle::layerOutline(const QRectF& bounds) const {
    QPainterPath outline;
    outline.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    return outline;
}

void LayerStyle::drawLayerBorder(QPainter& painter, const QRectF& bounds) const {
    if (m_borderWidth <= 0)
        return;
    // A pen is centred on its path: at width 4 the path moves in by 2, so the stroke stays inside
    // the bounds.
    const qreal inset = m_borderWidth / 2;
    // The painter's clipping, pen and brush are not restored afterwards.
    painter.setClipping(false);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius,
                            m_cornerRadius);
}

} // namespace kit
