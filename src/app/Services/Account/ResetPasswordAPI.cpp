/*
 * Sends the two password-reset requests and turns their replies into promises. Input is checked
 * before a request is built, so unusable input rejects without network traffic. The first call
 * judges the reply itself; the second leaves that to APIHelper::settle and passes on the "update"
 * object.
 */
#include "Services/Account/ResetPasswordAPI.h"

#include "Services/API/APIHelper.h"
#include "Services/Config/ConfigService.h"

kit::Promise<void> ResetPasswordAPI::v1_requestPasswordReset(const std::optional<QString>& email) {
    const QString scheme = ConfigService::shared().customURLScheme();
    if (!email || email->isEmpty() || scheme.isEmpty())
        return kit::Promise<void>::rejected();
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    const auto request =
        manager.POST(APIHelper::urlForResource(QStringLiteral("/auth/password/reset")),
                     {{QStringLiteral("email"), *email}, {QStringLiteral("app_scheme"), scheme}});
    kit::Promise<void> promise;
    request.whenSettled([request, promise] {
        // The transfer must have succeeded before its value is read, and the body must then count
        // as valid too.
        if (request.isFulfilled() &&
            APIHelper::validResponse(APIHelper::replyJson(request.value())))
            promise.fulfil();
        else
            promise.reject();
    });
    return promise;
}

kit::Promise<QJsonObject>
ResetPasswordAPI::v1_updatePassword(const std::optional<QString>& password,
                                    const std::optional<QString>& token) {
    // The token becomes part of the URL, so one that pathSegment refuses is treated as missing. A
    // token "abc" gives "/auth/abc/password".
    const auto segment = token ? APIHelper::pathSegment(*token) : std::nullopt;
    if (!password || password->isEmpty() || !segment)
        return kit::Promise<QJsonObject>::rejected();
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<QJsonObject>(
        manager.POST(APIHelper::urlForResource(QStringLiteral("/auth/%1/password").arg(*segment)),
                     {{QStringLiteral("password"), *password}}),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<QJsonObject> {
            // A valid reply without an "update" object still changed the password.
            return reply.value(QStringLiteral("update")).toObject();
        });
}
