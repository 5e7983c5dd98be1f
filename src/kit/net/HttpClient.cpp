#include "kit/net/HttpClient.h"

#include "kit/core/Bundle.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTimer>

#include <limits>
#include <mutex>
#include <vector>

#include <atomic>

namespace kit {

namespace {

bool isJsonType(const QString& contentType) {
    return contentType == QLatin1String("application/json") ||
           contentType == QLatin1String("text/json") ||
           contentType == QLatin1String("text/javascript") ||
           contentType.endsWith(QLatin1String("+json"));
}

bool hasHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

/// The name and version the User-Agent names: the bundle's display name (else its
/// identifier) and short version (else its build version).
std::pair<QString, QString> userAgentNameAndVersion() {
    const Bundle& bundle = Bundle::main();
    QString name = bundle.infoValue(QStringLiteral("CFBundleDisplayName"));
    if (name.isEmpty())
        name = bundle.bundleIdentifier();
    QString version = bundle.infoValue(QStringLiteral("CFBundleShortVersionString"));
    if (version.isEmpty())
        version = bundle.infoValue(QStringLiteral("CFBundleVersion"));
    return {name, version};
}

QByteArray defaultUserAgent(const QString& name, const QString& version) {
    // The system's name is read from a file: once per run, not once per request.
    static const QString system = QSysInfo::prettyProductName();
    return QStringLiteral("%1/%2 (%3; Qt %4)")
        .arg(name, version, system, QString::fromLatin1(qVersion()))
        .toUtf8();
}

QByteArray defaultAcceptLanguage(const QLocale& system) {
    // The user's languages, most preferred first, weighted 1, 0.9, ... down to 0.5. With no
    // language in the environment ("C", "POSIX"), English.
    QStringList languages;
    for (const QString& language : system.uiLanguages())
        if (QLocale(language).language() != QLocale::C)
            languages.append(language);
    if (languages.isEmpty())
        languages.append(QStringLiteral("en"));
    languages = languages.mid(0, 6);
    QStringList parts;
    for (qsizetype i = 0; i < languages.size(); ++i)
        parts.append(
            QStringLiteral("%1;q=%2").arg(languages[i]).arg(1.0 - 0.1 * double(i), 0, 'g', 1));
    return parts.join(QStringLiteral(", ")).toUtf8();
}

/// The name of the transport error. The reply's own text is not used: it may quote the
/// URL, whose path can carry a secret (a reset token), and errors end up in logs.
QString networkErrorName(QNetworkReply::NetworkError code) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

/// The request's transfer timeout in milliseconds, else the client's, else the default. Qt
/// takes 0 as "no timeout", so a value that is not positive is never passed on.
int transferTimeout(const HttpRequest& request, const HttpClient::Settings& settings) {
    for (const auto timeout :
         {request.transferTimeout.value_or(settings.transferTimeout), settings.transferTimeout})
        if (timeout.count() > 0)
            return int(std::min<qint64>(timeout.count(), std::numeric_limits<int>::max()));
    return int(HttpClient::Settings{}.transferTimeout.count());
}

Error networkError(QNetworkReply::NetworkError code) {
    return {QString::fromLatin1(HttpClient::NetworkErrorDomain), int(code), networkErrorName(code)};
}

HttpRequest plainRequest(const QByteArray& method, const QUrl& url, const HttpHeaders& headers) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    return request;
}

QNetworkRequest::Priority networkPriority(HttpPriority priority) {
    switch (priority) {
    case HttpPriority::Low:
        return QNetworkRequest::LowPriority;
    case HttpPriority::High:
        return QNetworkRequest::HighPriority;
    case HttpPriority::Normal:
        break;
    }
    return QNetworkRequest::NormalPriority;
}

/// What the client learns of a transfer while it runs: the body read so far, and why the
/// client ended the transfer itself, if it did.
struct Transfer {
    QByteArray body;
    qint64 maximumBodySize = 0;
    bool tooLarge = false;
    bool deadlinePassed = false;
    bool cancelled = false;
};

Error tooLargeError(qint64 maximumBodySize) {
    return {QString::fromLatin1(HttpClient::NetworkErrorDomain),
            int(QNetworkReply::UnknownContentError),
            QStringLiteral("the reply is larger than %1 bytes").arg(maximumBodySize)};
}

qint64 maximumBodySize(const HttpClient::Settings& settings) {
    return settings.maximumBodySize > 0 ? settings.maximumBodySize
                                        : HttpClient::Settings{}.maximumBodySize;
}

int deadline(const HttpClient::Settings& settings) {
    const auto value =
        settings.deadline.count() > 0 ? settings.deadline : HttpClient::Settings{}.deadline;
    return int(std::min<qint64>(value.count(), std::numeric_limits<int>::max()));
}

} // namespace

// --- HttpCancellation ------------------------------------------------------------------

struct HttpCancellation::State {
    std::mutex mutex;
    bool cancelled = false;
    std::vector<std::function<void()>> onCancel; ///< run on the main thread when cancelled

    /// Adds fn to run on cancellation; false (fn is dropped) when already cancelled.
    bool add(std::function<void()> fn) {
        std::lock_guard lock(mutex);
        if (cancelled)
            return false;
        onCancel.push_back(std::move(fn));
        return true;
    }
};

HttpCancellation::HttpCancellation() : d(std::make_shared<State>()) {}

void HttpCancellation::cancel() const {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled)
            return;
        d->cancelled = true;
        callbacks.swap(d->onCancel);
    }
    for (auto& cb : callbacks)
        main::async(std::move(cb));
}

bool HttpCancellation::isCancelled() const {
    std::lock_guard lock(d->mutex);
    return d->cancelled;
}

// --- HttpRequest and HttpResponse ------------------------------------------------------

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::setJsonBody(const QJsonValue& json) {
    body = json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                          : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    setHeader("Content-Type", "application/json");
}

void HttpRequest::setQuery(const QList<std::pair<QString, QString>>& parameters) {
    QByteArrayList pairs;
    for (const auto& [key, value] : parameters)
        pairs.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    url.setQuery(QString::fromLatin1(pairs.join('&')), QUrl::StrictMode);
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// --- HttpClient ------------------------------------------------------------------------

struct HttpClient::Private {
    mutable std::mutex mutex;
    Settings settings;
    quint64 settingsGeneration = 0; ///< counts setSettings calls
    bool alive = true;
    // Main thread only:
    QNetworkAccessManager* manager = nullptr;
    QHash<QNetworkReply*, Promise<HttpResponse>> pending;

    /// What every request carries that is worked out from slow sources (the bundle, the
    /// system's languages, certificates): made once and made again only when what it is made
    /// from has changed.
    struct Kept {
        QString name, version; ///< what `userAgent` was made from
        QByteArray userAgent;
        QString localeKey; ///< the system locale and languages `acceptLanguage` was made for
        QByteArray acceptLanguage;
        std::optional<quint64> sslGeneration; ///< the settings `ssl` was made for
        QSslConfiguration ssl;
    } kept;

    QByteArray userAgent();
    QByteArray acceptLanguage();
    const QSslConfiguration& sslConfiguration(const Settings& s, quint64 generation);

    void start(const HttpRequest& request, const Promise<HttpResponse>& promise,
               const std::shared_ptr<Private>& self);
    static void finish(QNetworkReply* reply, const HttpRequest& request, Transfer& transfer,
                       const Promise<HttpResponse>& promise);
};

HttpClient::HttpClient() : HttpClient(Settings{}) {}

HttpClient::HttpClient(Settings settings) : d(std::make_shared<Private>()) {
    d->settings = std::move(settings);
}

namespace {
std::atomic<HttpClient*> g_installed = nullptr;
} // namespace

HttpClient::~HttpClient() {
    HttpClient* self = this;
    g_installed.compare_exchange_strong(self, nullptr);
    // Destroyed on the main thread. Requests still under way fail as cancelled.
    {
        std::lock_guard lock(d->mutex);
        d->alive = false;
    }
    for (auto it = d->pending.begin(); it != d->pending.end(); ++it) {
        QObject::disconnect(it.key(), nullptr, nullptr, nullptr);
        it.key()->abort();
        it.value().reject(networkError(QNetworkReply::OperationCanceledError));
    }
    d->pending.clear();
    delete d->manager;
    d->manager = nullptr;
}

HttpClient& HttpClient::shared() {
    if (HttpClient* installed = g_installed.load())
        return *installed;
    static HttpClient* client = new HttpClient; // lives for the whole run
    return *client;
}

void HttpClient::setShared(HttpClient* client) {
    g_installed.store(client);
}

HttpClient::Settings HttpClient::settings() const {
    std::lock_guard lock(d->mutex);
    return d->settings;
}

void HttpClient::setSettings(const Settings& settings) {
    std::lock_guard lock(d->mutex);
    d->settings = settings;
    ++d->settingsGeneration;
}

Promise<HttpResponse> HttpClient::send(HttpRequest request) {
    Promise<HttpResponse> promise;
    if (main::isMainThread()) {
        d->start(request, promise, d);
    } else {
        main::async([self = d, request = std::move(request), promise] {
            self->start(request, promise, self);
        });
    }
    return promise;
}

Promise<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& headers) {
    return send(plainRequest("GET", url, headers));
}

Promise<HttpResponse> HttpClient::put(const QUrl& url, const QJsonValue& body,
                                      const HttpHeaders& headers) {
    HttpRequest request = plainRequest("PUT", url, headers);
    request.setJsonBody(body);
    return send(std::move(request));
}

Promise<HttpResponse> HttpClient::deleteResource(const QUrl& url, const HttpHeaders& headers) {
    return send(plainRequest("DELETE", url, headers));
}

QByteArray HttpClient::Private::userAgent() {
    auto [name, version] = userAgentNameAndVersion();
    if (kept.userAgent.isEmpty() || name != kept.name || version != kept.version) {
        kept.userAgent = defaultUserAgent(name, version);
        kept.name = std::move(name);
        kept.version = std::move(version);
    }
    return kept.userAgent;
}

QByteArray HttpClient::Private::acceptLanguage() {
    // The system's languages follow its locale and the language list of the environment.
    const QLocale system = QLocale::system();
    const QString key = system.name() + QLatin1Char('|') + qEnvironmentVariable("LANGUAGE");
    if (kept.acceptLanguage.isEmpty() || key != kept.localeKey) {
        kept.acceptLanguage = defaultAcceptLanguage(system);
        kept.localeKey = key;
    }
    return kept.acceptLanguage;
}

const QSslConfiguration& HttpClient::Private::sslConfiguration(const Settings& s,
                                                               quint64 generation) {
    if (kept.sslGeneration != generation) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        for (const QByteArray& pem : s.extraCaCertificates)
            ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
        kept.ssl = std::move(ssl);
        kept.sslGeneration = generation;
    }
    return kept.ssl;
}

void HttpClient::Private::start(const HttpRequest& request, const Promise<HttpResponse>& promise,
                                const std::shared_ptr<Private>& self) {
    Settings s;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex);
        if (!alive) {
            promise.reject(networkError(QNetworkReply::OperationCanceledError));
            return;
        }
        s = settings;
        generation = settingsGeneration;
    }
    if (request.cancellation && request.cancellation->isCancelled()) {
        promise.reject(networkError(QNetworkReply::OperationCanceledError));
        return;
    }
    if (!request.url.isValid() || request.url.isRelative()) {
        promise.reject(networkError(QNetworkReply::ProtocolUnknownError));
        return;
    }
    if (!manager)
        manager = new QNetworkAccessManager;

    QNetworkRequest nr(request.url);
    for (const auto& [name, value] : request.headers)
        nr.setRawHeader(name, value);
    if (!hasHeader(request.headers, "User-Agent"))
        nr.setRawHeader("User-Agent", s.userAgent.isEmpty() ? userAgent() : s.userAgent);
    if (!hasHeader(request.headers, "Accept-Language"))
        nr.setRawHeader("Accept-Language",
                        s.acceptLanguage.isEmpty() ? acceptLanguage() : s.acceptLanguage);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::NoLessSafeRedirectPolicy);
    nr.setMaximumRedirectsAllowed(s.maximumRedirects);
    nr.setTransferTimeout(transferTimeout(request, s));
    nr.setPriority(networkPriority(request.priority));
    nr.setSslConfiguration(sslConfiguration(s, generation));

    QNetworkReply* reply = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager->get(nr);
    else if (request.method == "HEAD")
        reply = manager->head(nr);
    else
        reply = manager->sendCustomRequest(nr, request.method, request.body);
    pending.insert(reply, promise);

    // The body is taken as it arrives, so that one over the cap ends the transfer before
    // more of it is held; a body announced over the cap ends it at once.
    auto transfer = std::make_shared<Transfer>();
    transfer->maximumBodySize =
        request.maximumBodySize > 0 ? request.maximumBodySize : maximumBodySize(s);
    const auto overCap = [reply, transfer](qint64 size) {
        if (size <= transfer->maximumBodySize || transfer->tooLarge)
            return;
        transfer->tooLarge = true;
        transfer->body.clear();
        reply->abort();
    };
    // A HEAD reply announces the length of a body it does not carry.
    if (request.method != "HEAD")
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, overCap] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && reply->rawHeader("Content-Encoding").isEmpty())
                overCap(length.toLongLong());
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, overCap] {
        if (transfer->tooLarge)
            return;
        const QByteArray data = reply->read(transfer->maximumBodySize - transfer->body.size() + 1);
        transfer->body += data;
        overCap(transfer->body.size() + reply->bytesAvailable());
    });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, transfer] {
        transfer->deadlinePassed = true;
        reply->abort();
    });
    timer->start(deadline(s));
    if (request.progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [transfer, progress = request.progress](qint64 received, qint64 total) {
                             if (!transfer->tooLarge)
                                 progress(received, total);
                         });

    std::weak_ptr<Private> weak = self;
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, request, transfer] {
        reply->deleteLater();
        const auto owner = weak.lock();
        if (!owner)
            return;
        const auto promise = owner->pending.take(reply);
        finish(reply, request, *transfer, promise);
    });
    if (request.cancellation) {
        const QPointer<QNetworkReply> guarded(reply);
        const auto cancel = [guarded, transfer] {
            if (!guarded || guarded->isFinished())
                return;
            transfer->cancelled = true;
            guarded->abort();
        };
        if (!request.cancellation->d->add(cancel))
            cancel();
    }
}

int HttpClient::pendingCount() const {
    return int(d->pending.size());
}

void HttpClient::Private::finish(QNetworkReply* reply, const HttpRequest& request,
                                 Transfer& transfer, const Promise<HttpResponse>& promise) {
    if (transfer.cancelled) {
        promise.reject(networkError(QNetworkReply::OperationCanceledError));
        return;
    }
    if (transfer.tooLarge) {
        promise.reject(tooLargeError(transfer.maximumBodySize));
        return;
    }
    if (transfer.deadlinePassed) {
        promise.reject(networkError(QNetworkReply::TimeoutError));
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    // A failure that only reflects an HTTP status outside 2xx is reported as that status
    // below. Any other (codes below 200: connection, TLS, timeout, redirects, proxy; no HTTP
    // status; or a 2xx whose body did not arrive or cannot be decoded): no usable reply.
    const bool statusFailure =
        error >= 200 && statusAttribute.isValid() && (status < 200 || status > 299);
    if (error != QNetworkReply::NoError && !statusFailure) {
        // Cancellations and size breaks are told apart above, so any other cancelled
        // transfer is one whose transfer timeout ran out.
        promise.reject(networkError(
            error == QNetworkReply::OperationCanceledError ? QNetworkReply::TimeoutError : error));
        return;
    }

    HttpResponse response;
    response.status = status;
    response.url = reply->url();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.contentType = QString::fromLatin1(response.header("Content-Type"))
                               .section(QLatin1Char(';'), 0, 0)
                               .trimmed()
                               .toLower();
    response.body = std::move(transfer.body);
    response.body += reply->readAll();
    if (response.body.size() > transfer.maximumBodySize) {
        promise.reject(tooLargeError(transfer.maximumBodySize));
        return;
    }

    if (response.status < 200 || response.status > 299) {
        promise.reject(Error{QString::fromLatin1(StatusErrorDomain), response.status,
                             QStringLiteral("HTTP status %1").arg(response.status)});
        return;
    }
    if (!request.acceptableContentTypes.isEmpty() &&
        !request.acceptableContentTypes.contains(response.contentType, Qt::CaseInsensitive)) {
        promise.reject(
            Error{QString::fromLatin1(ContentErrorDomain), response.status,
                  QStringLiteral("unacceptable content type \"%1\"").arg(response.contentType)});
        return;
    }
    if (isJsonType(response.contentType) || request.expectJson) {
        QJsonParseError parseError{};
        const auto doc = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error == QJsonParseError::NoError)
            response.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    if (request.expectJson && !response.json) {
        promise.reject(Error{QString::fromLatin1(ContentErrorDomain), response.status,
                             QStringLiteral("the body is not JSON")});
        return;
    }
    promise.fulfil(std::move(response));
}

} // namespace kit
