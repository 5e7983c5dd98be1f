#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/// One named API endpoint: the host the API client puts between the scheme and the resource
/// path, and whether it is reached over "https://" (secure) or "http://".
class Endpoint {
public:
    QString host;
    bool secure = false;

    /// The endpoint of an entry of the endpoints resource; nothing for an entry that is not a
    /// JSON object or whose members have the wrong kind.
    static std::optional<Endpoint> fromJson(const QJsonValue& json);

    bool operator==(const Endpoint&) const = default;
};
