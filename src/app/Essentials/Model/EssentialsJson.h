#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include "kit/json/JsonField.h"
#include "kit/json/JsonMapper.h"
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

/// Declares the server dates of a summary or class detail: "release_date" for `releaseDate`,
/// "created_at" and "updated_at" for the base's dates. A null or text that is not a date
/// leaves that date unset rather than failing the reply: such a class cannot be placed by
/// release or update time, and the sync leaves that one class out with a warning.
template <class M>
void serverDates(kit::JsonMapping<M>& m, kit::JsonField<QDateTime> M::*releaseDate) {
    const auto date = [&m](auto member, const QString& name, const QString& key) {
        m.field(member, name, key, VLBaseAPIModel::_dateTransformer(),
                kit::JsonBadValue::ClearsField);
    };
    date(releaseDate, QStringLiteral("releaseDate"), QStringLiteral("release_date"));
    date(&VLBaseAPIModel::createdAt, QStringLiteral("createdAt"), QStringLiteral("created_at"));
    date(&VLBaseAPIModel::updatedAt, QStringLiteral("updatedAt"), QStringLiteral("updated_at"));
}

/// A date cut to whole seconds (an invalid date stays invalid), so that a stored record and
/// the same server copy compare equal.
QDateTime wholeSeconds(const std::optional<QDateTime>& date);
/// A count or length as an unsigned whole number: absent, null or negative give 0,
/// fractions are cut.
quint64 unsignedWhole(const kit::JsonField<double>& number);
/// The text of a field, or a null text when absent or null.
QString text(const kit::JsonField<QString>& field);

} // namespace EssentialsJson
