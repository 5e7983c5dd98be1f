/*
 * Picks the validator for a resumed request and converts resume data to JSON text and back;
 * reading insists only on a JSON object with a valid URL, and other absent fields take defaults.
 */
#include "kit/net/TransferResumeData.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kit {

QByteArray TransferResumeData::ifRangeValidator() const {
    // A weak ETag ("W/...") may not be used with If-Range (RFC 9110, 13.1.5).
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    // With a weak ETag the date is used instead; if that is empty too, the transfer session starts
    // at byte 0.
    return lastModified;
}

QByteArray TransferResumeData::toData() const {
    QJsonObject o;
    o.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("partialFile"), partialFile);
    // JSON numbers are doubles, so sizes are exact up to 2^53 bytes.
    o.insert(QStringLiteral("bytesOnDisk"), double(bytesOnDisk));
    o.insert(QStringLiteral("etag"), QString::fromLatin1(etag));
    o.insert(QStringLiteral("lastModified"), QString::fromLatin1(lastModified));
    o.insert(QStringLiteral("expectedTotal"), double(expectedTotal));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<TransferResumeData> TransferResumeData::fromData(const QByteArray& data) {
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    TransferResumeData r;
    r.url = QUrl(o.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!r.url.isValid() || r.url.isEmpty())
        return std::nullopt;
    r.partialFile = o.value(QStringLiteral("partialFile")).toString();
    r.bytesOnDisk = qint64(o.value(QStringLiteral("bytesOnDisk")).toDouble());
    r.etag = o.value(QStringLiteral("etag")).toString().toLatin1();
    r.lastModified = o.value(QStringLiteral("lastModified")).toString().toLatin1();
    // An absent total must read as -1, unknown, because 0 would mean an empty file.
    r.expectedTotal = qint64(o.value(QStringLiteral("expectedTotal")).toDouble(-1));
    return r;
}

} // namespace kit
