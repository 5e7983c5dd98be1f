#pragma once

#include "kit/json/JsonResult.h"

#include <QColor>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <optional>

namespace kit {

/// A two-way conversion between a JSON value and a property value.
///
/// `fromJson` is given the JSON value of a present key; a JSON null arrives as a null
/// QJsonValue (absent keys never reach it). It answers a value, nothing (the field becomes
/// null) or an error (the field holds a bad value). `toJson` is given the property's value, or
/// nothing for a null field. A transformer without `fromJson` is not used.
template <class T> struct JsonTransformer {
    std::function<JsonResult<T>(const QJsonValue&)> fromJson;
    std::function<QJsonValue(const std::optional<T>&)> toJson;

    explicit operator bool() const { return static_cast<bool>(fromJson); }
};

/// The mapper's standard transformers.
class JsonTransformers {
public:
    /// Text to URL: text that is not an absolute URL (a scheme, no spaces or other characters a
    /// URL cannot hold) gives nothing; null gives nothing; a value that is not text is an error.
    static JsonTransformer<QUrl> url();

    /// Server ids to decimal text: a whole JSON number gives its exact decimal text ("42",
    /// never "42.0"; exact over the whole signed 64-bit range); text is taken as it comes;
    /// null gives nothing. A fraction, a number outside the signed 64-bit range or any other
    /// value is an error. Written back as a number when the text is one.
    static JsonTransformer<QString> integerText();

    /// ISO-8601 text with date and time, or a date alone (midnight UTC), to the instant (see
    /// kit::Iso8601); written in `writeZone`, or as null when it cannot be written. Null gives
    /// nothing; other text, or a value that is not text, is an error.
    static JsonTransformer<QDateTime> iso8601Date(const QTimeZone& writeZone);

    /// CSS hex colour text to colour (see kit::CssColor): null and empty text give opaque black;
    /// text that is not a hex colour, or a value that is not text, is an error.
    static JsonTransformer<QColor> cssColor();

    /// The error a transformer answers for a value it cannot convert.
    static Error badValue(const QString& reason);
};

} // namespace kit
