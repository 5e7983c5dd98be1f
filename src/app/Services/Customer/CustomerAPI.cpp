/*
 * Sends the two preview requests and turns their replies into app types. Each call builds its own
 * request manager through previewManager, then hands the transfer to APIHelper::settle with a
 * function that reads the reply. That function maps the JSON to a wire model first and calls its
 * model() only when the mapping succeeded, so a mapping error becomes the reason of the rejection.
 */
#include "Services/Customer/CustomerAPI.h"

#include "Services/API/APIHelper.h"
#include "Services/Customer/Customer.h"
#include "Services/Customer/CustomerAPIModelV1.h"
#include "Services/Customer/CustomerAppAPIModelV1.h"

namespace {
/// A version-1 client for the preview calls: no member token, the given customer.
APIRequestManager previewManager(const QByteArray& customer) {
    APIRequestManager manager = APIHelper::managerWithVersion(1);
    manager.setHeader("TOKEN", std::nullopt);
    manager.setHeader("CUSTOMER", customer);
    return manager;
}
} // namespace

kit::Promise<std::shared_ptr<Customer>> CustomerAPI::v1_fetchCustomer(const QString& code) {
    using Result = std::shared_ptr<Customer>;
    // The customer code travels in the "CUSTOMER" header and not in the path, so the URL is the
    // same for every customer.
    const APIRequestManager manager = previewManager(code.toUtf8());
    return APIHelper::settle<Result>(manager.GET(APIHelper::urlForResource(FetchCustomerPath)),
                                     APIHelper::TransportFailure::RejectsWithNothing,
                                     [](const QJsonObject& reply) -> kit::JsonResult<Result> {
                                         auto model = kit::JsonMapper::model<CustomerAPIModelV1>(
                                             reply.value(QStringLiteral("response")));
                                         if (!model.ok())
                                             return model.error();
                                         return model.value().model();
                                     });
}

kit::Promise<QList<CustomerApp>> CustomerAPI::v1_authCustomer(const QString& email,
                                                              const QString& cleartextPassword) {
    using Result = QList<CustomerApp>;
    // No customer is picked yet at sign-in, so a fixed "CUSTOMER" value stands where the fetch
    // sends the customer's code.
    const APIRequestManager manager = previewManager(PreviewServiceCustomer);
    const QJsonObject parameters{{QStringLiteral("email"), email},
                                 {QStringLiteral("password"), cleartextPassword}};
    return APIHelper::settle<Result>(
        manager.POST(APIHelper::urlForResource(AuthCustomerPath), parameters),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<Result> {
            auto models = kit::JsonMapper::models<CustomerAppAPIModelV1>(
                reply.value(QStringLiteral("accounts")));
            if (!models.ok())
                return models.error();
            Result apps;
            // An empty "accounts" array runs this loop zero times and fulfils with an empty list,
            // which is a success and not a rejection.
            for (const auto& model : models.value())
                apps.append(model.model());
            return apps;
        });
}
