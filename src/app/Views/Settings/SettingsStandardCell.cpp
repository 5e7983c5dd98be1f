/*
 * Shows a title and a trailing glyph on one row whose background follows the highlight state.
 * Measuring fixes the sizes of both texts and the row height, and layout() relies on those
 * results, so it must run afterwards.
 */
#include "Views/Settings/SettingsStandardCell.h"

#include "Views/Settings/SettingsRowText.h"

#include <algorithm>

namespace {
const QColor White(Qt::white);
const QColor Highlight(0xd9, 0xd9, 0xd9);
} // namespace

SettingsStandardCell::SettingsStandardCell(std::shared_ptr<const SettingsStandardCellModel> model)
    : m_model(std::move(model)) {
    setBackgroundColor(White);
    auto title = std::make_unique<kit::TextDisplayNode>();
    auto disclosure = std::make_unique<kit::TextDisplayNode>();
    SettingsRowText::applyText(m_model->text, title.get(),
                               SettingsRowText::textParser(m_model->textColor, 17));
    SettingsRowText::applyText(m_model->rightIcon, disclosure.get(),
                               SettingsRowText::iconParser(m_model->rightIconColor, 24));
    m_title = addSubnode(std::move(title));
    m_disclosure = addSubnode(std::move(disclosure));
}

QSizeF SettingsStandardCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal width = constrained.width();
    // The sides take 15 points each and 5 more are set aside. A width of 395 gives units of 30:
    // 330 for a title beside a glyph, 360 without one. The lower bound of 0 stops rows narrower
    // than 35 from producing a negative width.
    const qreal unit = std::max<qreal>(0, (width - 30 - 5) / 12);
    const bool glyph = m_model->rightIcon && !m_model->rightIcon->isEmpty();
    const qreal units = glyph ? 11 : 12;
    const qreal height = constrained.height();
    const QSizeF title = m_title->measure(QSizeF(unit * units, m_title->hasText() ? height : 0));
    m_disclosure->measure(QSizeF(unit, m_disclosure->hasText() ? height : 0));
    // A title 20 high would need 42 and is raised to 44; one 25 high gives 47.
    m_row1RequiredHeight = std::max<qreal>(title.height() + 22, 44);
    return {width, m_row1RequiredHeight};
}

void SettingsStandardCell::layout() {
    const qreal h = m_row1RequiredHeight;
    const QSizeF title = m_title->calculatedSize();
    const QSizeF glyph = m_disclosure->calculatedSize();
    // A title lower than the glyph is centred like it: 20 in a row of 44 starts at 12. Otherwise
    // it starts at 11, half of the 22 added to its height.
    const qreal titleY = title.height() < glyph.height() ? h / 2 - title.height() / 2 : 11;
    m_title->setFrame(QRectF(QPointF(15, titleY), title));
    m_disclosure->setFrame(
        QRectF(QPointF(frame().width() - glyph.width() - 15, h / 2 - glyph.height() / 2), glyph));
}

void SettingsStandardCell::setHighlighted(bool highlighted) {
    // The base class is told as well, so that its own handling of the highlight still takes place.
    kit::CellNode::setHighlighted(highlighted);
    setBackgroundColor(highlighted ? Highlight : White);
}
