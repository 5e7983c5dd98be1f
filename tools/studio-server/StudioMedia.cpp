/*
 * Answers requests for media from a folder, from contents set at run time or from bytes computed
 * out of a seed. `file` prefers a replacement and otherwise lets `resolve` map the path to a file
 * inside the folder; `generated` needs no storage. Both wrap their source in a body object and
 * hand it to `serve`, which adds the validators and turns Range and If-Range into an offset and
 * length; the bytes are read later, piece by piece. The mutex guards the folder name and the
 * replacements, and must be released before `resolve` is called, because that locks it again.
 */
#include "StudioMedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace {

/// A file of the media folder, read piece by piece.
class FileBody : public StudioBody {
public:
    // The size is fixed when the reply is made and the file is opened at the first read. A failed
    // open or seek gives an empty piece, which the listener takes as a failed source and ends the
    // connection.
    FileBody(const QString& path, qint64 size) : m_file(path), m_size(size) {}
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint64 length) const override {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return {};
        if (!m_file.seek(offset))
            return {};
        return m_file.read(length);
    }

private:
    // Mutable because reading opens the file and moves its position, while `read` is const.
    mutable QFile m_file;
    qint64 m_size;
};

// Holds its own QByteArray, so a replacement changed during a reply does not alter the bytes still
// to be sent.
class BytesBody : public StudioBody {
public:
    explicit BytesBody(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    QByteArray read(qint64 offset, qint64 length) const override {
        return m_bytes.mid(offset, length);
    }

private:
    QByteArray m_bytes;
};

class GeneratedBody : public StudioBody {
public:
    GeneratedBody(qint64 size, quint64 seed) : m_size(size), m_seed(seed) {}
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint64 length) const override {
        // Cuts the length at the end of the body; an offset past the end makes it negative, which
        // yields no bytes.
        return StudioMedia::generatedBytes(m_seed, offset, qMin(length, m_size - offset));
    }

private:
    qint64 m_size;
    quint64 m_seed;
};

// Mixes the bits so that neighbouring inputs give unrelated words; the unsigned arithmetic wraps
// by design. Changing a constant changes all generated content.
quint64 splitmix(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The C locale keeps day and month names English whatever the system's language, as in "Thu, 01
// Jan 1970 00:00:00 GMT".
QByteArray httpDate(const QDateTime& time) {
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QDateTime parseHttpDate(const QByteArray& text) {
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    // The text was read as local time; this relabels the same clock time as UTC without shifting
    // it.
    time.setTimeSpec(Qt::UTC);
    return time;
}

/// One byte range of a "Range" header, resolved against the body's size.
struct ByteRange {
    enum class Kind { None, Satisfiable, Unsatisfiable } kind = Kind::None;
    qint64 first = 0;
    // Inclusive, as in the header, so the length is `last - first + 1`.
    qint64 last = 0;
};

// Digits only, so signs and inner spaces are refused. Up to 18 digits fit a qint64, and the
// conversion cannot overflow.
bool parseNumber(const QByteArray& text, qint64* value) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    *value = text.toLongLong();
    return true;
}

/// A header the server cannot use (another unit, several ranges, bad syntax) is ignored, as
/// HTTP allows: the whole body is sent.
ByteRange parseRange(const QByteArray& header, qint64 size) {
    ByteRange range;
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes="))
        return range;
    const QByteArray spec = value.mid(6).trimmed();
    if (spec.contains(','))
        return range;
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return range;
    const QByteArray from = spec.left(dash).trimmed();
    const QByteArray to = spec.mid(dash + 1).trimmed();
    qint64 a = 0;
    qint64 b = 0;
    if (from.isEmpty()) {
        // The last `b` bytes.
        if (!parseNumber(to, &b))
            return range;
        if (b == 0 || size == 0) {
            range.kind = ByteRange::Kind::Unsatisfiable;
            return range;
        }
        range.kind = ByteRange::Kind::Satisfiable;
        // For 1000 bytes "-200" gives 800 to 999, and "-5000" is cut to the whole body, 0 to 999.
        range.first = qMax<qint64>(0, size - b);
        range.last = size - 1;
        return range;
    }
    if (!parseNumber(from, &a))
        return range;
    // A reversed range such as "5-2" counts as bad syntax and is ignored; it does not lead to a
    // 416.
    if (!to.isEmpty() && (!parseNumber(to, &b) || b < a))
        return range;
    // The last byte is `size - 1`, so "1000-" on 1000 bytes is already outside, as is any start in
    // an empty body.
    if (a >= size) {
        range.kind = ByteRange::Kind::Unsatisfiable;
        return range;
    }
    range.kind = ByteRange::Kind::Satisfiable;
    range.first = a;
    // An end past the body is cut: "900-5000" of 1000 bytes gives 900 to 999.
    range.last = to.isEmpty() ? size - 1 : qMin(b, size - 1);
    return range;
}

// The quotes belong to the tag, and `serve` compares it with If-Range quotes included.
QByteArray digestTag(const QByteArray& material) {
    return '"' + QCryptographicHash::hash(material, QCryptographicHash::Sha256).toHex().left(32) +
           '"';
}

} // namespace

void StudioMedia::setDirectory(const QString& dir) {
    std::lock_guard lock(m_mutex);
    m_dir = dir;
}

QString StudioMedia::directory() const {
    std::lock_guard lock(m_mutex);
    return m_dir;
}

void StudioMedia::replace(const QString& path, const QByteArray& content) {
    std::lock_guard lock(m_mutex);
    // The key must be the segments joined by '/', as `file` looks it up. The new generation gives
    // a fresh tag even when the same content is set again.
    m_replacements.insert(path, {content, QDateTime::currentDateTimeUtc(), ++m_generation});
}

void StudioMedia::clearReplacements() {
    std::lock_guard lock(m_mutex);
    // The generation counter goes on, so later replacements do not repeat earlier tags.
    m_replacements.clear();
}

std::optional<qint64> StudioMedia::size(const QString& path) const {
    {
        // A replacement wins over the file, as in `file`. The block ends the lock before
        // `resolve`, which takes the same non-recursive mutex through `directory`.
        std::lock_guard lock(m_mutex);
        const auto it = m_replacements.constFind(path);
        if (it != m_replacements.constEnd())
            return it->content.size();
    }
    const auto full = resolve(path.split(QLatin1Char('/')));
    if (!full)
        return std::nullopt;
    return QFileInfo(*full).size();
}

std::optional<QString> StudioMedia::resolve(const QStringList& segments) const {
    const QString dir = directory();
    if (dir.isEmpty() || segments.isEmpty())
        return std::nullopt;
    // Each segment must be a single plain name. Segments are decoded after the path is split, so
    // "a%2Fb" arrives here as one segment with a slash in it.
    for (const auto& s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") ||
            s.contains(QLatin1Char('/')) || s.contains(QLatin1Char('\\')) || s.contains(QChar(0)))
            return std::nullopt;
    // Both paths are compared with links resolved, and the result is empty when the path does not
    // exist. The added slash keeps a folder "/srv/media2" from passing as part of "/srv/media".
    const QString root = QFileInfo(dir).canonicalFilePath();
    const QFileInfo info(QDir(dir).filePath(segments.join(QLatin1Char('/'))));
    const QString canonical = info.canonicalFilePath();
    // A link that leads out of the folder is not followed.
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')) ||
        !info.isFile())
        return std::nullopt;
    return canonical;
}

StudioReply StudioMedia::file(const QStringList& segments, const RecordedRequest& request) const {
    const QString path = segments.join(QLatin1Char('/'));
    const QByteArray type = contentType(segments.value(segments.size() - 1));
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_replacements.constFind(path);
        if (it != m_replacements.constEnd()) {
            Validators v{
                digestTag("replaced/" + QByteArray::number(it->generation) + '/' +
                          QCryptographicHash::hash(it->content, QCryptographicHash::Sha256)),
                it->modified};
            return serve(std::make_shared<BytesBody>(it->content), type, v, request);
        }
    }
    const auto full = resolve(segments);
    // `stat` runs only when a path was found; a file removed since `resolve` also ends as 404.
    struct stat st {};
    if (!full || ::stat(QFile::encodeName(*full).constData(), &st) != 0)
        return StudioReply::failure(404, QStringLiteral("No such media"));
    // Size, modification time and inode: a file written again (or replaced by another)
    // gets a new tag.
    const QByteArray material = QFile::encodeName(*full) + '/' + QByteArray::number(st.st_size) +
                                '/' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                                QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '/' +
                                QByteArray::number(quint64(st.st_ino));
    // Whole seconds, because an If-Range date has no finer part and must compare equal. The
    // nanoseconds go into the tag only.
    Validators v{digestTag(material), QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC)};
    return serve(std::make_shared<FileBody>(*full, st.st_size), type, v, request);
}

StudioReply StudioMedia::generated(qint64 size, quint64 seed,
                                   const RecordedRequest& request) const {
    // Size and seed determine every byte, so they suffice as the tag, such as "gen-1000-7".
    // Without a time no Last-Modified is sent and an If-Range date does not match.
    Validators v{'"' + QByteArray("gen-") + QByteArray::number(size) + '-' +
                     QByteArray::number(seed) + '"',
                 {}};
    return serve(std::make_shared<GeneratedBody>(size, seed), "application/octet-stream", v,
                 request);
}

// Prepares the whole body first and narrows it only when a usable range applies, so each early
// return sends everything.
StudioReply StudioMedia::serve(const std::shared_ptr<const StudioBody>& body,
                               const QByteArray& contentType, const Validators& validators,
                               const RecordedRequest& request) {
    const qint64 size = body->size();
    StudioReply reply;
    reply.contentType = contentType;
    reply.headers.append(StudioHeader("Accept-Ranges", "bytes"));
    reply.headers.append(StudioHeader("ETag", validators.etag));
    if (validators.modified.isValid())
        reply.headers.append(StudioHeader("Last-Modified", httpDate(validators.modified)));
    reply.stream = body;
    reply.streamOffset = 0;
    reply.streamLength = size;

    if (!request.hasHeader("Range"))
        return reply;
    // If-Range: the range applies only to the version the client names; otherwise the
    // whole (new) body is sent. A date counts only when it matches Last-Modified exactly and
    // that time lies at least a second in the past (a date within the current second cannot
    // tell two versions apart).
    if (request.hasHeader("If-Range")) {
        const QByteArray condition = request.header("If-Range").trimmed();
        bool matches = false;
        // A quoted tag must be identical; a weak one, starting with "W/", never matches, and the
        // whole body is sent.
        if (condition.startsWith('"')) {
            matches = condition == validators.etag;
        } else if (!condition.startsWith("W/") && validators.modified.isValid()) {
            const QDateTime when = parseHttpDate(condition);
            matches = when.isValid() && when == validators.modified &&
                      validators.modified.secsTo(QDateTime::currentDateTimeUtc()) >= 1;
        }
        if (!matches)
            return reply;
    }
    const ByteRange range = parseRange(request.header("Range"), size);
    switch (range.kind) {
    case ByteRange::Kind::None:
        return reply;
    case ByteRange::Kind::Unsatisfiable: {
        StudioReply refused = StudioReply::failure(416, QStringLiteral("Range not satisfiable"));
        refused.headers = {{"Accept-Ranges", "bytes"},
                           {"Content-Range", "bytes */" + QByteArray::number(size)},
                           {"ETag", validators.etag}};
        return refused;
    }
    case ByteRange::Kind::Satisfiable:
        break;
    }
    reply.status = 206;
    reply.streamOffset = range.first;
    // For 800 to 999 of 1000 bytes the length is 200 and the header reads "bytes 800-999/1000".
    reply.streamLength = range.last - range.first + 1;
    reply.headers.append(StudioHeader("Content-Range", "bytes " + QByteArray::number(range.first) +
                                                           '-' + QByteArray::number(range.last) +
                                                           '/' + QByteArray::number(size)));
    return reply;
}

// Each byte depends on the seed and its position alone, so any range equals the same slice of the
// whole. Offset 13 starts with bytes 5 to 7 of word 1 and goes on with word 2 from its first byte.
QByteArray StudioMedia::generatedBytes(quint64 seed, qint64 offset, qint64 length) {
    QByteArray out(qMax<qint64>(0, length), Qt::Uninitialized);
    qint64 i = 0;
    while (i < length) {
        const qint64 position = offset + i;
        // The index is mixed before the seed joins it; otherwise seed 1 at word 0 and seed 0 at
        // word 1 would give the same bytes.
        const quint64 word = splitmix(seed ^ splitmix(quint64(position / 8)));
        const int skip = int(position % 8);
        for (int b = skip; b < 8 && i < length; ++b, ++i)
            out[i] = char((word >> (8 * b)) & 0xFF);
    }
    return out;
}

QByteArray StudioMedia::contentType(const QString& name) {
    // The last suffix in lower case decides, so "Song.FLAC" is audio/flac; unknown or absent
    // suffixes get the general binary type.
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("ogg"), "audio/ogg"},        {QStringLiteral("oga"), "audio/ogg"},
        {QStringLiteral("flac"), "audio/flac"},      {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("m4a"), "audio/mp4"},        {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("mp4"), "video/mp4"},        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},      {QStringLiteral("png"), "image/png"},
        {QStringLiteral("json"), "application/json"}};
    return types.value(ext, "application/octet-stream");
}
