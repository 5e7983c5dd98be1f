/*
 * Builds pairs of functions that convert one kind of property value from and to JSON. When
 * reading, a pair tests for null first, then the JSON type, then the content, and answers a value,
 * nothing or an error made by badValue. When writing, a missing value becomes JSON null. The pairs
 * share no state, so they can be built in any order.
 */
#include "kit/json/JsonTransformer.h"

#include "kit/core/CssColor.h"
#include "kit/core/Iso8601.h"
#include "kit/json/JsonMapper.h"

namespace kit {

Error JsonTransformers::badValue(const QString& reason) {
    return Error{JsonMapper::errorDomain(), JsonMapper::BadValue, reason};
}

JsonTransformer<QUrl> JsonTransformers::url() {
    return {[](const QJsonValue& json) -> JsonResult<QUrl> {
                if (json.isNull())
                    return std::nullopt;
                if (!json.isString())
                    return badValue(QStringLiteral("expected URL text"));
                const QString text = json.toString();
                const QUrl url(text, QUrl::StrictMode);
                // Unusable text gives nothing instead of an error. The relative test is needed
                // besides isValid(), because text without a scheme, such as "/img/1.png", can
                // still be a valid URL.
                if (text.isEmpty() || !url.isValid() || url.isRelative())
                    return std::nullopt;
                return url;
            },
            [](const std::optional<QUrl>& url) -> QJsonValue {
                return url ? QJsonValue(url->toString(QUrl::FullyEncoded)) : QJsonValue();
            }};
}

JsonTransformer<QString> JsonTransformers::integerText() {
    return {[](const QJsonValue& json) -> JsonResult<QString> {
                if (json.isNull())
                    return std::nullopt;
                if (json.isString())
                    return json.toString();
                if (!json.isDouble())
                    return badValue(QStringLiteral("expected a whole number"));
                // Qt keeps whole JSON numbers as 64-bit integers; toInteger() answers the
                // default only for fractions and numbers outside the range, so two different
                // defaults tell those apart from a real value.
                const qint64 a = json.toInteger(0);
                // For 1.5 the two calls answer 0 and 1, which differ; for a real 0 both answer 0.
                const qint64 b = json.toInteger(1);
                if (a != b)
                    return badValue(QStringLiteral("expected a whole number in the 64-bit range"));
                return QString::number(a);
            },
            [](const std::optional<QString>& text) -> QJsonValue {
                if (!text)
                    return QJsonValue();
                bool ok = false;
                const qint64 number = text->toLongLong(&ok);
                // Only text that survives the round trip becomes a number: "42" is written as 42,
                // but "007" parses to 7, whose text is "7", so it stays text and keeps its zeros.
                // Text beyond 64 bits fails to parse and stays text too.
                if (ok && QString::number(number) == *text)
                    return QJsonValue(number);
                return QJsonValue(*text);
            }};
}

JsonTransformer<QDateTime> JsonTransformers::iso8601Date(const QTimeZone& writeZone) {
    return {[](const QJsonValue& json) -> JsonResult<QDateTime> {
                if (json.isNull())
                    return std::nullopt;
                if (!json.isString())
                    return badValue(QStringLiteral("expected ISO-8601 date text"));
                if (auto date = Iso8601::parse(json.toString()))
                    return *date;
                return badValue(QStringLiteral("not an ISO-8601 date with time: \"%1\"")
                                    .arg(json.toString().left(64)));
            },
            [writeZone](const std::optional<QDateTime>& date) -> QJsonValue {
                // A null string stands both for a missing date and for one that could not be
                // written, so one test covers both.
                const QString text = date ? Iso8601::format(*date, writeZone) : QString();
                return text.isNull() ? QJsonValue() : QJsonValue(text); // a date or null
            }};
}

JsonTransformer<QColor> JsonTransformers::cssColor() {
    return {[](const QJsonValue& json) -> JsonResult<QColor> {
                // Null reads as a real colour, so such a field is written back as black, not as
                // null.
                if (json.isNull())
                    return QColor(Qt::black);
                if (!json.isString())
                    return badValue(QStringLiteral("expected CSS hex colour text"));
                if (auto color = CssColor::read(json.toString()))
                    return *color;
                return badValue(
                    QStringLiteral("not a CSS hex colour: \"%1\"").arg(json.toString().left(64)));
            },
            [](const std::optional<QColor>& color) -> QJsonValue {
                return color ? QJsonValue(CssColor::write(*color)) : QJsonValue();
            }};
}

} // namespace kit
