#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

/// A template row: the exercise's values as short Markdown texts on the 12-unit grid, in
/// grid rows of one to three texts, over the exercise's shade. The four kinds (A to D) differ
/// only in their layout table. Every row is the screen's width wide whatever the table offers;
/// texts sit at the top-left of their columns with their measured sizes.
class EssentialsExerciseTemplateCell : public EssentialsExerciseCell {
public:
    /// One text of a grid row: which value (1-based), its span in units, dark or light.
    struct Slot {
        int value;
        int span;
        bool dark;
    };
    using Layout = std::vector<std::vector<Slot>>;

    /// The text node of value `number` (1-based): c1, c2, ...
    kit::TextDisplayNode* c(int number) const;
    /// The unit of grid row `row` (1-based) from the last size calculation.
    qreal rowCellSize(int row) const;
    const EssentialsExerciseTemplateCellModel& model() const { return *m_model; }

    QSizeF calculateSizeThatFits(const QSizeF& constrained) override;
    void layout() override;

protected:
    EssentialsExerciseTemplateCell(std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
                                   Layout layout,
                                   std::shared_ptr<const EssentialsExerciseStyle> style);

private:
    std::shared_ptr<const EssentialsExerciseTemplateCellModel> m_model;
    Layout m_layout;
    std::vector<kit::TextDisplayNode*> m_texts;
    std::vector<qreal> m_units;
};

class EssentialsExerciseACell : public EssentialsExerciseTemplateCell {
public:
    EssentialsExerciseACell(std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
                            std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseACell"); }
};

class EssentialsExerciseBCell : public EssentialsExerciseTemplateCell {
public:
    EssentialsExerciseBCell(std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
                            std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseBCell"); }
};

class EssentialsExerciseCCell : public EssentialsExerciseTemplateCell {
public:
    EssentialsExerciseCCell(std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
                            std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseCCell"); }
};

class EssentialsExerciseDCell : public EssentialsExerciseTemplateCell {
public:
    EssentialsExerciseDCell(std::shared_ptr<const EssentialsExerciseTemplateCellModel> model,
                            std::shared_ptr<const EssentialsExerciseStyle> style);
    static QString cellIdentifier() { return QStringLiteral("EssentialsExerciseDCell"); }
};
