#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kit {

/// What a cancelled download needs to go on later: the URL, the partial file and how many
/// of its bytes are on disk, and the validators of the reply that wrote them (ETag,
/// Last-Modified). A new task made from it asks for the rest with Range and If-Range.
struct TransferResumeData {
    QUrl url;
    QString partialFile;
    qint64 bytesOnDisk = 0;
    QByteArray etag;
    QByteArray lastModified;
    /// The whole file's size as last reported, or -1 when unknown.
    qint64 expectedTotal = -1;

    /// The validator sent as If-Range: a strong ETag, else Last-Modified; empty when there
    /// is none (then the transfer cannot be resumed safely).
    QByteArray ifRangeValidator() const;

    /// A compact form for storing (JSON text); `fromData` reads it back, nothing when the
    /// bytes are not resume data.
    QByteArray toData() const;
    static std::optional<TransferResumeData> fromData(const QByteArray& data);
};

} // namespace kit
