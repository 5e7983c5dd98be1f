/*
 * Turns byte counts into a fraction, adds several entries into one total and prints an entry for
 * logs. The fraction is stored, not computed on reading, so code that changes either size has to
 * call updateFraction() afterwards, as sum() does.
 */
#include "Services/Download/DownloadProgress.h"

void DownloadProgress::updateFraction() {
    // An expected size of 0 or -1 gives 0, while 50 of 200 bytes gives 0.25.
    downloadProgress = expectedFileSizeBytes > 0 ? static_cast<float>(receivedFileSizeBytes) /
                                                       static_cast<float>(expectedFileSizeBytes)
                                                 : 0.0f;
}

DownloadProgress DownloadProgress::sum(const QList<std::shared_ptr<DownloadProgress>>& entries) {
    DownloadProgress total;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        total.expectedFileSizeBytes += entry->expectedFileSizeBytes;
        total.receivedFileSizeBytes += entry->receivedFileSizeBytes;
    }
    // Files weigh by size: 100 of 100 bytes plus 0 of 300 give 0.25, not 0.5.
    total.updateFraction();
    return total;
}

QString DownloadProgress::description() const {
    return QStringLiteral("<DownloadProgress: self.identifier=%1, self.url=%2, "
                          "self.downloadProgress=%3, self.expectedFileSizeBytes=%4, "
                          "self.receivedFileSizeBytes=%5>")
        .arg(identifier.isNull() ? QStringLiteral("(null)") : identifier,
             url.isEmpty() ? QStringLiteral("(null)") : url.toString())
        .arg(double(downloadProgress), 0, 'f', 6)
        .arg(expectedFileSizeBytes)
        .arg(receivedFileSizeBytes);
}
