#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

struct Customer;

/// The customer object of "/customers/pellum". Absent keys leave their property empty.
struct CustomerAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QJsonObject> icon;           ///< "icon"
    kit::JsonField<QJsonObject> launchScreens;  ///< "launch_screens"
    kit::JsonField<QJsonObject> welcomeScreens; ///< "welcome_screens"
    kit::JsonField<QColor> primaryColor;        ///< "theme.primary_color", CSS hex
    kit::JsonField<QColor> secondaryColor;      ///< "theme.secondary_color", CSS hex
    kit::JsonField<QString> fontName;           ///< "theme.font"
    kit::JsonField<QString> iconSetName;        ///< "theme.icon_set"
    kit::JsonField<QString> boldFontName;       ///< "theme.text_bold_font_name"
    kit::JsonField<QString> italicFontName;     ///< "theme.text_italic_font_name"
    kit::JsonField<QString> boldItalicFontName; ///< "theme.text_bolditalic_font_name"
    kit::JsonField<QString> supportEmail;       ///< "support_marketing.support_email"
    kit::JsonField<QUrl> marketingWebAddress;   ///< "support_marketing.marketing_web_address"
    kit::JsonField<QString> supportWebAddress;  ///< "support_marketing.support_web_address"
    /// "support_marketing.support_email_for_correspondence"
    kit::JsonField<QString> supportEmailForCorrespondence;

    static void describe(kit::JsonMapping<CustomerAPIModelV1>& m);

    /// A new customer: the three objects as they are, and a brand holding only the theme
    /// (colours, the server's font and icon-set names), the marketing URL and the support
    /// address. The brand's other fields stay empty.
    std::shared_ptr<Customer> model() const;
};
