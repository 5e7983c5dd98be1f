#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

/// One running instance of the app per user: the first start listens on a local socket in
/// the user's runtime folder (reachable by the same user only); a later start hands its
/// message (the URL it was opened with) to that instance and ends. Main thread only.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    /// The longest message taken, in bytes; a longer one is dropped.
    static constexpr int MaximumMessageSize = 8192;

    /// `name` tells apps apart (the bundle identifier).
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// The socket's full path for a name.
    static QString serverPathForName(const QString& name);

    /// Hands `message` to the instance listening under the name; false when none is.
    bool sendToRunningInstance(const QString& message, int timeoutMilliseconds = 2000) const;
    /// Starts listening (a socket left by an instance that died is replaced); false when it
    /// cannot.
    bool listen();
    bool isListening() const;
    QString serverPath() const { return m_path; }

signals:
    /// A message handed over by a later start (empty when it had none).
    void messageReceived(const QString& message);

private:
    void accept();
    void read(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer);

    QString m_path;
    QLocalServer* m_server = nullptr;
};
