#pragma once

#include <QSslCertificate>
#include <QSslKey>

/// A throw-away TLS identity for serving HTTPS on loopback in tests: a new certificate
/// authority and a server certificate it signed for 127.0.0.1 and localhost. Clients trust
/// the authority explicitly; certificate checks stay on.
struct StudioTlsIdentity {
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;

    /// A fresh identity, valid from an hour ago for a day; null members on failure.
    static StudioTlsIdentity generate();
};
