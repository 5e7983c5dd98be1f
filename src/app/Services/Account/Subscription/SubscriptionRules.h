#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class Subscription;

/// The states of a member's subscription, as the server's status text names them.
enum SubscriptionState : std::int64_t {
    SubscriptionStateUnknown = 0,
    SubscriptionStateActive = 1,
    SubscriptionStateArchived = 2,
    SubscriptionStateCancelled = 3,
    SubscriptionStateExpired = 4,
    SubscriptionStateInvited = 5,
    SubscriptionStateNew = 6,
    SubscriptionStatePaused = 7,
    SubscriptionStatePaymentFailed = 8,
    SubscriptionStatePendingCancel = 9,
    SubscriptionStatePendingPause = 10,
    SubscriptionStateTrial = 11,
};

/// Turns a subscription's status text into its state and decides access to the content.
/// Access depends on the status text alone: neither the expiry nor the server time nor the
/// age of the stored row is looked at.
class SubscriptionRules {
public:
    /// The state of a status text, compared exactly and with case. Any other text (or none)
    /// is SubscriptionStateUnknown and, unless it is "UNKNOWN", logged as an error.
    static SubscriptionState subscriptionStateFromString(const std::optional<QString>& status);

    /// True exactly when a subscription is given and its state is active, payment failed,
    /// pending cancel, pending pause or trial.
    static bool allowAccessForSubscription(const Subscription* subscription);
    static bool allowAccessForSubscription(const std::shared_ptr<Subscription>& subscription) {
        return allowAccessForSubscription(subscription.get());
    }
};
