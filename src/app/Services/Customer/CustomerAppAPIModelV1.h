#pragma once

#include "Services/API/VLBaseAPIModel.h"
#include "Services/Customer/CustomerApp.h"

#include <QString>
#include <QUrl>

/// One entry of the "accounts" list of the preview sign-in.
struct CustomerAppAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> code; ///< "code"
    kit::JsonField<QString> name; ///< "name"
    kit::JsonField<QUrl> icon;    ///< "app_icon_url"

    static void describe(kit::JsonMapping<CustomerAppAPIModelV1>& m);

    CustomerApp model() const;
};
