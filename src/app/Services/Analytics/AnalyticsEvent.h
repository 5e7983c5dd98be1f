#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

/// One tracked event, made anew for every track call.
struct AnalyticsEvent {
    /// A new UUID, upper-case, 36 characters with four hyphens.
    QString identifier;
    /// The event name, upper case with underscores ("AUDIO_PLAYED").
    QString name;
    /// The sender's own properties, or none.
    std::optional<QVariantMap> properties;
    /// The identified account and its traits when the event was built. They travel with the
    /// event but do not reach the client, which has them from the identify call.
    std::optional<QString> account;
    std::optional<QVariantMap> accountTraits;
};
