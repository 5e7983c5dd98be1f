#include "Services/Brand/CustomerTheme.h"

void CustomerTheme::describe(kit::JsonMapping<CustomerTheme>& m) {
    VLBaseAPIModel::describe(m);
    m.notRead(QStringLiteral("createdAt"));
    m.notRead(QStringLiteral("updatedAt"));
    m.field(&CustomerTheme::primaryColor, QStringLiteral("primaryColor"),
            {.keyPath = QStringLiteral("primary_color_css"),
             .transformer = VLBaseAPIModel::hexColorTransformer()});
    m.field(&CustomerTheme::secondaryColor, QStringLiteral("secondaryColor"),
            {.keyPath = QStringLiteral("secondary_color_css"),
             .transformer = VLBaseAPIModel::hexColorTransformer()});
    m.field(&CustomerTheme::textFontName, QStringLiteral("textFontName"),
            {.keyPath = QStringLiteral("text_font_name")});
    m.field(&CustomerTheme::textBoldFontName, QStringLiteral("textBoldFontName"),
            {.keyPath = QStringLiteral("text_bold_font_name")});
    m.field(&CustomerTheme::textItalicFontName, QStringLiteral("textItalicFontName"),
            {.keyPath = QStringLiteral("text_italic_font_name")});
    m.field(&CustomerTheme::textBoldItalicFontName, QStringLiteral("textBoldItalicFontName"),
            {.keyPath = QStringLiteral("text_bolditalic_font_name")});
    m.field(&CustomerTheme::iconFontName, QStringLiteral("iconFontName"),
            {.keyPath = QStringLiteral("icon_font_name")});
}
