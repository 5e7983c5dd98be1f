#pragma once

#include "kit/core/Promise.h"

#include <memory>

class Subscription;

/// The subscription call of version 1 of the API.
class SubscriptionAPI {
public:
    /// GET "/subscriptions/detail", authenticated by the stored token. Fulfilled with the
    /// unsaved Subscription of the reply's "subscription"; rejected with the client's error
    /// when the transfer fails, with nothing when the reply is not valid, and with the
    /// mapper's error when "subscription" is missing or malformed.
    kit::Promise<std::shared_ptr<Subscription>> v1_fetchSubscription();
};
