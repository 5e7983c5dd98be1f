#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace kit {

/// One running instance of a program per user. The first start claims the channel (a local
/// socket); a later start finds it claimed, hands its message (the URL it was opened with)
/// to the instance that holds it and ends before doing anything else.
///
/// Where the socket lives: the user's runtime folder ($XDG_RUNTIME_DIR) when it is a folder
/// of the user's own that nobody else may enter; otherwise a private folder
/// "<temp>/<name>-<uid>" made with mode 0700 (an existing one is used only when it is a real
/// folder of the user's own with mode 0700; anything else leaves the channel unusable rather
/// than shared). Both ends check the peer's user id (SO_PEERCRED): a message goes only to,
/// and is taken only from, a process of the same user. Main thread only.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    /// The longest message taken, in bytes; a longer one is dropped.
    static constexpr int MaximumMessageSize = 8192;

    enum class Claim {
        Listening,        ///< this instance holds the channel now
        RunningElsewhere, ///< a live instance holds it: hand the message over and end
        Failed,           ///< no usable channel (logged); the program runs on its own
    };

    /// `name` tells programs apart (the bundle identifier). `trustedUser` is the user whose
    /// processes may talk on the channel: the current user (tests pass another).
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);
    InstanceChannel(const QString& name, uid_t trustedUser, QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// The socket's full path for a name; empty when no private folder can be had.
    static QString serverPathForName(const QString& name);

    /// Takes the channel: listens, or, when the socket is there, test-connects to it first
    /// and answers RunningElsewhere when an instance answers; only a socket nobody answers
    /// on (left by an instance that died) is removed and replaced; one that another user's
    /// process answers on is left alone (Failed). Two starts at once are serialised by a
    /// lock file beside the socket, so exactly one of them listens.
    Claim claim();
    /// Hands `message` to the instance holding the channel; false when none does or it
    /// belongs to another user.
    bool sendToRunningInstance(const QString& message, int timeoutMilliseconds = 2000) const;
    bool isListening() const;
    QString serverPath() const { return m_path; }

signals:
    /// A message handed over by a later start (empty when it had none).
    void messageReceived(const QString& message);

private:
    void accept();
    void read(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer);
    bool isTrustedPeer(const QLocalSocket& socket) const;
    enum class Peer { None, Trusted, Stranger };
    /// Who answers on the socket.
    Peer probe(int timeoutMilliseconds) const;

    QString m_path;
    uid_t m_trustedUser;
    QLocalServer* m_server = nullptr;
};

} // namespace kit
