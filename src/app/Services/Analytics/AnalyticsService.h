#pragma once

#include "Services/Analytics/AnalyticsEvent.h"

#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

class Account;

/// The app's one front to the usage-analytics client: identifies the signed-in account and
/// tracks named events, adding the common properties to each. Without a set-up client the
/// calls go nowhere. Safe to call from any thread: the remembered account and traits are
/// guarded by one lock, and the client is called outside it.
class AnalyticsService {
public:
    static AnalyticsService& shared();
    AnalyticsService() = default;

    /// identify with empty traits.
    void identify(const Account& account);
    /// Remembers the account's identifier and the traits (with "email" set to the account's
    /// e-mail, or removed when it has none) and hands both to the client.
    void identify(const Account& account, const std::optional<QVariantMap>& traits);

    /// track with no properties.
    void track(const QString& event);
    /// Builds the event and sends it.
    void track(const QString& event, const std::optional<QVariantMap>& properties);

    /// A new event with a new identifier and the remembered account and traits.
    AnalyticsEvent buildEvent(const QString& name,
                              const std::optional<QVariantMap>& properties) const;
    /// Writes the common properties over the event's own and hands the event to the client.
    void sendToAnalytics(const AnalyticsEvent& event) const;
    /// The current brand's customer identifier for the configured endpoint, or none.
    std::optional<QString> applicationId() const;

    /// The identifier and traits of the last identify; none before the first.
    std::optional<QString> account() const;
    std::optional<QVariantMap> accountTraits() const;

private:
    mutable std::mutex m_mutex; // guards the two members below together
    std::optional<QString> m_account;
    std::optional<QVariantMap> m_accountTraits;
};
