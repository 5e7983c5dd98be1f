/*
 * Passes one newline-ended UTF-8 message per connection between two processes that compute the
 * same socket path from the same name. The sender blocks on socket waits and needs no event loop;
 * the listener works from signals, gathering bytes per connection until the newline arrives. A
 * start should try sendToRunningInstance first and listen only when that fails, because listen may
 * remove the socket file at the path.
 */
#include "App/InstanceChannel.h"

#include "kit/core/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>

InstanceChannel::InstanceChannel(const QString& name, QObject* parent)
    : QObject(parent), m_path(serverPathForName(name)) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::serverPathForName(const QString& name) {
    // The runtime folder belongs to the user alone (mode 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // With the folder /run/user/1000 and the name "demo" this gives /run/user/1000/demo.instance.
    return QDir(folder).filePath(name + QStringLiteral(".instance"));
}

// The timeout applies to each wait in turn, so with the default of 2000 the call can block for up
// to about 6 seconds. True means that the bytes were written, not that the other side has acted on
// them.
bool InstanceChannel::sendToRunningInstance(const QString& message, int timeoutMilliseconds) const {
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(message.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMilliseconds);
    socket.disconnectFromServer();
    // The socket may already be unconnected here, and waiting for a disconnect is valid only
    // before that.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return written;
}

bool InstanceChannel::listen() {
    if (isListening())
        return true;
    auto* server = new QLocalServer(this);
    // The option takes effect only when set before `listen`.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        // A socket file without a listener is what an instance that died leaves behind.
        QLocalServer::removeServer(m_path);
        if (!server->listen(m_path)) {
            kit::Log::warning(
                QStringLiteral("Instance channel: cannot listen: %1").arg(server->errorString()));
            delete server;
            return false;
        }
    }
    // The member is set only on success, so after a failure isListening() does not answer for the
    // deleted server and listen() can be tried again.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

bool InstanceChannel::isListening() const {
    return m_server && m_server->isListening();
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, buffer] { read(socket, buffer); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have arrived before `readyRead` was connected, and no further signal is
        // certain for them, so they are read at once.
        read(socket, buffer);
    }
}

void InstanceChannel::read(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer) {
    if (!socket->isOpen())
        return;
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf('\n');
    // Without a newline, 8192 bytes still wait, since the newline may come next; 8193 cannot
    // become a valid message and go on to be dropped.
    if (end < 0 && buffer->size() <= MaximumMessageSize)
        return;
    const QByteArray message = buffer->left(end);
    const bool accepted = end >= 0 && end <= MaximumMessageSize;
    buffer->clear();
    // One message ends the connection: later bytes are ignored, and cutting the link to `this`
    // first keeps read() from running again for this socket. Deletion is deferred because this may
    // run inside the socket's own signal.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!accepted) {
        kit::Log::warning(QStringLiteral("Instance channel: an oversized message was dropped"));
        return;
    }
    emit messageReceived(QString::fromUtf8(message));
}
