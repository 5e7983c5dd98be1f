#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QString>
#include <QUrl>

#include <memory>

class Account;

/// The "user" object of an account reply.
struct AccountAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier; ///< "id", a number, kept as decimal text
    kit::JsonField<QString> email;
    kit::JsonField<QString> firstName;
    kit::JsonField<QString> middleName;
    kit::JsonField<QString> lastName;
    kit::JsonField<QDateTime> dob;
    kit::JsonField<QString> city;
    kit::JsonField<QString> state;
    kit::JsonField<QString> postCode;
    kit::JsonField<QString> country;
    kit::JsonField<QString> gender;
    kit::JsonField<QUrl> photo;
    kit::JsonField<QString> customerIdentifier; ///< "customer_id", a number, as decimal text
    kit::JsonField<QString> token;

    static void describe(kit::JsonMapping<AccountAPIModelV1>& m);

    /// A new, unsaved Account with this model's values; no encrypted token and no local
    /// times yet.
    std::shared_ptr<Account> account() const;
};
