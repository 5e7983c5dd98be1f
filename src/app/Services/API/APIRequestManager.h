#pragma once

#include "kit/core/Promise.h"
#include "kit/net/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

/// A request client for one API call: the app's request headers, taken when the client is
/// made, with JSON request encoding and JSON reply decoding. Made by APIHelper for each call
/// and never reused. The transfer goes through the app's one HttpClient, so it has that
/// client's transfer timeout and certificate checks.
class APIRequestManager {
public:
    using Parameters = QList<std::pair<QString, QString>>;

    explicit APIRequestManager(QLocale locale = QLocale::system()) : m_locale(std::move(locale)) {}

    /// The content types a reply may carry to count as a transfer that succeeded.
    static const QStringList& acceptableContentTypes();

    QLocale locale() const { return m_locale; }
    /// The headers in the order they are sent, names as written.
    const kit::HttpHeaders& headers() const { return m_headers; }
    /// The value of a header (names compare without case); nothing when it is not set.
    std::optional<QByteArray> header(const QByteArray& name) const;
    /// Sets a header, or leaves it out when given no value (an earlier value goes).
    void setHeader(const QByteArray& name, const std::optional<QByteArray>& value);

    /// GET with the parameters in the URL's query (percent-encoded pairs joined by "&").
    kit::Promise<kit::HttpResponse> GET(const QUrl& url, const Parameters& parameters = {}) const;
    /// POST with the parameters as a JSON object in the body.
    kit::Promise<kit::HttpResponse> POST(const QUrl& url, const QJsonObject& parameters) const;

private:
    kit::Promise<kit::HttpResponse> send(kit::HttpRequest request) const;

    QLocale m_locale;
    kit::HttpHeaders m_headers;
};
