#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include "kit/json/JsonMapper.h"

#include <QColor>
#include <QString>

/// The brand's theme: two colours (CSS hex colour texts) and the names of its five fonts.
struct CustomerTheme : VLBaseAPIModel {
    kit::JsonField<QColor> primaryColor;
    kit::JsonField<QColor> secondaryColor;
    kit::JsonField<QString> textFontName;
    kit::JsonField<QString> textBoldFontName;
    kit::JsonField<QString> textItalicFontName;
    kit::JsonField<QString> textBoldItalicFontName;
    kit::JsonField<QString> iconFontName;

    static void describe(kit::JsonMapping<CustomerTheme>& m);
};
