#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "StudioCatalogue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// The studio server's data set: studios (with their apps), their members (profile, password
/// hash, subscription), programs and class catalogue, and the users of the preview service,
/// read from the JSON files of a data folder, plus what the server issues while it runs
/// (sign-in tokens, password-reset tokens, changed passwords).
/// Every method may be called from any thread.
class StudioData {
public:
    struct Studio {
        qint64 id = 0;
        QString code; ///< the customer identifier clients send in "CUSTOMER"
        QString name;
        QJsonObject app; ///< the customer's app as "/customers/pellum" serves it; may be empty
    };
    struct Member {
        qint64 id = 0;
        qint64 customerId = 0;
        QString email;
        QJsonObject user;         ///< the profile as the API returns it, without "token"
        QJsonObject subscription; ///< empty when the member has none
    };
    struct ResetMail {
        QString email;
        QString appScheme;
        QString token; ///< the reset token the link carries
        QString link;  ///< "<app_scheme>://reset/<token>"
    };

    /// Reads studios.json, members.json, programs.json, catalogue.json and preview.json of
    /// `dir`; a missing file counts as empty. False with `error` set when a file is not
    /// readable JSON of the expected form.
    bool load(const QString& dir, QString* error = nullptr);
    QString directory() const;

    /// Issued tokens and changed passwords are kept in this file (none: in memory only).
    void setStateFile(const QString& path);

    QList<Studio> studios() const;
    std::optional<Studio> studioByCode(const QString& code) const;
    /// The first studio of the data set: the one a request without "CUSTOMER" talks to.
    std::optional<Studio> defaultStudio() const;

    std::optional<Member> memberById(qint64 id) const;
    std::optional<Member> memberByEmail(qint64 customerId, const QString& email) const;
    QList<Member> members() const;

    /// The programs of a studio, in the data set's order.
    QJsonArray programs(qint64 customerId) const;

    /// The class catalogue now served (never null).
    std::shared_ptr<const StudioCatalogue> catalogue() const;
    void setCatalogue(std::shared_ptr<const StudioCatalogue> catalogue);
    /// The catalogue read from the data folder.
    std::shared_ptr<const StudioCatalogue> loadedCatalogue() const;

    /// The customer codes a user of the preview service may open, in the data set's order;
    /// nothing when the e-mail address and password do not match a preview user.
    std::optional<QStringList> previewAccounts(const QString& email, const QString& password) const;

    bool checkPassword(qint64 memberId, const QString& password) const;
    void setPassword(qint64 memberId, const QString& password);

    /// A new random sign-in token for the member. Only a hash of it is kept.
    QString issueToken(qint64 memberId);
    std::optional<qint64> memberForToken(const QString& token) const;

    /// A new single-use password-reset token, valid for an hour; the "mail" is recorded.
    QString issueResetToken(qint64 memberId, const QString& appScheme);
    /// The member of a valid reset token, which is used up.
    std::optional<qint64> consumeResetToken(const QString& token);
    QList<ResetMail> resetMails() const;
    /// Called with each reset "mail" as it is sent (on the server's thread): the demo
    /// program delivers it to its console. Set it before the server starts.
    void setResetMailHandler(std::function<void(const ResetMail&)> handler);

    /// A salted PBKDF2-HMAC-SHA256 password entry as members.json holds it.
    static QJsonObject hashPassword(const QString& password, int iterations = 10000);

private:
    struct PasswordHash {
        QByteArray salt;
        int iterations = 0;
        QByteArray hash;
    };
    struct ResetToken {
        qint64 memberId = 0;
        QDateTime expires;
    };

    static std::optional<PasswordHash> parsePassword(const QJsonObject& entry);
    static QByteArray tokenDigest(const QString& token);
    void loadStateLocked();
    void saveStateLocked() const;

    mutable std::mutex m_mutex;
    QString m_dir;
    QString m_stateFile;
    QList<Studio> m_studios;
    QList<Member> m_members;
    QHash<qint64, PasswordHash> m_passwords;
    QHash<qint64, PasswordHash> m_changedPasswords; ///< kept in the state file
    QHash<qint64, QJsonArray> m_programs;
    std::shared_ptr<const StudioCatalogue> m_catalogue;
    std::shared_ptr<const StudioCatalogue> m_loadedCatalogue;
    struct PreviewUser {
        QString email;
        PasswordHash password;
        QStringList codes;
    };
    QList<PreviewUser> m_previewUsers;
    QHash<QByteArray, qint64> m_tokens; ///< SHA-256 hex of a token to its member
    QHash<QByteArray, ResetToken> m_resetTokens;
    QList<ResetMail> m_resetMails;
    std::function<void(const ResetMail&)> m_resetMailHandler;
};
