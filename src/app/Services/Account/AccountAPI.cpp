/*
 * Makes the account calls: each one takes a new client from APIHelper, sends one request and turns
 * the outcome into a promise. Signing in and fetching a profile share APIHelper::settle and
 * accountOfReply, while validation settles its promise itself because it treats a failed transfer
 * differently.
 */
#include "Services/Account/AccountAPI.h"

#include "Services/API/APIHelper.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountAPIModelV1.h"

namespace {

// Runs after settle has accepted the envelope. A missing "user" reaches the mapper as an undefined
// value, and the mapper's error then becomes the rejection.
kit::JsonResult<std::shared_ptr<Account>> accountOfReply(const QJsonObject& reply) {
    auto model = kit::JsonMapper::model<AccountAPIModelV1>(reply.value(QStringLiteral("user")));
    if (!model.ok())
        return model.error();
    return model.value().account();
}

} // namespace

kit::Promise<std::shared_ptr<Account>>
AccountAPI::v1_authenticate(const QString& email, const QString& cleartextPassword) {
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    const QJsonObject parameters{{QStringLiteral("email"), email},
                                 {QStringLiteral("password"), cleartextPassword}};
    return APIHelper::settle<std::shared_ptr<Account>>(
        manager.POST(APIHelper::urlForResource(QStringLiteral("/auth")), parameters),
        APIHelper::TransportFailure::RejectsWithError, accountOfReply);
}

kit::Promise<std::shared_ptr<Account>>
AccountAPI::v1_fetchAccount(const QString& accountIdentifier) {
    // Encoded before it goes into the path, so an identifier containing "/" stays one segment;
    // "42" gives "/users/42/profile".
    const auto segment = APIHelper::pathSegment(accountIdentifier);
    if (!segment)
        return kit::Promise<std::shared_ptr<Account>>::rejected();
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<std::shared_ptr<Account>>(
        manager.GET(APIHelper::urlForResource(QStringLiteral("/users/%1/profile").arg(*segment))),
        APIHelper::TransportFailure::RejectsWithError, accountOfReply);
}

kit::Promise<void> AccountAPI::v1_validate() {
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    const auto request = manager.GET(APIHelper::urlForResource(QStringLiteral("/auth/validate")));
    kit::Promise<void> promise;
    request.whenSettled([request, promise] {
        // The rejection test must come first, as a rejected request has no reply to read. settle
        // would not do here: it rejects on a failed transfer, which would make being offline look
        // like a refused token.
        if (request.isRejected() || APIHelper::validResponse(APIHelper::replyJson(request.value())))
            promise.fulfil();
        else
            promise.reject();
    });
    return promise;
}
