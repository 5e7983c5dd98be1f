/*
 * Measures a row, stores the size and gives it to the frame, keeping its corner, before layout
 * runs, so layout can read both.
 */
#include "kit/ui/CellNode.h"

#include <QWidget>

namespace kit {

QSizeF CellNode::calculateSizeThatFits(const QSizeF& constrained) {
    return {constrained.width(), 0};
}

QSizeF CellNode::measureAndLayout(const QSizeF& constrained) {
    m_calculated = calculateSizeThatFits(constrained);
    setFrame(QRectF(frame().topLeft(), m_calculated));
    layout();
    return m_calculated;
}

void CellNode::setNeedsDisplay() {
    if (m_view)
        m_view->update();
}

} // namespace kit
