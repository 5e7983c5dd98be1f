#include "support/AppTestEnvironment.h"

#include "App/SharedData.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/net/HttpClient.h"
#include "kit/security/Keychain.h"
#include "kit/security/MemoryKeychain.h"
#include "kit/store/RecordStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray jsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

kit::HttpClient::Settings defaultHttpSettings() {
    static const kit::HttpClient::Settings settings = kit::HttpClient::shared().settings();
    return settings;
}

} // namespace

AppTestEnvironment::AppTestEnvironment()
    : m_server(std::make_unique<StudioServer>()),
      m_keychain(std::make_shared<kit::MemoryKeychain>()) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!m_server->start()) {
        m_error = QStringLiteral("studio server: %1").arg(m_server->errorString());
        return;
    }
    defaultHttpSettings();
    QDir(m_dir.path()).mkpath(QStringLiteral("Documents"));

    kit::Bundle::main().setInfoValue(QStringLiteral("VL_BUILD_TYPE"), BuildType);
    writeResource(QStringLiteral("config.json"),
                  jsonText({{QStringLiteral("endpoint"), EndpointName},
                            {QStringLiteral("development"), true},
                            {QStringLiteral("keys"), QJsonObject()},
                            {QStringLiteral("features"), QJsonObject()},
                            {QStringLiteral("settings"), QJsonObject()}}));
    writeResource(QStringLiteral("endpoints.json"),
                  jsonText({{QStringLiteral("endpoints"),
                             QJsonObject{{EndpointName,
                                          QJsonObject{{QStringLiteral("host"), m_server->host()},
                                                      {QStringLiteral("secure"), false}}}}}}));
    writeResource(
        QStringLiteral("customer.json"),
        jsonText({{QStringLiteral("name"), QStringLiteral("Harbour Light")},
                  {QStringLiteral("mobile_customer_id"), MobileCustomerId},
                  {QStringLiteral("identifiers"), QJsonObject{{EndpointName, CustomerCode}}}}));
    loadConfiguration();

    kit::Keychain::setDefaultKeychain(m_keychain);
    SharedData::shared().clear();
    VortelaneUtility::setDocumentsRoot(documentsPath());
    StorageService().openDatabaseAtPath(databasePath());
    if (!kit::RecordStore::isOpen())
        m_error = QStringLiteral("the database did not open");
}

AppTestEnvironment::~AppTestEnvironment() {
    kit::RecordStore::close();
    kit::HttpClient::shared().setSettings(defaultHttpSettings());
    kit::Keychain::setDefaultKeychain(nullptr);
    SharedData::shared().clear();
    VortelaneUtility::setDocumentsRoot(QString());
    m_server->stop();
}

QString AppTestEnvironment::documentsPath() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("Documents"));
}

QString AppTestEnvironment::databasePath() const {
    return QDir(documentsPath()).filePath(StorageService::DatabaseFileName);
}

void AppTestEnvironment::writeResource(const QString& fileName, const QByteArray& content) {
    m_bundle.write(fileName, content);
}

void AppTestEnvironment::loadConfiguration() {
    ConfigService::shared().loadConfig(BuildType);
    BrandService::shared().loadBrandConfig();
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
}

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
    return AccountService().handleUpdatedAccount(account);
}

void AppTestEnvironment::setTransferTimeout(std::chrono::milliseconds timeout) {
    auto settings = kit::HttpClient::shared().settings();
    settings.transferTimeout = timeout;
    kit::HttpClient::shared().setSettings(settings);
}
