/*
 * Keeps images in two separate stores under one key: decoded in a cost-bounded QCache, and encoded
 * in files named by the key's hash. Nothing moves between the stores here; a caller that reads
 * disk data decodes it and puts it in memory itself. One mutex guards the memory cache, another
 * orders disk writes and removals, and no method holds both at once. Disk reads take no lock and
 * rely on files being replaced by a rename.
 */
#include "kit/net/ImageCache.h"

#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"
#include "kit/security/Crypto.h"

#include <QCache>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <mutex>

namespace kit {

struct ImageCache::Private {
    QString directory;
    mutable std::mutex mutex;
    // Mutable because even a lookup reorders entries by recency, which is also why reads take the
    // lock.
    mutable QCache<QString, QImage> memory;
    // Disk writes and removals of one key never interleave.
    std::mutex diskMutex;

    bool ensureDirectory() { return PrivateFiles::makeFolder(directory); }
};

ImageCache::ImageCache(const QString& directory, qint64 memoryLimitBytes)
    : d(std::make_unique<Private>()) {
    d->directory = directory.isEmpty() ? defaultDirectory() : directory;
    setMemoryLimit(memoryLimitBytes);
}

ImageCache::~ImageCache() = default;

QString ImageCache::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/images");
}

QString ImageCache::directory() const {
    return d->directory;
}

QString ImageCache::diskPath(const QString& key) const {
    return d->directory + QLatin1Char('/') +
           QString::fromLatin1(Crypto::sha256(key.toUtf8()).toHex());
}

std::optional<QImage> ImageCache::memoryImage(const QString& key) const {
    std::lock_guard lock(d->mutex);
    // The cache owns the image and may evict it once the lock is released, so the caller gets a
    // copy.
    if (const QImage* image = d->memory.object(key))
        return *image;
    return std::nullopt;
}

void ImageCache::storeInMemory(const QString& key, const QImage& image) {
    if (image.isNull())
        return;
    std::lock_guard lock(d->mutex);
    const qint64 cost = std::max<qint64>(1, image.sizeInBytes());
    // Too large to keep; the key's older image goes as well, so a lookup cannot answer with an
    // outdated one.
    if (cost > d->memory.maxCost()) {
        d->memory.remove(key);
        return;
    }
    d->memory.insert(key, new QImage(image), cost);
}

std::optional<QByteArray> ImageCache::diskData(const QString& key) const {
    QFile file(diskPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool ImageCache::isOnDisk(const QString& key) const {
    return QFile::exists(diskPath(key));
}

bool ImageCache::storeOnDisk(const QString& key, const QByteArray& data) {
    std::lock_guard lock(d->diskMutex);
    if (!d->ensureDirectory()) {
        Log::warning(QStringLiteral("Image cache folder \"%1\" cannot be made").arg(d->directory));
        return false;
    }
    // A temporary file is private (0600) from the start; renaming it replaces the old file in
    // one step, so a reader never sees half an image.
    QTemporaryFile file(d->directory + QStringLiteral("/.incoming-XXXXXX"));
    // Flushing brings out buffered write errors before the old file is replaced.
    if (!file.open() || file.write(data) != data.size() || !file.flush()) {
        Log::warning(
            QStringLiteral("Image cache file cannot be written in \"%1\"").arg(d->directory));
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString target = diskPath(key);
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        Log::warning(QStringLiteral("Image cache file \"%1\" cannot be replaced").arg(target));
        return false;
    }
    // Earlier returns leave auto-removal on, so a failed write or rename deletes the temporary
    // file.
    file.setAutoRemove(false);
    return true;
}

// The locks are taken in turn, so for a moment the key can be gone from memory yet still on disk.
void ImageCache::remove(const QString& key) {
    {
        std::lock_guard lock(d->mutex);
        d->memory.remove(key);
    }
    std::lock_guard lock(d->diskMutex);
    QFile::remove(diskPath(key));
}

void ImageCache::clearMemory() {
    std::lock_guard lock(d->mutex);
    d->memory.clear();
}

void ImageCache::setMemoryLimit(qint64 bytes) {
    std::lock_guard lock(d->mutex);
    // A negative limit counts as 0, with which storeInMemory keeps nothing; lowering the limit
    // evicts at once.
    d->memory.setMaxCost(std::max<qint64>(0, bytes));
}

qint64 ImageCache::memoryCost() const {
    std::lock_guard lock(d->mutex);
    return d->memory.totalCost();
}

} // namespace kit
