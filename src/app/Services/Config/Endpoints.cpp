/*
 * Builds the map of named endpoints, leaving the check of each entry to Endpoint::fromJson.
 */
#include "Services/Config/Endpoints.h"

#include <QJsonObject>

std::optional<Endpoints> Endpoints::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue entries = json.toObject().value(QLatin1String("endpoints"));
    Endpoints result;
    // An absent or null list is a valid reply with no endpoints, so the caller gets an empty map
    // and not a failure.
    if (entries.isUndefined() || entries.isNull())
        return result;
    if (!entries.isObject())
        return std::nullopt;
    const QJsonObject object = entries.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (const auto endpoint = Endpoint::fromJson(it.value()))
            result.endpoints.insert(it.key(), *endpoint);
    return result;
}
