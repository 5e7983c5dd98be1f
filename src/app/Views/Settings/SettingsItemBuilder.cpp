/*
 * Makes the divider rows that a settings list puts between its other rows.
 */
#include "Views/Settings/SettingsItemBuilder.h"

#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsItem.h"

#include <QUuid>

kit::ListItem SettingsItemBuilder::createDividerItem(bool thin) {
    auto model = std::make_shared<SettingsDividerCellModel>();
    model->thin = thin;
    // One list holds several dividers, so a fixed identifier would clash; a new UUID keeps each
    // one unique.
    return SettingsItem::make(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                              SettingsItem::DividerCell, model);
}
