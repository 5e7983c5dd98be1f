/*
 * Maps the "user" object of a reply to typed fields and turns them into an Account. describe tells
 * the mapper which JSON key and transformer belong to each field; account() then copies the
 * decoded values into a new record. Absent values stay absent where Account holds an optional, and
 * become an empty or invalid value elsewhere.
 */
#include "Services/Account/AccountAPIModelV1.h"

#include "Services/Account/Account.h"

void AccountAPIModelV1::describe(kit::JsonMapping<AccountAPIModelV1>& m) {
    using Self = AccountAPIModelV1;
    VLBaseAPIModel::describe(m);
    m.keyPath(QStringLiteral("createdAt"), QStringLiteral("created_at"));
    m.keyPath(QStringLiteral("updatedAt"), QStringLiteral("updated_at"));
    // The JSON number becomes text, so 42 is held as "42", the form Account uses for its key.
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            kit::JsonTransformers::integerText());
    m.field(&Self::email, QStringLiteral("email"));
    m.field(&Self::firstName, QStringLiteral("firstName"), QStringLiteral("first_name"));
    m.field(&Self::middleName, QStringLiteral("middleName"), QStringLiteral("middle_name"));
    m.field(&Self::lastName, QStringLiteral("lastName"), QStringLiteral("last_name"));
    m.field(&Self::dob, QStringLiteral("dob"), QString(), _dateTransformer());
    m.field(&Self::city, QStringLiteral("city"));
    m.field(&Self::state, QStringLiteral("state"));
    m.field(&Self::postCode, QStringLiteral("postCode"));
    m.field(&Self::country, QStringLiteral("country"));
    m.field(&Self::gender, QStringLiteral("gender"));
    // Anything but text gives no photo.
    m.field(&Self::photo, QStringLiteral("photo"), QString(), kit::JsonTransformers::url(),
            kit::JsonBadValue::ClearsField);
    m.field(&Self::customerIdentifier, QStringLiteral("customerIdentifier"),
            QStringLiteral("customer_id"), kit::JsonTransformers::integerText());
    m.field(&Self::token, QStringLiteral("token"));
}

// The e-mail fills both the login and the contact address, as the reply has no separate login
// field.
std::shared_ptr<Account> AccountAPIModelV1::account() const {
    auto a = std::make_shared<Account>();
    a->setIdentifier(identifier.valueOr(QString()));
    a->setAccount(email.optional());
    a->setFirstName(firstName.optional());
    a->setMiddleName(middleName.optional());
    a->setLastName(lastName.optional());
    a->setDob(dob.valueOr(QDateTime()));
    a->setEmail(email.optional());
    a->setCity(city.optional());
    a->setState(state.optional());
    a->setPostCode(postCode.optional());
    a->setCountry(country.optional());
    a->setGender(gender.optional());
    a->setPhotoURL(photo.valueOr(QUrl()));
    a->setCustomerIdentifier(customerIdentifier.optional());
    // The reply's times go to the server fields; Account stamps its own createdAt and updatedAt
    // when it is inserted or updated.
    a->setServerUpdatedAt(updatedAt.valueOr(QDateTime()));
    a->setServerCreatedAt(createdAt.valueOr(QDateTime()));
    // Set in clear text, with the encrypted token left unset, so merging this account into a
    // stored one keeps the stored token until a new one has been encrypted.
    a->setCleartextAuthenticationToken(token.optional());
    return a;
}
