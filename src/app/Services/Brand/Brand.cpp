#include "Services/Brand/Brand.h"

void Brand::describe(kit::JsonMapping<Brand>& m) {
    m.field(&Brand::name, QStringLiteral("name"));
    m.field(&Brand::customerName, QStringLiteral("customerName"),
            {.keyPath = QStringLiteral("customer_name")});
    m.field(&Brand::customerLegalName, QStringLiteral("customerLegalName"),
            {.keyPath = QStringLiteral("customer_legal_name")});
    m.field(&Brand::mobileCustomerId, QStringLiteral("mobileCustomerId"),
            {.keyPath = QStringLiteral("mobile_customer_id")});
    m.field(&Brand::appName, QStringLiteral("appName"), {.keyPath = QStringLiteral("app_name")});
    m.field(&Brand::identifiers, QStringLiteral("identifiers"));
    m.field(&Brand::supportEmail, QStringLiteral("supportEmail"),
            {.keyPath = QStringLiteral("support_email")});
    m.field(&Brand::marketingURL, QStringLiteral("marketingURL"),
            {.keyPath = QStringLiteral("marketing_url"),
             .transformer = kit::JsonTransformers::url()});
    m.field(&Brand::theme, QStringLiteral("theme"), {.onBadValue = kit::JsonBadValue::ClearsField});
    m.field(&Brand::keys, QStringLiteral("keys"));
    m.field(&Brand::features, QStringLiteral("features"));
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
