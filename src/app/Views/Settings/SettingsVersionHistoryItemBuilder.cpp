/*
 * Turns the context's version and build histories into rows that take no selection, one per
 * version in list order, each followed by a divider.
 */
#include "Views/Settings/SettingsVersionHistoryItemBuilder.h"

#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsItem.h"

QList<kit::ListItem> SettingsVersionHistoryItemBuilder::items() const {
    const QStringList& versions = context().versionHistory;
    const QStringList& builds = context().buildHistory;
    // Lists of different length can't be matched by index, so builds are then left out. When
    // paired, version 1.2 and build 34 read 1.2.34.
    const bool paired = versions.size() == builds.size();
    QList<kit::ListItem> items;
    for (qsizetype i = 0; i < versions.size(); ++i) {
        auto model = std::make_shared<SettingsStandardCellModel>();
        model->text = paired ? QStringLiteral("%1.%2").arg(versions[i], builds[i]) : versions[i];
        model->textColor = DarkTextColor;
        model->rightIconColor = DisclosureColor;
        model->shouldAllowSelection = false;
        model->action = [](SettingsViewController*) {};
        items << SettingsItem::make(versions[i], SettingsItem::StandardCell, model)
              << createDividerItem(true);
    }
    return items;
}
