#pragma once

#include <QString>
#include <QStringList>

/// Sees every opening of a file in one folder (Linux inotify), so that a test can assert
/// that the code under test never read a file there. The kernel records an opening as it
/// happens, so reading the record afterwards misses none.
class FileAccessWatch {
public:
    explicit FileAccessWatch(const QString& folder);
    ~FileAccessWatch();
    FileAccessWatch(const FileAccessWatch&) = delete;
    FileAccessWatch& operator=(const FileAccessWatch&) = delete;

    bool isWatching() const { return m_watch >= 0; }
    /// The names of the files of the folder opened since the watch began or since the last
    /// call, in order.
    QStringList takeOpenedFiles();

private:
    int m_fd = -1;
    int m_watch = -1;
};
