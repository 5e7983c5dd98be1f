#pragma once

#include "Services/Config/Config.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct Brand;

/// Holds the merged configuration of the build. Loading, merging and applyBrand run on the
/// main thread; `config` and `mobileCustomerId` may be read from any thread: every change
/// publishes a new immutable `Config`, swapped in under a lock.
class ConfigService {
public:
    /// The composition root's instance (AppRoot).
    static ConfigService& shared();
    ConfigService() = default;

    /// The current configuration; null until the first successful load.
    std::shared_ptr<const Config> config() const;
    /// The brand's mobile customer id, taken by applyBrand.
    std::optional<QString> mobileCustomerId() const;

    /// loadConfig with the build type named by the Info value "VL_BUILD_TYPE".
    void loadConfig();
    /// Loads "config" with the overlay "config_<buildType>" and then the endpoints. A base
    /// that does not load leaves the configuration as it was.
    void loadConfig(const QString& buildType);
    /// The configuration in the bundle's JSON resource `name`; nothing when it is missing,
    /// unreadable, not JSON, not an object or does not map.
    static std::optional<Config> loadConfigForFilename(const QString& name);
    /// Replaces the endpoints of the configuration with the resource "endpoints", when it
    /// loads; otherwise they stay.
    void loadEndpoints();
    /// Applies an overlay: its development flag, its features, keys and settings merged in,
    /// and its endpoint (also when it names none).
    void applyConfig(const Config& overlay);
    /// Merges the brand's features and keys under "any" and then under the build type, and
    /// takes its mobile customer id. A null brand clears the mobile customer id.
    void applyBrand(const Brand* brand);

    /// The app's URL scheme: the mobile customer id, followed by "-" and the build type
    /// unless the build type is "release". Empty without a mobile customer id.
    QString customURLScheme() const;

    void mergeFeaturesOfConfig(const Config& overlay);
    void mergeKeysOfConfig(const Config& overlay);
    void mergeSettingsOfConfig(const Config& overlay);
    void mergeEndpointOfConfig(const Config& overlay);
    void mergeFeaturesOfBrand(const Brand& brand, const std::optional<QString>& build);
    void mergeKeysOfBrand(const Brand& brand, const std::optional<QString>& build);
    /// `dictionary` with every entry of `source` set into it, replacing same-named entries.
    static QJsonObject merge(const QJsonObject& source, const QJsonObject& dictionary);

private:
    /// Runs `change` on a copy of the current configuration and publishes the copy; nothing
    /// happens while there is no configuration.
    template <class Change> void update(Change&& change);
    void publish(std::shared_ptr<const Config> config);

    mutable std::mutex m_mutex;
    std::shared_ptr<const Config> m_config;
    std::optional<QString> m_mobileCustomerId;
};
