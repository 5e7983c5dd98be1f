/*
 * Builds the configuration in layers, where a later layer wins over an earlier one: the base
 * resource, the build type's overlay, then the brand's general part and its part for the build
 * type. Each change copies the current snapshot, edits the copy and swaps the pointer in, so a
 * reader holding an older snapshot keeps a consistent one. A successful load has to come first,
 * because the merges do nothing while no configuration exists. The mobile customer id is kept
 * beside the snapshot and does not depend on a load.
 */
#include "Services/Config/ConfigService.h"

#include "App/AppRoot.h"

#include "Services/Brand/Brand.h"

#include "kit/core/Bundle.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kJsonType = QStringLiteral("json");
const QString kBaseResource = QStringLiteral("config");
const QString kOverlayResourceFormat = QStringLiteral("config_%1");
const QString kEndpointsResource = QStringLiteral("endpoints");
const QString kBuildTypeInfoKey = QStringLiteral("VL_BUILD_TYPE");
const QString kReleaseBuildType = QStringLiteral("release");
const QString kAnyBuild = QStringLiteral("any");

// A missing resource and a parse error look the same to the caller. A top-level array is passed on
// as a valid value; Config::fromJson then refuses it because it is not an object.
std::optional<QJsonValue> readJsonResource(const QString& name) {
    const auto data = kit::Bundle::main().dataForResource(name, kJsonType);
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    return QJsonValue(document.array());
}

/// The object under `member` of a brand's "any"/build-type dictionary; empty when it is
/// missing or not an object.
QJsonObject brandPart(const kit::JsonField<QJsonObject>& dictionary,
                      const std::optional<QString>& member) {
    if (!dictionary.hasValue() || !member)
        return {};
    return dictionary.value().value(*member).toObject();
}

} // namespace

ConfigService& ConfigService::shared() {
    return AppRoot::current().service<ConfigService>();
}

std::shared_ptr<const Config> ConfigService::config() const {
    std::lock_guard lock(m_mutex);
    return m_config;
}

std::optional<QString> ConfigService::mobileCustomerId() const {
    std::lock_guard lock(m_mutex);
    return m_mobileCustomerId;
}

void ConfigService::publish(std::shared_ptr<const Config> config) {
    std::lock_guard lock(m_mutex);
    m_config = std::move(config);
}

// The lock is taken once to read and again to publish, but not while `change` runs. Two updates at
// the same time would start from the same snapshot and the later publish would drop the other's
// change, so updates must stay on one thread.
template <class Change> void ConfigService::update(Change&& change) {
    const auto current = config();
    if (!current)
        return;
    auto next = std::make_shared<Config>(*current);
    change(*next);
    publish(std::move(next));
}

namespace {

std::optional<Endpoints> loadEndpointsResource() {
    const auto json = readJsonResource(kEndpointsResource);
    return json ? Endpoints::fromJson(*json) : std::nullopt;
}

// Features, keys and settings are merged entry by entry, but the development flag and the endpoint
// are replaced outright. An overlay without "development" therefore sets it to false even when the
// base had true, and one without "endpoint" clears the base's choice.
void applyOverlay(Config& config, const Config& overlay) {
    config.development = overlay.development;
    config.features = ConfigService::merge(overlay.features, config.features);
    config.keys = ConfigService::merge(overlay.keys, config.keys);
    config.settings = ConfigService::merge(overlay.settings, config.settings);
    config.endpoint = overlay.endpoint;
}

void mergeBrandPart(QJsonObject& into, const kit::JsonField<QJsonObject>& dictionary,
                    const std::optional<QString>& build) {
    // The brand's part goes in as the source, so its entries replace those already in `into`.
    into = ConfigService::merge(brandPart(dictionary, build), into);
}

} // namespace

void ConfigService::loadConfig() {
    loadConfig(kit::Bundle::main().infoValue(kBuildTypeInfoKey));
}

void ConfigService::loadConfig(const QString& buildType) {
    // The whole load is published as one snapshot, so readers never see half of it.
    const auto overlay = loadConfigForFilename(kOverlayResourceFormat.arg(buildType));
    const auto base = loadConfigForFilename(kBaseResource);
    const auto previous = config();
    std::shared_ptr<Config> next;
    if (base) {
        // Starting again from the base resource drops everything merged in since the previous
        // load, so a brand has to be applied again after a reload.
        next = std::make_shared<Config>(*base);
        // Config::fromJson never fills the endpoints, so the earlier ones are carried over here in
        // case the endpoints resource does not load below.
        next->endpoints = previous ? previous->endpoints : std::nullopt;
        if (overlay)
            applyOverlay(*next, *overlay);
    } else if (previous) {
        // The overlay is left out in this case, while the build type and the endpoints are still
        // brought up to date on the copy.
        next = std::make_shared<Config>(*previous);
    } else {
        // With neither a base nor an earlier snapshot, the configuration stays null.
        return;
    }
    // Without a build type (no Info value) nothing is merged under one.
    next->buildType = buildType.isEmpty() ? std::nullopt : std::optional<QString>(buildType);
    if (auto endpoints = loadEndpointsResource())
        next->endpoints = std::move(endpoints);
    publish(std::move(next));
}

std::optional<Config> ConfigService::loadConfigForFilename(const QString& name) {
    const auto json = readJsonResource(name);
    if (!json)
        return std::nullopt;
    return Config::fromJson(*json);
}

void ConfigService::loadEndpoints() {
    if (auto endpoints = loadEndpointsResource())
        update([&](Config& config) { config.endpoints = std::move(endpoints); });
}

void ConfigService::applyConfig(const Config& overlay) {
    update([&](Config& config) { applyOverlay(config, overlay); });
}

void ConfigService::mergeFeaturesOfConfig(const Config& overlay) {
    update([&](Config& config) { config.features = merge(overlay.features, config.features); });
}

void ConfigService::mergeKeysOfConfig(const Config& overlay) {
    update([&](Config& config) { config.keys = merge(overlay.keys, config.keys); });
}

void ConfigService::mergeSettingsOfConfig(const Config& overlay) {
    update([&](Config& config) { config.settings = merge(overlay.settings, config.settings); });
}

void ConfigService::mergeEndpointOfConfig(const Config& overlay) {
    update([&](Config& config) { config.endpoint = overlay.endpoint; });
}

void ConfigService::applyBrand(const Brand* brand) {
    if (brand) {
        // The order decides conflicts: with build type "beta", "any" holding chat = true and
        // "beta" holding chat = false, the result is false. Both parts go into one update, so
        // readers never see the general part alone. Without a build type the second merge of each
        // pair adds nothing.
        update([&](Config& config) {
            mergeBrandPart(config.features, brand->features, kAnyBuild);
            mergeBrandPart(config.features, brand->features, config.buildType);
            mergeBrandPart(config.keys, brand->keys, kAnyBuild);
            mergeBrandPart(config.keys, brand->keys, config.buildType);
        });
    }
    // Taken only after the update has finished, because publish locks the same non-recursive
    // mutex. A null brand clears the id but leaves features and keys merged from an earlier brand
    // in place.
    std::lock_guard lock(m_mutex);
    m_mobileCustomerId = brand ? brand->mobileCustomerId.optional() : std::nullopt;
}

void ConfigService::mergeFeaturesOfBrand(const Brand& brand, const std::optional<QString>& build) {
    update([&](Config& config) { mergeBrandPart(config.features, brand.features, build); });
}

void ConfigService::mergeKeysOfBrand(const Brand& brand, const std::optional<QString>& build) {
    update([&](Config& config) { mergeBrandPart(config.keys, brand.keys, build); });
}

// Merging {a: 2} into {a: 1, b: 3} gives {a: 2, b: 3}. The merge is shallow: a nested object
// replaces the old one whole, and a JSON null overwrites a value instead of being skipped.
QJsonObject ConfigService::merge(const QJsonObject& source, const QJsonObject& dictionary) {
    QJsonObject merged = dictionary;
    for (auto it = source.begin(); it != source.end(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

QString ConfigService::customURLScheme() const {
    // Without a mobile customer id there is no scheme: "-beta" alone would name nothing the
    // app can open.
    const QString id = mobileCustomerId().value_or(QString());
    if (id.isEmpty())
        return QString();
    // Before the first load there is no build type, so the bare id is returned, just as for
    // "release"; id "shop" with build type "beta" gives "shop-beta".
    const auto current = config();
    const auto build = current ? current->buildType : std::nullopt;
    const QString suffix =
        !build || *build == kReleaseBuildType ? QString() : QStringLiteral("-%1").arg(*build);
    return id + suffix;
}
