#pragma once

#include "Services/Storage/ServerDateRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// The signed-in member as one stored row: identity and profile as the server reports them,
/// and the authentication token encrypted (never in clear in the database). Missing texts
/// are stored as NULL, so an account without `account`, `customerIdentifier` or a server
/// date is refused by the table.
class Account : public ServerDateRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    /// The member's server id as decimal text; the primary key.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    /// The login: the member's e-mail address as the server reports it.
    std::optional<QString> account() const { return m_account; }
    void setAccount(const std::optional<QString>& v) { m_account = v; }
    /// The token encrypted by SecureDataService; none after sign-out.
    std::optional<QByteArray> encryptedAuthenticationToken() const {
        return m_encryptedAuthenticationToken;
    }
    void setEncryptedAuthenticationToken(const std::optional<QByteArray>& v) {
        m_encryptedAuthenticationToken = v;
    }
    std::optional<QString> firstName() const { return m_firstName; }
    void setFirstName(const std::optional<QString>& v) { m_firstName = v; }
    std::optional<QString> middleName() const { return m_middleName; }
    void setMiddleName(const std::optional<QString>& v) { m_middleName = v; }
    std::optional<QString> lastName() const { return m_lastName; }
    void setLastName(const std::optional<QString>& v) { m_lastName = v; }
    /// Date of birth; invalid when none.
    QDateTime dob() const { return m_dob; }
    void setDob(const QDateTime& v) { m_dob = v; }
    std::optional<QString> city() const { return m_city; }
    void setCity(const std::optional<QString>& v) { m_city = v; }
    std::optional<QString> state() const { return m_state; }
    void setState(const std::optional<QString>& v) { m_state = v; }
    std::optional<QString> postCode() const { return m_postCode; }
    void setPostCode(const std::optional<QString>& v) { m_postCode = v; }
    std::optional<QString> country() const { return m_country; }
    void setCountry(const std::optional<QString>& v) { m_country = v; }
    std::optional<QString> gender() const { return m_gender; }
    void setGender(const std::optional<QString>& v) { m_gender = v; }
    std::optional<QString> email() const { return m_email; }
    void setEmail(const std::optional<QString>& v) { m_email = v; }
    /// Empty when none.
    QUrl photoURL() const { return m_photoURL; }
    void setPhotoURL(const QUrl& v) { m_photoURL = v; }
    /// The server id of the studio the member belongs to, as decimal text.
    std::optional<QString> customerIdentifier() const { return m_customerIdentifier; }
    void setCustomerIdentifier(const std::optional<QString>& v) { m_customerIdentifier = v; }
    /// Local insert and update times.
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& v) { m_createdAt = v; }
    QDateTime updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime& v) { m_updatedAt = v; }
    /// The server's creation and update times of the member.
    QDateTime serverCreatedAt() const { return m_serverCreatedAt; }
    void setServerCreatedAt(const QDateTime& v) { m_serverCreatedAt = v; }
    QDateTime serverUpdatedAt() const { return m_serverUpdatedAt; }
    void setServerUpdatedAt(const QDateTime& v) { m_serverUpdatedAt = v; }
    /// The token as a sign-in reply carries it, in memory only until it is encrypted.
    std::optional<QString> cleartextAuthenticationToken() const {
        return m_cleartextAuthenticationToken;
    }
    void setCleartextAuthenticationToken(const std::optional<QString>& v) {
        m_cleartextAuthenticationToken = v;
    }

    /// Copies the server copy's identity and profile onto this record, absent values
    /// included; the encrypted token only when the server copy has one. The local times and
    /// the clear token stay. Does not save.
    void mergeUpdatesFromServerAccount(const Account& server);

protected:
    bool willInsert() override;
    bool willUpdate() override;

private:
    QString m_identifier;
    std::optional<QString> m_account;
    std::optional<QByteArray> m_encryptedAuthenticationToken;
    std::optional<QString> m_firstName;
    std::optional<QString> m_middleName;
    std::optional<QString> m_lastName;
    QDateTime m_dob;
    std::optional<QString> m_city;
    std::optional<QString> m_state;
    std::optional<QString> m_postCode;
    std::optional<QString> m_country;
    std::optional<QString> m_gender;
    std::optional<QString> m_email;
    QUrl m_photoURL;
    std::optional<QString> m_customerIdentifier;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_serverCreatedAt;
    QDateTime m_serverUpdatedAt;
    std::optional<QString> m_cleartextAuthenticationToken;
};
