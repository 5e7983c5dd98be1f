#pragma once

#include "StudioTypes.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <atomic>
#include <mutex>
#include <optional>

class StudioApi;

/// What the server's thread shares with the thread that owns the server: the record of
/// the recent requests and the replies scripted for coming requests.
class StudioJournal {
public:
    /// The most bytes of request bodies the journal keeps (the latest request always stays).
    static constexpr qsizetype MaxBodyBytes = 64 * 1024 * 1024;

    /// Keeps at most this many of the most recent requests (at least 1).
    void setCapacity(int requests);
    /// Records a request; returns its number for `setReplyStatus`.
    quint64 record(const RecordedRequest& request);
    void setReplyStatus(quint64 number, int status);
    QList<RecordedRequest> requests() const;
    void clearRequests();

    /// Scripts the reply of the next request whose route pattern or path is `route` and whose
    /// method is `method` (any method when empty). Scripts of one route are used in order.
    void script(const QString& route, const QByteArray& method, const StudioReply& reply);
    /// Takes the script for this request, if any.
    std::optional<StudioReply> takeScript(const RecordedRequest& request);
    void clearScripts();

    /// Lets the replies held so far go on.
    void releaseHeld() { ++m_releases; }
    /// How many times releaseHeld() was called: a reply held while it stays the same waits.
    quint64 releases() const { return m_releases; }

private:
    /// Drops the oldest requests beyond the bounds; the caller holds the lock.
    void trim();

    struct Script {
        QString route;
        QByteArray method;
        StudioReply reply;
    };
    mutable std::mutex m_mutex;
    QList<RecordedRequest> m_requests;
    QList<quint64> m_numbers;
    quint64 m_next = 1;
    int m_capacity = 1;
    qsizetype m_bodyBytes = 0;
    QList<Script> m_scripts;
    std::atomic<quint64> m_releases = 0;
};

/// A small HTTP/1.1 server on a QTcpServer (persistent connections, Content-Length bodies),
/// optionally over TLS. It owns the wire, so that a reply can come late, be cut short or
/// never come. Lives on the studio server's own thread.
class StudioListener : public QTcpServer {
    Q_OBJECT
public:
    StudioListener(StudioApi& api, StudioJournal& journal);
    /// Serve TLS with this identity on connections accepted from now on.
    void setTlsIdentity(const QSslCertificate& certificate, const QSslKey& key);

signals:
    /// A request was recorded (emitted on the server's thread).
    void recorded();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Connection;
    void serve(Connection* connection);
    void answer(Connection* connection, const RecordedRequest& request, quint64 number,
                const StudioReply& reply, bool close);
    /// Writes more of the connection's streamed body while the socket has room.
    void pumpBody(Connection* connection);
    /// The reply is written: go on with the connection's next request, or close it.
    void finish(Connection* connection, bool close);

    StudioApi& m_api;
    StudioJournal& m_journal;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
