#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace kit {

/// The layer look that several widgets share: corner radius, border (width and colour) and
/// clipping to the rounded bounds. A widget inherits it beside its Qt base, repaints in
/// layerStyleChanged and paints with layerOutline and drawLayerBorder.
class LayerStyle {
public:
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    /// Whether the content is clipped to the rounded bounds.
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);

protected:
    LayerStyle() = default;
    virtual ~LayerStyle() = default;
    /// A setter changed the look.
    virtual void layerStyleChanged() = 0;

    /// The rounded outline of `bounds`.
    QPainterPath layerOutline(const QRectF& bounds) const;
    /// The border inside `bounds`, when it has a width; clipping is turned off for it.
    void drawLayerBorder(QPainter& painter, const QRectF& bounds) const;

private:
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    bool m_clipsToBounds = false;
};

} // namespace kit
