/*
 * Answers one HTTP request per connection from a table of registered paths and plays the faults
 * set for a path. accept() makes a Connection for each socket, readRequest() gathers bytes until
 * the header block is complete, respond() chooses the status, range and body source, and pump()
 * moves the body in pieces as the socket drains. pump() updates the request journal through an
 * index kept in the connection, so journal entries must stay in place while connections live.
 * Faults are copied into the connection when its request arrives, so they have to be set before
 * that.
 */
#include "support/RangeFileServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

namespace {

constexpr qint64 Chunk = 256 * 1024;
// Checked before each read, so a large file is not loaded whole; the waiting bytes can pass this
// mark by less than one chunk.
constexpr qint64 MaximumPending = 1024 * 1024;

// The C locale keeps day and month names English on any machine, and the conversion to UTC is what
// makes the literal GMT true.
QByteArray httpDate(const QDateTime& date) {
    return QLocale::c()
        .toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// State of one socket from accept() to finish(). m_connections owns it, while the socket's signal
// handlers hold the bare pointer, so the socket must be disconnected from the server before this
// is deleted.
struct RangeFileServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray input;
    bool responded = false;
    std::unique_ptr<QIODevice> source;
    qint64 remaining = 0; // body bytes still to send
    qint64 sent = 0;      // body bytes sent
    qint64 dropAt = -1;   // close after this many body bytes
    qint64 holdAt = -1;   // wait after this many body bytes
    QString path;
    int requestIndex = -1;
    bool closing = false;
};

RangeFileServer::RangeFileServer(QObject* parent) : QObject(parent) {}

RangeFileServer::~RangeFileServer() {
    for (Connection* c : std::as_const(m_connections)) {
        // Must come before abort(), which emits disconnected: finish() would then delete the
        // connection and change the list being walked here.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
        delete c;
    }
}

bool RangeFileServer::listen() {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &RangeFileServer::accept);
    // Port 0 lets the system choose a free port, which port() reports afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 RangeFileServer::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QUrl RangeFileServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

// The tag joins 16 hex digits of a hash with the version. Setting equal content again therefore
// keeps the tag, while changeFile() alters it even for the same bytes. For a file on disk the path
// is hashed, so the file is not read here. Each version moves the date by a minute: version 1
// gives 00:01, version 2 gives 00:02.
void RangeFileServer::refreshValidators(Entry& entry) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(entry.localPath.isEmpty() ? entry.content : entry.localPath.toUtf8());
    entry.etag =
        "\"" + hash.result().toHex().left(16) + "-" + QByteArray::number(entry.version) + "\"";
    entry.lastModified =
        QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(entry.version * 60);
}

void RangeFileServer::setFile(const QString& path, const QByteArray& content) {
    // An existing entry is reused, so faults set earlier for the path stay in force when its
    // content is replaced.
    Entry& e = m_files[path];
    e.content = content;
    e.localPath.clear();
    e.size = content.size();
    refreshValidators(e);
}

void RangeFileServer::setFileFromDisk(const QString& path, const QString& localPath) {
    Entry& e = m_files[path];
    e.content.clear();
    e.localPath = localPath;
    e.size = QFileInfo(localPath).size();
    refreshValidators(e);
}

void RangeFileServer::changeFile(const QString& path, const QByteArray& content) {
    Entry& e = m_files[path];
    e.content = content;
    e.localPath.clear();
    e.size = content.size();
    ++e.version;
    refreshValidators(e);
}

QByteArray RangeFileServer::etag(const QString& path) const {
    return m_files.value(path).etag;
}

void RangeFileServer::setStatus(const QString& path, int status, int times) {
    Entry& e = m_files[path];
    e.status = status;
    e.statusTimes = times;
}

void RangeFileServer::dropAfter(const QString& path, qint64 bytes, int times) {
    Entry& e = m_files[path];
    e.dropBytes = bytes;
    e.dropTimes = times;
}

void RangeFileServer::holdAfter(const QString& path, qint64 bytes) {
    m_files[path].holdBytes = bytes;
}

void RangeFileServer::releaseHeld() {
    // Clearing the table keeps later replies from being held; the loop below frees those already
    // waiting.
    for (auto it = m_files.begin(); it != m_files.end(); ++it)
        it->holdBytes = -1;
    // A copy, because pump() may close a socket and so reach finish(), which removes the
    // connection from the member list.
    const auto connections = m_connections;
    for (Connection* c : connections) {
        c->holdAt = -1;
        pump(c);
    }
}

void RangeFileServer::setIgnoresRange(const QString& path, bool ignores) {
    m_files[path].ignoresRange = ignores;
}

QList<RangeFileServer::Request> RangeFileServer::requestsFor(const QString& path) const {
    QList<Request> out;
    for (const auto& r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

int RangeFileServer::heldReplies() const {
    int held = 0;
    // A reply counts once it has reached its hold point with body left; a hold at the very end of
    // the body holds nothing back.
    for (const Connection* c : m_connections)
        if (c->holdAt >= 0 && c->sent >= c->holdAt && c->remaining > 0)
            ++held;
    return held;
}

void RangeFileServer::accept() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* c = new Connection;
        c->socket = socket;
        m_connections.append(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readRequest(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c] { pump(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { finish(c, false); });
    }
}

// Runs on each arrival of data, as a request may come in pieces. Bytes after the first complete
// header block are read and ignored, which limits a connection to one request.
void RangeFileServer::readRequest(Connection* c) {
    c->input += c->socket->readAll();
    if (c->responded)
        return;
    const qsizetype end = c->input.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    c->responded = true;
    const QList<QByteArray> lines = c->input.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Names are stored in lower case, so respond() finds "range" however the client spelled
        // it.
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
    respond(c, requestLine.value(0), path, headers);
}

void RangeFileServer::respond(Connection* c, const QByteArray& method, const QString& path,
                              const QHash<QByteArray, QByteArray>& headers) {
    Request request;
    request.method = method;
    request.path = path;
    request.range = headers.value("range");
    request.ifRange = headers.value("if-range");
    c->path = path;
    // The index the entry will get when it is appended below; nothing may be appended to the
    // journal in between.
    c->requestIndex = int(m_requests.size());

    auto it = m_files.find(path);
    int status = 200;
    QByteArray head;
    if (it == m_files.end()) {
        status = 404;
    } else if (it->statusTimes > 0) {
        // Counts down once per answered request; at zero the path serves its file again.
        --it->statusTimes;
        status = it->status;
    }
    if (status != 200) {
        const QByteArray body = reason(status);
        head =
            "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        c->source = std::make_unique<QBuffer>();
        static_cast<QBuffer*>(c->source.get())->setData(body);
        c->source->open(QIODevice::ReadOnly);
        c->remaining = body.size();
    } else {
        Entry& e = *it;
        qint64 first = 0;
        qint64 last = e.size - 1;
        bool partial = false;
        // Without If-Range the range stands by itself. With it, the range is honoured only if the
        // tag or the date still matches; otherwise the whole file goes out, so a client cannot
        // join parts of two versions.
        const bool validatorHolds = request.ifRange.isEmpty() || request.ifRange == e.etag ||
                                    request.ifRange == httpDate(e.lastModified);
        if (!request.range.isEmpty() && !e.ignoresRange && validatorHolds &&
            request.range.startsWith("bytes=")) {
            const QByteArray spec = request.range.mid(6);
            // For "bytes=200-" on 1000 bytes, first is 200, last stays 999 and the length is 800.
            // A suffix such as "-100" has its dash at 0 and falls through to the whole file with
            // 200.
            const qsizetype dash = spec.indexOf('-');
            bool ok = false;
            const qint64 from = spec.left(dash).toLongLong(&ok);
            if (ok && dash > 0) {
                if (from >= e.size) {
                    status = 416;
                } else {
                    first = from;
                    const QByteArray to = spec.mid(dash + 1);
                    // The end is clamped to the file: "990-5000" on 1000 bytes sends 990 to 999.
                    if (!to.isEmpty())
                        last = std::min(e.size - 1, to.toLongLong());
                    partial = true;
                    status = 206;
                }
            }
        }
        if (status == 416) {
            head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                   QByteArray::number(e.size) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            c->remaining = 0;
        } else {
            const qint64 length = last - first + 1;
            head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n" +
                   "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n" +
                   "ETag: " + e.etag + "\r\nLast-Modified: " + httpDate(e.lastModified) +
                   "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
            if (partial)
                head += "Content-Range: bytes " + QByteArray::number(first) + "-" +
                        QByteArray::number(last) + "/" + QByteArray::number(e.size) + "\r\n";
            head += "Connection: close\r\n\r\n";
            if (e.localPath.isEmpty()) {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setData(e.content);
                c->source = std::move(buffer);
            } else {
                c->source = std::make_unique<QFile>(e.localPath);
            }
            c->source->open(QIODevice::ReadOnly);
            c->source->seek(first);
            // HEAD announces the length a GET would have, but leaves nothing to send, so pump()
            // closes at once.
            c->remaining = method == "HEAD" ? 0 : length;
            if (e.dropTimes > 0 && e.dropBytes >= 0) {
                --e.dropTimes;
                c->dropAt = e.dropBytes;
            }
            c->holdAt = e.holdBytes;
        }
    }
    request.status = status;
    // Appended before the signal and pump(): a receiver finds the entry with its status, and
    // pump() writes to it by index.
    m_requests.append(request);
    c->socket->write(head);
    emit requestReceived(path);
    pump(c);
}

// Called from respond(), from releaseHeld() and whenever the socket has written bytes. Each piece
// is the smallest of the chunk, the rest of the body and the distance to a drop or hold point.
// With a drop at 300000 bytes the pieces are 262144 and 37856, then nothing more is allowed and
// the connection closes.
void RangeFileServer::pump(Connection* c) {
    if (!c->responded || c->closing || !c->source)
        return;
    while (c->remaining > 0 && c->socket->bytesToWrite() < MaximumPending) {
        qint64 allowed = std::min(Chunk, c->remaining);
        if (c->dropAt >= 0)
            allowed = std::min(allowed, c->dropAt - c->sent);
        if (c->holdAt >= 0)
            allowed = std::min(allowed, c->holdAt - c->sent);
        if (allowed <= 0)
            break;
        const QByteArray data = c->source->read(allowed);
        if (data.isEmpty())
            break;
        c->socket->write(data);
        c->sent += data.size();
        c->remaining -= data.size();
        if (c->requestIndex >= 0)
            m_requests[c->requestIndex].bodyBytesSent = c->sent;
    }
    if (c->remaining == 0 || (c->dropAt >= 0 && c->sent >= c->dropAt)) {
        // Keeps later bytesWritten signals from sending more or closing twice.
        c->closing = true;
        if (c->requestIndex >= 0)
            m_requests[c->requestIndex].finished = c->remaining == 0;
        // Pending bytes are still delivered before the close. This has to stay the last use of the
        // connection, since the disconnect can run finish() and delete it.
        c->socket->disconnectFromHost();
    }
}

void RangeFileServer::finish(Connection* c, bool graceful) {
    Q_UNUSED(graceful);
    // Guards against a second call for a connection that is already gone.
    if (!m_connections.removeOne(c))
        return;
    c->socket->disconnect(this);
    // Deferred, because this runs inside a signal of the same socket.
    c->socket->deleteLater();
    delete c;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
