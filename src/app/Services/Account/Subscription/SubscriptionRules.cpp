/*
 * Looks a subscription's status text up in a fixed table and derives the access decision from the
 * state found. Access goes through the same lookup, so a text the table does not know is logged
 * there and then refused.
 */
#include "Services/Account/Subscription/SubscriptionRules.h"

#include "Services/Account/Subscription/Subscription.h"

#include "kit/core/Log.h"

#include <array>
#include <utility>

SubscriptionState
SubscriptionRules::subscriptionStateFromString(const std::optional<QString>& status) {
    static const std::array<std::pair<QLatin1String, SubscriptionState>, 11> states = {{
        {QLatin1String("ACTIVE"), SubscriptionStateActive},
        {QLatin1String("ARCHIVED"), SubscriptionStateArchived},
        {QLatin1String("CANCELLED"), SubscriptionStateCancelled},
        {QLatin1String("EXPIRED"), SubscriptionStateExpired},
        {QLatin1String("INVITED"), SubscriptionStateInvited},
        {QLatin1String("NEW"), SubscriptionStateNew},
        {QLatin1String("PAUSED"), SubscriptionStatePaused},
        {QLatin1String("PAYMENT_FAILED"), SubscriptionStatePaymentFailed},
        {QLatin1String("PENDING_CANCEL"), SubscriptionStatePendingCancel},
        {QLatin1String("PENDING_PAUSE"), SubscriptionStatePendingPause},
        {QLatin1String("TRIAL"), SubscriptionStateTrial},
    }};
    if (status) {
        for (const auto& [text, state] : states) {
            if (*status == text)
                return state;
        }
        // An expected text, so it returns here and does not reach the error log below.
        if (*status == QLatin1String("UNKNOWN"))
            return SubscriptionStateUnknown;
    }
    // Reached with no status or an unmatched one: "active" in lower case fits no entry, is logged
    // and ends as unknown.
    kit::Log::error(QStringLiteral("Unexpected SubscriptionState %1")
                        .arg(status.value_or(QStringLiteral("(null)"))));
    return SubscriptionStateUnknown;
}

bool SubscriptionRules::allowAccessForSubscription(const Subscription* subscription) {
    if (!subscription)
        return false;
    switch (subscriptionStateFromString(subscription->status())) {
    case SubscriptionStateActive:
    case SubscriptionStatePaymentFailed:
    case SubscriptionStatePendingCancel:
    case SubscriptionStatePendingPause:
    case SubscriptionStateTrial:
        return true;
    // Every state not listed above, unknown included, is refused, so a newly added state gives no
    // access until it is named here.
    default:
        return false;
    }
}
