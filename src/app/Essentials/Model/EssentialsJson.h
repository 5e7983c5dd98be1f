#pragma once

#include "kit/json/JsonField.h"
#include "kit/json/JsonTransformer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <optional>

/// Conversions shared by the content JSON models.
namespace EssentialsJson {

/// Server ids: a whole, non-negative JSON number gives its decimal text, text made of
/// decimal digits is taken as it comes; anything else (a null included) fails the model,
/// so no record is made with a key that is not a decimal id.
kit::JsonTransformer<QString> decimalIdentifier();
/// A flag that must be a JSON boolean; a null or any other value fails the model.
kit::JsonTransformer<bool> flag();
/// The cells of an exercise row: an array whose elements are text, numbers or null; any
/// other element fails the row.
kit::JsonTransformer<QJsonArray> cellList();
/// A cell's text: text as it is, a number as its decimal text, null as a null text.
QString cellText(const QJsonValue& cell);

/// A date cut to whole seconds (an invalid date stays invalid), so that a stored record and
/// the same server copy compare equal.
QDateTime wholeSeconds(const std::optional<QDateTime>& date);
/// A count or length as an unsigned whole number: absent, null or negative give 0,
/// fractions are cut.
quint64 unsignedWhole(const kit::JsonField<double>& number);
/// The text of a field, or a null text when absent or null.
QString text(const kit::JsonField<QString>& field);

} // namespace EssentialsJson
