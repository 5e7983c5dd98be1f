/*
 * Declares the page's full-width text row, which holds its model and a single text node and is
 * measured before it is laid out.
 */
#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"

/// The note row: the routine's short description in dark grey across the grid's 12 units.
class EssentialsExerciseQuickNotesCell : public EssentialsExerciseCell {
public:
    EssentialsExerciseQuickNotesCell(
        std::shared_ptr<const EssentialsExerciseQuickNotesCellModel> model,
        std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseQuickNotesCell"); }

    const EssentialsExerciseQuickNotesCellModel& model() const { return *m_model; }
    kit::TextDisplayNode* title() const { return m_title; }
    // Width of one grid unit; 0 until calculateSizeThatFits() has run.
    qreal row1CellSize() const { return m_row1CellSize; }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

private:
    std::shared_ptr<const EssentialsExerciseQuickNotesCellModel> m_model;
    // Created by addTextNode() in the constructor and not deleted by this class.
    kit::TextDisplayNode* m_title = nullptr;
    qreal m_row1CellSize = 0;
};
