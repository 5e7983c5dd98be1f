#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"

/// A divider row: a 1-point "#dddddd" line with an optional 10-point band above and below it
/// in the neighbouring rows' shades (no colour: the table shows through).
class EssentialsExerciseDividerCell : public EssentialsExerciseCell {
public:
    static constexpr qreal BandHeight = 10;
    static constexpr qreal LineHeight = 1;
    static inline const QColor LineColor = QColor(0xdd, 0xdd, 0xdd);

    EssentialsExerciseDividerCell(std::shared_ptr<const EssentialsExerciseDividerCellModel> model,
                                  std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseDividerCell"); }

    const EssentialsExerciseDividerCellModel& model() const { return *m_model; }
    kit::DisplayNode* top() const { return m_top; }
    kit::DisplayNode* bottom() const { return m_bottom; }
    kit::DisplayNode* line() const { return m_line; }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

private:
    std::shared_ptr<const EssentialsExerciseDividerCellModel> m_model;
    kit::DisplayNode* m_top = nullptr;
    kit::DisplayNode* m_bottom = nullptr;
    kit::DisplayNode* m_line = nullptr;
    qreal m_width = 0;
};
