/*
 * Holds the checks and conversions that the content JSON models share. The transformers run while
 * JSON is read and refuse values of the wrong kind; the plain functions run later, when records
 * are built, and turn missing values into null text, zero or an invalid date.
 */
#include "Essentials/Model/EssentialsJson.h"

#include <cmath>
#include <limits>

namespace EssentialsJson {

namespace {

bool isDecimalDigits(const QString& text) {
    // The loop below would accept an empty text, so it is refused first.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

kit::JsonTransformer<QString> decimalIdentifier() {
    kit::JsonTransformer<QString> t;
    t.fromJson = [](const QJsonValue& json) -> kit::JsonResult<QString> {
        if (json.isDouble()) {
            // `toInteger` returns its default for a number that is not whole or does not fit, so
            // 2.5 gives -1 and is refused just like a negative id.
            const qint64 whole = json.toInteger(-1);
            if (whole >= 0 && whole == json.toInteger(-2))
                return QString::number(whole);
            return kit::JsonTransformers::badValue(
                QStringLiteral("expected a whole, non-negative id"));
        }
        if (json.isString() && isDecimalDigits(json.toString()))
            return json.toString();
        return kit::JsonTransformers::badValue(QStringLiteral("expected a decimal id"));
    };
    t.toJson = [](const std::optional<QString>& v) -> QJsonValue {
        return v ? QJsonValue(v->toLongLong()) : QJsonValue();
    };
    return t;
}

kit::JsonTransformer<bool> flag() {
    kit::JsonTransformer<bool> t;
    t.fromJson = [](const QJsonValue& json) -> kit::JsonResult<bool> {
        if (!json.isBool())
            return kit::JsonTransformers::badValue(QStringLiteral("expected a flag"));
        return json.toBool();
    };
    t.toJson = [](const std::optional<bool>& v) -> QJsonValue {
        return v ? QJsonValue(*v) : QJsonValue();
    };
    return t;
}

kit::JsonTransformer<QJsonArray> cellList() {
    kit::JsonTransformer<QJsonArray> t;
    t.fromJson = [](const QJsonValue& json) -> kit::JsonResult<QJsonArray> {
        // A null leaves the field without a value instead of failing the row.
        if (json.isNull())
            return std::nullopt;
        if (!json.isArray())
            return kit::JsonTransformers::badValue(QStringLiteral("expected an array"));
        const QJsonArray cells = json.toArray();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const QJsonValue cell = cells.at(i);
            if (!cell.isString() && !cell.isDouble() && !cell.isNull())
                return kit::JsonTransformers::badValue(
                    QStringLiteral("[%1]: expected text, a number or null").arg(i));
        }
        return cells;
    };
    t.toJson = [](const std::optional<QJsonArray>& v) -> QJsonValue {
        return v ? QJsonValue(*v) : QJsonValue();
    };
    return t;
}

QString cellText(const QJsonValue& cell) {
    if (cell.isString())
        return cell.toString();
    if (cell.isDouble()) {
        const double d = cell.toDouble();
        // Whole numbers print without an exponent: 1234567890123456 keeps its digits, where the
        // 15-digit form below would round it. The limit lies under 2^53, so the doubles are exact
        // and the cast cannot overflow.
        if (d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return QString();
}

QDateTime wholeSeconds(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid())
        return QDateTime();
    const qint64 ms = date->toMSecsSinceEpoch();
    // Rounds down on both sides of 1970: -1500 ms gives -(2499 / 1000) = -2, where plain division
    // would give -1.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

quint64 unsignedWhole(const kit::JsonField<double>& number) {
    if (!number.hasValue())
        return 0;
    const double v = number.value();
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0))
        return 0;
    // The literal rounds to 2^64 as a double. Casting a value that large would be undefined, so it
    // is capped first.
    if (v >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(v);
}

QString text(const kit::JsonField<QString>& field) {
    return field.hasValue() ? field.value() : QString();
}

} // namespace EssentialsJson
