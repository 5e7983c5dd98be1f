#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

/// The progress of one file, or the sum over several files (then without identifier and
/// URL).
class DownloadProgress {
public:
    QString identifier;
    QUrl url;
    /// Fraction done, 0 to 1.
    float downloadProgress = 0.0f;
    /// The request's size until the transfer reports its own; -1 while the transfer does
    /// not know it.
    qint64 expectedFileSizeBytes = 0;
    qint64 receivedFileSizeBytes = 0;

    /// Sets the fraction from the two sizes (single precision; 0 when nothing is expected).
    void updateFraction();
    /// A new sum over the entries (null entries add nothing).
    static DownloadProgress sum(const QList<std::shared_ptr<DownloadProgress>>& entries);
    /// "<DownloadProgress: self.identifier=..., self.url=..., ...>" for logs.
    QString description() const;
};
