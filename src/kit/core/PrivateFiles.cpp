#include "kit/core/PrivateFiles.h"

#include "kit/core/Log.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit::PrivateFiles {

namespace {

bool change(const QByteArray& path, mode_t mode) {
    if (::chmod(path.constData(), mode) == 0)
        return true;
    Log::warning(QStringLiteral("Cannot restrict the permissions of %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

} // namespace

bool makeFolder(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    return change(QFile::encodeName(path), 0700);
}

bool makeFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // Created with mode 0600 so that it is never readable by others, not even briefly.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::warning(QStringLiteral("Cannot create %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    ::close(fd);
    return change(native, 0600);
}

bool restrictIfPresent(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return true;
    return (info.st_mode & 07777) == 0600 || change(native, 0600);
}

} // namespace kit::PrivateFiles
