#pragma once

#include "Services/Brand/CustomerTheme.h"

#include "kit/json/JsonMapper.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// What makes the program one studio's app: its names, ids, addresses, theme, and the keys
/// and features it adds to the configuration. Read from the brand file "customer.json".
struct Brand {
    kit::JsonField<QString> name;
    kit::JsonField<QString> customerName;
    kit::JsonField<QString> customerLegalName;
    kit::JsonField<QString> mobileCustomerId;
    kit::JsonField<QString> appName;
    /// Endpoint name to the studio's customer identifier on that endpoint.
    kit::JsonField<QJsonObject> identifiers;
    kit::JsonField<QString> supportEmail;
    kit::JsonField<QUrl> marketingURL;
    /// A theme object that does not map leaves the brand without a theme.
    kit::JsonField<CustomerTheme> theme;
    /// "any" and build type names to objects of key entries.
    kit::JsonField<QJsonObject> keys;
    /// "any" and build type names to objects of feature switches.
    kit::JsonField<QJsonObject> features;

    static void describe(kit::JsonMapping<Brand>& m);

    /// The brand in the JSON text of a brand file; nothing when it is not JSON, not an object
    /// or does not map.
    static std::optional<Brand> fromData(const QByteArray& data);
};
