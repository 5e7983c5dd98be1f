#pragma once

#include <QByteArray>
#include <QString>

namespace kit {

/// A store of small secrets (generic passwords), each named by a service and an account.
/// Implementations are thread-safe and synchronous. A store that cannot be reached says so:
/// a caller can always tell "there is no such item" from "the keychain did not answer".
class Keychain {
public:
    enum class ReadStatus { Found, NotFound, Unavailable };

    struct ReadResult {
        ReadStatus status = ReadStatus::Unavailable;
        QByteArray value; ///< only with Found
    };

    virtual ~Keychain();

    virtual ReadResult read(const QString& service, const QString& account) = 0;
    /// Stores the value, replacing the item's value when there is one. False when the
    /// keychain could not store it.
    virtual bool write(const QString& service, const QString& account, const QByteArray& value) = 0;
    /// Removes the item; true when it is gone afterwards (also when there was none).
    virtual bool remove(const QString& service, const QString& account) = 0;
};

} // namespace kit
