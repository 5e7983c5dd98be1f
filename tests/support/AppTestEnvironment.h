#pragma once

#include "StudioServer.h"
#include "support/FixtureBundle.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace kit {
class MemoryKeychain;
}

/// The surroundings of an app test that talks to the studio: the local studio server
/// running in-process on 127.0.0.1 (a free port), a throw-away app bundle whose
/// configuration, endpoints and brand point at it, a fresh Documents folder with the app's
/// database opened in it, an in-memory keychain and empty shared state. Everything is
/// undone when the environment goes.
class AppTestEnvironment {
public:
    /// The endpoint name and the studio's customer code of the fixture bundle.
    static inline const QString EndpointName = QStringLiteral("studio");
    static inline const QString CustomerCode = QStringLiteral("HARBOR");
    static inline const QString MobileCustomerId = QStringLiteral("harbour");
    static inline const QString BuildType = QStringLiteral("alpha");

    AppTestEnvironment();
    ~AppTestEnvironment();
    AppTestEnvironment(const AppTestEnvironment&) = delete;
    AppTestEnvironment& operator=(const AppTestEnvironment&) = delete;

    /// False (see errorString) when the server, the bundle or the database did not start.
    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    StudioServer& server() { return *m_server; }
    kit::MemoryKeychain& keychain() { return *m_keychain; }
    FixtureBundle& bundle() { return m_bundle; }
    QString documentsPath() const;
    QString databasePath() const;

    /// Writes a resource of the fixture bundle (loadConfiguration reads it).
    void writeResource(const QString& fileName, const QByteArray& content);
    /// Loads the configuration, endpoints and brand of the fixture bundle.
    void loadConfiguration();
    /// Stores the one account row as a sign-in would, with `token` (when given) encrypted;
    /// false when it was not stored.
    static bool storeAccount(const QString& identifier, const QString& email,
                             const std::optional<QString>& token);
    /// The transfer timeout of the app's HTTP client while the environment lives.
    void setTransferTimeout(std::chrono::milliseconds timeout);

private:
    QTemporaryDir m_dir;
    FixtureBundle m_bundle;
    std::unique_ptr<StudioServer> m_server;
    std::shared_ptr<kit::MemoryKeychain> m_keychain;
    QString m_error;
};
