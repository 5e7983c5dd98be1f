/*
 * Turns the context into the rows of the main settings list. It first fills a cell model for each
 * possible row, then decides from the configuration and mail support whether share and feedback
 * appear, and finally appends the rows with the dividers that fit that choice. Row actions are
 * stored as functions and run later, when a row is used, not while the list is built.
 */
#include "Views/Settings/SettingsPrimaryItemBuilder.h"

#include "Services/Brand/Brand.h"
#include "Services/Config/Config.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsViewController.h"

std::optional<QString>
SettingsPrimaryItemBuilder::displayName(const std::optional<QString>& firstName,
                                        const std::optional<QString>& lastName) {
    if (firstName && lastName)
        return QStringLiteral("%1 %2").arg(*firstName, *lastName);
    // Reached when at least one name is absent. A last name alone therefore gives no name, because
    // the first name returned here is empty.
    return firstName;
}

std::optional<QString>
SettingsPrimaryItemBuilder::displayLocation(const std::optional<QString>& city,
                                            const std::optional<QString>& country) {
    if (city && country)
        return QStringLiteral("%1, %2").arg(*city, *country);
    // At most one of the two is present here; if neither is, the empty country is returned.
    return city ? city : country;
}

QList<kit::ListItem> SettingsPrimaryItemBuilder::items() const {
    const SettingsContext& c = context();

    auto header = std::make_shared<SettingsHeaderCellModel>();
    // Without a stored account the header row is still listed, with its name, e-mail, location and
    // photo address left unset.
    if (c.account) {
        header->artwork = c.account->photoURL;
        header->name = displayName(c.account->firstName, c.account->lastName);
        header->location = displayLocation(c.account->city, c.account->country);
        header->email = c.account->email;
    }
    header->subscriptionStatus = c.subscriptionStatus;

    auto share = std::make_shared<SettingsButtonCellModel>();
    share->title = QStringLiteral("Tell friends about %1").arg(c.appName);

    auto feedback = std::make_shared<SettingsButtonCellModel>();
    feedback->title = QStringLiteral("Send Feedback");
    // The controller arrives as an argument when the action runs. Capturing one here would tie the
    // model to a screen while the list may be built on another thread.
    feedback->action = [](SettingsViewController* controller) { controller->sendFeedback(); };

    auto cellular = std::make_shared<SettingsSwitchCellModel>();
    cellular->text = QStringLiteral("Allow Cellular Downloads");
    cellular->textColor = DarkTextColor;
    // The switch starts from the value read into the context; later changes go through the action
    // below.
    cellular->enabled = c.allowCellularDownloads;
    cellular->action = [](bool on) { SettingsViewController::allowCellularDownloads(on); };

    auto about = std::make_shared<SettingsStandardCellModel>();
    about->text = QStringLiteral("About");
    about->rightIcon = DisclosureIcon;
    about->textColor = DarkTextColor;
    about->rightIconColor = DisclosureColor;
    about->shouldAllowSelection = true;
    about->action = [](SettingsViewController* controller) { controller->showAbout(); };

    auto signout = std::make_shared<SettingsStandardCellModel>();
    signout->text = QStringLiteral("Sign Out");
    signout->rightIcon = QStringLiteral("\u26A0");
    signout->textColor = QColor(0xff, 0x00, 0x00);
    signout->rightIconColor = QColor(0xff, 0x00, 0x00);
    signout->shouldAllowSelection = true;
    signout->action = [](SettingsViewController* controller) { controller->showSignoutSheet(); };

    // The null test comes first, so a missing configuration hides both optional rows instead of
    // being dereferenced.
    const bool feedbackShown =
        c.config && c.config->boolFeatureForKey(SendFeedbackFeature) && c.canSendMail;
    const bool shareShown = c.config && c.config->boolFeatureForKey(TellFriendsFeature);

    // Dividers depend on which optional rows are shown. With share and feedback the list has 13
    // rows, with one of them 11, and with neither 9, as the cellular row then follows the thick
    // divider under the header directly.
    QList<kit::ListItem> items;
    items << createDividerItem(true)
          << SettingsItem::make(SettingsItem::HeaderCell, SettingsItem::HeaderCell, header)
          << createDividerItem(true);
    if (shareShown)
        items << SettingsItem::make(QStringLiteral("share"), SettingsItem::ButtonCell, share);
    // This divider separates share from feedback, so it is needed only when both are there.
    if (shareShown && feedbackShown)
        items << createDividerItem(true);
    if (feedbackShown)
        items << SettingsItem::make(QStringLiteral("feedback"), SettingsItem::ButtonCell, feedback);
    // One thin divider closes the optional group, whichever of its rows is last.
    if (shareShown || feedbackShown)
        items << createDividerItem(false);
    items << SettingsItem::make(QStringLiteral("cellular"), SettingsItem::SwitchCell, cellular)
          << createDividerItem(false)
          << SettingsItem::make(QStringLiteral("about"), SettingsItem::StandardCell, about)
          << createDividerItem(false)
          << SettingsItem::make(QStringLiteral("signout"), SettingsItem::StandardCell, signout)
          << createDividerItem(true);
    return items;
}
