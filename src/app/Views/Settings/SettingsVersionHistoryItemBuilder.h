#pragma once

#include "Views/Settings/SettingsItemBuilder.h"

/// The version-history list: every version the app has run as, oldest first, each with its
/// build when the version and build histories pair up (same length), each followed by a thin
/// divider. The rows take no taps.
class SettingsVersionHistoryItemBuilder : public SettingsItemBuilder {
public:
    using SettingsItemBuilder::SettingsItemBuilder;

    QList<kit::ListItem> items() const override;
};
