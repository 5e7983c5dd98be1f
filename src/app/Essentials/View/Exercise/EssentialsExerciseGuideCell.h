#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"

/// The guide row: an icon glyph (1 unit), the guide's title (10 units) and a disclosure glyph
/// (1 unit) on one line, the glyphs centred on the row's middle. Its right margin is 5 points.
class EssentialsExerciseGuideCell : public EssentialsExerciseCell {
public:
    static inline const QColor GlyphColor = QColor(0x99, 0x99, 0x99);

    EssentialsExerciseGuideCell(std::shared_ptr<const EssentialsExerciseGuideCellModel> model,
                                std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseGuideCell"); }

    /// The text kind at 15 points (`isText`) or the icon kind at 24, in `color`.
    kit::MarkdownParser parserWithTextColor(const QColor& color, bool isText) const;

    const EssentialsExerciseGuideCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* icon() const { return m_icon; }
    kit::TextDisplayNode* title() const { return m_title; }
    kit::TextDisplayNode* disclosure() const { return m_disclosure; }
    qreal row1CellSize() const { return m_row1CellSize; }
    qreal row1RequiredHeight() const { return m_row1RequiredHeight; }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

private:
    std::shared_ptr<const EssentialsExerciseGuideCellModel> m_model;
    kit::TextDisplayNode* m_icon = nullptr;
    kit::TextDisplayNode* m_title = nullptr;
    kit::TextDisplayNode* m_disclosure = nullptr;
    qreal m_row1CellSize = 0;
    qreal m_row1RequiredHeight = 0;
};
