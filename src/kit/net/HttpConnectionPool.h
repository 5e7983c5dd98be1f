#pragma once

#include "kit/net/HttpClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace kit {

/// What a response says before its body.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;

    QByteArray header(const QByteArray& name) const;
};

/// HTTP/1.1 exchanges over kept-alive connections, at most six to a server, on the main
/// thread. A connection reads whole socket buffers at a time and parses the reply as it
/// comes; a request waits for a free connection in the order of its priority. A request
/// whose kept connection (one that has carried an exchange before) closes before any byte of
/// its reply came is sent once more on a new connection: the server may have closed the kept
/// connection meanwhile. On a new connection such a close fails the request.
class HttpConnectionPool {
public:
    struct Request {
        QByteArray method;
        QUrl url; ///< http or https, absolute
        /// Every header but Host and Content-Length, each line ending in CRLF.
        QByteArray headerLines;
        QByteArray body;
        HttpPriority priority = HttpPriority::Normal;
        QSslConfiguration ssl; ///< for https
        /// Tells the TLS configurations apart: connections are kept for one only.
        quint64 sslGeneration = 0;
    };

    /// Called on the main thread, never after abort or the pool's end. A callback that
    /// answers false ends the exchange there: its connection is closed and nothing more is
    /// called.
    struct Handler {
        /// The final reply's status and headers (informational replies are skipped).
        std::function<bool(const HttpResponseHead&)> head;
        /// The body as it arrives, transfer coding removed (content coding left as sent).
        std::function<bool(QByteArrayView)> body;
        /// Bytes went out or came in.
        std::function<void()> activity;
        /// The end: NoError once the whole body has come.
        std::function<void(QNetworkReply::NetworkError)> finished;
    };

    using Ticket = quint64;

    HttpConnectionPool();
    ~HttpConnectionPool(); ///< closes every connection; no callback is called any more
    HttpConnectionPool(const HttpConnectionPool&) = delete;
    HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

    Ticket start(Request request, Handler handler);
    /// Ends the exchange: it is taken out of its queue, or its connection is closed.
    void abort(Ticket ticket);

    static constexpr int ConnectionsPerServer = 6;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kit
