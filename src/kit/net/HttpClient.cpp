#include "kit/net/HttpClient.h"

#include "kit/core/Bundle.h"
#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"
#include "kit/net/HttpConnectionPool.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTimer>

#include <zlib.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

namespace kit {

namespace {

/// A JSON body of at least this many bytes is parsed on the CPU pool (when one lives): a
/// page of a catalogue then parses while the main thread stores the one before it. A smaller
/// one is parsed at once, as handing it over would take about as long.
constexpr qsizetype PoolDecodedJsonBytes = 8 * 1024;

// Expects a lower-case type without parameters, the form finish() prepares. The suffix test takes
// in types such as application/problem+json.
bool isJsonType(const QString& contentType) {
    return contentType == QLatin1String("application/json") ||
           contentType == QLatin1String("text/json") ||
           contentType == QLatin1String("text/javascript") ||
           contentType.endsWith(QLatin1String("+json"));
}

// Header names are case-insensitive in HTTP, so a caller's "user-agent" also keeps the default
// from being added.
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

/// The request's transfer timeout in milliseconds, else the client's, else the default: a
/// value that is not positive never stands.
int transferTimeout(const HttpRequest& request, const HttpClient::Settings& settings) {
    // A request value of 0 with a client value of 5000 gives 5000; the request's own value is
    // tried first. Longer waits are cut to what an int can hold.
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

Error tooLargeError(qint64 maximumBodySize) {
    return {QString::fromLatin1(HttpClient::NetworkErrorDomain),
            int(QNetworkReply::UnknownContentError),
            QStringLiteral("the reply is larger than %1 bytes").arg(maximumBodySize)};
}

// Zero or a negative cap means the default cap, not an unlimited body.
qint64 maximumBodySize(const HttpClient::Settings& settings) {
    return settings.maximumBodySize > 0 ? settings.maximumBodySize
                                        : HttpClient::Settings{}.maximumBodySize;
}

// Bounds the transfer as a whole. The transfer timeout starts over whenever data moves, so a slow
// but steady reply would not trip it.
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
        // Test and insertion share one lock, so a cancel() on another thread either finds the
        // callback in the list or makes this return false.
        std::lock_guard lock(mutex);
        if (cancelled)
            return false;
        onCancel.push_back(std::move(fn));
        return true;
    }
};

HttpCancellation::HttpCancellation() : d(std::make_shared<State>()) {}

// Changes the shared state, so it can be const and copies of the token are cancelled together. A
// second call does nothing.
void HttpCancellation::cancel() const {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled)
            return;
        d->cancelled = true;
        // Taken out under the lock but posted after it is released. isCancelled() is therefore
        // true before the callbacks have run.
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
    // The first header of that name gets the new value and keeps its own spelling and place.
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::setJsonBody(const QJsonValue& json) {
    // A value that is neither an array nor an object is written as {}, which is what toObject()
    // yields for it.
    body = json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                          : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    setHeader("Content-Type", "application/json");
}

void HttpRequest::setQuery(const QList<std::pair<QString, QString>>& parameters) {
    QByteArrayList pairs;
    // Names and values are encoded separately, so a separator inside a value stays data: "a&b"
    // becomes "a%26b" and "+" becomes "%2B". StrictMode below makes QUrl take the text as already
    // encoded.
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

namespace {

/// Decodes a body coded with gzip or deflate (zlib) as it arrives.
class Inflater {
public:
    Inflater() { m_ok = inflateInit2(&m_stream, 15 + 32) == Z_OK; } // either header
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /// Appends what `in` decodes to; false when it is not a body of that coding.
    bool feed(QByteArrayView in, QByteArray& out) {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_stream.avail_in = uInt(in.size());
        while (m_ok && m_stream.avail_in > 0) {
            if (m_ended)
                return m_ok = false; // bytes past the end of the coded body
            char chunk[16384];
            m_stream.next_out = reinterpret_cast<Bytef*>(chunk);
            m_stream.avail_out = sizeof chunk;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return m_ok = false;
            out.append(chunk, qsizetype(sizeof chunk - m_stream.avail_out));
            m_ended = result == Z_STREAM_END;
            if (result == Z_BUF_ERROR && m_stream.avail_out == sizeof chunk)
                break; // needs more input
        }
        return m_ok;
    }
    /// The coded body came whole.
    bool ended() const { return m_ok && m_ended; }

private:
    z_stream m_stream{};
    bool m_ok = false;
    bool m_ended = false;
};

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpScheme(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

/// One request from start to end, redirects included.
struct HttpClient::Call {
    quint64 id = 0;
    HttpRequest request;
    Promise<HttpResponse> promise;
    HttpConnectionPool::Request wire; ///< what goes out next
    int redirects = 0;
    int maximumRedirects = 0;
    qint64 maximumBodySize = 0;
    HttpConnectionPool::Ticket ticket = 0;
    /// Runs out after the transfer timeout without progress. The timers go once their
    /// signals are done: a call can end from one of them.
    QTimer* transferTimer = new QTimer;
    QTimer* deadlineTimer = new QTimer;

    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
        for (QTimer* timer : {transferTimer, deadlineTimer}) {
            timer->stop();
            timer->deleteLater();
        }
    }

    // The reply being read.
    std::optional<HttpResponseHead> head;
    std::optional<QUrl> redirectTo;
    qint64 announcedLength = -1; ///< of an uncoded body
    std::unique_ptr<Inflater> inflater;
    QByteArray body;
};

struct HttpClient::Private {
    mutable std::mutex mutex;
    Settings settings;
    quint64 settingsGeneration = 0; ///< counts setSettings calls
    bool alive = true;
    // Main thread only:
    std::unique_ptr<HttpConnectionPool> pool;
    quint64 nextCall = 1;
    QHash<quint64, std::shared_ptr<Call>> pending;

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
    void issue(const std::shared_ptr<Call>& call, const std::shared_ptr<Private>& self);
    bool onHead(Call& call, const HttpResponseHead& head);
    bool onBody(Call& call, QByteArrayView bytes);
    void onFinished(const std::shared_ptr<Call>& call, QNetworkReply::NetworkError error,
                    const std::shared_ptr<Private>& self);
    /// Ends the call with `error`, its exchange given up.
    void end(Call& call, const Error& error);
    /// Settles a call whose whole reply came (still under way: in `pending`).
    void finish(const std::shared_ptr<Call>& call, const std::shared_ptr<Private>& self);
    static std::optional<QJsonValue> parsedJson(const QByteArray& body);
    /// Settles an acceptable 2xx reply, its body parsed when it is JSON.
    static void settle(Call& call, HttpResponse response);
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
    d->pool.reset();
    const auto pending = std::exchange(d->pending, {});
    for (const auto& call : pending)
        call->promise.reject(networkError(QNetworkReply::OperationCanceledError));
}

HttpClient& HttpClient::shared() {
    if (HttpClient* installed = g_installed.load())
        return *installed;
    // Made on first use, when no client is installed; initialisation of a local static is
    // thread-safe.
    static HttpClient* client = new HttpClient; // lives for the whole run
    return *client;
}

void HttpClient::setShared(HttpClient* client) {
    // Stores the bare pointer: ownership stays with the caller, and null brings back the default
    // client.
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
    // On the main thread the request starts before send() returns, so the promise may come back
    // already rejected, for instance for a relative URL.
    if (main::isMainThread()) {
        d->start(request, promise, d);
    } else {
        // The private part is captured instead of the client, which may be destroyed before this
        // runs.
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
        ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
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
    if (!request.url.isValid() || request.url.isRelative() || !isHttpScheme(request.url) ||
        request.url.host().isEmpty()) {
        promise.reject(networkError(QNetworkReply::ProtocolUnknownError));
        return;
    }
    if (!pool)
        pool = std::make_unique<HttpConnectionPool>();

    auto call = std::make_shared<Call>();
    call->id = nextCall++;
    call->request = request;
    call->promise = promise;
    call->maximumRedirects = s.maximumRedirects;
    call->maximumBodySize =
        request.maximumBodySize > 0 ? request.maximumBodySize : maximumBodySize(s);

    HttpConnectionPool::Request& wire = call->wire;
    wire.method = request.method;
    wire.url = request.url;
    wire.body = request.body;
    wire.priority = request.priority;
    if (request.url.scheme() == QLatin1String("https")) {
        wire.ssl = sslConfiguration(s, generation);
        wire.sslGeneration = generation;
    }
    QByteArray& lines = wire.headerLines;
    for (const auto& [name, value] : request.headers)
        lines += name + ": " + value + "\r\n";
    if (!hasHeader(request.headers, "User-Agent"))
        lines += "User-Agent: " + (s.userAgent.isEmpty() ? userAgent() : s.userAgent) + "\r\n";
    if (!hasHeader(request.headers, "Accept-Language"))
        lines += "Accept-Language: " +
                 (s.acceptLanguage.isEmpty() ? acceptLanguage() : s.acceptLanguage) + "\r\n";
    if (!hasHeader(request.headers, "Accept-Encoding"))
        lines += "Accept-Encoding: gzip, deflate\r\n";

    // Without progress for the transfer timeout, or past the deadline, the call ends.
    const quint64 id = call->id;
    const std::weak_ptr<Private> weak = self;
    const auto timedOut = [weak, id] {
        const auto owner = weak.lock();
        if (!owner)
            return;
        if (const auto found = owner->pending.value(id))
            owner->end(*found, networkError(QNetworkReply::TimeoutError));
    };
    call->transferTimer->setSingleShot(true);
    call->transferTimer->setInterval(transferTimeout(request, s));
    QObject::connect(call->transferTimer, &QTimer::timeout, timedOut);
    call->deadlineTimer->setSingleShot(true);
    QObject::connect(call->deadlineTimer, &QTimer::timeout, timedOut);
    call->deadlineTimer->start(deadline(s));

    pending.insert(id, call);
    if (request.cancellation) {
        const auto cancel = [weak, id] {
            const auto owner = weak.lock();
            if (!owner)
                return;
            if (const auto found = owner->pending.value(id))
                owner->end(*found, networkError(QNetworkReply::OperationCanceledError));
        };
        if (!request.cancellation->d->add(cancel)) {
            cancel();
            return;
        }
    }
    issue(call, self);
}

void HttpClient::Private::issue(const std::shared_ptr<Call>& call,
                                const std::shared_ptr<Private>& self) {
    call->head.reset();
    call->redirectTo.reset();
    call->announcedLength = -1;
    call->inflater.reset();
    call->body.clear();
    call->transferTimer->start();
    const quint64 id = call->id;
    const std::weak_ptr<Private> weak = self;
    // Each callback finds its call again: one that has ended hears nothing more.
    const auto find = [weak, id]() -> std::pair<std::shared_ptr<Private>, std::shared_ptr<Call>> {
        auto owner = weak.lock();
        if (!owner)
            return {};
        auto found = owner->pending.value(id);
        return {found ? std::move(owner) : nullptr, std::move(found)};
    };
    HttpConnectionPool::Handler handler;
    handler.head = [find](const HttpResponseHead& head) {
        const auto [owner, found] = find();
        return owner && owner->onHead(*found, head);
    };
    handler.body = [find](QByteArrayView bytes) {
        const auto [owner, found] = find();
        return owner && owner->onBody(*found, bytes);
    };
    handler.activity = [find] {
        if (const auto [owner, found] = find(); owner)
            found->transferTimer->start();
    };
    handler.finished = [find](QNetworkReply::NetworkError error) {
        if (const auto [owner, found] = find(); owner)
            owner->onFinished(found, error, owner);
    };
    call->ticket = pool->start(call->wire, std::move(handler));
}

bool HttpClient::Private::onHead(Call& call, const HttpResponseHead& head) {
    call.head = head;
    if (isRedirect(head.status)) {
        const QByteArray location = head.header("Location");
        if (!location.isEmpty()) {
            call.redirectTo = call.wire.url.resolved(QUrl::fromEncoded(location));
            return true; // its body is not kept
        }
    }
    const QByteArray coding = head.header("Content-Encoding").trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        call.inflater = std::make_unique<Inflater>();
    } else if (call.wire.method != "HEAD") {
        // A body announced over the cap ends the transfer at once.
        bool ok = false;
        const qint64 length = head.header("Content-Length").toLongLong(&ok);
        if (ok) {
            call.announcedLength = length;
            if (coding.isEmpty() && length > call.maximumBodySize) {
                end(call, tooLargeError(call.maximumBodySize));
                return false;
            }
        }
    }
    return true;
}

bool HttpClient::Private::onBody(Call& call, QByteArrayView bytes) {
    if (call.redirectTo)
        return true;
    if (call.inflater) {
        if (!call.inflater->feed(bytes, call.body)) {
            end(call, networkError(QNetworkReply::ProtocolFailure));
            return false;
        }
    } else {
        call.body.append(bytes);
    }
    // The body is taken as it arrives, so that one over the cap ends the transfer before
    // more of it is held.
    if (call.body.size() > call.maximumBodySize) {
        end(call, tooLargeError(call.maximumBodySize));
        return false;
    }
    if (call.request.progress)
        call.request.progress(call.body.size(), call.inflater ? -1 : call.announcedLength);
    return true;
}

void HttpClient::Private::onFinished(const std::shared_ptr<Call>& call,
                                     QNetworkReply::NetworkError error,
                                     const std::shared_ptr<Private>& self) {
    if (error != QNetworkReply::NoError) {
        end(*call, networkError(error));
        return;
    }
    if (call->redirectTo) {
        const QUrl target = *call->redirectTo;
        if (++call->redirects > call->maximumRedirects) {
            end(*call, networkError(QNetworkReply::TooManyRedirectsError));
            return;
        }
        if (!target.isValid() || !isHttpScheme(target) || target.host().isEmpty()) {
            end(*call, networkError(QNetworkReply::ProtocolUnknownError));
            return;
        }
        // Never from https to http.
        if (call->wire.url.scheme() == QLatin1String("https") &&
            target.scheme() != QLatin1String("https")) {
            end(*call, networkError(QNetworkReply::InsecureRedirectError));
            return;
        }
        // A 303, and a 301 or 302 of a POST, fetch the target with GET.
        const int status = call->head->status;
        if ((status == 303 && call->wire.method != "HEAD") ||
            ((status == 301 || status == 302) && call->wire.method == "POST")) {
            call->wire.method = "GET";
            call->wire.body.clear();
        }
        if (target.scheme() == QLatin1String("https") &&
            call->wire.url.scheme() != QLatin1String("https")) {
            Settings s;
            quint64 generation = 0;
            {
                std::lock_guard lock(mutex);
                s = settings;
                generation = settingsGeneration;
            }
            call->wire.ssl = sslConfiguration(s, generation);
            call->wire.sslGeneration = generation;
        }
        call->wire.url = target;
        issue(call, self);
        return;
    }
    if (call->inflater && !call->inflater->ended()) {
        end(*call, networkError(QNetworkReply::ProtocolFailure));
        return;
    }
    call->transferTimer->stop();
    call->deadlineTimer->stop();
    finish(call, self);
}

void HttpClient::Private::end(Call& call, const Error& error) {
    const std::shared_ptr<Call> keep = pending.take(call.id);
    if (!keep)
        return;
    call.transferTimer->stop();
    call.deadlineTimer->stop();
    if (pool)
        pool->abort(call.ticket);
    call.promise.reject(error);
}

// Reads the map without a lock, so it belongs on the main thread. A request sent from another
// thread counts once its start() has run.
int HttpClient::pendingCount() const {
    return int(d->pending.size());
}

void HttpClient::Private::finish(const std::shared_ptr<Call>& call,
                                 const std::shared_ptr<Private>& self) {
    const HttpRequest& request = call->request;
    HttpResponse response;
    response.status = call->head->status;
    response.url = call->wire.url;
    response.headers = call->head->headers;
    response.contentType = QString::fromLatin1(response.header("Content-Type"))
                               .section(QLatin1Char(';'), 0, 0)
                               .trimmed()
                               .toLower();
    response.body = std::move(call->body);

    std::optional<Error> refusal;
    if (response.status < 200 || response.status > 299)
        refusal = Error{QString::fromLatin1(StatusErrorDomain), response.status,
                        QStringLiteral("HTTP status %1").arg(response.status)};
    else if (!request.acceptableContentTypes.isEmpty() &&
             !request.acceptableContentTypes.contains(response.contentType, Qt::CaseInsensitive))
        refusal =
            Error{QString::fromLatin1(ContentErrorDomain), response.status,
                  QStringLiteral("unacceptable content type \"%1\"").arg(response.contentType)};
    const bool json = !refusal && (isJsonType(response.contentType) || request.expectJson);
    if (json && response.body.size() >= PoolDecodedJsonBytes && CpuPool::isLive()) {
        // A larger body is parsed on the CPU pool while the main thread goes on; the call
        // stays under way meanwhile, so that a cancellation, or the client's end, still ends
        // it. The call goes along to the main thread (it holds timers of the main thread, so
        // that is where it must end).
        const std::weak_ptr<Private> weak = self;
        CpuPool::start([weak, call, response = std::move(response)]() mutable {
            response.json = parsedJson(response.body);
            main::async([weak, call = std::move(call), response = std::move(response)]() mutable {
                const auto owner = weak.lock();
                if (owner && owner->pending.remove(call->id))
                    settle(*call, std::move(response));
            });
        });
        return;
    }
    pending.remove(call->id);
    if (refusal) {
        call->promise.reject(*refusal);
        return;
    }
    if (json)
        response.json = parsedJson(response.body);
    settle(*call, std::move(response));
}

std::optional<QJsonValue> HttpClient::Private::parsedJson(const QByteArray& body) {
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

void HttpClient::Private::settle(Call& call, HttpResponse response) {
    if (call.request.expectJson && !response.json) {
        call.promise.reject(Error{QString::fromLatin1(ContentErrorDomain), response.status,
                                  QStringLiteral("the body is not JSON")});
        return;
    }
    call.promise.fulfil(std::move(response));
}

} // namespace kit
