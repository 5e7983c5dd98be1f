#pragma once

#include "Views/Settings/SettingsItemBuilder.h"

#include <optional>

/// The About list: the version (opening the version history), Privacy and Terms (opening the
/// bundle's "privacy.html" and "terms.html", read when the list is built) and the about text.
class SettingsAboutItemBuilder : public SettingsItemBuilder {
public:
    using SettingsItemBuilder::SettingsItemBuilder;

    QList<kit::ListItem> items() const override;

    /// The bundle's HTML document `name` ("privacy", "terms") as UTF-8 text; nothing when it
    /// is missing or not valid UTF-8.
    static std::optional<QString> document(const QString& name);
};
