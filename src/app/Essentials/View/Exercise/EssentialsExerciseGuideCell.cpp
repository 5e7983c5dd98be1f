/*
 * Lays out the guide row as icon, title and disclosure glyph, in columns of 1, 10 and 1 grid
 * units. The constructor fills the text nodes, measuring stores the unit and the row height, and
 * layout() places the nodes from those values and the measured sizes, so it must run after
 * measuring.
 */
#include "Essentials/View/Exercise/EssentialsExerciseGuideCell.h"

#include "Essentials/View/Exercise/EssentialsExerciseGrid.h"

#include "kit/ui/DisplayNode.h"
#include "kit/ui/MarkdownParser.h"

#include <algorithm>

namespace {
using Grid = EssentialsExerciseGrid;
}

EssentialsExerciseGuideCell::EssentialsExerciseGuideCell(
    std::shared_ptr<const EssentialsExerciseGuideCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseCell(std::move(style)), m_model(std::move(model)) {
    m_icon = addTextNode();
    m_title = addTextNode();
    m_disclosure = addTextNode();
    const kit::MarkdownParser darkParser = parserWithTextColor(EssentialsExerciseStyle::Dark, true);
    const kit::MarkdownParser darkIconParser = parserWithTextColor(GlyphColor, false);
    applyText(m_model->icon, m_icon, darkIconParser);
    applyText(m_model->disclosure, m_disclosure, darkIconParser);
    applyText(m_model->title, m_title, darkParser);
}

// Titles and glyphs need different parsers from the style; isText picks between them.
kit::MarkdownParser EssentialsExerciseGuideCell::parserWithTextColor(const QColor& color,
                                                                     bool isText) const {
    return isText ? style().textParser(color) : style().iconParser(color);
}

QSizeF EssentialsExerciseGuideCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal width = style().width();
    // The unit of a grid row with one gutter, although the row holds three texts.
    const qreal u = Grid::unit(width, 2);
    const qreal limit = constrained.height();
    // The tallest text sets the row height. At width 320 the unit is 24.58, so the title may take
    // 245.8 before it wraps.
    const qreal tallest = std::max({measureText(m_icon, u, limit).height(),
                                    measureText(m_title, 10 * u, limit).height(),
                                    measureText(m_disclosure, u, limit).height()});
    m_row1CellSize = u;
    m_row1RequiredHeight = tallest + 2 * Grid::Margin;
    return QSizeF(width, m_row1RequiredHeight);
}

void EssentialsExerciseGuideCell::layout() {
    const qreal u = m_row1CellSize;
    const qreal middle = m_row1RequiredHeight / 2;
    const QSizeF icon = m_icon->calculatedSize();
    const QSizeF title = m_title->calculatedSize();
    const QSizeF disclosure = m_disclosure->calculatedSize();
    m_icon->setFrame(QRectF(QPointF(Grid::Margin, middle - icon.height() / 2), icon));
    // The title is centred only when shorter than both glyphs; otherwise it starts at the top
    // margin. With glyphs 20 high the row is 40: a 16-high title starts at 12, a 20-high one at
    // 10.
    const bool centred = title.height() < icon.height() && title.height() < disclosure.height();
    m_title->setFrame(QRectF(QPointF(Grid::Margin + u + Grid::Gutter,
                                     centred ? middle - title.height() / 2 : Grid::Margin),
                             title));
    // At width 320 this column starts at 290.4 and ends at 315, since two gutters are placed but
    // the unit allows for one.
    m_disclosure->setFrame(QRectF(QPointF(Grid::Margin + u + Grid::Gutter + 10 * u + Grid::Gutter,
                                          middle - disclosure.height() / 2),
                                  disclosure));
}
