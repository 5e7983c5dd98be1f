/*
 * Reads one exercise row of a routine from JSON and turns it into a record with its cells.
 * `describe` declares the keys and the checks on them, and `exerciseModel` works on the fields
 * filled that way. The cells stay a raw JSON array in between and become text when the record is
 * built.
 */
#include "Essentials/Model/EssentialsExerciseAPIModelV1.h"

#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsJson.h"

void EssentialsExerciseAPIModelV1::describe(kit::JsonMapping<EssentialsExerciseAPIModelV1>& m) {
    using Self = EssentialsExerciseAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::columns, QStringLiteral("columns"), QStringLiteral("exercise_cols"),
            EssentialsJson::cellList());
    m.field(&Self::isDivider, QStringLiteral("divider"), QStringLiteral("style.divider"),
            EssentialsJson::flag());
    m.field(&Self::shade, QStringLiteral("shade"), QStringLiteral("style.shade"),
            _hexColorTransformer());
}

std::shared_ptr<EssentialsExercise> EssentialsExerciseAPIModelV1::exerciseModel() const {
    auto exercise = std::make_shared<EssentialsExercise>();
    exercise->setIdentifier(EssentialsJson::text(identifier));
    exercise->setDivider(isDivider.valueOr(false));
    // Without a shade the setter is not called, so the row keeps the record's own default.
    if (shade.hasValue())
        exercise->setShade(shade.value());
    EssentialsExercise::Columns cells;
    if (columns.hasValue()) {
        const QJsonArray values = columns.value();
        cells.reserve(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            auto column = std::make_shared<EssentialsExerciseColumn>();
            column->setValue(EssentialsJson::cellText(values.at(i)));
            // The array index is the position, so a null cell keeps its place: ["10", null, 5]
            // gives positions 0, 1 and 2.
            column->setPosition(static_cast<quint64>(i));
            cells.append(std::move(column));
        }
    }
    exercise->setColumns(cells);
    return exercise;
}
