/*
 * Sets up the process-wide state an app test runs in and puts it back afterwards. The constructor
 * first redirects folders and the kit's settings, then makes the AppRoot, and for kinds other than
 * Root swaps in a memory keychain and starts the studio: server, fixture bundle, loaded
 * configuration, open database. Failures are kept as text in m_error instead of being thrown, so a
 * test checks isReady before it uses the accessors. Once the app runs, settle is the point where a
 * test waits for requests and queued handlers to finish.
 */
#include "support/AppTestEnvironment.h"

#include "App/AppRoot.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/MainQueue.h"
#include "kit/core/UserDefaults.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Screen.h"

#include "support/MemoryKeychain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

namespace {

QByteArray jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

AppTestEnvironment::AppTestEnvironment(Kind kind, Folders folders)
    : m_kind(kind), m_folders(folders) {
    // Returning here leaves m_root, m_server, m_bundle and m_keychain null, so the accessors that
    // dereference them must not be called after this error.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // The folders move before AppRoot is constructed, so whatever it builds already finds the
    // temporary paths. With Folders::Desktop nothing is redirected here.
    if (m_folders == Folders::Temporary) {
        QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));
        kit::UserDefaults::standard().setStorageFile(
            m_dir.filePath(QStringLiteral("defaults.ini")));
        VortelaneUtility::setDocumentsRoot(documentsPath());
        // The user's cache folder (the image cache's disk half) is the test's own too.
        if (qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
            m_cacheHome = qgetenv("XDG_CACHE_HOME");
        // m_cacheHome stays without a value when the variable was unset, which lets the destructor
        // tell "unset it again" from "restore the old text".
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    }
    if (m_kind == Kind::StartUp) {
        kit::Animation::setInstant(true);
        kit::Reachability::forceStatus(kit::Reachability::ViaWiFi);
    }
    m_root = std::make_unique<AppRoot>();
    if (m_kind != Kind::Root) {
        // The factory has to be registered before the first request for kit::Keychain on the next
        // line. The static_cast there is valid because this factory makes a MemoryKeychain.
        m_root->add<kit::Keychain>(AppRoot::Stage::Storage, [] { return new MemoryKeychain; });
        m_keychain = static_cast<MemoryKeychain*>(&m_root->service<kit::Keychain>());
        startStudio();
    }
}

void AppTestEnvironment::startStudio() {
    m_bundle = std::make_unique<FixtureBundle>();
    m_server = std::make_unique<StudioServer>();
    // The server must be listening before endpoints.json is written, since that file carries its
    // host. On failure the configuration and the database are left untouched.
    if (!m_server->start()) {
        m_error = QStringLiteral("studio server: %1").arg(m_server->errorString());
        return;
    }
    kit::Bundle::main().setInfoValue(QStringLiteral("VL_BUILD_TYPE"), BuildType);
    writeConfig();
    writeResource(QStringLiteral("endpoints.json"),
                  jsonText({{QStringLiteral("endpoints"),
                             QJsonObject{{EndpointName,
                                          QJsonObject{{QStringLiteral("host"), m_server->host()},
                                                      {QStringLiteral("secure"), false}}}}}}));
    // EndpointName ties the three resources together: config.json selects "studio", endpoints.json
    // gives the host under that key, and the identifiers here give the customer code "HARBOR"
    // under the same key.
    writeResource(
        QStringLiteral("customer.json"),
        jsonText({{QStringLiteral("name"), QStringLiteral("Harbour Light")},
                  {QStringLiteral("mobile_customer_id"), MobileCustomerId},
                  {QStringLiteral("identifiers"), QJsonObject{{EndpointName, CustomerCode}}}}));
    // Comes after all three resources are written and before the database is opened.
    loadConfiguration();

    if (m_folders == Folders::Desktop)
        m_root->service<StorageService>().open(); // as the app does: its folder made private
    else
        m_root->service<StorageService>().openDatabaseAtPath(databasePath());
    if (!kit::RecordStore::isOpen())
        m_error = QStringLiteral("the database did not open");
}

AppTestEnvironment::~AppTestEnvironment() {
    // The root goes first: it stops the services, ends the requests under way with its HTTP
    // client, closes the database and forgets the storyboards. Then the kit-wide test
    // settings go back.
    m_root.reset();
    // Null for Kind::Root and when the temporary folder failed. Stopping after the root means the
    // app's client is gone before the server it talks to.
    if (m_server)
        m_server->stop();
    if (m_kind == Kind::StartUp) {
        kit::Reachability::forceStatus(std::nullopt);
        kit::Screen::main().reset();
    }
    VortelaneUtility::setDocumentsRoot(QString());
    if (m_folders == Folders::Temporary) {
        if (m_cacheHome)
            qputenv("XDG_CACHE_HOME", *m_cacheHome);
        else
            qunsetenv("XDG_CACHE_HOME");
    }
}

QString AppTestEnvironment::documentsPath() const {
    // The desktop path is asked of the app itself; the temporary one is computed from m_dir, the
    // same value the constructor hands to setDocumentsRoot.
    if (m_folders == Folders::Desktop)
        return VortelaneUtility::applicationDocumentsDirectory()->toLocalFile();
    return QDir(m_dir.path()).filePath(QStringLiteral("Documents"));
}

QString AppTestEnvironment::databasePath() const {
    return QDir(documentsPath()).filePath(StorageService::DatabaseFileName);
}

void AppTestEnvironment::writeResource(const QString& fileName, const QByteArray& content) {
    m_bundle->write(fileName, content);
}

void AppTestEnvironment::writeConfig(const QJsonObject& settings, const QJsonObject& features,
                                     const QJsonObject& keys) {
    writeResource(QStringLiteral("config.json"),
                  jsonText({{QStringLiteral("endpoint"), EndpointName},
                            {QStringLiteral("development"), true},
                            {QStringLiteral("keys"), keys},
                            {QStringLiteral("features"), features},
                            {QStringLiteral("settings"), settings}}));
}

// The order matters: the brand is applied on top of a configuration that is already loaded. Call
// this again after writeConfig or writeResource, because writing alone does not reload anything.
void AppTestEnvironment::loadConfiguration() {
    ConfigService::shared().loadConfig(BuildType);
    BrandService::shared().loadBrandConfig();
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
}

// The e-mail serves as both account name and address, and both server dates are the current UTC
// time. Without a token the account is handed over with an empty optional.
bool AppTestEnvironment::storeAccount(const QString& identifier, const QString& email,
                                      const std::optional<QString>& token) {
    auto account = std::make_shared<Account>();
    account->setIdentifier(identifier);
    account->setAccount(email);
    account->setEmail(email);
    account->setCustomerIdentifier(QStringLiteral("31"));
    account->setServerCreatedAt(QDateTime::currentDateTimeUtc());
    account->setServerUpdatedAt(QDateTime::currentDateTimeUtc());
    account->setCleartextAuthenticationToken(token);
    return AccountService::shared().handleUpdatedAccount(account);
}

bool AppTestEnvironment::settle(std::chrono::milliseconds timeout) {
    // Settled: no reply awaited and nothing queued on the main thread, seen twice in a row
    // with no new request reaching the studio in between.
    const auto requestCount = [this] { return m_server ? m_server->requests().size() : 0; };
    // isMade is asked first so that waiting does not itself reach for an audio service no test has
    // used.
    const auto idle = [this] {
        return kit::HttpClient::shared().pendingCount() == 0 && kit::main::queuedCount() == 0 &&
               (!m_root->isMade<AudioService>() || AudioService::shared().engine().isSettled());
    };
    // One deadline spans all rounds, so repeated rounds do not add up to more than the timeout.
    // With 0 ms left, qWaitFor still tests the condition once.
    QDeadlineTimer deadline(timeout);
    int quietRounds = 0;
    while (quietRounds < 2) {
        const auto before = requestCount();
        if (!QTest::qWaitFor(idle, int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
        QCoreApplication::processEvents();
        // Processing events may run a handler that sends a request, so idleness is tested again
        // and the count compared. If the studio had 3 requests before the round and has 4 now,
        // quietRounds falls back to 0 and two more quiet rounds are needed.
        quietRounds = idle() && requestCount() == before ? quietRounds + 1 : 0;
    }
    return true;
}

void AppTestEnvironment::setTransferTimeout(std::chrono::milliseconds timeout) {
    // Changes a copy of the current settings, so the client's other settings keep their values.
    auto settings = kit::HttpClient::shared().settings();
    settings.transferTimeout = timeout;
    kit::HttpClient::shared().setSettings(settings);
}
