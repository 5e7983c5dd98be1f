#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <utility>

/// One header line: the name as the peer wrote it, and its value.
using StudioHeader = std::pair<QByteArray, QByteArray>;
using StudioHeaders = QList<StudioHeader>;

/// A request as the studio server received it. Tests read these from the server's record.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;    ///< the request target as sent: percent-encoded path and query
    QString path;         ///< the path, each segment percent-decoded
    QStringList segments; ///< the decoded path segments (one per "/"-separated part)
    QUrlQuery query;
    StudioHeaders headers; ///< in the order they arrived, names as written
    QByteArray body;
    QDateTime receivedAt;
    QString route;        ///< the route pattern that matched ("/users/%@/profile"), or empty
    QStringList captures; ///< the path segments that stood in for "%@", in order
    int replyStatus = 0;  ///< the status answered; 0 when the connection was dropped instead

    /// The value of the first header of that name (names compare without case).
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    /// The header names in arrival order.
    QList<QByteArray> headerNames() const;
    /// The body parsed as JSON; an undefined value when it is not JSON.
    QJsonValue json() const;
};

/// A reply of the studio server: what a route answers, or what a test scripts for the next
/// request of a route.
struct StudioReply {
    /// What happens on the wire.
    enum class Fault {
        None,           ///< a complete reply
        DropConnection, ///< the connection closes without any reply
        CutBody,        ///< status and headers announce the whole body, half of it is sent,
                        ///< then the connection closes
        Trickle,        ///< status and headers announce the whole body, which follows in
                        ///< pieces of trickleBytes, one every trickleIntervalMs
    };

    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    StudioHeaders headers; ///< extra headers (Location, ...)
    QByteArray body;
    int delayMs = 0; ///< wait this long before answering (or dropping)
    Fault fault = Fault::None;
    qsizetype trickleBytes = 1024;
    int trickleIntervalMs = 100;
    /// Scripted replies only: let the route's own handler answer, applying only the delay
    /// and the fault of this script.
    bool useRoute = false;

    /// A JSON reply.
    static StudioReply json(const QJsonValue& value, int status = 200);
    /// The envelope {"result": false, "message": message}.
    static StudioReply failure(int status, const QString& message);
    /// A reply of any content type.
    static StudioReply raw(int status, const QByteArray& contentType, const QByteArray& body);
    /// A script that lets the route answer, late and/or with a fault.
    static StudioReply fromRoute(int delayMs, Fault fault = Fault::None);
    /// A script that closes the connection without a reply.
    static StudioReply drop(int delayMs = 0);
    /// `reply` with its body sent slowly: pieces of `bytes`, one every `intervalMs`.
    static StudioReply trickle(StudioReply reply, qsizetype bytes, int intervalMs);
};
