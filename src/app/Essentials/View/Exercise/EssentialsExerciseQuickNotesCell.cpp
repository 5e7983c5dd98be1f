/*
 * Shows one block of text across the full grid width with a margin on each side. The constructor
 * sets the text, calculateSizeThatFits() measures it, and layout() places it using the node's
 * calculated size, so sizing has to come before layout.
 */
#include "Essentials/View/Exercise/EssentialsExerciseQuickNotesCell.h"

#include "Essentials/View/Exercise/EssentialsExerciseGrid.h"

#include "kit/ui/DisplayNode.h"
#include "kit/ui/MarkdownParser.h"

EssentialsExerciseQuickNotesCell::EssentialsExerciseQuickNotesCell(
    std::shared_ptr<const EssentialsExerciseQuickNotesCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseCell(std::move(style)), m_model(std::move(model)) {
    m_title = addTextNode();
    applyText(m_model->text, m_title, parserWithTextColor(EssentialsExerciseStyle::Dark));
}

// The width comes from the style and not from the constraint, of which only the height is used.
// Text measured 40 points high gives a row of 40 points plus two margins.
QSizeF EssentialsExerciseQuickNotesCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal width = style().width();
    m_row1CellSize = EssentialsExerciseGrid::unit(width, 1);
    const QSizeF measured =
        measureText(m_title, EssentialsExerciseGrid::Units * m_row1CellSize, constrained.height());
    return QSizeF(width, measured.height() + 2 * EssentialsExerciseGrid::Margin);
}

void EssentialsExerciseQuickNotesCell::layout() {
    m_title->setFrame(
        QRectF(QPointF(EssentialsExerciseGrid::Margin, EssentialsExerciseGrid::Margin),
               m_title->calculatedSize()));
}
