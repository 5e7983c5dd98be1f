#pragma once

#include <QUrl>
#include <QtGlobal>

/// What a caller asks the download service for: one file's URL (it may be missing) and its
/// expected size in bytes (0 when unknown).
struct DownloadRequest {
    QUrl url;
    quint64 expectedBytes = 0;
};
