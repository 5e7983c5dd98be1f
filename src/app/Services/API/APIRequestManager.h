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
/// client's transfer timeout and certificate checks. A header may be given later (the
/// token, read off the main thread): requests wait for it before they go out.
class APIRequestManager {
public:
    using Parameters = QList<std::pair<QString, QString>>;
    /// The value of a header still being found; nothing (or a rejection) leaves it out.
    using PendingHeader = kit::Promise<std::optional<QByteArray>>;

    explicit APIRequestManager(QLocale locale = QLocale::system()) : m_locale(std::move(locale)) {}

    /// The content types a reply may carry to count as a transfer that succeeded.
    static const QStringList& acceptableContentTypes();

    QLocale locale() const { return m_locale; }
    /// The headers in the order they are sent, names as written; a header given later is
    /// among them once its value is known.
    kit::HttpHeaders headers() const;
    /// The value of a header (names compare without case); nothing when it is not set (or
    /// not known yet).
    std::optional<QByteArray> header(const QByteArray& name) const;
    /// Sets a header, or leaves it out when given no value (an earlier value goes).
    void setHeader(const QByteArray& name, const std::optional<QByteArray>& value);
    /// Sets a header whose value comes later; it keeps this place in the order.
    void setHeaderLater(const QByteArray& name, const PendingHeader& value);
    /// Fulfils once every header is known (at once when none is pending); never rejects.
    kit::Promise<void> headersReady() const;

    /// GET with the parameters in the URL's query (percent-encoded pairs joined by "&").
    kit::Promise<kit::HttpResponse> GET(const QUrl& url, const Parameters& parameters = {}) const;
    /// POST with the parameters as a JSON object in the body.
    kit::Promise<kit::HttpResponse> POST(const QUrl& url, const QJsonObject& parameters) const;

private:
    kit::Promise<kit::HttpResponse> send(kit::HttpRequest request) const;
    /// Puts the known values of the headers given later in their places; those not known
    /// (or empty) are left out.
    void fillIn(kit::HttpHeaders& headers) const;

    QLocale m_locale;
    kit::HttpHeaders m_headers; ///< a header given later holds its place with no value
    QList<std::pair<QByteArray, PendingHeader>> m_pending;
};
