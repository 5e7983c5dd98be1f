#pragma once

#include "kit/ui/ListModel.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class SettingsViewController;

/// What a tapped settings row does, given the screen that shows it (to push, to open the
/// mail or to ask for sign-out). Runs on the main thread.
using SettingsItemAction = std::function<void(SettingsViewController* controller)>;
/// What the switch row does with the switch's new state (true: on). Runs on the main thread.
using SettingsSwitchAction = std::function<void(bool on)>;

/// The cell models of the settings rows: plain value holders filled by the item builders and
/// shown by the row of the same name. A model without an action does nothing when tapped.
/// Models are made once per list and never compared for sameness (a list is always shown
/// whole), so no two models count as equal.
class SettingsCellModel : public kit::ListCellModel {
public:
    SettingsItemAction action;

    bool isEqual(const kit::ListCellModel& other) const override { return &other == this; }
};

/// The account header: the member's name, e-mail, location and subscription state, and the
/// photo's address. Absent texts leave their lines out.
class SettingsHeaderCellModel : public SettingsCellModel {
public:
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> location;
    std::optional<QString> subscriptionStatus;
    QUrl artwork;
};

/// A centred button text.
class SettingsButtonCellModel : public SettingsCellModel {
public:
    std::optional<QString> title;
};

/// A text with a right-hand glyph of the icon font.
class SettingsStandardCellModel : public SettingsCellModel {
public:
    std::optional<QString> text;
    std::optional<QString> rightIcon;
    QColor textColor;
    QColor rightIconColor;
    bool shouldAllowSelection = false;
};

/// A 1-point line (thin) or a 22-point band with a line along each edge (thick).
class SettingsDividerCellModel : public SettingsCellModel {
public:
    bool thin = false;
    bool isThin() const { return thin; }
};

/// The about text: three lines, each left out when absent.
class SettingsAboutCellModel : public SettingsCellModel {
public:
    std::optional<QString> builtBy;
    std::optional<QString> contentCopyright;
    std::optional<QString> rights;
};

/// A text with a switch; `enabled` is the switch's starting state.
class SettingsSwitchCellModel : public kit::ListCellModel {
public:
    std::optional<QString> text;
    std::optional<QString> rightIcon;
    QColor textColor;
    bool enabled = false;
    SettingsSwitchAction action;

    bool isEqual(const kit::ListCellModel& other) const override { return &other == this; }
};
