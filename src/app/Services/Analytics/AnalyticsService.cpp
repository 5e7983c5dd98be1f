/*
 * Keeps the last identified account with its traits and forwards identify and track calls to the
 * analytics client. A tracked event takes two steps: buildEvent stamps it with a fresh identifier
 * and a snapshot of the account, then sendToAnalytics lays the common properties over the event's
 * own and hands it on. The snapshot stays behind in the event; only the name and the merged
 * properties are passed to the client.
 */
#include "Services/Analytics/AnalyticsService.h"

#include "App/AppRoot.h"

#include "Services/API/APIHelper.h"
#include "Services/Account/Account.h"
#include "Services/Analytics/AnalyticsKeys.h"
#include "Services/Config/ConfigService.h"

#include "kit/core/Bundle.h"
#include "kit/net/AnalyticsClient.h"

#include <QJsonObject>
#include <QUuid>

namespace {

/// Sets key to value, or removes it when there is no value.
void setOrRemove(QVariantMap& dictionary, const QString& key, const std::optional<QString>& value) {
    // Removing matters as much as setting: a value the sender put under the same key must not pass
    // for the common one.
    if (value)
        dictionary.insert(key, *value);
    else
        dictionary.remove(key);
}

/// An Info value of the bundle; nothing when it is unknown.
std::optional<QString> infoValue(const QString& key) {
    const QString value = kit::Bundle::main().infoValue(key);
    // Empty turns into no value, so setOrRemove drops the key instead of sending an empty text.
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

AnalyticsService& AnalyticsService::shared() {
    return AppRoot::current().service<AnalyticsService>();
}

void AnalyticsService::identify(const Account& account) {
    identify(account, QVariantMap());
}

void AnalyticsService::identify(const Account& account, const std::optional<QVariantMap>& traits) {
    QVariantMap accountTraits = traits.value_or(QVariantMap());
    setOrRemove(accountTraits, AnalyticsKeys::email, account.email());
    const QString identifier = account.identifier();
    {
        // Both members change under one lock, so buildEvent cannot pair a new account with the
        // previous traits.
        std::lock_guard lock(m_mutex);
        m_account = identifier;
        m_accountTraits = accountTraits;
    }
    if (auto* client = kit::AnalyticsClient::shared())
        client->identify(identifier, QJsonObject::fromVariantMap(accountTraits));
}

void AnalyticsService::track(const QString& event) {
    track(event, std::nullopt);
}

void AnalyticsService::track(const QString& event, const std::optional<QVariantMap>& properties) {
    sendToAnalytics(buildEvent(event, properties));
}

AnalyticsEvent AnalyticsService::buildEvent(const QString& name,
                                            const std::optional<QVariantMap>& properties) const {
    AnalyticsEvent event;
    // QUuid writes its hexadecimal digits in lower case, hence the conversion.
    event.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    event.name = name;
    event.properties = properties;
    std::lock_guard lock(m_mutex);
    event.account = m_account;
    event.accountTraits = m_accountTraits;
    return event;
}

void AnalyticsService::sendToAnalytics(const AnalyticsEvent& event) const {
    // A copy, since the event is const. The common values are written after it and so win over
    // equal keys from the sender.
    QVariantMap properties = event.properties.value_or(QVariantMap());
    const auto config = ConfigService::shared().config();
    properties.insert(AnalyticsKeys::correlationId, event.identifier);
    properties.insert(AnalyticsKeys::eventSource, AnalyticsKeys::eventSourceValue);
    setOrRemove(properties, AnalyticsKeys::customer, applicationId());
    // Without a configuration the endpoint is removed, even one the sender supplied.
    setOrRemove(properties, AnalyticsKeys::endpoint, config ? config->endpoint : std::nullopt);
    setOrRemove(properties, AnalyticsKeys::mobileVersion,
                infoValue(QStringLiteral("CFBundleShortVersionString")));
    setOrRemove(properties, AnalyticsKeys::mobileBuild,
                infoValue(QStringLiteral("CFBundleVersion")));
    properties.insert(AnalyticsKeys::mobileAnalyticsVersion, AnalyticsKeys::analyticsVersion);

    if (auto* client = kit::AnalyticsClient::shared())
        client->track(event.name, QJsonObject::fromVariantMap(properties));
}

std::optional<QString> AnalyticsService::applicationId() const {
    return APIHelper::customerIdentifier();
}

std::optional<QString> AnalyticsService::account() const {
    std::lock_guard lock(m_mutex);
    return m_account;
}

std::optional<QVariantMap> AnalyticsService::accountTraits() const {
    std::lock_guard lock(m_mutex);
    return m_accountTraits;
}
