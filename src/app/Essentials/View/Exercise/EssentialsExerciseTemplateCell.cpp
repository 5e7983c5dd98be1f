/*
 * Lays out the four template rows from one table: a list of lines, each made of slots that give a
 * value number, a span in grid units and a dark or light text. The constructor makes the text
 * nodes and fills them, calculateSizeThatFits() measures them and stores each line's unit width,
 * and layout() reuses those widths to place them. Sizing therefore has to run before layout. The
 * subclasses add nothing but their table.
 */
#include "Essentials/View/Exercise/EssentialsExerciseTemplateCell.h"

#include "Essentials/View/Exercise/EssentialsExerciseGrid.h"

#include "kit/ui/DisplayNode.h"
#include "kit/ui/MarkdownParser.h"

#include <algorithm>

namespace {
using Grid = EssentialsExerciseGrid;
using Slot = EssentialsExerciseTemplateCell::Slot;
// Values for a slot's dark flag, not colours; the constructor turns them into the style's dark or
// light parser.
constexpr bool Dark = true;
constexpr bool Light = false;
} // namespace

EssentialsExerciseTemplateCell::EssentialsExerciseTemplateCell(
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> model, Layout layout,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseCell(std::move(style)), m_model(std::move(model)),
      m_layout(std::move(layout)), m_units(m_layout.size(), 0) {
    // The shade is read once, here, so it must be in the model before the cell is made.
    setBackgroundColor(m_model->shade());
    // One node is made for each number up to the highest in the table, so the kind whose highest
    // value is 7 gets seven nodes and c(7) is the last.
    int count = 0;
    for (const auto& row : m_layout)
        for (const Slot& slot : row)
            count = std::max(count, slot.value);
    for (int i = 0; i < count; ++i)
        m_texts.push_back(addTextNode());
    const kit::MarkdownParser lightParser = parserWithTextColor(EssentialsExerciseStyle::Light);
    const kit::MarkdownParser darkParser = parserWithTextColor(EssentialsExerciseStyle::Dark);
    for (const auto& row : m_layout)
        for (const Slot& slot : row)
            applyText(m_model->value(slot.value), c(slot.value),
                      slot.dark ? darkParser : lightParser);
}

// Numbers start at 1, as in the model's values; null outside the range.
kit::TextDisplayNode* EssentialsExerciseTemplateCell::c(int number) const {
    return number >= 1 && number <= int(m_texts.size()) ? m_texts[number - 1] : nullptr;
}

// Rows count from 1; 0 for an unknown row or before the first sizing.
qreal EssentialsExerciseTemplateCell::rowCellSize(int row) const {
    return row >= 1 && row <= int(m_units.size()) ? m_units[row - 1] : 0;
}

QSizeF EssentialsExerciseTemplateCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal width = style().width();
    qreal height = 2 * Grid::Margin;
    qreal previous = 0;
    for (size_t r = 0; r < m_layout.size(); ++r) {
        const auto& row = m_layout[r];
        // The unit is worked out per line from its number of slots, since more slots mean more
        // gutters to fit into the same width.
        const qreal u = Grid::unit(width, int(row.size()));
        m_units[r] = u;
        qreal tallest = 0;
        for (const Slot& slot : row)
            tallest = std::max(
                tallest, measureText(c(slot.value), slot.span * u, constrained.height()).height());
        // A gutter is added only between neighbouring lines that both have height, so an empty
        // line leaves no gap. Heights of 18, 20 and 0 give 38 plus one gutter and the two margins.
        if (r > 0 && previous > 0 && tallest > 0)
            height += Grid::Gutter;
        height += tallest;
        previous = tallest;
    }
    return QSizeF(width, height);
}

// Repeats the height and gutter rules of calculateSizeThatFits(); a change to one has to be made
// in the other, or the texts no longer fit the measured row.
void EssentialsExerciseTemplateCell::layout() {
    qreal y = Grid::Margin;
    qreal previous = 0;
    for (size_t r = 0; r < m_layout.size(); ++r) {
        const auto& row = m_layout[r];
        qreal tallest = 0;
        for (const Slot& slot : row)
            tallest = std::max(tallest, c(slot.value)->calculatedSize().height());
        if (r > 0) {
            y += previous;
            if (previous > 0 && tallest > 0)
                y += Grid::Gutter;
        }
        const qreal u = m_units[r];
        qreal x = Grid::Margin;
        for (const Slot& slot : row) {
            kit::TextDisplayNode* node = c(slot.value);
            node->setFrame(QRectF(QPointF(x, y), node->calculatedSize()));
            // Advances by the slot's full span, not the text's own width, so short or empty texts
            // do not shift the next column. For spans 8, 2 and 2 the second starts at the margin
            // plus 8u and one gutter, the third at the margin plus 10u and two gutters.
            x += slot.span * u + Grid::Gutter;
        }
        previous = tallest;
    }
}

// Each slot reads as value number, span, shade of text. The spans of a line add up to 12 in all
// four tables, which fills the grid's width.
EssentialsExerciseACell::EssentialsExerciseACell(
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseTemplateCell(std::move(model), {{{1, 12, Dark}}, {{2, 12, Light}}},
                                     std::move(style)) {}

EssentialsExerciseBCell::EssentialsExerciseBCell(
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseTemplateCell(
          std::move(model), {{{1, 8, Dark}, {2, 4, Light}}, {{3, 12, Light}}}, std::move(style)) {}

EssentialsExerciseCCell::EssentialsExerciseCCell(
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseTemplateCell(
          std::move(model), {{{1, 8, Dark}, {2, 2, Light}, {3, 2, Light}}, {{4, 12, Light}}},
          std::move(style)) {}

// The only kind with three lines; its dark texts are in the middle line, while the others have
// theirs in the first.
EssentialsExerciseDCell::EssentialsExerciseDCell(
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
    std::shared_ptr<const EssentialsExerciseStyle> style)
    : EssentialsExerciseTemplateCell(std::move(model),
                                     {{{1, 2, Light}, {2, 8, Light}, {3, 2, Light}},
                                      {{4, 8, Dark}, {5, 2, Dark}, {6, 2, Dark}},
                                      {{7, 12, Light}}},
                                     std::move(style)) {}
