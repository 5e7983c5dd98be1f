/*
 * Assembles the rows of the About list from the settings context, the brand and two bundled HTML
 * documents. Each tappable row starts from a shared template and then gets its own action, which
 * calls back into the settings controller that shows the list. The about text at the end is put
 * together from whichever names are available.
 */
#include "Views/Settings/SettingsAboutItemBuilder.h"

#include "Services/Brand/Brand.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Bundle.h"

#include <QStringDecoder>

namespace {

// The row is selectable from the start, but its action is still empty; the caller has to set it.
std::shared_ptr<SettingsStandardCellModel> pageRow(const QString& text) {
    auto model = std::make_shared<SettingsStandardCellModel>();
    model->text = text;
    model->rightIcon = SettingsItemBuilder::DisclosureIcon;
    model->textColor = SettingsItemBuilder::DarkTextColor;
    model->rightIconColor = SettingsItemBuilder::DisclosureColor;
    model->shouldAllowSelection = true;
    return model;
}

/// The first of the brand's texts that is present and not blank.
std::optional<QString> firstOf(const Brand* brand,
                               std::initializer_list<kit::JsonField<QString> Brand::*> fields) {
    // No brand is treated like a brand without names, which lets the caller fall back to the app's
    // name.
    if (!brand)
        return std::nullopt;
    // The order of the fields is their priority. A value of spaces only is passed over, and the
    // chosen one is returned trimmed.
    for (const auto field : fields)
        if (const auto& value = (brand->*field).optional(); value && !value->trimmed().isEmpty())
            return value->trimmed();
    return std::nullopt;
}

} // namespace

std::optional<QString> SettingsAboutItemBuilder::document(const QString& name) {
    const auto data = kit::Bundle::main().dataForResource(name, QStringLiteral("html"));
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    // One invalid byte sequence rejects the whole document, rather than showing text with
    // replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QList<kit::ListItem> SettingsAboutItemBuilder::items() const {
    const SettingsContext& c = context();

    // Version "1.2" and build "345" give "Version: 1.2.345". Passing both to one arg call keeps a
    // percent sign in the first from being taken for a placeholder.
    auto version = pageRow(QStringLiteral("Version: %1.%2").arg(c.currentVersion, c.currentBuild));
    version->action = [](SettingsViewController* controller) { controller->showVersionHistory(); };

    const QString privacyTitle = QStringLiteral("Privacy");
    auto privacy = pageRow(privacyTitle);
    // The document is read here and kept in the lambda, so tapping does no file access. If it
    // could not be read, the row still appears and passes on an empty optional.
    privacy->action = [privacyTitle, content = document(QStringLiteral("privacy"))](
                          SettingsViewController* controller) {
        controller->showContent(QStringLiteral("PRIVACY"), privacyTitle, content);
    };

    const QString termsTitle = QStringLiteral("Terms");
    auto terms = pageRow(termsTitle);
    terms->action = [termsTitle, content = document(QStringLiteral("terms"))](
                        SettingsViewController* controller) {
        controller->showContent(QStringLiteral("TERMS"), termsTitle, content);
    };

    // Who made the program, whose the content is, and the rights; a studio picked in the
    // preview app has no names in its brand and goes by its app's name.
    auto about = std::make_shared<SettingsAboutCellModel>();
    if (!c.displayName.isEmpty())
        about->builtBy = QStringLiteral("Built by %1").arg(c.displayName);
    const QString owner = firstOf(c.brand.get(), {&Brand::customerLegalName, &Brand::customerName})
                              .value_or(c.appName);
    if (!owner.isEmpty())
        about->contentCopyright = QStringLiteral("Content © %1").arg(owner);
    // Set unconditionally, so the about text has at least this line.
    about->rights = QStringLiteral("All rights reserved.");

    QList<kit::ListItem> items;
    items << createDividerItem(false)
          << SettingsItem::make(QStringLiteral("version"), SettingsItem::StandardCell, version)
          << createDividerItem(false)
          << SettingsItem::make(QStringLiteral("privacy"), SettingsItem::StandardCell, privacy)
          << createDividerItem(true)
          << SettingsItem::make(QStringLiteral("terms"), SettingsItem::StandardCell, terms)
          << createDividerItem(true)
          << SettingsItem::make(QStringLiteral("about"), SettingsItem::AboutCell, about);
    return items;
}
