#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

struct Brand;
class Config;

/// What the settings lists are built from, read on the main thread when a screen loads and
/// handed to the builders, which run on a worker: the builders then touch no service, record
/// or user default themselves.
struct SettingsContext {
    /// The member's stored profile, as the header shows it.
    struct AccountProfile {
        std::optional<QString> firstName;
        std::optional<QString> lastName;
        std::optional<QString> city;
        std::optional<QString> country;
        std::optional<QString> email;
        QUrl photoURL;
    };

    std::shared_ptr<const Brand> brand;
    /// The app's name as the texts name it (`CustomerService::appName`).
    QString appName;
    /// The program's own name, the bundle's display name.
    QString displayName;
    std::shared_ptr<const Config> config;
    /// None when no account is stored.
    std::optional<AccountProfile> account;
    /// The translated state of the stored subscription ("subscription.state.<status>");
    /// none when no subscription, or one without a status, is stored.
    std::optional<QString> subscriptionStatus;
    bool allowCellularDownloads = false;
    bool canSendMail = false;
    QString currentVersion;
    QString currentBuild;
    QStringList versionHistory;
    QStringList buildHistory;

    static inline const QString SubscriptionStateKeyPrefix = QStringLiteral("subscription.state.");

    /// Reads everything now. Main thread.
    static SettingsContext current();
};
