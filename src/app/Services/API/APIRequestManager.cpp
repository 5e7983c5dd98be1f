#include "Services/API/APIRequestManager.h"

#include <QJsonValue>

const QStringList& APIRequestManager::acceptableContentTypes() {
    static const QStringList types = {QStringLiteral("application/json"),
                                      QStringLiteral("text/json"),
                                      QStringLiteral("text/javascript")};
    return types;
}

std::optional<QByteArray> APIRequestManager::header(const QByteArray& name) const {
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void APIRequestManager::setHeader(const QByteArray& name, const std::optional<QByteArray>& value) {
    m_headers.removeIf(
        [&](const kit::HttpHeader& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (value)
        m_headers.append({name, *value});
}

kit::Promise<kit::HttpResponse> APIRequestManager::GET(const QUrl& url,
                                                       const Parameters& parameters) const {
    kit::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = m_headers;
    if (!parameters.isEmpty())
        request.setQuery(parameters);
    return send(std::move(request));
}

kit::Promise<kit::HttpResponse> APIRequestManager::POST(const QUrl& url,
                                                        const QJsonObject& parameters) const {
    kit::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = m_headers;
    request.setJsonBody(QJsonValue(parameters));
    return send(std::move(request));
}

kit::Promise<kit::HttpResponse> APIRequestManager::send(kit::HttpRequest request) const {
    if (!request.url.isValid() || request.url.host().isEmpty())
        return kit::Promise<kit::HttpResponse>::rejected(
            kit::Error{QStringLiteral("com.vortelane.api"), 0,
                       QStringLiteral("No API endpoint is configured")});
    request.acceptableContentTypes = acceptableContentTypes();
    request.expectJson = true;
    return kit::HttpClient::shared().send(std::move(request));
}
