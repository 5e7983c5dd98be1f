/*
 * Adds the theme's two colours and five font names to the mapping that the base model describes,
 * reading the colours through a hex colour transformer.
 */
#include "Services/Brand/CustomerTheme.h"

void CustomerTheme::describe(kit::JsonMapping<CustomerTheme>& m) {
    using Self = CustomerTheme;
    // The brand file carries no creation or update times.
    VLBaseAPIModel::describe(m);
    // Stands after the base mapping so that it has the last word on these two names.
    m.notRead(QStringLiteral("createdAt")).notRead(QStringLiteral("updatedAt"));
    m.field(&Self::primaryColor, "primaryColor", "primary_color_css", _hexColorTransformer());
    m.field(&Self::secondaryColor, "secondaryColor", "secondary_color_css", _hexColorTransformer());
    m.field(&Self::textFontName, "textFontName", "text_font_name");
    m.field(&Self::textBoldFontName, "textBoldFontName", "text_bold_font_name");
    m.field(&Self::textItalicFontName, "textItalicFontName", "text_italic_font_name");
    m.field(&Self::textBoldItalicFontName, "textBoldItalicFontName", "text_bolditalic_font_name");
    m.field(&Self::iconFontName, "iconFontName", "icon_font_name");
}
