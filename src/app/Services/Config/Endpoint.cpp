/*
 * Reads one endpoint entry from JSON: an absent or null member keeps its default, while a member
 * of another kind refuses the whole entry.
 */
#include "Services/Config/Endpoint.h"

#include <QJsonObject>

std::optional<Endpoint> Endpoint::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    Endpoint endpoint;
    const QJsonValue host = object.value(QLatin1String("host"));
    const QJsonValue secure = object.value(QLatin1String("secure"));
    if (host.isString())
        endpoint.host = host.toString();
    else if (!host.isUndefined() && !host.isNull())
        return std::nullopt;
    // {"secure": "true"} is refused because a string is not a bool; {} gives an empty host and
    // secure false.
    if (secure.isBool())
        endpoint.secure = secure.toBool();
    else if (!secure.isUndefined() && !secure.isNull())
        return std::nullopt;
    return endpoint;
}
