/*
 * Describes the member's row to the record layer and keeps it up to date. The field list ties each
 * stored name to a getter and setter, the merge brings in what the server reports, and the two
 * hooks stamp the local times. Server times and local times are separate fields, so a merge leaves
 * the local ones alone.
 */
#include "Services/Account/Account.h"

const kit::RecordClass& Account::staticRecordClass() {
    using kit::field;
    // Built once, on the first call, and shared by all accounts. The clear-text token is left out
    // of the list on purpose of storage: a field named here becomes part of the stored record, so
    // it must not be added.
    static const kit::RecordClass cls = kit::RecordClass::make<Account>(
        QStringLiteral("Account"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &Account::identifier, &Account::setIdentifier),
         field(QStringLiteral("account"), &Account::account, &Account::setAccount),
         field(QStringLiteral("encryptedAuthenticationToken"),
               &Account::encryptedAuthenticationToken, &Account::setEncryptedAuthenticationToken),
         field(QStringLiteral("customerIdentifier"), &Account::customerIdentifier,
               &Account::setCustomerIdentifier),
         field(QStringLiteral("firstName"), &Account::firstName, &Account::setFirstName),
         field(QStringLiteral("middleName"), &Account::middleName, &Account::setMiddleName),
         field(QStringLiteral("lastName"), &Account::lastName, &Account::setLastName),
         field(QStringLiteral("dob"), &Account::dob, &Account::setDob),
         field(QStringLiteral("city"), &Account::city, &Account::setCity),
         field(QStringLiteral("state"), &Account::state, &Account::setState),
         field(QStringLiteral("postCode"), &Account::postCode, &Account::setPostCode),
         field(QStringLiteral("country"), &Account::country, &Account::setCountry),
         field(QStringLiteral("gender"), &Account::gender, &Account::setGender),
         field(QStringLiteral("email"), &Account::email, &Account::setEmail),
         field(QStringLiteral("photoURL"), &Account::photoURL, &Account::setPhotoURL),
         field(QStringLiteral("createdAt"), &Account::createdAt, &Account::setCreatedAt),
         field(QStringLiteral("updatedAt"), &Account::updatedAt, &Account::setUpdatedAt),
         field(QStringLiteral("serverCreatedAt"), &Account::serverCreatedAt,
               &Account::setServerCreatedAt),
         field(QStringLiteral("serverUpdatedAt"), &Account::serverUpdatedAt,
               &Account::setServerUpdatedAt)});
    return cls;
}

// Plain assignments, so a value the server copy lacks clears the one held here. The identifier is
// overwritten too, so pass the server copy of the same member.
void Account::mergeUpdatesFromServerAccount(const Account& server) {
    m_identifier = server.m_identifier;
    m_account = server.m_account;
    m_firstName = server.m_firstName;
    m_middleName = server.m_middleName;
    m_lastName = server.m_lastName;
    m_dob = server.m_dob;
    m_city = server.m_city;
    m_state = server.m_state;
    m_postCode = server.m_postCode;
    m_country = server.m_country;
    m_gender = server.m_gender;
    m_email = server.m_email;
    m_photoURL = server.m_photoURL;
    m_customerIdentifier = server.m_customerIdentifier;
    m_serverCreatedAt = server.m_serverCreatedAt;
    m_serverUpdatedAt = server.m_serverUpdatedAt;
    // An account built from a reply has no encrypted token. Copying that absence would erase the
    // stored token on each profile refresh and leave later requests without one.
    if (server.m_encryptedAuthenticationToken)
        m_encryptedAuthenticationToken = server.m_encryptedAuthenticationToken;
}

bool Account::willInsert() {
    // Replaces any creation time set earlier. The update time is copied from it instead of reading
    // the clock again, so both are equal on a new row.
    m_createdAt = QDateTime::currentDateTimeUtc();
    m_updatedAt = m_createdAt;
    return true;
}

bool Account::willUpdate() {
    m_updatedAt = QDateTime::currentDateTimeUtc();
    return true;
}
