/*
 * Runs HTTP/1.1 exchanges over kept-alive sockets, grouped by server. A started request joins its
 * server's queue; dispatch hands it to an idle connection or opens one, send writes it, and parse
 * turns the arriving bytes into calls of the request's handler. An exchange leaves through
 * complete, fail or abort, or is queued again by onClosed, and each of these calls dispatch so
 * that the freed place is used. Handlers may start or abort requests, or destroy the pool, so code
 * that runs after a handler first checks the alive token and then whether the connection still
 * holds the same exchange.
 */
#include "kit/net/HttpConnectionPool.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace kit {

namespace {

/// How often a request whose connection closed before any byte of the reply came is sent
/// again.
constexpr int kResends = 1;
/// A kept connection with nothing to do is closed after this long.
constexpr int kIdleMilliseconds = 30000;
/// The longest status line or header line accepted.
constexpr qsizetype kMaximumLineBytes = 64 * 1024;

// Folds socket errors into the reply errors that callers see; the three TLS failures become one.
// RemoteHostClosedError has to keep its own value, since onClosed compares against it to tell a
// body that ends with the connection from a transfer that broke.
QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::TemporaryError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The explicit port, else 443 for https and 80 for any other scheme. It serves both the server key
// and the connect call, so the two agree on where a request goes.
int portOf(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

/// The request's first line and its Host header.
QByteArray requestHead(const HttpConnectionPool::Request& request) {
    // What remains is the path and query, as the request line needs. A URL without a path but with
    // the query "a=1" gives "?a=1" here and becomes "/?a=1" below; an empty target becomes "/".
    QByteArray target =
        request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // A host containing a colon is an IPv6 literal and needs brackets, or its colons could not be
    // told from the one before the port. The port is added only when the URL spells it out, so a
    // default port stays out of the header.
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (request.url.port() != -1)
        host += ':' + QByteArray::number(request.url.port());
    return request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
}

// POST, PUT and PATCH announce a length even for an empty body ("Content-Length: 0"), so the
// server does not have to guess whether a body follows. A GET without a body sends no such header.
bool takesLength(const HttpConnectionPool::Request& request) {
    return !request.body.isEmpty() || request.method == "POST" || request.method == "PUT" ||
           request.method == "PATCH";
}

} // namespace

// The first header of that name wins, and a missing one reads as empty. Callers therefore cannot
// tell an absent header from one with an empty value.
QByteArray HttpResponseHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// One request on its way through the pool, held either by a server's queue or by one connection.
// It is shared so that a handler being called keeps its exchange alive through the caller's local
// copy, even when the handler aborts that very request.
struct Exchange {
    HttpConnectionPool::Ticket ticket = 0;
    HttpConnectionPool::Request request;
    HttpConnectionPool::Handler handler;
    QByteArray serverKey;
    // Counted per exchange and not per connection, so a request that moves to another connection
    // takes its used-up resend along.
    int resendsLeft = kResends;
};

/// One connection to a server, and the reply it is reading.
class Connection : public QObject {
public:
    // Where parse stands in the reply. Status leads to Headers, which lead to Body (known length),
    // ChunkSize (chunked) or ToClose (neither). Chunks go round ChunkSize, ChunkData and ChunkEnd
    // until a chunk of size 0 leads to Trailers. The phase survives between reads, so a reply may
    // arrive cut at any byte.
    enum class Phase { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, ToClose };

    explicit Connection(QByteArray key) : serverKey(std::move(key)) {
        idle.setSingleShot(true);
        idle.setInterval(kIdleMilliseconds);
    }

    QByteArray serverKey;
    QTcpSocket* socket = nullptr;
    bool ready = false;  ///< connected, and encrypted where asked
    bool closed = false; ///< given up: nothing more is read or written
    bool ending = false; ///< the server closed it: the reply under way is its last
    std::shared_ptr<Exchange> exchange;
    bool replyStarted = false; ///< a byte of the current exchange's reply came
    bool reused = false;       ///< an exchange before the current one was completed on it
    QTimer idle;

    // The reply being read.
    Phase phase = Phase::Status;
    // Bytes received but not yet parsed. It must be empty when the next request is sent, or
    // leftovers would be read as the start of its reply; complete closes the connection when it is
    // not.
    QByteArray buffer;
    HttpResponseHead head;
    // Bytes still to come of a body with a known length, or of the current chunk. It stays above
    // zero while the phase is Body or ChunkData.
    qint64 remaining = 0;
    bool keepAlive = true;
};

} // namespace

struct HttpConnectionPool::Private {
    struct Server {
        // Waiting requests, highest priority first and in order of arrival within a priority. A
        // resent request is the exception: it goes to the very front.
        std::deque<std::shared_ptr<Exchange>> queue;
        // Includes connections that are still connecting, so these count towards the limit as
        // well. close takes a connection out at once, although the object itself lives until its
        // deferred deletion.
        std::vector<Connection*> connections;
    };

    Ticket nextTicket = 1;
    QHash<QByteArray, Server> servers;
    /// Gone with the pool: a callback that finds it expired returns at once.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void dispatch(const QByteArray& key);
    void open(const std::shared_ptr<Exchange>& exchange);
    void assign(Connection* connection, std::shared_ptr<Exchange> exchange);
    void send(Connection* connection);
    void onReadable(Connection* connection);
    void onClosed(Connection* connection, QNetworkReply::NetworkError error);
    /// Parses what has come; false when the connection was closed or the pool went.
    void parse(Connection* connection);
    bool headDone(Connection* connection);
    bool deliver(Connection* connection, qsizetype bytes);
    void complete(Connection* connection);
    void fail(Connection* connection, QNetworkReply::NetworkError error);
    void close(Connection* connection);
    bool readLine(Connection* connection, QByteArray& line);
};

HttpConnectionPool::HttpConnectionPool() : d(std::make_unique<Private>()) {}

// Cuts every connection without calling any handler's finished, so exchanges still queued or under
// way end silently here.
HttpConnectionPool::~HttpConnectionPool() {
    *d->alive = false;
    for (auto& server : d->servers) {
        for (Connection* connection : server.connections) {
            // The pool may go from one of the connection's own signals.
            QObject::disconnect(connection->socket, nullptr, connection, nullptr);
            connection->socket->abort();
            connection->deleteLater();
        }
    }
}

HttpConnectionPool::Ticket HttpConnectionPool::start(Request request, Handler handler) {
    auto exchange = std::make_shared<Exchange>();
    exchange->ticket = d->nextTicket++;
    // Scheme, host, port and sslGeneration together decide which requests may share a connection.
    // An https URL without a port and one naming 443 get the same key; a different sslGeneration
    // gives a different key, so a request never travels on a connection set up under another one.
    exchange->serverKey = request.url.scheme().toLatin1() + "://" +
                          request.url.host(QUrl::FullyEncoded).toLatin1() + ':' +
                          QByteArray::number(portOf(request.url)) + '#' +
                          QByteArray::number(request.sslGeneration);
    exchange->request = std::move(request);
    exchange->handler = std::move(handler);
    auto& queue = d->servers[exchange->serverKey].queue;
    // After every request of its priority or a higher one.
    const auto at = std::find_if(queue.begin(), queue.end(), [&](const auto& queued) {
        return queued->request.priority < exchange->request.priority;
    });
    queue.insert(at, exchange);
    const Ticket ticket = exchange->ticket;
    // This may write the request or begin connecting before start returns. The ticket was copied
    // beforehand for the return value.
    d->dispatch(exchange->serverKey);
    return ticket;
}

// Ends a request without calling its finished handler. One that is still queued is simply removed;
// one under way costs its connection, because the rest of its reply could still arrive and be
// taken for the next one. A ticket that is no longer known does nothing.
void HttpConnectionPool::abort(Ticket ticket) {
    for (auto it = d->servers.begin(); it != d->servers.end(); ++it) {
        auto& queue = it->queue;
        const auto queued = std::find_if(queue.begin(), queue.end(),
                                         [ticket](const auto& e) { return e->ticket == ticket; });
        if (queued != queue.end()) {
            queue.erase(queued);
            return;
        }
        for (Connection* connection : it->connections) {
            if (connection->exchange && connection->exchange->ticket == ticket) {
                const QByteArray key = it.key();
                // Detached before the close, so that nothing later finds the exchange on this
                // connection and reports to its handler.
                connection->exchange.reset();
                d->close(connection);
                d->dispatch(key);
                return;
            }
        }
    }
}

// Hands out queued requests until the queue is empty or the server has neither a free connection
// nor room for another. It must run whenever a connection becomes free or is closed, as nothing
// else moves a waiting request forward.
void HttpConnectionPool::Private::dispatch(const QByteArray& key) {
    auto found = servers.find(key);
    if (found == servers.end())
        return;
    Server& server = *found;
    while (!server.queue.empty()) {
        const auto free = std::find_if(
            server.connections.begin(), server.connections.end(), [](const Connection* c) {
                // A connection the server has closed may still be finishing its last reply, so one
                // marked as ending takes no new work.
                return c->ready && !c->closed && !c->ending && !c->exchange;
            });
        if (free == server.connections.end() &&
            int(server.connections.size()) >= ConnectionsPerServer)
            return;
        auto exchange = std::move(server.queue.front());
        server.queue.pop_front();
        if (free != server.connections.end())
            assign(*free, std::move(exchange));
        else
            open(exchange);
    }
}

void HttpConnectionPool::Private::open(const std::shared_ptr<Exchange>& exchange) {
    const QUrl& url = exchange->request.url;
    const bool secure = url.scheme() == QLatin1String("https");
    auto* connection = new Connection(exchange->serverKey);
    servers[exchange->serverKey].connections.push_back(connection);
    // The exchange is attached before connecting: it is sent once the connection is ready, and a
    // failed connection attempt can be reported to it.
    connection->exchange = exchange;
    QTcpSocket* socket = secure ? new QSslSocket(connection) : new QTcpSocket(connection);
    connection->socket = socket;

    const auto becameReady = [this, connection] {
        connection->ready = true;
        // Turns off the delay that gathers small writes, which would hold back short requests.
        connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (connection->exchange)
            send(connection);
        else
            dispatch(connection->serverKey);
    };
    // For https, ready means encrypted, not merely connected. Sending on the connected signal
    // would come before the handshake is done.
    if (secure)
        QObject::connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, connection,
                         becameReady);
    else
        QObject::connect(socket, &QTcpSocket::connected, connection, becameReady);
    QObject::connect(socket, &QTcpSocket::readyRead, connection,
                     [this, connection] { onReadable(connection); });
    // Progress in sending counts as activity too, so a long upload is reported even though no byte
    // of the reply has come.
    QObject::connect(socket, &QTcpSocket::bytesWritten, connection, [connection] {
        if (connection->exchange && connection->exchange->handler.activity)
            connection->exchange->handler.activity();
    });
    // A dropped connection can raise both this signal and disconnected. The first to arrive
    // settles the matter with its error, and once the connection is closed the other has no
    // effect.
    QObject::connect(socket, &QTcpSocket::errorOccurred, connection,
                     [this, connection](QAbstractSocket::SocketError error) {
                         onClosed(connection, replyError(error));
                     });
    QObject::connect(socket, &QTcpSocket::disconnected, connection, [this, connection] {
        onClosed(connection, QNetworkReply::RemoteHostClosedError);
    });
    QObject::connect(&connection->idle, &QTimer::timeout, connection, [this, connection] {
        const QByteArray key = connection->serverKey;
        close(connection);
        dispatch(key);
    });

    const QString host = url.host();
    const auto port = quint16(portOf(url));
    if (secure) {
        auto* tls = static_cast<QSslSocket*>(socket);
        // Has to be set before connecting, since the handshake uses the configuration in place
        // when it begins.
        tls->setSslConfiguration(exchange->request.ssl);
        tls->connectToHostEncrypted(host, port);
    } else {
        socket->connectToHost(host, port);
    }
}

void HttpConnectionPool::Private::assign(Connection* connection,
                                         std::shared_ptr<Exchange> exchange) {
    connection->idle.stop();
    connection->exchange = std::move(exchange);
    send(connection);
}

void HttpConnectionPool::Private::send(Connection* connection) {
    const Request& request = connection->exchange->request;
    // The parser state of the previous reply is cleared here. The buffer needs no clearing,
    // because a connection is kept only when its buffer was empty at the end of a reply.
    connection->phase = Connection::Phase::Status;
    connection->head = {};
    connection->replyStarted = false;
    connection->keepAlive = true;
    QByteArray out = requestHead(request);
    out.reserve(out.size() + request.headerLines.size() + request.body.size() + 32);
    out += request.headerLines;
    if (takesLength(request))
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "\r\n";
    out += request.body;
    connection->socket->write(out);
    // Out now, not when the event loop next turns: a caller that goes on with long work
    // (a page of a catalogue stored while the next is asked for) has the server answer
    // meanwhile.
    connection->socket->flush();
}

void HttpConnectionPool::Private::onReadable(Connection* connection) {
    if (connection->closed)
        return;
    connection->buffer += connection->socket->readAll();
    if (connection->buffer.isEmpty())
        return;
    if (!connection->exchange) {
        // Nothing was asked: a server that speaks out of turn is not kept.
        const QByteArray key = connection->serverKey;
        close(connection);
        dispatch(key);
        return;
    }
    // From here on the request is not sent again if the connection drops: the server has evidently
    // acted on it.
    connection->replyStarted = true;
    const std::weak_ptr<bool> token = alive;
    if (connection->exchange->handler.activity) {
        connection->exchange->handler.activity();
        if (token.expired() || connection->closed || !connection->exchange)
            return;
    }
    parse(connection);
}

// Takes one line off the buffer, without its "\n" or "\r\n". False means that no full line is
// there yet, or that the connection was failed because the unfinished line grew too long. In the
// second case a handler has run and the pool may be gone, so callers must return without touching
// anything.
bool HttpConnectionPool::Private::readLine(Connection* connection, QByteArray& line) {
    const qsizetype end = connection->buffer.indexOf('\n');
    if (end < 0) {
        if (connection->buffer.size() > kMaximumLineBytes)
            fail(connection, QNetworkReply::ProtocolFailure);
        return false;
    }
    line = connection->buffer.left(end > 0 && connection->buffer[end - 1] == '\r' ? end - 1 : end);
    connection->buffer.remove(0, end + 1);
    return true;
}

// Works through the buffer until it runs dry or the exchange ends. Each step that can call a
// handler reports whether to go on; after a false, neither the connection nor the pool may be
// used.
void HttpConnectionPool::Private::parse(Connection* connection) {
    using Phase = Connection::Phase;
    QByteArray line;
    while (!connection->closed && connection->exchange) {
        switch (connection->phase) {
        case Phase::Status: {
            if (!readLine(connection, line))
                return;
            // "HTTP/1.1 200 OK"
            bool ok = line.startsWith("HTTP/1.") && line.size() >= 12 && line[8] == ' ';
            // In "HTTP/1.1 200 OK" the character at 7 is the minor version, the one at 8 a space,
            // and the three from 9 are the status, here 200. The reason phrase is ignored and may
            // be missing: "HTTP/1.1 200" has exactly the 12 characters required.
            const int status = ok ? line.mid(9, 3).toInt(&ok) : 0;
            if (!ok) {
                fail(connection, QNetworkReply::ProtocolFailure);
                return;
            }
            // HTTP/1.0 closes after a reply by default and later versions keep the connection. A
            // Connection header can still change this in headDone.
            connection->keepAlive = line[7] != '0';
            connection->head = {};
            connection->head.status = status;
            connection->phase = Phase::Headers;
            break;
        }
        case Phase::Headers: {
            if (!readLine(connection, line))
                return;
            if (line.isEmpty()) {
                if (!headDone(connection))
                    return;
                break;
            }
            const qsizetype colon = line.indexOf(':');
            // Rejects a line without a colon as well as one with nothing before it.
            if (colon <= 0) {
                fail(connection, QNetworkReply::ProtocolFailure);
                return;
            }
            connection->head.headers.append(
                {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            break;
        }
        case Phase::Body:
        case Phase::ChunkData: {
            // Takes no more than belongs to this body or chunk. With 10 bytes remaining and 4 in
            // the buffer, 4 are delivered and 6 remain; the next round finds the buffer empty and
            // waits for more.
            const qsizetype bytes =
                qsizetype(std::min<qint64>(connection->remaining, connection->buffer.size()));
            if (bytes == 0)
                return;
            if (!deliver(connection, bytes))
                return;
            connection->remaining -= bytes;
            if (connection->remaining == 0) {
                if (connection->phase == Phase::Body) {
                    complete(connection);
                    return;
                }
                connection->phase = Phase::ChunkEnd;
            }
            break;
        }
        case Phase::ChunkSize: {
            if (!readLine(connection, line))
                return;
            bool ok = false;
            // The size is hexadecimal and may be followed by an extension, which is dropped:
            // "1A;x=1" means 26 bytes.
            const qsizetype extension = line.indexOf(';');
            const qint64 size =
                (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(connection, QNetworkReply::ProtocolFailure);
                return;
            }
            connection->remaining = size;
            connection->phase = size == 0 ? Phase::Trailers : Phase::ChunkData;
            break;
        }
        // Consumes the line break that follows a chunk's data. Without this step it would be read
        // as an empty, and thus invalid, chunk size.
        case Phase::ChunkEnd:
            if (!readLine(connection, line))
                return;
            connection->phase = Phase::ChunkSize;
            break;
        case Phase::Trailers:
            if (!readLine(connection, line))
                return;
            // Trailer lines are read and discarded. The empty line ends the reply, and it has to
            // be consumed so that the connection can be kept.
            if (line.isEmpty()) {
                complete(connection);
                return;
            }
            break;
        case Phase::ToClose:
            // Passes on whatever has come and waits. Only the end of the connection finishes such
            // a body, and onClosed completes it.
            if (connection->buffer.isEmpty() || !deliver(connection, connection->buffer.size()))
                return;
            break;
        }
    }
}

// Decides, once the headers are in, how the body is delimited. True lets parse go on in the phase
// set here; false means that the exchange has ended or the handler changed things under it, and
// parse must stop.
bool HttpConnectionPool::Private::headDone(Connection* connection) {
    using Phase = Connection::Phase;
    HttpResponseHead& head = connection->head;
    if (head.status >= 100 && head.status < 200 && head.status != 101) {
        connection->phase = Phase::Status; // informational: the reply follows
        return true;
    }
    const QByteArray connectionHeader = head.header("Connection").toLower();
    if (connectionHeader.contains("close"))
        connection->keepAlive = false;
    else if (connectionHeader.contains("keep-alive"))
        connection->keepAlive = true;
    const std::weak_ptr<bool> token = alive;
    const auto exchange = connection->exchange;
    // A handler that answers false does not want the body. The connection is given up rather than
    // drained, and finished is not called.
    if (exchange->handler.head && !exchange->handler.head(head)) {
        if (!token.expired() && connection->exchange == exchange) {
            connection->exchange.reset();
            const QByteArray key = connection->serverKey;
            close(connection);
            dispatch(key);
        }
        return false;
    }
    if (token.expired() || connection->closed || connection->exchange != exchange)
        return false;
    // These replies have no body whatever their headers say. A reply to HEAD may carry the
    // Content-Length of the matching GET, and waiting for those bytes would never end.
    if (exchange->request.method == "HEAD" || head.status == 204 || head.status == 304) {
        complete(connection);
        return false;
    }
    // Checked before Content-Length, so chunked coding wins when a reply has both.
    if (head.header("Transfer-Encoding").toLower().contains("chunked")) {
        connection->phase = Phase::ChunkSize;
        return true;
    }
    const QByteArray length = head.header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        connection->remaining = length.trimmed().toLongLong(&ok);
        if (!ok || connection->remaining < 0) {
            fail(connection, QNetworkReply::ProtocolFailure);
            return false;
        }
        // Must complete here: in the Body phase, parse would see nothing to take and wait.
        if (connection->remaining == 0) {
            complete(connection);
            return false;
        }
        connection->phase = Phase::Body;
        return true;
    }
    // No length: the body runs to the end of the connection.
    connection->keepAlive = false;
    connection->phase = Phase::ToClose;
    return true;
}

// Gives the first bytes of the buffer to the body handler and then removes them. The handler gets
// a view into the buffer, valid only during the call, so one that keeps the data must copy it.
// False tells the caller to stop.
bool HttpConnectionPool::Private::deliver(Connection* connection, qsizetype bytes) {
    const auto exchange = connection->exchange;
    const std::weak_ptr<bool> token = alive;
    bool wanted = true;
    if (exchange->handler.body) {
        wanted = exchange->handler.body(QByteArrayView(connection->buffer.constData(), bytes));
        if (token.expired())
            return false;
    }
    if (connection->closed || connection->exchange != exchange)
        return false;
    if (!wanted) {
        connection->exchange.reset();
        const QByteArray key = connection->serverKey;
        close(connection);
        dispatch(key);
        return false;
    }
    if (bytes == connection->buffer.size())
        connection->buffer.clear();
    else
        connection->buffer.remove(0, bytes);
    return true;
}

// Ends an exchange successfully. The connection is released or closed before finished is called,
// so a request started from that handler can already use this connection or the place it leaves.
void HttpConnectionPool::Private::complete(Connection* connection) {
    const auto exchange = std::move(connection->exchange);
    connection->exchange.reset();
    connection->reused = true;
    const QByteArray key = connection->serverKey;
    // Bytes past the reply are no reply to anything: such a connection is not kept.
    if (!connection->keepAlive || connection->ending || !connection->buffer.isEmpty())
        close(connection);
    const std::weak_ptr<bool> token = alive;
    if (exchange->handler.finished)
        exchange->handler.finished(QNetworkReply::NoError);
    if (token.expired())
        return;
    // The finished handler may have started a request that took this connection. The idle timer
    // runs only if the connection is still free, or it would cut that request off.
    if (!connection->closed && !connection->exchange)
        connection->idle.start();
    dispatch(key);
}

// Ends the exchange, if there is one, with an error. The connection is closed first, so a request
// the handler starts cannot land on it. It also serves to drop an idle connection, in which case
// nobody is told.
void HttpConnectionPool::Private::fail(Connection* connection, QNetworkReply::NetworkError error) {
    const auto exchange = std::move(connection->exchange);
    connection->exchange.reset();
    const QByteArray key = connection->serverKey;
    close(connection);
    if (exchange && exchange->handler.finished) {
        const std::weak_ptr<bool> token = alive;
        exchange->handler.finished(error);
        if (token.expired())
            return;
    }
    dispatch(key);
}

void HttpConnectionPool::Private::onClosed(Connection* connection,
                                           QNetworkReply::NetworkError error) {
    if (connection->closed)
        return;
    // Set before the rest is parsed, so that complete closes this connection instead of keeping it
    // for another request.
    connection->ending = true;
    if (connection->exchange) {
        // What came before the end is read first: it may be the whole reply.
        const QByteArray rest = connection->socket->readAll();
        if (!rest.isEmpty()) {
            connection->buffer += rest;
            connection->replyStarted = true;
            const std::weak_ptr<bool> token = alive;
            // A server may send a full reply and close at once. In that case the reply is
            // completed here and the error is never reported; if it is still short, the checks
            // below decide.
            parse(connection);
            if (token.expired() || connection->closed)
                return;
        }
    }
    const auto exchange = connection->exchange;
    // Applies only to an orderly close by the server. Any other error in this phase, such as a
    // timeout, fails the request, since the body may be incomplete.
    if (exchange && connection->phase == Connection::Phase::ToClose &&
        error == QNetworkReply::RemoteHostClosedError) {
        // The end of the connection is the end of this body.
        connection->keepAlive = false;
        complete(connection);
        return;
    }
    // Only a kept connection may have been closed by the server just as the request went:
    // on a new one, the closing is the server's answer, and a request is not made twice.
    if (exchange && connection->reused && !connection->replyStarted && exchange->resendsLeft > 0) {
        // Sent on a connection that closed before any byte of the reply came: again, first
        // in line.
        --exchange->resendsLeft;
        connection->exchange.reset();
        const QByteArray key = connection->serverKey;
        close(connection);
        // Put in front because it already had its turn. With its single resend used up, a second
        // early close ends in fail.
        servers[key].queue.push_front(exchange);
        dispatch(key);
        return;
    }
    fail(connection, error);
}

// Gives a connection up for good; repeated calls do nothing. It neither reports to a handler nor
// calls dispatch, so callers settle the exchange and pass the free place on themselves.
void HttpConnectionPool::Private::close(Connection* connection) {
    if (connection->closed)
        return;
    connection->closed = true;
    connection->idle.stop();
    // Disconnected before the abort, which could otherwise emit signals that lead back into
    // onClosed.
    QObject::disconnect(connection->socket, nullptr, connection, nullptr);
    connection->socket->abort();
    auto& connections = servers[connection->serverKey].connections;
    connections.erase(std::remove(connections.begin(), connections.end(), connection),
                      connections.end());
    // Its signals may be on the stack: it goes once they are done.
    connection->deleteLater();
}

} // namespace kit
