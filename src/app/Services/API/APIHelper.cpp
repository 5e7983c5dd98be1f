#include "Services/API/APIHelper.h"

#include "Services/API/AuthenticationTokenSource.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"

#include "kit/core/Bundle.h"

namespace {

std::optional<QByteArray> utf8IfNotEmpty(const std::optional<QString>& text) {
    // Absent and empty text are treated alike, so a header never gets an empty value by way of
    // this function.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text->toUtf8();
}

std::optional<QByteArray> infoValue(const char* key) {
    return utf8IfNotEmpty(kit::Bundle::main().infoValue(QString::fromLatin1(key)));
}

/// The stored account's token, read off the main thread (the keychain may take long).
APIRequestManager::PendingHeader storedToken() {
    const auto token = AuthenticationTokenSource::shared().authenticationToken();
    if (token.isFulfilled()) // known already (kept in memory, or no account): no wait
        return APIRequestManager::PendingHeader::resolved(utf8IfNotEmpty(token.value()));
    return token.then([](const std::optional<QString>& text) { return utf8IfNotEmpty(text); });
}

/// The locale's identifier; English when the environment names no language ("C", "POSIX").
QByteArray languageOf(const QLocale& locale) {
    // Qt reports "C" and "POSIX" as the language C, whose name would be no usable language code.
    if (locale.language() == QLocale::C)
        return "en";
    return locale.name().toUtf8();
}

} // namespace

APIRequestManager APIHelper::managerWithVersion(int version) {
    return managerWithVersionLocale(version, std::nullopt);
}

// The version has no influence on the manager. Without a locale the system's is used.
APIRequestManager APIHelper::managerWithVersionLocale(int /*version*/,
                                                      const std::optional<QLocale>& locale) {
    APIRequestManager manager(locale.value_or(QLocale::system()));
    // The token is still being read when the manager is returned; the other headers are set at
    // once.
    manager.setHeaderLater("TOKEN", storedToken());
    manager.setHeader("ACCEPT", MediaType);
    manager.setHeader("CONTENT_TYPE", QByteArray("application/json"));
    manager.setHeader("CUSTOMER", utf8IfNotEmpty(customerIdentifier()));
    manager.setHeader("MOBILE_BUILD", infoValue("CFBundleVersion"));
    manager.setHeader("MOBILE_VERSION", infoValue("CFBundleShortVersionString"));
    // Asks the manager for its locale, so the header also fits when the system locale was filled
    // in above.
    manager.setHeader("MOBILE_LANGUAGE", languageOf(manager.locale()));
    return manager;
}

QUrl APIHelper::urlForResource(const QString& path) {
    const auto config = ConfigService::shared().config();
    // Needs both a selected endpoint and the table to look it up in; otherwise the result is an
    // empty QUrl, as for a name the table lacks.
    if (!config || !config->endpoint || !config->endpoints)
        return QUrl();
    const auto found = config->endpoints->endpoints.constFind(*config->endpoint);
    if (found == config->endpoints->endpoints.cend())
        return QUrl();
    const QString scheme = found->secure ? QStringLiteral("https://") : QStringLiteral("http://");
    // Host and path are joined as they are, so the path has to bring its own leading slash.
    return QUrl(scheme + found->host + path);
}

std::optional<QString> APIHelper::pathSegment(const QString& text) {
    // Percent-encoding leaves dots unchanged, and as path segments "." and ".." mean the current
    // and the parent level. An empty segment would leave two slashes in a row.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return std::nullopt;
    // Slashes are encoded too, so the text stays one segment: "a/b c" becomes "a%2Fb%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool APIHelper::validResponse(const QJsonValue& reply) {
    return validResponse(reply, std::nullopt);
}

bool APIHelper::validResponse(const QJsonValue& reply,
                              std::optional<QJsonValue::Type> expectsResponseType) {
    if (!reply.isObject())
        return false;
    const QJsonObject object = reply.toObject();
    const QJsonValue result = object.value(QStringLiteral("result"));
    // The result may be true or any number but 0. Text such as "true", null or a missing result is
    // refused.
    if (result.isBool()) {
        if (!result.toBool())
            return false;
    } else if (result.isDouble()) {
        if (result.toDouble() == 0)
            return false;
    } else {
        return false;
    }
    // A missing response has the type Undefined, so it fails when an object or array is expected.
    // Without an expected type the response is not looked at.
    if (expectsResponseType &&
        object.value(QStringLiteral("response")).type() != *expectsResponseType)
        return false;
    return true;
}

bool APIHelper::isUnauthenticatedRequest(const APIRequestManager& manager) {
    const auto token = manager.header("TOKEN");
    // A missing token and an empty one both mean that no account stands behind the request.
    return !token || token->isEmpty();
}

std::optional<QString> APIHelper::customerIdentifier() {
    const auto config = ConfigService::shared().config();
    if (!config || !config->endpoint)
        return std::nullopt;
    const auto brand = BrandService::shared().brand();
    if (!brand || !brand->identifiers)
        return std::nullopt;
    // The brand holds one identifier per endpoint name, so the same brand can be a different
    // customer on another endpoint.
    const QJsonValue identifier = brand->identifiers->value(*config->endpoint);
    if (!identifier.isString())
        return std::nullopt;
    return identifier.toString();
}

QJsonValue APIHelper::replyJson(const kit::HttpResponse& response) {
    // Undefined keeps "no JSON at all" apart from a JSON null; validResponse refuses both, as
    // neither is an object.
    return response.json.value_or(QJsonValue(QJsonValue::Undefined));
}
