/*
 * Lookups on recorded requests, and builders for replies. Each builder starts from a default reply
 * or from a copy of the one passed in, changes only the fields it is about and returns the result,
 * so builders can be nested.
 */
#include "StudioTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// A missing header and one with an empty value both give an empty array; hasHeader() tells them
// apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& h : headers)
        names.append(h.first);
    return names;
}

QJsonValue RecordedRequest::json() const {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(body, &error);
    // An empty body is a parse error too, so it also gives the undefined value.
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

StudioReply StudioReply::json(const QJsonValue& value, int status) {
    StudioReply r;
    r.status = status;
    // A document holds an array or an object, so any other value, such as a plain number, goes out
    // as {}.
    r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return r;
}

StudioReply StudioReply::failure(int status, const QString& message) {
    return json(
        QJsonObject{{QStringLiteral("result"), false}, {QStringLiteral("message"), message}},
        status);
}

StudioReply StudioReply::raw(int status, const QByteArray& contentType, const QByteArray& body) {
    StudioReply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// Status and body keep their defaults, since useRoute leaves the answer to the route.
StudioReply StudioReply::fromRoute(int delayMs, Fault fault) {
    StudioReply r;
    r.useRoute = true;
    r.delayMs = delayMs;
    r.fault = fault;
    return r;
}

// Both numbers are raised to at least 1, so a call with 0 and 0 sends one byte every millisecond
// and still makes progress.
StudioReply StudioReply::trickle(StudioReply reply, qsizetype bytes, int intervalMs) {
    reply.fault = Fault::Trickle;
    reply.trickleBytes = std::max<qsizetype>(1, bytes);
    reply.trickleIntervalMs = std::max(1, intervalMs);
    return reply;
}

StudioReply StudioReply::heldAfter(StudioReply reply, qint64 bytes) {
    // A reply that already trickles keeps its pace. Any other fault is replaced by a quick trickle
    // of 65536 bytes every 5 ms. A negative byte count holds from the start of the body.
    if (reply.fault != Fault::Trickle)
        reply = trickle(reply, 64 * 1024, 5);
    reply.holdAfterBytes = std::max<qint64>(0, bytes);
    return reply;
}

StudioReply StudioReply::drop(int delayMs) {
    StudioReply r;
    r.delayMs = delayMs;
    r.fault = Fault::DropConnection;
    return r;
}

StudioReply StudioReply::withoutRange(int delayMs, Fault fault) {
    StudioReply r = fromRoute(delayMs, fault);
    r.ignoreRange = true;
    return r;
}
