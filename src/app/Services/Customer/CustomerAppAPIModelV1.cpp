/*
 * Maps one account of the sign-in reply to a CustomerApp; an absent code, name or icon becomes an
 * empty value, which users of the list must expect.
 */
#include "Services/Customer/CustomerAppAPIModelV1.h"

void CustomerAppAPIModelV1::describe(kit::JsonMapping<CustomerAppAPIModelV1>& m) {
    using Self = CustomerAppAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.field(&Self::code, "code");
    m.field(&Self::name, "name");
    m.field(&Self::icon, "icon", "app_icon_url", kit::JsonTransformers::url());
}

CustomerApp CustomerAppAPIModelV1::model() const {
    return CustomerApp{code.valueOr(QString()), name.valueOr(QString()), icon.valueOr(QUrl())};
}
