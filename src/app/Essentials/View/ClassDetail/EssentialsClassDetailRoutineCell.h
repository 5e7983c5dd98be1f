#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include "kit/ui/CellNode.h"
#include "kit/ui/MarkdownParser.h"

#include <QWidget>

#include <memory>

/// The height the white footer below the table's last row reaches down: far enough to fill
/// the visible table below the row whatever the table's height.
inline constexpr qreal EssentialsClassDetailFooterHeight = 100000;

/// A routine of the class: its number, title, track title and duration, and a disclosure
/// glyph. The row keeps its own copy of the model it is given (a routine without a track
/// title shows no duration; the copy, not the caller's model, loses it).
class EssentialsClassDetailRoutineCell : public kit::CellNode {
public:
    EssentialsClassDetailRoutineCell(const EssentialsClassDetailRoutineCellModel& model,
                                     EssentialsClassDetailScreenSize screen);
    static QString cellIdentifier() { return QStringLiteral("EssentialsClassDetailRoutineCell"); }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

    const EssentialsClassDetailRoutineCellModel& model() const { return m_model; }
    kit::TextDisplayNode* titleNode() const { return m_title; }
    kit::TextDisplayNode* trackDurationNode() const { return m_trackDuration; }
    /// The footer (last row only), else null.
    kit::DisplayNode* lastItemNode() const { return m_lastItemNode; }
    qreal row1RequiredHeight() const { return m_row1RequiredHeight; }

private:
    EssentialsClassDetailRoutineCellModel m_model;
    EssentialsClassDetailScreenSize m_screen;
    kit::TextDisplayNode* m_position = nullptr;
    kit::TextDisplayNode* m_title = nullptr;
    kit::TextDisplayNode* m_trackTitle = nullptr;
    kit::TextDisplayNode* m_trackDuration = nullptr;
    kit::TextDisplayNode* m_disclosure = nullptr;
    kit::DisplayNode* m_line = nullptr;
    kit::DisplayNode* m_lastItemNode = nullptr;
    qreal m_row1RequiredHeight = 0;
};

/// The class guide: its title and a disclosure glyph.
class EssentialsClassDetailGuideCell : public kit::CellNode {
public:
    EssentialsClassDetailGuideCell(const EssentialsClassDetailGuideCellModel& model,
                                   EssentialsClassDetailScreenSize screen);
    static QString cellIdentifier() { return QStringLiteral("EssentialsClassDetailGuideCell"); }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

    kit::TextDisplayNode* titleNode() const { return m_title; }
    kit::DisplayNode* lastItemNode() const { return m_lastItemNode; }
    qreal row1RequiredHeight() const { return m_row1RequiredHeight; }

private:
    std::optional<QString> m_titleText;
    EssentialsClassDetailScreenSize m_screen;
    kit::TextDisplayNode* m_title = nullptr;
    kit::TextDisplayNode* m_disclosure = nullptr;
    kit::DisplayNode* m_line = nullptr;
    kit::DisplayNode* m_lastItemNode = nullptr;
    qreal m_row1RequiredHeight = 0;
};

namespace EssentialsClassDetailRows {
/// The disclosure glyph of routine and guide rows ("▻").
inline const QString DisclosureGlyph = QStringLiteral("\u25BB");
/// The width of the header's artwork (1.5 times as high) in a row of `rowWidth`: a third of
/// the row on a screen held upright. On a screen wider than tall the artwork keeps the share
/// of the screen's height it has upright, so the main button and the first rows still show
/// under the header.
qreal headerArtworkWidth(qreal rowWidth, const QSizeF& screen);
/// Lines the row titles show at most; a longer title ends in an ellipsis.
constexpr int HeaderTitleLines = 3;
constexpr int RowTitleLines = 2;
constexpr int TrackTitleLines = 1;
} // namespace EssentialsClassDetailRows
