/*
 * Turns parsed JSON into a configuration and reads single switches and numbers out of it. Parsing
 * is all or nothing: one member of the wrong kind discards the whole result. Entries inside the
 * keys, features and settings objects are not checked there, so the getters tolerate other kinds
 * and fall back to false or to nothing.
 */
#include "Services/Config/Config.h"

#include <cmath>
#include <limits>

namespace {

bool boolValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    // Any non-zero number is true, so 1 and 0.5 switch on and 0 switches off; the string "true" is
    // still false.
    if (value.isDouble())
        return value.toDouble() != 0;
    return false;
}

bool readText(const QJsonObject& object, const char* key, std::optional<QString>& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    // The result means "no error" rather than "found": an absent member leaves `into` at its
    // default and parsing goes on.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

bool readObject(const QJsonObject& object, const char* key, QJsonObject& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject())
        return false;
    into = value.toObject();
    return true;
}

} // namespace

std::optional<Config> Config::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    Config config;
    const QJsonValue development = object.value(QLatin1String("development"));
    if (development.isBool())
        config.development = development.toBool();
    else if (!development.isUndefined() && !development.isNull())
        return std::nullopt;
    if (!readText(object, "buildType", config.buildType) ||
        !readText(object, "endpoint", config.endpoint) ||
        !readObject(object, "keys", config.keys) ||
        !readObject(object, "features", config.features) ||
        !readObject(object, "settings", config.settings))
        return std::nullopt;
    return config;
}

bool Config::boolSettingForKey(const QString& name) const {
    return boolValue(settings.value(name));
}

bool Config::boolFeatureForKey(const QString& name) const {
    return boolValue(features.value(name));
}

std::optional<qint64> Config::intSettingForKey(const QString& name) const {
    const QJsonValue value = settings.value(name);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (!value.isDouble())
        return std::nullopt;
    // As a double, the largest qint64 rounds up to 2^63, which no longer fits the type, so
    // equality has to saturate too before the cast below.
    const double number = value.toDouble();
    // Out-of-range numbers saturate rather than overflow.
    if (number >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (number <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(std::trunc(number));
}
