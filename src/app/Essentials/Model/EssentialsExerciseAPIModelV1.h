#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QColor>
#include <QJsonArray>
#include <QString>

#include <memory>

class EssentialsExercise;

/// One element of a routine's "exercises".
struct EssentialsExerciseAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier; ///< "id", decimal text
    kit::JsonField<QJsonArray> columns; ///< "exercise_cols": text, numbers or null
    kit::JsonField<bool> isDivider;     ///< "style"."divider"
    kit::JsonField<QColor> shade;       ///< "style"."shade"

    static void describe(kit::JsonMapping<EssentialsExerciseAPIModelV1>& m);

    /// A new unsaved row with its columns at positions 0..n-1 (no row identifier yet).
    std::shared_ptr<EssentialsExercise> exerciseModel() const;
};
