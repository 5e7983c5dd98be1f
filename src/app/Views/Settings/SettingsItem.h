#pragma once

#include "kit/ui/ListModel.h"

#include <QString>

#include <memory>

/// One row of a settings list: a list item with an identifier unique in its list, no section
/// name (a settings list has one section), the name of the row class that draws it as cell
/// identifier, and the row's cell model.
namespace SettingsItem {

inline const QString HeaderCell = QStringLiteral("SettingsHeaderCell");
inline const QString ButtonCell = QStringLiteral("SettingsButtonCell");
inline const QString StandardCell = QStringLiteral("SettingsStandardCell");
inline const QString DividerCell = QStringLiteral("SettingsDividerCell");
inline const QString SwitchCell = QStringLiteral("SettingsSwitchCell");
inline const QString AboutCell = QStringLiteral("SettingsAboutCell");

inline kit::ListItem make(const QString& identifier, const QString& cellIdentifier,
                          std::shared_ptr<const kit::ListCellModel> model) {
    return kit::ListItem{identifier, QString(), cellIdentifier, std::move(model)};
}

} // namespace SettingsItem
