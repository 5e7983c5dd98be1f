#pragma once

#include "kit/core/Promise.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kit {

/// One header: the name as written, and its value.
using HttpHeader = std::pair<QByteArray, QByteArray>;
using HttpHeaders = QList<HttpHeader>;

/// How a request competes with the others for connections.
enum class HttpPriority { Low, Normal, High };

/// Cancels the request it was given to, from any thread: the request fails at once with
/// NetworkErrorDomain / OperationCanceledError (a request sent after the cancellation fails
/// without going out). Copies share one state.
class HttpCancellation {
public:
    HttpCancellation();
    void cancel() const;
    bool isCancelled() const;

private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> d;
};

/// One request. Headers go out in the order given, with their names as written.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    /// Media types a 2xx reply must carry (compared without parameters and without case);
    /// any other content type fails the request. Empty: any content type.
    QStringList acceptableContentTypes;
    /// The body of a 2xx reply must be a JSON object or array; otherwise the request fails.
    bool expectJson = false;
    /// The transfer timeout of this request; the client's setting when not given or not
    /// positive (a request never goes without one).
    std::optional<std::chrono::milliseconds> transferTimeout;
    HttpPriority priority = HttpPriority::Normal;
    /// The largest body accepted, in bytes, in place of the client's cap; a reply that
    /// announces or brings more is broken off and fails. 0: the client's cap.
    qint64 maximumBodySize = 0;
    /// Called on the main thread as the body arrives, with the bytes received so far and the
    /// announced total (-1 when unknown).
    std::function<void(qint64 received, qint64 total)> progress;
    /// Cancels this request when cancelled.
    std::optional<HttpCancellation> cancellation;

    /// Replaces the header of that name (compared without case), or appends it.
    void setHeader(const QByteArray& name, const QByteArray& value);
    /// Sends `json` as the body, with Content-Type "application/json".
    void setJsonBody(const QJsonValue& json);
    /// Replaces the URL's query with the pairs, each key and value percent-encoded, joined
    /// by "&" in the order given.
    void setQuery(const QList<std::pair<QString, QString>>& parameters);
};

/// A reply with a status from 200 to 299.
struct HttpResponse {
    int status = 0;
    QUrl url; ///< where the reply came from, after redirects
    HttpHeaders headers;
    QString contentType; ///< the media type, lower case, without parameters
    QByteArray body;
    /// The body parsed, when the content type is a JSON type (or JSON was expected) and the
    /// body is a JSON object or array.
    std::optional<QJsonValue> json;

    QByteArray header(const QByteArray& name) const;
};

/// The app's HTTP client: HTTP/1.1 over kept-alive connections on the main thread (see
/// HttpConnectionPool). Requests may be sent from any thread; promises settle on the main
/// thread. Replies coded with gzip or deflate are decoded.
///
/// A request fails (the promise rejects) with a kit::Error of domain
/// - NetworkErrorDomain, code the QNetworkReply::NetworkError, when no complete reply came
///   (refused, unreachable, TLS failure, timeout or deadline (reported as TimeoutError),
///   dropped or cut connection, an insecure redirect, a body over the size cap (reported as
///   UnknownContentError));
/// - StatusErrorDomain, code the HTTP status, for a reply outside 200 to 299;
/// - ContentErrorDomain, code the HTTP status, for a 2xx reply whose content type is not
///   acceptable or whose body is not the JSON expected.
///
/// Certificates are always verified (extra trusted authorities may be added, verification
/// cannot be turned off); redirects are followed only when they are not less safe (never
/// from https to http); every request has a transfer timeout and an overall deadline; a
/// reply's body is capped in size, checked as it arrives.
class HttpClient {
public:
    static constexpr const char* NetworkErrorDomain = "kit.network";
    static constexpr const char* StatusErrorDomain = "kit.http";
    static constexpr const char* ContentErrorDomain = "kit.http.content";

    struct Settings {
        /// Longest time without progress before a transfer is abandoned; 30 s when not
        /// positive.
        std::chrono::milliseconds transferTimeout{30000};
        /// Longest time a request may take from start to the end of its reply, however
        /// steadily bytes arrive; 120 s when not positive.
        std::chrono::milliseconds deadline{120000};
        /// The most bytes of a reply's body (after decoding); a longer one fails the
        /// request as soon as it passes the cap. 8 MB when not positive.
        qint64 maximumBodySize = 8 * 1024 * 1024;
        /// Authorities trusted besides the system's (tests' own certificate authority), each
        /// a PEM certificate.
        QList<QByteArray> extraCaCertificates;
        int maximumRedirects = 5;
        /// Sent as User-Agent; empty: "<app name>/<version> (<system>)".
        QByteArray userAgent;
        /// Sent as Accept-Language; empty: the user's languages with falling weights.
        QByteArray acceptLanguage;
    };

    HttpClient();
    explicit HttpClient(Settings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// The app's client: the one installed with setShared, else a process-wide default.
    /// Main thread.
    static HttpClient& shared();
    /// Makes `client` what shared() answers (null: the default again); a client that goes
    /// uninstalls itself. The app's composition root installs the client it owns, so that
    /// its teardown ends every request still under way.
    static void setShared(HttpClient* client);

    Settings settings() const;
    /// Applies to requests sent from now on.
    void setSettings(const Settings& settings);

    Promise<HttpResponse> send(HttpRequest request);
    Promise<HttpResponse> get(const QUrl& url, const HttpHeaders& headers = {});
    Promise<HttpResponse> put(const QUrl& url, const QJsonValue& body,
                              const HttpHeaders& headers = {});
    Promise<HttpResponse> deleteResource(const QUrl& url, const HttpHeaders& headers = {});

    /// Requests sent whose reply has not arrived yet. Main thread.
    int pendingCount() const;

private:
    struct Call;
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace kit
