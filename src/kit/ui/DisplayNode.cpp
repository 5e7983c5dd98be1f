/*
 * Paints a tree of nodes depth first: background, own content, then subnodes in list order. Each
 * node draws from its own origin, because the parent translates the painter before descending.
 * Text nodes reuse the cut made while measuring, so measuring normally comes before drawing.
 */
#include "kit/ui/DisplayNode.h"

#include "kit/ui/TextNode.h"

#include <QPainter>

namespace kit {

DisplayNode::~DisplayNode() = default;

void DisplayNode::draw(QPainter& painter) const {
    if (m_hidden || m_opacity <= 0)
        return;
    painter.save();
    // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25.
    painter.setOpacity(painter.opacity() * std::min<qreal>(m_opacity, 1));
    const QRectF bounds(QPointF(0, 0), m_frame.size());
    if (m_background && !bounds.isEmpty())
        painter.fillRect(bounds, *m_background);
    drawContent(painter);
    for (const auto& node : m_subnodes) {
        // Restoring after each subnode keeps its translation from shifting the next sibling.
        painter.save();
        painter.translate(node->frame().topLeft());
        node->draw(painter);
        painter.restore();
    }
    painter.restore();
}

void DisplayNode::drawContent(QPainter&) const {}

QSizeF TextDisplayNode::measure(const QSizeF& constrained) {
    if (m_maximumLines > 0) {
        m_shown = truncatedToLines(m_text, constrained.width(), m_maximumLines);
        m_shownWidth = constrained.width();
        m_calculated = measureAttributedText(m_shown, constrained);
    } else {
        m_calculated = measureAttributedText(m_text, constrained);
    }
    return m_calculated;
}

// A new text or line limit resets the shown width to -1, so until the next measure the full text
// is passed with the limit instead of a stale cut.
void TextDisplayNode::drawContent(QPainter& painter) const {
    const QRectF bounds(QPointF(0, 0), frame().size());
    // Framed as measured (or wider), the cut made when measuring still holds.
    if (m_maximumLines > 0 && m_shownWidth >= 0 && bounds.width() + 0.5 >= m_calculated.width())
        drawAttributedText(painter, m_shown, bounds);
    else
        drawAttributedText(painter, m_text, bounds, m_maximumLines);
}

void ImageDisplayNode::drawContent(QPainter& painter) const {
    const QRectF bounds(QPointF(0, 0), frame().size());
    if (m_image.isNull() || bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mode == ContentMode::AspectFill) {
        // Intersecting keeps any clip already set on the painter, while hiding the overflow of the
        // enlarged image.
        painter.setClipRect(bounds, Qt::IntersectClip);
        const QSizeF scaled =
            QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the overflow: a 100 by 50 image in 60 by 60 bounds scales to 120 by 60 and
        // starts at x = -30.
        painter.drawImage(QRectF(QPointF((bounds.width() - scaled.width()) / 2,
                                         (bounds.height() - scaled.height()) / 2),
                                 scaled),
                          m_image);
    } else {
        painter.drawImage(bounds, m_image);
    }
    painter.restore();
}

} // namespace kit
