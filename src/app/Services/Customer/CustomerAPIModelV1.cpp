/*
 * Translates the server's customer object into a Customer with a new Brand. describe() ties each
 * field to its key in the reply, and model() then copies the mapped fields over. Font and icon-set
 * names pass through here exactly as the server wrote them; CustomerService corrects them
 * afterwards.
 */
#include "Services/Customer/CustomerAPIModelV1.h"

#include "Services/Customer/Customer.h"

void CustomerAPIModelV1::describe(kit::JsonMapping<CustomerAPIModelV1>& m) {
    using Self = CustomerAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.field(&Self::icon, "icon", "icon");
    m.field(&Self::launchScreens, "launchScreens", "launch_screens");
    m.field(&Self::welcomeScreens, "welcomeScreens", "welcome_screens");
    m.field(&Self::primaryColor, "primaryColor", "theme.primary_color", _hexColorTransformer());
    m.field(&Self::secondaryColor, "secondaryColor", "theme.secondary_color",
            _hexColorTransformer());
    m.field(&Self::fontName, "fontName", "theme.font");
    m.field(&Self::iconSetName, "iconSetName", "theme.icon_set");
    m.field(&Self::boldFontName, "boldFontName", "theme.text_bold_font_name");
    m.field(&Self::italicFontName, "italicFontName", "theme.text_italic_font_name");
    m.field(&Self::boldItalicFontName, "boldItalicFontName", "theme.text_bolditalic_font_name");
    m.field(&Self::supportEmail, "supportEmail", "support_marketing.support_email");
    m.field(&Self::marketingWebAddress, "marketingWebAddress",
            "support_marketing.marketing_web_address", kit::JsonTransformers::url());
    m.field(&Self::supportWebAddress, "supportWebAddress", "support_marketing.support_web_address");
    m.field(&Self::supportEmailForCorrespondence, "supportEmailForCorrespondence",
            "support_marketing.support_email_for_correspondence");
}

std::shared_ptr<Customer> CustomerAPIModelV1::model() const {
    auto customer = std::make_shared<Customer>();
    // An absent object becomes an empty one, so a later lookup of an icon or welcome-screen key
    // finds no value and the customer is still usable.
    customer->icon = icon.valueOr(QJsonObject());
    customer->launchScreens = launchScreens.valueOr(QJsonObject());
    customer->welcomeScreens = welcomeScreens.valueOr(QJsonObject());

    CustomerTheme theme;
    // The fields are copied whole, not read with valueOr, so an absent one stays absent.
    // CustomerService::correctBrandFonts depends on that: it fills in a missing bold name from the
    // text font's name.
    theme.primaryColor = primaryColor;
    theme.secondaryColor = secondaryColor;
    theme.textFontName = fontName;
    theme.iconFontName = iconSetName;
    theme.textBoldFontName = boldFontName;
    theme.textItalicFontName = italicFontName;
    theme.textBoldItalicFontName = boldItalicFontName;

    // The brand's identifiers are not set here, because they need the customer code and the
    // configured endpoint; fetchAndApplyDynamicCustomer adds them before the brand becomes
    // current.
    auto brand = std::make_shared<Brand>();
    brand->marketingURL = marketingWebAddress;
    brand->supportEmail = supportEmail;
    brand->theme = theme;
    customer->brand = std::move(brand);
    return customer;
}
