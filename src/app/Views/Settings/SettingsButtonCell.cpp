/*
 * Sizes and paints a full-width row with one centred text, swapping the background while it is
 * highlighted. Layout depends on the width and text size left by the preceding measurement.
 */
#include "Views/Settings/SettingsButtonCell.h"

#include "Views/Settings/SettingsRowText.h"

#include <cmath>

namespace {
const QColor White(Qt::white);
const QColor Highlight(0xd9, 0xd9, 0xd9);
} // namespace

SettingsButtonCell::SettingsButtonCell(std::shared_ptr<const SettingsButtonCellModel> model)
    : m_model(std::move(model)) {
    setBackgroundColor(White);
    auto text = std::make_unique<kit::TextDisplayNode>();
    SettingsRowText::applyText(m_model->title, text.get(),
                               SettingsRowText::textParser(QColor(0x33, 0x33, 0x33), 17));
    m_textNode = addSubnode(std::move(text));
}

QSizeF SettingsButtonCell::calculateSizeThatFits(const QSizeF& constrained) {
    m_width = constrained.width();
    // 30 and 22 are twice the insets of 15 and 11 that layout() applies.
    const QSizeF text =
        m_textNode->measure(QSizeF(m_width - 30, std::max<qreal>(0, constrained.height() - 22)));
    m_contentWidth = std::ceil(text.width() + 30);
    // The row spans the table so that its background does and the centred text is not cut.
    return {m_width, std::ceil(text.height() + 22)};
}

void SettingsButtonCell::layout() {
    const QSizeF text = m_textNode->calculatedSize();
    // The later inset of 15 is taken off here: in a 320-point row a text 100 wide gets x = 95, so
    // it starts at 110 and leaves 110 on its right.
    const qreal x = (m_width - 30) / 2 - text.width() / 2;
    m_textNode->setFrame(
        QRectF(x, 0, frame().width(), frame().height()).adjusted(15, 11, -15, -11));
}

void SettingsButtonCell::setHighlighted(bool highlighted) {
    kit::CellNode::setHighlighted(highlighted);
    setBackgroundColor(highlighted ? Highlight : White);
}
