#include "Views/Settings/SettingsAboutItemBuilder.h"

#include "Services/Brand/Brand.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Bundle.h"

#include <QStringDecoder>

namespace {

std::shared_ptr<SettingsStandardCellModel> pageRow(const QString& text) {
    auto model = std::make_shared<SettingsStandardCellModel>();
    model->text = text;
    model->rightIcon = SettingsItemBuilder::DisclosureIcon;
    model->textColor = SettingsItemBuilder::DarkTextColor;
    model->rightIconColor = SettingsItemBuilder::DisclosureColor;
    model->shouldAllowSelection = true;
    return model;
}

/// `format` filled with the brand's text, or nothing when the brand has none.
std::optional<QString> line(const QString& format, const Brand* brand,
                            kit::JsonField<QString> Brand::*field) {
    if (!brand)
        return std::nullopt;
    const auto& value = (brand->*field).optional();
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return format.arg(*value);
}

} // namespace

std::optional<QString> SettingsAboutItemBuilder::document(const QString& name) {
    const auto data = kit::Bundle::main().dataForResource(name, QStringLiteral("html"));
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QList<kit::ListItem> SettingsAboutItemBuilder::items() const {
    const SettingsContext& c = context();

    auto version = pageRow(QStringLiteral("Version: %1.%2").arg(c.currentVersion, c.currentBuild));
    version->action = [](SettingsViewController* controller) { controller->showVersionHistory(); };

    const QString privacyTitle = QStringLiteral("Privacy");
    auto privacy = pageRow(privacyTitle);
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

    const Brand* brand = c.brand.get();
    auto about = std::make_shared<SettingsAboutCellModel>();
    about->builtBy = line(QStringLiteral("%1"), brand, &Brand::appName);
    about->contentCopyright = line(QStringLiteral("Content © %1"), brand, &Brand::customerName);
    about->rights =
        line(QStringLiteral("All rights reserved by %1"), brand, &Brand::customerLegalName);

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
