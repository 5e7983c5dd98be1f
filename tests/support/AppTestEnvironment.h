#pragma once

#include "StudioServer.h"
#include "support/FixtureBundle.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

class AppRoot;
class MemoryKeychain;

/// The surroundings of an app test. Every kind builds one fresh composition root (AppRoot)
/// with a fresh user-defaults file, Documents folder and cache folder, and drops it when the
/// environment goes: the root tears the services down (database closed, analytics client
/// gone, storyboards forgotten), so no test resets process-wide values by hand.
///  - Root: only that.
///  - Studio: also the local studio server running in-process on 127.0.0.1 (a free port), a
///    throw-away app bundle whose configuration, endpoints and brand point at it (loaded),
///    the app's database opened in Documents and an in-memory keychain.
///  - StartUp: Studio, with instant animations and a Wi-Fi link (start-up and screen tests);
///    the simulated screen is reset when it goes.
/// With Folders::Desktop the user defaults and the Documents folder are the app's own ones
/// under the desktop's folders (XDG_DATA_HOME, XDG_CONFIG_HOME, ...), which the test points
/// at folders of its own first.
class AppTestEnvironment {
public:
    enum class Kind { Root, Studio, StartUp };
    static constexpr Kind Root = Kind::Root;
    static constexpr Kind Studio = Kind::Studio;
    static constexpr Kind StartUp = Kind::StartUp;

    /// The endpoint name and the studio's customer code of the fixture bundle.
    static inline const QString EndpointName = QStringLiteral("studio");
    static inline const QString CustomerCode = QStringLiteral("HARBOR");
    static inline const QString MobileCustomerId = QStringLiteral("harbour");
    static inline const QString BuildType = QStringLiteral("alpha");

    enum class Folders { Temporary, Desktop };

    explicit AppTestEnvironment(Kind kind = Kind::Studio, Folders folders = Folders::Temporary);
    ~AppTestEnvironment();
    AppTestEnvironment(const AppTestEnvironment&) = delete;
    AppTestEnvironment& operator=(const AppTestEnvironment&) = delete;

    /// False (see errorString) when the server, the bundle or the database did not start.
    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    AppRoot& root() { return *m_root; }
    /// Studio and StartUp only.
    StudioServer& server() { return *m_server; }
    MemoryKeychain& keychain() { return *m_keychain; }
    FixtureBundle& bundle() { return *m_bundle; }
    QString documentsPath() const;
    QString databasePath() const;

    /// Writes a resource of the fixture bundle (loadConfiguration reads it).
    void writeResource(const QString& fileName, const QByteArray& content);
    /// Writes the fixture bundle's "config.json": the studio's endpoint, in development, with
    /// these settings, features and keys.
    void writeConfig(const QJsonObject& settings = {}, const QJsonObject& features = {},
                     const QJsonObject& keys = {});
    /// Loads the configuration, endpoints and brand of the fixture bundle.
    void loadConfiguration();
    /// Stores the one account row as a sign-in would, with `token` (when given) encrypted;
    /// false when it was not stored.
    static bool storeAccount(const QString& identifier, const QString& email,
                             const std::optional<QString>& token);
    /// Waits until the work the app started has settled: no request of the app's HTTP
    /// client is waiting for its reply, the audio service's engine (when made) has nothing
    /// left to do, and every handler queued on the main thread has run, twice in a row with
    /// no new request reaching the studio (a handler may send the next one). False when it
    /// does not settle in time. Use it before asserting that nothing else happened; delayed
    /// calls (kit::main::after) are seen through a kit::main::ManualClock.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The transfer timeout of the root's HTTP client.
    void setTransferTimeout(std::chrono::milliseconds timeout);

private:
    void startStudio();

    const Kind m_kind;
    const Folders m_folders;
    QTemporaryDir m_dir;
    /// The cache folder setting before this environment moved it into m_dir (Temporary).
    std::optional<QByteArray> m_cacheHome;
    std::unique_ptr<FixtureBundle> m_bundle;
    std::unique_ptr<StudioServer> m_server;
    MemoryKeychain* m_keychain = nullptr; ///< the root's (Studio and StartUp)
    std::unique_ptr<AppRoot> m_root;
    QString m_error;
};
