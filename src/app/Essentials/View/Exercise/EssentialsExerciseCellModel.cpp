/*
 * Compares row models by value, and gives template rows bounds-checked access to their columns.
 * Each `isEqual` first casts the other model to its own type, so a model of another kind is
 * unequal rather than an error.
 */
#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"

EssentialsExerciseTemplateCellModel::Value
EssentialsExerciseTemplateCellModel::value(int number) const {
    // Numbers start at 1, the list at 0: in a row of 3, number 3 reads entry 2, while 0 and 4 give
    // an absent value.
    return number >= 1 && number <= m_values.size() ? m_values.at(number - 1) : Value();
}

void EssentialsExerciseTemplateCellModel::setValue(int number, const Value& value) {
    if (number >= 1 && number <= m_values.size())
        m_values[number - 1] = value;
}

bool EssentialsExerciseTemplateCellModel::isEqual(const kit::ListCellModel& other) const {
    const auto* o = dynamic_cast<const EssentialsExerciseTemplateCellModel*>(&other);
    // The cast accepts every template subclass, so the exact types are compared as well.
    return o && typeid(*o) == typeid(*this) && o->m_values == m_values && o->shade() == shade() &&
           o->isDivider() == isDivider();
}

bool EssentialsExerciseDividerCellModel::isEqual(const kit::ListCellModel& other) const {
    const auto* o = dynamic_cast<const EssentialsExerciseDividerCellModel*>(&other);
    return o && o->topColor == topColor && o->bottomColor == bottomColor && o->showTop == showTop &&
           o->showBottom == showBottom;
}

bool EssentialsExerciseQuickNotesCellModel::isEqual(const kit::ListCellModel& other) const {
    const auto* o = dynamic_cast<const EssentialsExerciseQuickNotesCellModel*>(&other);
    return o && o->text == text;
}

bool EssentialsExerciseGuideCellModel::isEqual(const kit::ListCellModel& other) const {
    const auto* o = dynamic_cast<const EssentialsExerciseGuideCellModel*>(&other);
    return o && o->icon == icon && o->title == title && o->disclosure == disclosure;
}
