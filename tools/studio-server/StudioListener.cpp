/*
 * Answers HTTP/1.x requests over plain or TLS sockets, one at a time per connection, with replies
 * that can be scripted to misbehave. Bytes read from a socket gather in its connection's buffer;
 * serve parses one request, records it in the journal, picks a scripted or API reply and passes it
 * to answer. That writes the reply whole, pumps it from a stream, trickles it on a timer or breaks
 * it off. A reply that completes ends in finish, which clears the busy flag and turns to the next
 * buffered request or closes. The journal guards its lists with a mutex because another thread
 * reads and scripts it.
 */
#include "StudioListener.h"

#include "StudioApi.h"
#include "StudioServer.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr qsizetype MaxHeaderBytes = StudioServer::MaxHeaderBytes;
// A request announcing more than this gets 413 before its body is awaited. The journal has a
// separate, larger limit under the same name.
constexpr qsizetype MaxBodyBytes = 16 * 1024 * 1024;

// A status outside the list, such as a scripted 299, still gets a phrase, so the status line keeps
// its three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

enum class Parse { Incomplete, Complete, Failed };

// The failure status has a meaning only when the state is Failed.
struct ParseResult {
    Parse state = Parse::Incomplete;
    int failureStatus = 400;
    bool close = false;
};

/// Takes one request off the front of `buffer` when it is complete.
ParseResult parseRequest(QByteArray& buffer, RecordedRequest& out) {
    // Nothing leaves the buffer until the whole request is there, so after Incomplete the caller
    // simply tries again with more bytes. By then `out` may be partly filled and must be
    // discarded.
    ParseResult result;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Without this check a client that never sends the blank line would make the buffer grow
        // without end.
        if (buffer.size() > MaxHeaderBytes)
            return {Parse::Failed, 431, true};
        return result;
    }
    // The same limit for a block that arrived whole.
    if (headEnd > MaxHeaderBytes)
        return {Parse::Failed, 431, true};
    // Splitting at the line feed leaves a carriage return on the lines; the request line loses it
    // by trimming, the header lines one by one below.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Exactly one space must separate the parts: "GET  /a HTTP/1.1" with two spaces splits into
    // four and gets 400, as does a target that is a full URL or "*".
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/'))
        return {Parse::Failed, 400, true};
    const QByteArray version = requestLine[2];
    if (!version.startsWith("HTTP/1."))
        return {Parse::Failed, 505, true};

    out.method = requestLine[0];
    out.target = requestLine[1];
    out.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon or an empty name, and a continuation line that starts with
        // a blank.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
            return {Parse::Failed, 400, true};
        out.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Only Content-Length bodies are understood. With another framing the end of the body would be
    // unknown and its bytes would be read as the next request.
    if (out.hasHeader("Transfer-Encoding"))
        return {Parse::Failed, 501, true};
    qsizetype length = 0;
    if (out.hasHeader("Content-Length")) {
        bool ok = false;
        length = out.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return {Parse::Failed, 400, true};
        if (length > MaxBodyBytes)
            return {Parse::Failed, 413, true};
    }
    // With the blank line found at offset 100 and a length of 20, the buffer must hold 124 bytes:
    // headers, the 4 bytes of the separator and the body.
    if (buffer.size() < headEnd + 4 + length)
        return result;
    out.body = buffer.mid(headEnd + 4, length);
    // What stays in the buffer is the start of the next request, if the client sent it without
    // waiting.
    buffer.remove(0, headEnd + 4 + length);

    // For "/a%20b/c?x=1" the segments become "a b" and "c" and the path "/a b/c". Splitting comes
    // before decoding, so an encoded slash stays inside its segment instead of making two.
    const qsizetype question = out.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? out.target : out.target.left(question);
    out.query =
        QUrlQuery(question < 0 ? QString() : QString::fromUtf8(out.target.mid(question + 1)));
    out.segments.clear();
    for (const auto& segment : rawPath.mid(1).split('/'))
        out.segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(segment)));
    out.path = QLatin1Char('/') + out.segments.join(QLatin1Char('/'));
    out.receivedAt = QDateTime::currentDateTimeUtc();

    const QByteArray connection = out.header("Connection").toLower();
    result.state = Parse::Complete;
    // HTTP/1.0 closes unless the client asks for keep-alive; later 1.x versions stay open unless
    // it asks for close.
    result.close = connection.contains("close") ||
                   (version == "HTTP/1.0" && !connection.contains("keep-alive"));
    return result;
}

// Gives the status line and headers, plus the body when it is held in memory. A streamed body is
// left for the caller to write, and a HEAD reply still announces the length of the body it omits.
QByteArray serialise(const StudioReply& reply, bool head, bool close) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // 204 and 304 replies have no body.
    const bool bodyless = reply.status == 204 || reply.status == 304;
    if (!reply.contentType.isEmpty() && !bodyless)
        out += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.status != 204)
        out += "Content-Length: " + QByteArray::number(bodyless ? 0 : reply.bodyLength()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (!head && !bodyless && !reply.stream)
        out += reply.body;
    return out;
}

/// A streamed body is written in pieces of this size, while less than `StreamBacklog` bytes
/// wait in the socket.
constexpr qint64 StreamPiece = 256 * 1024;
// The backlog is checked before a piece is written, so the queue can pass this limit by up to one
// piece.
constexpr qint64 StreamBacklog = 1024 * 1024;

} // namespace

/// One client connection: its socket, the bytes read but not yet used, and whether a
/// request of it is being answered (requests of a connection are answered in order).
class StudioListener::Connection : public QObject {
public:
    // The socket becomes a child, so deleting the connection deletes the socket too.
    explicit Connection(QTcpSocket* s) : socket(s) { s->setParent(this); }
    QTcpSocket* socket;
    // May hold further requests while one is being answered.
    QByteArray buffer;
    // Set when a request has its reply chosen and cleared only in finish, so it also covers
    // delays, trickling and pumping.
    bool busy = false;
    // Never reset: once it is set, serve ignores whatever still arrives.
    bool closing = false;

    /// The streamed body being written: its source, the next offset and where to stop.
    struct Pump {
        std::shared_ptr<const StudioBody> source;
        // Offsets into the source, not counts of bytes sent: a reply starting at stream offset 100
        // with length 50 runs from 100 to 150.
        qint64 next = 0;
        qint64 end = 0;
        bool cut = false;   ///< close the connection once `end` is written
        bool close = false; ///< the request asked to close after the reply
    };
    // Empty unless a streamed body is under way, which lets pumpBody be called at any time.
    std::optional<Pump> pump;
};

// --- StudioJournal ---------------------------------------------------------------------

void StudioJournal::setCapacity(int requests) {
    std::lock_guard lock(m_mutex);
    // Zero or a negative number becomes 1, so the latest request is kept.
    m_capacity = std::max(1, requests);
    trim();
}

// The request and its number go into two parallel lists, which must be added to, trimmed and
// cleared together.
quint64 StudioJournal::record(const RecordedRequest& request) {
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
    m_numbers.append(m_next);
    // Counted before trimming, so that the new body weighs in the limit.
    m_bodyBytes += request.body.size();
    trim();
    return m_next++;
}

void StudioJournal::trim() {
    // The byte limit here is the journal's own 64 MB. Bodies of 40, 20 and 10 MB make 70, so the
    // oldest goes and 30 remain. The caller's lock is not taken again, as std::mutex is not
    // recursive.
    while (m_requests.size() > m_capacity ||
           (m_requests.size() > 1 && m_bodyBytes > MaxBodyBytes)) {
        m_bodyBytes -= m_requests.takeFirst().body.size();
        m_numbers.removeFirst();
    }
}

void StudioJournal::setReplyStatus(quint64 number, int status) {
    std::lock_guard lock(m_mutex);
    // The request may have been trimmed or cleared before its reply is ready; its number is then
    // not found and the status is dropped.
    const qsizetype i = m_numbers.indexOf(number);
    if (i >= 0)
        m_requests[i].replyStatus = status;
}

// Returns a copy of the list, which later requests do not change.
QList<RecordedRequest> StudioJournal::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The next number is not reset, so a late status for a cleared request cannot land on a new one.
void StudioJournal::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_numbers.clear();
    m_bodyBytes = 0;
}

void StudioJournal::script(const QString& route, const QByteArray& method,
                           const StudioReply& reply) {
    std::lock_guard lock(m_mutex);
    m_scripts.append({route, method, reply});
}

// Searches from the oldest script and removes the first match, so each script serves one request.
// Scripts for other routes stay in place.
std::optional<StudioReply> StudioJournal::takeScript(const RecordedRequest& request) {
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        const Script& s = m_scripts[i];
        if ((s.route == request.route || s.route == request.path) &&
            (s.method.isEmpty() || s.method == request.method))
            return m_scripts.takeAt(i).reply;
    }
    return std::nullopt;
}

void StudioJournal::clearScripts() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

// --- StudioListener --------------------------------------------------------------------

StudioListener::StudioListener(StudioApi& api, StudioJournal& journal)
    : m_api(api), m_journal(journal) {}

void StudioListener::setTlsIdentity(const QSslCertificate& certificate, const QSslKey& key) {
    m_certificate = certificate;
    m_key = key;
}

// With a certificate set the connection speaks TLS, otherwise plain TCP. The new socket has no
// parent until a Connection takes it, so a failed descriptor must delete it here.
void StudioListener::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = nullptr;
    if (!m_certificate.isNull()) {
        auto* ssl = new QSslSocket;
        if (!ssl->setSocketDescriptor(descriptor)) {
            delete ssl;
            return;
        }
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
        // The handshake goes on in the event loop. The socket then delivers decrypted bytes, so
        // the code below is the same for both kinds.
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    // A reply goes out whole at once, as servers in the field send theirs: its last segment
    // does not wait for the client to acknowledge the ones before it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* connection = new Connection(socket);
    connection->setParent(this);
    // The connection is the context object of these handlers, so none of them runs after it is
    // deleted.
    connect(socket, &QTcpSocket::readyRead, connection, [this, connection] {
        connection->buffer += connection->socket->readAll();
        serve(connection);
    });
    connect(socket, &QTcpSocket::bytesWritten, connection,
            [this, connection] { pumpBody(connection); });
    connect(socket, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, connection, [connection] {
        // Covers failures that end without a disconnected signal. Asking for deletion twice is
        // harmless, since deleteLater deletes once.
        if (connection->socket->state() != QAbstractSocket::ConnectedState)
            connection->deleteLater();
    });
}

// Handles at most one request per call. Bytes that arrive during a reply only gather in the
// buffer, and finish calls here again.
void StudioListener::serve(Connection* connection) {
    if (connection->busy || connection->closing)
        return;
    RecordedRequest request;
    const ParseResult parsed = parseRequest(connection->buffer, request);
    if (parsed.state == Parse::Incomplete)
        return;
    if (parsed.state == Parse::Failed) {
        // After a malformed request there is no telling where the next one starts, so the
        // connection ends. The request is not recorded in the journal.
        connection->closing = true;
        connection->socket->write(serialise(
            StudioReply::failure(parsed.failureStatus, QStringLiteral("Malformed request")), false,
            true));
        // Unlike abort, this closes only after the queued bytes are written.
        connection->socket->disconnectFromHost();
        return;
    }

    // Comes before recording and the script lookup, because scripts are matched by the request's
    // route as well as its path.
    m_api.resolve(request);
    const quint64 number = m_journal.record(request);
    // Emitted before the reply is made, so the journal entry has no reply status set from here
    // yet.
    emit recorded();
    const std::optional<StudioReply> script = m_journal.takeScript(request);
    StudioReply reply;
    // A script without useRoute replaces the answer and the API is not asked. With useRoute the
    // API answers and the script adds only its delay, fault and pacing.
    if (script && !script->useRoute) {
        reply = *script;
    } else {
        if (script && script->ignoreRange) {
            // The range headers are removed from a copy; the journal keeps the request as it came.
            RecordedRequest withoutRange = request;
            withoutRange.headers.removeIf([](const StudioHeader& h) {
                return h.first.compare("Range", Qt::CaseInsensitive) == 0 ||
                       h.first.compare("If-Range", Qt::CaseInsensitive) == 0;
            });
            reply = m_api.handle(withoutRange);
        } else {
            reply = m_api.handle(request);
        }
        if (script) {
            reply.delayMs = script->delayMs;
            reply.fault = script->fault;
            reply.trickleBytes = script->trickleBytes;
            reply.trickleIntervalMs = script->trickleIntervalMs;
            reply.holdAfterBytes = script->holdAfterBytes;
        }
    }

    // Set before any delay, or a second request arriving meanwhile would be answered first.
    connection->busy = true;
    if (reply.delayMs > 0) {
        // The timer dies with the connection when the client goes away first.
        QTimer::singleShot(reply.delayMs, connection,
                           [this, connection, request, number, reply, close = parsed.close] {
                               answer(connection, request, number, reply, close);
                           });
    } else {
        answer(connection, request, number, reply, parsed.close);
    }
}

void StudioListener::answer(Connection* connection, const RecordedRequest& request, quint64 number,
                            const StudioReply& reply, bool close) {
    QTcpSocket* socket = connection->socket;
    switch (reply.fault) {
    case StudioReply::Fault::DropConnection:
        connection->closing = true;
        // Discards unsent data and sends no reply; the journal entry gets no status.
        socket->abort();
        connection->deleteLater();
        return;
    case StudioReply::Fault::CutBody: {
        connection->closing = true;
        m_journal.setReplyStatus(number, reply.status);
        // The headers still announce the full length and keep-alive, so the client sees a body
        // that ends too early.
        const QByteArray whole = serialise(reply, false, false);
        if (reply.stream) {
            socket->write(whole);
            // Half of the stream, rounded down: offset 100 and length 51 stop at 125.
            connection->pump =
                Connection::Pump{reply.stream, reply.streamOffset,
                                 reply.streamOffset + reply.streamLength / 2, true, true};
            pumpBody(connection);
            return;
        }
        socket->write(whole.left(whole.size() - reply.body.size() + reply.body.size() / 2));
        socket->disconnectFromHost();
        return;
    }
    case StudioReply::Fault::Trickle: {
        m_journal.setReplyStatus(number, reply.status);
        const bool head = request.method == "HEAD";
        const QByteArray whole = serialise(reply, head, close);
        const bool bodyless = head || reply.status == 204 || reply.status == 304;
        // A streamed body is not part of `whole`: it is read from its source piece by piece.
        const qsizetype headLength =
            whole.size() - (bodyless || reply.stream ? 0 : reply.body.size());
        const qint64 bodyLength = bodyless ? 0 : reply.bodyLength();
        socket->write(whole.left(headLength));
        auto* timer = new QTimer(connection);
        // Shared because the timer's handler holds its captures as constants, while the count must
        // grow from tick to tick.
        auto sent = std::make_shared<qint64>(0);
        connect(timer, &QTimer::timeout, connection,
                [this, connection, timer, whole, headLength, bodyLength, sent, reply, close,
                 releases = m_journal.releases()] {
                    // With a body of 10 bytes, pieces of 4 and a hold after 6, the ticks send 4
                    // and 2, then nothing until the release, then 4.
                    qint64 length = qMin<qint64>(reply.trickleBytes, bodyLength - *sent);
                    // The release count was captured when the trickle began, so only a later
                    // releaseHeld lets this reply go on.
                    const bool held = reply.holdAfterBytes >= 0 && m_journal.releases() == releases;
                    if (held && *sent < bodyLength) {
                        // Held: nothing past the hold point until the test lets it go.
                        length = qMin(length, reply.holdAfterBytes - *sent);
                        if (length <= 0)
                            return;
                    }
                    const QByteArray piece =
                        reply.stream ? reply.stream->read(reply.streamOffset + *sent, length)
                                     : whole.mid(headLength + *sent, length);
                    // An empty piece is normal when the body is empty: the first tick then goes
                    // straight on to finish.
                    if (length > 0 && piece.isEmpty()) {
                        // The source failed: the announced length cannot be kept.
                        timer->deleteLater();
                        connection->closing = true;
                        connection->socket->disconnectFromHost();
                        return;
                    }
                    connection->socket->write(piece);
                    *sent += piece.size();
                    if (*sent < bodyLength)
                        return;
                    timer->deleteLater();
                    finish(connection, close);
                });
        timer->start(reply.trickleIntervalMs);
        return;
    }
    case StudioReply::Fault::None:
        break;
    }
    // Noted before writing, so that whoever has received the reply finds its status in the
    // journal.
    m_journal.setReplyStatus(number, reply.status);
    const bool head = request.method == "HEAD";
    socket->write(serialise(reply, head, close));
    // The connection stays busy while the pump runs; pumpBody calls finish at the end. An empty
    // stream or a HEAD request needs no pump.
    if (reply.stream && !head && reply.streamLength > 0) {
        connection->pump = Connection::Pump{reply.stream, reply.streamOffset,
                                            reply.streamOffset + reply.streamLength, false, close};
        pumpBody(connection);
        return;
    }
    finish(connection, close);
}

void StudioListener::finish(Connection* connection, bool close) {
    // Must be cleared before serve runs again, which returns at once on a busy connection.
    connection->busy = false;
    if (close) {
        connection->closing = true;
        connection->socket->disconnectFromHost();
        return;
    }
    // Bytes already in the buffer cause no new readyRead, so serve has to be called. The zero
    // timer does it from the event loop, which keeps many waiting requests from nesting calls.
    if (!connection->buffer.isEmpty())
        QTimer::singleShot(0, connection, [this, connection] { serve(connection); });
}

// Called once after the headers and again whenever the socket has written something, so a large
// body never has to be in memory whole.
void StudioListener::pumpBody(Connection* connection) {
    if (!connection->pump)
        return;
    auto& pump = *connection->pump;
    QTcpSocket* socket = connection->socket;
    // A body of 600 KB goes out as 256, 256 and 88 when the socket's queue starts empty.
    while (pump.next < pump.end && socket->bytesToWrite() < StreamBacklog) {
        const QByteArray piece =
            pump.source->read(pump.next, qMin(StreamPiece, pump.end - pump.next));
        if (piece.isEmpty()) {
            // The source failed: the announced length cannot be kept, so the connection ends.
            connection->pump.reset();
            connection->closing = true;
            socket->disconnectFromHost();
            return;
        }
        socket->write(piece);
        // Advances by what the source gave, so a short read is continued at the right offset.
        pump.next += piece.size();
    }
    if (pump.next < pump.end)
        return; // more once the socket has room
    // Copied first, because resetting the optional destroys the object `pump` refers to. The reset
    // must precede finish so that the next reply starts without a pump.
    const bool cut = pump.cut;
    const bool close = pump.close;
    connection->pump.reset();
    if (cut) {
        connection->closing = true;
        socket->disconnectFromHost();
        return;
    }
    finish(connection, close);
}
