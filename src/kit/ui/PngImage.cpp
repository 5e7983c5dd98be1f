#include "kit/ui/PngImage.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <png.h>

#include <cstring>

namespace kit {

QImage readPngImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    // BGRA bytes are QImage's 32-bit words on a little-endian machine; ARGB on a big-endian
    // one. An image without alpha comes out opaque, which draws without blending.
    const bool opaque = !(png.format & PNG_FORMAT_FLAG_ALPHA);
    png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height),
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(), int(image.bytesPerLine()), nullptr))
        return {};
    // As Qt's reader does: a name ending in "@<n>x" holds an image for n device pixels a point.
    const QString base = QFileInfo(path).completeBaseName();
    if (base.size() > 3 && base.endsWith(QLatin1Char('x')) && base.at(base.size() - 3) == '@' &&
        base.at(base.size() - 2).isDigit() && base.at(base.size() - 2) != QLatin1Char('0'))
        image.setDevicePixelRatio(base.at(base.size() - 2).digitValue());
    return image;
}

} // namespace kit
