#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/core/Promise.h"

#include <QList>
#include <QString>

#include <memory>

struct Customer;

/// The customer calls of version 1 of the API. Keeps no state; made per call. Neither call
/// sends the member's "TOKEN": the preview service is not the studio's member service.
class CustomerAPI {
public:
    static inline const QString FetchCustomerPath = QStringLiteral("/customers/pellum");
    static inline const QString AuthCustomerPath = QStringLiteral("/auth/pellum");
    /// The "CUSTOMER" header of the preview sign-in.
    static inline const QByteArray PreviewServiceCustomer = "DOVOD";

    /// GET "/customers/pellum" with "CUSTOMER" set to `code` (which the caller has checked).
    /// Fulfilled with the customer of the reply's "response"; rejected with the mapper's
    /// error when "response" is missing, not an object or does not map, and with nothing
    /// when the transfer fails or the reply is not valid.
    kit::Promise<std::shared_ptr<Customer>> v1_fetchCustomer(const QString& code);

    /// POST "/auth/pellum" {"email", "password"} with "CUSTOMER" "DOVOD". Fulfilled with the
    /// apps of the reply's "accounts" (beside "result"), in the server's order; rejected with
    /// the mapper's error when "accounts" is missing, not an array or holds an entry that is
    /// not an object, and with nothing when the transfer fails or the reply is not valid.
    kit::Promise<QList<CustomerApp>> v1_authCustomer(const QString& email,
                                                     const QString& cleartextPassword);
};
