/*
 * Fetches the subscription and converts the reply in two steps, from JSON to a
 * SubscriptionAPIModelV1 and from that to an unsaved record; storing it is left to the caller.
 */
#include "Services/Account/Subscription/SubscriptionAPI.h"

#include "Services/API/APIHelper.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Account/Subscription/SubscriptionAPIModelV1.h"

kit::Promise<std::shared_ptr<Subscription>> SubscriptionAPI::v1_fetchSubscription() {
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<std::shared_ptr<Subscription>>(
        manager.GET(APIHelper::urlForResource(QStringLiteral("/subscriptions/detail"))),
        APIHelper::TransportFailure::RejectsWithError,
        [](const QJsonObject& reply) -> kit::JsonResult<std::shared_ptr<Subscription>> {
            auto model = kit::JsonMapper::model<SubscriptionAPIModelV1>(
                reply.value(QStringLiteral("subscription")));
            // The model may be read only when mapping succeeded; otherwise the mapper's error
            // becomes the rejection.
            if (!model.ok())
                return model.error();
            return model.value().subscription();
        });
}
