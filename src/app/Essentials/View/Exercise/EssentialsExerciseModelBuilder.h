#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"
#include "Essentials/View/Exercise/EssentialsExerciseSnapshot.h"

#include <functional>
#include <memory>
#include <optional>

/// Receives one column's value, or nothing for a blank one.
using EssentialsExerciseValueSetter = std::function<void(const std::optional<QString>& value)>;

/// Hands one column's value to a model builder.
class EssentialsExerciseModelBuilderHelper {
public:
    /// Calls `applyValue` once: with the value of the column at `position` as it is, or with
    /// nothing when it is empty after trimming white space and line breaks (or there is no
    /// such column).
    static void extractValueFromColumns(const QList<QString>& columns, int position,
                                        const EssentialsExerciseValueSetter& applyValue);
};

/// Makes the model of a template row from an exercise, provided the exercise has exactly
/// the kind's number of columns; value i + 1 is column i. Neither shade nor divider is set.
class EssentialsExerciseACellModelBuilder {
public:
    static std::shared_ptr<EssentialsExerciseTemplateCellModel>
    modelForExercise(const EssentialsExerciseSnapshot& exercise);
};
class EssentialsExerciseBCellModelBuilder {
public:
    static std::shared_ptr<EssentialsExerciseTemplateCellModel>
    modelForExercise(const EssentialsExerciseSnapshot& exercise);
};
class EssentialsExerciseCCellModelBuilder {
public:
    static std::shared_ptr<EssentialsExerciseTemplateCellModel>
    modelForExercise(const EssentialsExerciseSnapshot& exercise);
};
class EssentialsExerciseDCellModelBuilder {
public:
    static std::shared_ptr<EssentialsExerciseTemplateCellModel>
    modelForExercise(const EssentialsExerciseSnapshot& exercise);
};

/// The model of an exercise marked as a divider: `divider` set, nothing else.
class EssentialsExerciseDividerCellModelBuilder {
public:
    static std::shared_ptr<EssentialsExerciseDividerCellModel>
    modelForExercise(const EssentialsExerciseSnapshot& exercise);
};
