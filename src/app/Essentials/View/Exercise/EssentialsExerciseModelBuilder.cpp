/*
 * Turns an exercise's columns into the model of its template row. The four template builders share
 * buildModel(), which checks the column count and then passes each column through the helper,
 * where blank text becomes an absent value. Divider exercises take a separate path that ignores
 * their columns.
 */
#include "Essentials/View/Exercise/EssentialsExerciseModelBuilder.h"

#include "Utilities/VortelaneStringUtils.h"

namespace {

// Null when the column count differs from the model's, so no partly filled model gets out. Values
// are numbered from 1 and columns from 0: column 0 goes to value 1, and the last of seven columns
// to value 7.
template <class Model>
std::shared_ptr<EssentialsExerciseTemplateCellModel>
buildModel(const EssentialsExerciseSnapshot& exercise) {
    if (exercise.columns.size() != Model::ColumnCount)
        return nullptr;
    auto model = std::make_shared<Model>();
    for (int i = 0; i < Model::ColumnCount; ++i)
        EssentialsExerciseModelBuilderHelper::extractValueFromColumns(
            exercise.columns, i,
            [&](const std::optional<QString>& value) { model->setValue(i + 1, value); });
    return model;
}

} // namespace

void EssentialsExerciseModelBuilderHelper::extractValueFromColumns(
    const QList<QString>& columns, int position, const EssentialsExerciseValueSetter& applyValue) {
    // Calling an empty std::function would throw, so a missing setter ends the call here.
    if (!applyValue)
        return;
    // A position outside the list reads as a null string and so ends up as an absent value, like a
    // blank column.
    const QString value =
        position >= 0 && position < columns.size() ? columns.at(position) : QString();
    if (vl_isEmpty(value))
        applyValue(std::nullopt);
    else
        applyValue(value);
}

std::shared_ptr<EssentialsExerciseTemplateCellModel>
EssentialsExerciseACellModelBuilder::modelForExercise(const EssentialsExerciseSnapshot& exercise) {
    return buildModel<EssentialsExerciseACellModel>(exercise);
}

std::shared_ptr<EssentialsExerciseTemplateCellModel>
EssentialsExerciseBCellModelBuilder::modelForExercise(const EssentialsExerciseSnapshot& exercise) {
    return buildModel<EssentialsExerciseBCellModel>(exercise);
}

std::shared_ptr<EssentialsExerciseTemplateCellModel>
EssentialsExerciseCCellModelBuilder::modelForExercise(const EssentialsExerciseSnapshot& exercise) {
    return buildModel<EssentialsExerciseCCellModel>(exercise);
}

std::shared_ptr<EssentialsExerciseTemplateCellModel>
EssentialsExerciseDCellModelBuilder::modelForExercise(const EssentialsExerciseSnapshot& exercise) {
    return buildModel<EssentialsExerciseDCellModel>(exercise);
}

std::shared_ptr<EssentialsExerciseDividerCellModel>
EssentialsExerciseDividerCellModelBuilder::modelForExercise(
    const EssentialsExerciseSnapshot& exercise) {
    Q_UNUSED(exercise);
    auto model = std::make_shared<EssentialsExerciseDividerCellModel>();
    model->setDivider(true);
    return model;
}
