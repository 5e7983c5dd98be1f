#pragma once

#include "Views/Settings/SettingsItemBuilder.h"

/// The main settings list: the account header, share and feedback when the configuration
/// turns them on ("tell_friends"; "send_feedback" with mail possible), the cellular-download
/// switch, About and Sign Out, separated by dividers.
class SettingsPrimaryItemBuilder : public SettingsItemBuilder {
public:
    using SettingsItemBuilder::SettingsItemBuilder;

    static inline const QString TellFriendsFeature = QStringLiteral("tell_friends");
    static inline const QString SendFeedbackFeature = QStringLiteral("send_feedback");

    QList<kit::ListItem> items() const override;

    /// "First Last", the first name alone, or nothing (a last name alone shows nothing).
    static std::optional<QString> displayName(const std::optional<QString>& firstName,
                                              const std::optional<QString>& lastName);
    /// "City, Country", either alone, or nothing.
    static std::optional<QString> displayLocation(const std::optional<QString>& city,
                                                  const std::optional<QString>& country);
};
