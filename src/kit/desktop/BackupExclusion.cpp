/*
 * Checks that the item exists and then sets one extended attribute on it, reporting a failure of
 * either step as false with an optional text.
 */
#include "kit/desktop/BackupExclusion.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace kit {

bool BackupExclusion::exclude(const QString& path, QString* error) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("no such file");
        return false;
    }
    static const char value[] = "false";
    const QByteArray nativePath = QFile::encodeName(path);
    // The size leaves out the literal's closing zero byte, so five bytes are stored. Flags of 0
    // create the attribute or replace it, so a repeated call does not fail on finding it.
    if (::setxattr(nativePath.constData(), Attribute, value, sizeof(value) - 1, 0) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace kit
