#pragma once

#include "Services/Config/Endpoints.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

/// The configuration of one build: the base resource "config" with the build type's overlay
/// and the brand's features and keys merged in. `ConfigService` publishes it as an immutable
/// snapshot; every change makes a new `Config`.
class Config {
public:
    std::optional<QString> buildType;
    bool development = false;
    /// Name to text: keys of outside services.
    QJsonObject keys;
    /// The name of the endpoint of `endpoints` that the API uses.
    std::optional<QString> endpoint;
    /// Name to boolean: switches that turn parts of the app on.
    QJsonObject features;
    /// Name to number or boolean: tuning values.
    QJsonObject settings;
    /// Set from the endpoints resource; none until it has loaded.
    std::optional<Endpoints> endpoints;

    bool isDevelopment() const { return development; }

    /// A configuration from a JSON object with the keys "buildType", "development", "keys",
    /// "endpoint", "features" and "settings"; nothing when the value is not an object or a
    /// member has the wrong kind (JSON null counts as absent).
    static std::optional<Config> fromJson(const QJsonValue& json);

    /// The boolean value of settings[name]; false when missing or not a boolean or number.
    bool boolSettingForKey(const QString& name) const;
    /// The boolean value of features[name]; false when missing or not a boolean or number.
    bool boolFeatureForKey(const QString& name) const;
    /// settings[name] when it is a number (a boolean counts as 1 or 0); nothing otherwise.
    std::optional<qint64> intSettingForKey(const QString& name) const;
};
