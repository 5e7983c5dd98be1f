#include "kit/core/PrivateFiles.h"

#include "kit/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit::PrivateFiles {

namespace {

QString reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool change(const QByteArray& path, mode_t mode) {
    if (::chmod(path.constData(), mode) == 0)
        return true;
    Log::warning(QStringLiteral("Cannot restrict the permissions of %1: %2")
                     .arg(QFile::decodeName(path), reason()));
    return false;
}

bool isFolder(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool makeFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    // The missing folders, innermost first, down from the first one that exists.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = clean; !at.isEmpty() && !isFolder(QFile::encodeName(at));) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        // Made 0700 (the umask can only take bits away), then set so whatever it took.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            Log::warning(QStringLiteral("Cannot create the folder %1: %2").arg(folder, reason()));
            return false;
        }
        if (!change(native, 0700))
            return false;
    }
    const QByteArray native = QFile::encodeName(clean);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & 07777) == 0700 || change(native, 0700);
}

bool makeFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // Created with mode 0600 so that it is never readable by others, not even briefly.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::warning(QStringLiteral("Cannot create %1: %2").arg(path, reason()));
        return false;
    }
    struct stat info {};
    const bool already = ::fstat(fd, &info) == 0 && (info.st_mode & 07777) == 0600;
    const bool restricted = already || ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!restricted)
        Log::warning(
            QStringLiteral("Cannot restrict the permissions of %1: %2").arg(path, reason()));
    return restricted;
}

bool restrictIfPresent(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return true;
    return (info.st_mode & 07777) == 0600 || change(native, 0600);
}

bool writeFile(const QString& path, const QByteArray& data) {
    // The new content goes to a file beside it, made 0600 before anything is written to it,
    // and then takes the name at once: a reader sees the old file or the new, never a part.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::warning(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (::fchmod(file.handle(), 0600) != 0) {
        Log::warning(
            QStringLiteral("Cannot restrict the permissions of %1: %2").arg(path, reason()));
        file.cancelWriting();
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        Log::warning(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace kit::PrivateFiles
