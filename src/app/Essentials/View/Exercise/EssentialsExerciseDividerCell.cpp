/*
 * Draws a divider from three plain nodes: a line and two optional bands. Measuring must come
 * before layout(), which uses the width stored then.
 */
#include "Essentials/View/Exercise/EssentialsExerciseDividerCell.h"

EssentialsExerciseDividerCell::EssentialsExerciseDividerCell(
    std::shared_ptr<const EssentialsExerciseDividerCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseCell(std::move(style)), m_model(std::move(model)) {
    m_top = addSubnode(std::make_unique<kit::DisplayNode>());
    m_bottom = addSubnode(std::make_unique<kit::DisplayNode>());
    m_line = addSubnode(std::make_unique<kit::DisplayNode>());
    // Reads m_model because the parameter was moved from; the model must not be null.
    m_top->setBackgroundColor(m_model->topColor);
    m_line->setBackgroundColor(LineColor);
    m_bottom->setBackgroundColor(m_model->bottomColor);
}

QSizeF EssentialsExerciseDividerCell::calculateSizeThatFits(const QSizeF& constrained) {
    Q_UNUSED(constrained);
    m_width = style().width();
    // Gives 1 with no band, 11 with one and 21 with both.
    return QSizeF(m_width, (m_model->showTop ? BandHeight + LineHeight : LineHeight) +
                               (m_model->showBottom ? BandHeight : 0));
}

void EssentialsExerciseDividerCell::layout() {
    const qreal w = m_width;
    qreal y = 0;
    if (m_model->showTop) {
        m_top->setFrame(QRectF(0, 0, w, BandHeight));
        y = BandHeight;
    } else {
        // An empty frame hides the unused band. With only the bottom band, the line sits at 0 and
        // the band at 1.
        m_top->setFrame(QRectF());
    }
    m_line->setFrame(QRectF(0, y, w, LineHeight));
    y += LineHeight;
    m_bottom->setFrame(m_model->showBottom ? QRectF(0, y, w, BandHeight) : QRectF());
}
