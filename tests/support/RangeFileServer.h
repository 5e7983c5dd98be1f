#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

/// A small HTTP/1.1 file server on 127.0.0.1 (a free port) for transfer tests: GET of
/// registered paths with byte ranges ("bytes=N-" and "bytes=N-M"), If-Range, ETag and
/// Last-Modified, one request per connection. Faults, per path: a status instead of the
/// file, the connection dropped after some body bytes, the body held after some bytes until
/// released, Range ignored, and the file changed (new ETag and Last-Modified).
/// Bodies are sent in chunks as the socket drains, from memory or from a file on disk.
/// Main thread only.
class RangeFileServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray range;
        QByteArray ifRange;
        int status = 0;
        qint64 bodyBytesSent = 0;
        bool finished = false;
    };

    explicit RangeFileServer(QObject* parent = nullptr);
    ~RangeFileServer() override;

    bool listen();
    quint16 port() const;
    QUrl url(const QString& path) const;

    /// Serves `content` at `path` (which starts with "/").
    void setFile(const QString& path, const QByteArray& content);
    /// Serves the file at `localPath` (read as it is sent).
    void setFileFromDisk(const QString& path, const QString& localPath);
    /// Replaces the content: a new ETag and a later Last-Modified.
    void changeFile(const QString& path, const QByteArray& content);
    QByteArray etag(const QString& path) const;

    /// The next `times` requests of the path are answered with `status` and a short body.
    void setStatus(const QString& path, int status, int times = 1000000);
    /// The next `times` replies of the path are cut (connection closed) after `bytes` body
    /// bytes.
    void dropAfter(const QString& path, qint64 bytes, int times = 1);
    /// Replies of the path stop after `bytes` body bytes until releaseHeld().
    void holdAfter(const QString& path, qint64 bytes);
    void releaseHeld();
    /// Range and If-Range are ignored for the path: every reply is 200 with the whole file.
    void setIgnoresRange(const QString& path, bool ignores);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QString& path) const;
    /// The body bytes held back right now (replies waiting at their hold point).
    int heldReplies() const;

signals:
    void requestReceived(const QString& path);

private:
    struct Entry {
        QByteArray content;
        QString localPath;
        qint64 size = 0;
        QByteArray etag;
        QDateTime lastModified;
        int statusTimes = 0;
        int status = 0;
        int dropTimes = 0;
        qint64 dropBytes = -1;
        qint64 holdBytes = -1;
        bool ignoresRange = false;
        int version = 1;
    };
    struct Connection;

    void accept();
    void readRequest(Connection* connection);
    void respond(Connection* connection, const QByteArray& method, const QString& path,
                 const QHash<QByteArray, QByteArray>& headers);
    void pump(Connection* connection);
    void finish(Connection* connection, bool graceful);
    void refreshValidators(Entry& entry);

    QTcpServer* m_server = nullptr;
    QHash<QString, Entry> m_files;
    QList<Request> m_requests;
    QList<Connection*> m_connections;
};

/// Bytes that do not repeat, the same for the same seed: a file body for a transfer test.
QByteArray randomBytes(qsizetype size, quint32 seed);
/// The hex SHA-256 of `data`, to compare a received file with what was served.
QByteArray sha256(const QByteArray& data);
