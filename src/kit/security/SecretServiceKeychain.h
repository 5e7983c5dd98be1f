#pragma once

#include "kit/security/Keychain.h"

namespace kit {

/// The desktop keychain: the freedesktop Secret Service (gnome-keyring, KWallet...) through
/// qtkeychain. Every call blocks its caller until the service answers or the timeout
/// passes; the jobs themselves run on one keychain thread of the process (qtkeychain's job
/// queue is bound to one thread), stopped when the application object goes. When no service
/// answers the call fails (Unavailable, false): nothing is ever kept in a plain file.
class SecretServiceKeychain : public Keychain {
public:
    explicit SecretServiceKeychain(int timeoutMilliseconds = 15000);

    ReadResult read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& value) override;
    bool remove(const QString& service, const QString& account) override;

private:
    int m_timeout;
};

} // namespace kit
