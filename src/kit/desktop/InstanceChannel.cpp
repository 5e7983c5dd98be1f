/*
 * Claims a local socket for one instance and passes single-line messages to it. claim() takes a
 * file lock, tries to listen, and on failure probes the socket to tell a live instance from a
 * leftover. A later start calls sendToRunningInstance(), whose bytes reach the holder through
 * accept() and read() and come out as messageReceived. Both sides run isTrustedPeer() before any
 * message bytes are written or read. A connection carries at most one message, ended by a newline,
 * and the event loop must run for messages to arrive.
 */
#include "kit/desktop/InstanceChannel.h"

#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

/// Whether `path` is a real folder (not a link) owned by the user, closed to everyone else.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link to a private folder fails the folder test
    // below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // One permission bit for group or others is enough to refuse: 0700 passes, 0750 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

/// The folder the channel's socket lives in; empty when there is no private one.
QString privateFolder(const QString& name) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(QFile::decodeName(runtime)))
        return QFile::decodeName(runtime);
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(::getuid()));
    // Made private from the start; one that is there already must be private and ours.
    ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    // The result of mkdir is not looked at, since it also fails when the folder is already there.
    // This check decides for both the new and the existing folder.
    if (!isPrivateFolder(folder)) {
        Log::warning(QStringLiteral("Instance channel: %1 is not a private folder").arg(folder));
        return {};
    }
    return folder;
}

/// An exclusive lock on a file, released when it goes (or the process ends).
class FileLock {
public:
    // flock waits until another holder lets go. If making, opening or locking the file fails, m_fd
    // ends as -1, which isLocked() reports.
    explicit FileLock(const QString& path)
        : m_fd(PrivateFiles::makeFile(path)
                   ? ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)
                   : -1) {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : InstanceChannel(name, ::getuid(), parent) {}

InstanceChannel::InstanceChannel(const QString& name, uid_t trustedUser, QObject* parent)
    : QObject(parent), m_path(serverPathForName(name)), m_trustedUser(trustedUser) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::serverPathForName(const QString& name) {
    // The name becomes part of a file name, so one that could lead to another folder, such as
    // "a/b" or "..", gives an empty path, on which claim() fails.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    const QString folder = privateFolder(name);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name + QStringLiteral(".instance"));
}

// The kernel supplies these credentials, so the peer cannot make them up. A descriptor below zero
// or a failed query counts as not trusted.
bool InstanceChannel::isTrustedPeer(const QLocalSocket& socket) const {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const auto descriptor = int(socket.socketDescriptor());
    return descriptor >= 0 &&
           ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           length == sizeof(credentials) && credentials.uid == m_trustedUser;
}

InstanceChannel::Peer InstanceChannel::probe(int timeoutMilliseconds) const {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return Peer::None;
    const bool trusted = isTrustedPeer(socket);
    // Nothing is sent, so the instance that answered sees a connection close without a newline and
    // emits no message.
    socket.abort();
    return trusted ? Peer::Trusted : Peer::Stranger;
}

bool InstanceChannel::sendToRunningInstance(const QString& message, int timeoutMilliseconds) const {
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    if (!isTrustedPeer(socket)) {
        Log::warning(QStringLiteral("Instance channel: the listener is another user's; nothing "
                                    "was handed over"));
        socket.abort();
        return false;
    }
    // The newline marks the end for read(), which stops at the first one, so `message` must not
    // contain any itself. An empty message is sent as a lone newline and still arrives.
    socket.write(message.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMilliseconds);
    socket.disconnectFromServer();
    // The disconnect may already be complete, and waiting is only valid while it is still under
    // way.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    // True means that bytes were written to the socket, not that the other instance accepted the
    // message.
    return written;
}

InstanceChannel::Claim InstanceChannel::claim() {
    // A repeated claim must end here: further down it could reach its own socket and answer
    // RunningElsewhere.
    if (isListening())
        return Claim::Listening;
    if (m_path.isEmpty())
        return Claim::Failed;
    // Held until the function returns, so it covers listening, probing, removal and the second
    // try. Without it, two starts could both find a dead socket, and the slower one would remove
    // the socket the other had just bound.
    const FileLock lock(m_path + QStringLiteral(".lock"));
    if (!lock.isLocked()) {
        Log::warning(QStringLiteral("Instance channel: cannot lock %1").arg(m_path));
        return Claim::Failed;
    }
    // No socket options: with them the server binds elsewhere and renames its socket over
    // whatever is at the path, a live instance's socket included. The folder is private.
    auto server = std::make_unique<QLocalServer>(this);
    if (!server->listen(m_path)) {
        switch (probe(1000)) {
        case Peer::Trusted:
            return Claim::RunningElsewhere;
        case Peer::Stranger:
            Log::warning(QStringLiteral("Instance channel: another user's process listens"));
            return Claim::Failed;
        case Peer::None:
            break;
        }
        // Nobody answers: a socket left behind by an instance that died.
        QLocalServer::removeServer(m_path);
        if (!server->listen(m_path)) {
            Log::warning(
                QStringLiteral("Instance channel: cannot listen: %1").arg(server->errorString()));
            return Claim::Failed;
        }
    }
    // The socket is the user's own, as every file of the app (its folder is private too).
    PrivateFiles::restrictIfPresent(m_path);
    // The server already has this object as its Qt parent, which deletes it. The unique_ptr only
    // cleans up on the early returns.
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return Claim::Listening;
}

bool InstanceChannel::isListening() const {
    return m_server && m_server->isListening();
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!isTrustedPeer(*socket)) {
            Log::warning(QStringLiteral("Instance channel: a connection of another user was "
                                        "refused"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The handler's copy of the pointer keeps a partly received message alive between
        // readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, buffer] { read(socket, buffer); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come in before readyRead was connected, and no further signal need follow
        // for them.
        read(socket, buffer);
    }
}

void InstanceChannel::read(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer) {
    if (!socket->isOpen())
        return;
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf('\n');
    // Without a newline, 8192 bytes still wait for more, while 8193 go on to be dropped, so the
    // buffer cannot grow without end.
    if (end < 0 && buffer->size() <= MaximumMessageSize)
        return;
    const QByteArray message = buffer->left(end);
    // Length is tested again because a long message can arrive together with its newline: 9000
    // bytes and a newline pass the test above but are refused here.
    const bool accepted = end >= 0 && end <= MaximumMessageSize;
    buffer->clear();
    // No later readyRead may reach this object, or the same connection could deliver a second
    // message.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!accepted) {
        Log::warning(QStringLiteral("Instance channel: an oversized message was dropped"));
        return;
    }
    // Emitted last, so a slot that runs an event loop finds this connection already finished.
    emit messageReceived(QString::fromUtf8(message));
}

} // namespace kit
