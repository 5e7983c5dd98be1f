#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace kit {

/// Images kept under a key (a URL's absolute text): decoded in memory, bounded by bytes with
/// the least recently used going first, and encoded on disk in a private folder (0700, files
/// 0600) whose file names are the SHA-256 of the key, never parts of it. Thread-safe.
class ImageCache {
public:
    static constexpr qint64 DefaultMemoryLimit = 64 * 1024 * 1024;

    /// `directory` empty: defaultDirectory().
    explicit ImageCache(const QString& directory = {},
                        qint64 memoryLimitBytes = DefaultMemoryLimit);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    /// "images" in the user's cache folder (XDG cache location of the app).
    static QString defaultDirectory();

    QString directory() const;
    /// The file that holds the key's image (whether or not it exists).
    QString diskPath(const QString& key) const;

    std::optional<QImage> memoryImage(const QString& key) const;
    /// Keeps a decoded image in memory (one larger than the whole limit is not kept).
    void storeInMemory(const QString& key, const QImage& image);
    /// The encoded image stored on disk.
    std::optional<QByteArray> diskData(const QString& key) const;
    bool isOnDisk(const QString& key) const;
    /// Writes the encoded image to disk, replacing a file of the same key at once.
    bool storeOnDisk(const QString& key, const QByteArray& data);

    /// Removes the key's image from memory and from disk.
    void remove(const QString& key);
    void clearMemory();

    void setMemoryLimit(qint64 bytes);
    /// Bytes of the decoded images held in memory.
    qint64 memoryCost() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kit
