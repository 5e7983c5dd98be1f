/*
 * Builds the routine and guide rows out of child nodes and places them by hand. The constructor
 * fills the nodes, calculateSizeThatFits measures them and stores the row's height, and layout
 * then reads that height and the nodes' calculated sizes, so a row must be measured before it is
 * laid out. Both rows share one grid: a margin of 15 at the sides, titles from x = 60 and a
 * disclosure glyph at the right edge. A last row also gets a footer, hung below its own bounds.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"

#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include <algorithm>

using namespace EssentialsClassDetailRowStyle;

namespace {

const QColor LineColor(0xee, 0xee, 0xee);

kit::TextDisplayNode* addText(kit::DisplayNode* owner) {
    return owner->addSubnode(std::make_unique<kit::TextDisplayNode>());
}

kit::DisplayNode* makeLine(kit::DisplayNode* owner) {
    auto* line = owner->addSubnode(std::make_unique<kit::DisplayNode>());
    line->setBackgroundColor(LineColor);
    return line;
}

/// The white footer behind the row's other nodes, with a top line when asked.
kit::DisplayNode* insertFooter(kit::CellNode* row, bool withLine) {
    auto footer = std::make_unique<kit::DisplayNode>();
    footer->setBackgroundColor(QColor(Qt::white));
    if (withLine) {
        auto* line = footer->addSubnode(std::make_unique<kit::DisplayNode>());
        line->setBackgroundColor(LineColor);
        line->setFrame(QRectF(0, 0, 1024, 1));
    }
    row->setExtendsToTableBottom(true);
    return row->insertSubnode(std::move(footer), 0);
}

// Offers no height to a node without text, so that an absent text does not make the row taller.
qreal limit(const kit::TextDisplayNode* node, qreal height) {
    return node->hasText() ? height : 0;
}

void placeFooter(kit::DisplayNode* footer, const QRectF& row) {
    if (!footer)
        return;
    // A row 375 wide and 69 high gets a footer at y = 69 that is 1024 wide; a row wider than 1024
    // widens it.
    const qreal width = std::max<qreal>(1024, row.width());
    footer->setFrame(QRectF(0, row.height(), width, EssentialsClassDetailFooterHeight));
    // Only the routine row's footer has a child, its top line; the guide row's has none.
    if (!footer->subnodes().empty())
        footer->subnodes().front()->setFrame(QRectF(0, 0, width, 1));
}

} // namespace

qreal EssentialsClassDetailRows::headerArtworkWidth(qreal rowWidth, const QSizeF& screen) {
    const qreal upright = rowWidth / 3;
    // An empty screen size also ends here, before the division below.
    if (screen.width() <= screen.height() || screen.width() <= 0)
        return upright;
    // Upright, the artwork is half the short side high: a share of short / (2 * long) of the
    // screen's height. Turned, the height is the short side, so the artwork shrinks by
    // (short / long) squared.
    const qreal turn = screen.height() / screen.width();
    // On a 1200 by 800 screen `turn` is 2/3, so a row 1200 wide gets 400 * 4/9, about 178, instead
    // of 400.
    return upright * turn * turn;
}

EssentialsClassDetailRoutineCell::EssentialsClassDetailRoutineCell(
    const EssentialsClassDetailRoutineCellModel& model, EssentialsClassDetailScreenSize screen)
    : m_model(model), m_screen(screen) {
    setBackgroundColor(QColor(Qt::white));
    m_position = addText(this);
    m_title = addText(this);
    m_trackTitle = addText(this);
    m_trackDuration = addText(this);
    m_disclosure = addText(this);
    m_line = makeLine(this);

    const auto routineParser = parserWithTextColor(QStringLiteral("#3f3f3f"), 17, true);
    const auto trackParser = parserWithTextColor(QStringLiteral("#999999"), 17, false);
    const auto durationParser = parserWithTextColor(QStringLiteral("#999999"), 15, false);
    const auto positionParser = parserWithTextColor(QStringLiteral("#999999"), 21, false);
    const auto iconParser = parserWithTextColor(QStringLiteral("#999999"), 24, false);

    // A routine without a track title shows no duration either.
    if (!m_model.track || m_model.track->isEmpty())
        m_model.duration.reset();

    // The duration has to be dropped before the texts are handed over: its node then stays without
    // text and is offered no height when measured.
    applyText(m_model.position, m_position, positionParser);
    applyText(m_model.title, m_title, routineParser);
    m_title->setMaximumNumberOfLines(EssentialsClassDetailRows::RowTitleLines);
    applyText(m_model.track, m_trackTitle, trackParser);
    m_trackTitle->setMaximumNumberOfLines(EssentialsClassDetailRows::TrackTitleLines);
    applyText(m_model.duration, m_trackDuration, durationParser);
    applyText(EssentialsClassDetailRows::DisclosureGlyph, m_disclosure, iconParser);

    // The flag is read once, from the copy taken at construction; calling setLastItem on the
    // caller's model later neither adds nor removes the footer.
    if (m_model.lastItem())
        m_lastItemNode = insertFooter(this, true);
}

QSizeF EssentialsClassDetailRoutineCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal H = constrained.height();
    const qreal W = m_screen.width();
    const qreal w = W - 30;
    const QSizeF position = m_position->measure(QSizeF(w, limit(m_position, H)));
    const QSizeF disclosure = m_disclosure->measure(QSizeF(w, H));
    const qreal dw = disclosure.width();
    // The glyph is measured first because its width narrows the title. With a screen 375 wide and
    // a glyph 20 wide, the title may take 345 - 45 - 5 - 20 - 5 = 270; the 45 is its indent from x
    // = 15 to x = 60.
    const QSizeF title = m_title->measure(QSizeF(w - 45 - 5 - dw - 5, limit(m_title, H)));
    const QSizeF duration = m_trackDuration->measure(QSizeF(w - dw - 5, limit(m_trackDuration, H)));
    // The duration is measured before the track title, which gets the width left over: 345 - 12 -
    // 40 - 15 - 5 - 20 - 5 = 248 for a position 12 wide and a duration 40 wide.
    const QSizeF track = m_trackTitle->measure(
        QSizeF(w - position.width() - duration.width() - 15 - 5 - dw - 5, limit(m_trackTitle, H)));
    const qreal second = std::max(track.height(), duration.height());
    const qreal block = second > 0 ? title.height() + 5 + second : title.height();
    const qreal content = std::max(block, position.height());
    // Content 46 high gives 69; content 20 high gives the minimum of 45. The branches meet at 22,
    // which also gives 45, so the height does not jump there.
    const qreal height = content + 22 > 44 ? content + 23 : 45;
    m_row1RequiredHeight = height;
    return QSizeF(W, height);
}

void EssentialsClassDetailRoutineCell::layout() {
    const qreal R = m_row1RequiredHeight;
    const QRectF bounds(QPointF(0, 0), frame().size());
    const qreal Wr = bounds.width();
    const QSizeF title = m_title->calculatedSize();
    const QSizeF track = m_trackTitle->calculatedSize();
    const QSizeF duration = m_trackDuration->calculatedSize();
    const QSizeF position = m_position->calculatedSize();
    const QSizeF disclosure = m_disclosure->calculatedSize();
    const bool secondLine = track.height() > 0 || duration.height() > 0;
    const qreal block = secondLine
                            ? title.height() + 5 + std::max(track.height(), duration.height())
                            : title.height();

    m_position->setFrame(QRectF(QPointF(15, R / 2 - position.height() / 2), position));
    // The right edge comes from the frame the row was given, while measuring used the screen's
    // width.
    const qreal dx = Wr - disclosure.width() - 15;
    m_disclosure->setFrame(QRectF(QPointF(dx, R / 2 - disclosure.height() / 2), disclosure));
    // A block of 46 in a height of 69 starts at 11.5; 11 is the least top margin.
    const qreal top = block < R - 22 ? R / 2 - block / 2 : 11;
    m_title->setFrame(QRectF(QPointF(60, top), title));
    if (secondLine) {
        const qreal y = top + title.height() + 5;
        m_trackTitle->setFrame(QRectF(QPointF(60, y), track));
        m_trackDuration->setFrame(QRectF(QPointF(dx - 5 - duration.width(), y), duration));
    } else {
        // Without a second line both nodes collapse to zero height, replacing any frame left by an
        // earlier layout.
        m_trackTitle->setFrame(QRectF(60, 0, track.width(), 0));
        m_trackDuration->setFrame(QRectF(dx - 5 - duration.width(), 0, duration.width(), 0));
    }
    m_line->setFrame(QRectF(0, 0, Wr, 1));
    placeFooter(m_lastItemNode, bounds);
}

EssentialsClassDetailGuideCell::EssentialsClassDetailGuideCell(
    const EssentialsClassDetailGuideCellModel& model, EssentialsClassDetailScreenSize screen)
    : m_titleText(model.title), m_screen(screen) {
    setBackgroundColor(QColor(Qt::white));
    m_title = addText(this);
    m_disclosure = addText(this);
    m_line = makeLine(this);
    applyText(m_titleText, m_title, parserWithTextColor(QStringLiteral("#3f3f3f"), 17, true));
    m_title->setMaximumNumberOfLines(EssentialsClassDetailRows::RowTitleLines);
    applyText(EssentialsClassDetailRows::DisclosureGlyph, m_disclosure,
              parserWithTextColor(QStringLiteral("#999999"), 24, false));
    if (model.lastItem())
        m_lastItemNode = insertFooter(this, false);
}

QSizeF EssentialsClassDetailGuideCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal H = constrained.height();
    const qreal W = m_screen.width();
    const qreal w = W - 30;
    const qreal dw = m_disclosure->measure(QSizeF(w, H)).width();
    const qreal th = m_title->measure(QSizeF(w - 45 - 5 - dw - 5, limit(m_title, H))).height();
    // Same rule as the routine row, with the title alone: 40 high gives 63, 20 high gives 45.
    const qreal height = th + 22 > 44 ? th + 23 : 45;
    m_row1RequiredHeight = height;
    return QSizeF(W, height);
}

void EssentialsClassDetailGuideCell::layout() {
    const qreal R = m_row1RequiredHeight;
    const QRectF bounds(QPointF(0, 0), frame().size());
    const QSizeF disclosure = m_disclosure->calculatedSize();
    const QSizeF title = m_title->calculatedSize();
    m_disclosure->setFrame(
        QRectF(QPointF(bounds.width() - disclosure.width() - 15, R / 2 - disclosure.height() / 2),
               disclosure));
    const qreal top = title.height() < R - 22 ? R / 2 - title.height() / 2 : 11;
    m_title->setFrame(QRectF(QPointF(60, top), title));
    m_line->setFrame(QRectF(0, 0, bounds.width(), 1));
    placeFooter(m_lastItemNode, bounds);
}
