#pragma once

#include "Services/Config/Endpoint.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

/// The named API endpoints of the endpoints resource.
class Endpoints {
public:
    QMap<QString, Endpoint> endpoints;

    /// Maps the resource's JSON object: its "endpoints" object entry by entry, leaving out an
    /// entry that is not an endpoint object. Nothing when the value is not a JSON object or
    /// "endpoints" is there but is not an object.
    static std::optional<Endpoints> fromJson(const QJsonValue& json);

    bool operator==(const Endpoints&) const = default;
};
