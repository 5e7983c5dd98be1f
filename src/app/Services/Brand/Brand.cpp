/*
 * Turns the JSON of a brand file into a Brand: describe ties each field to its names in the
 * mapping, and fromData parses the bytes, insists on an object at the top and runs that mapping.
 */
#include "Services/Brand/Brand.h"

void Brand::describe(kit::JsonMapping<Brand>& m) {
    using Self = Brand;
    m.field(&Self::name, "name");
    m.field(&Self::customerName, "customerName", "customer_name");
    m.field(&Self::customerLegalName, "customerLegalName", "customer_legal_name");
    m.field(&Self::mobileCustomerId, "mobileCustomerId", "mobile_customer_id");
    m.field(&Self::appName, "appName", "app_name");
    m.field(&Self::identifiers, "identifiers");
    m.field(&Self::supportEmail, "supportEmail", "support_email");
    m.field(&Self::marketingURL, "marketingURL", "marketing_url", kit::JsonTransformers::url());
    // The empty braces only fill the place before the last argument, which makes a bad theme cost
    // this one field and not the whole brand.
    m.field(&Self::theme, "theme", {}, kit::JsonBadValue::ClearsField);
    m.field(&Self::keys, "keys");
    m.field(&Self::features, "features");
}

std::optional<Brand> Brand::fromData(const QByteArray& data) {
    const auto json = kit::JsonMapper::parse(data);
    if (!json || !json.value().isObject())
        return std::nullopt;
    auto brand = kit::JsonMapper::model<Brand>(json.value());
    if (!brand)
        return std::nullopt;
    return std::move(brand).value();
}
