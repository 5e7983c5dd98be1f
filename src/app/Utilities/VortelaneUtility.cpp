/*
 * Static helpers whose one piece of shared state is the Documents folder override, kept behind a
 * mutex. The folder lookups build on one another: downloads on the named subfolder, that on the
 * root, so an override or a missing root reaches all of them. They only compute paths; creating a
 * folder and excluding it from backup are separate calls. The other helpers keep nothing between
 * calls.
 */
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/PrivateFiles.h"
#include "kit/desktop/BackupExclusion.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>

#include <cstdio>
#include <mutex>

namespace {

// Guards documentsRoot, which one thread may replace while another resolves a folder.
std::mutex rootMutex;
QString documentsRoot;

bool isPortrait(int orientation) {
    return orientation == 1 || orientation == 2;
}

bool isLandscape(int orientation) {
    return orientation == 3 || orientation == 4;
}

/// "%.0f" as the C library prints it (halves to even), which QString::asprintf does not follow.
QString wholeNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.0f", value);
    return QString::fromLatin1(buffer);
}

} // namespace

std::optional<QUrl> VortelaneUtility::applicationDocumentsDirectory() {
    QString root;
    {
        // The override is copied under the lock, which is released before the system is asked for
        // its folder.
        std::lock_guard lock(rootMutex);
        root = documentsRoot;
    }
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (root.isEmpty())
        return std::nullopt;
    // A relative override is made absolute against the current working directory.
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(root).absolutePath()));
}

std::optional<QUrl>
VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(const QString& name) {
    const auto documents = applicationDocumentsDirectory();
    if (!documents)
        return std::nullopt;
    return QUrl::fromLocalFile(documents->toLocalFile() + QLatin1Char('/') + name);
}

std::optional<QUrl> VortelaneUtility::downloadDirectory() {
    return applicationDocumentsDirectoryWithSubdirectoryName(QStringLiteral("Downloads"));
}

void VortelaneUtility::setDocumentsRoot(const QString& directory) {
    std::lock_guard lock(rootMutex);
    documentsRoot = directory;
}

void VortelaneUtility::createDirectoryPathIfMissing(const QUrl& directory) {
    // toLocalFile gives an empty path for a URL that is not a file URL.
    const QString path = directory.toLocalFile();
    if (path.isEmpty()) {
        kit::Log::system(QStringLiteral("ERROR: %1 is not a file URL").arg(directory.toString()));
        return;
    }
    if (!kit::PrivateFiles::makeFolder(path))
        kit::Log::system(QStringLiteral("ERROR: cannot create the directory %1").arg(path));
}

bool VortelaneUtility::addSkipBackupAttributeToItemAtURL(const QUrl& url) {
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QString error;
    if (!kit::BackupExclusion::exclude(path, &error)) {
        kit::Log::system(QStringLiteral("Error excluding %1 from backup %2")
                             .arg(QFileInfo(path).fileName(), error));
        return false;
    }
    return true;
}

std::optional<QString> VortelaneUtility::formattedDuration(quint64 seconds, bool showZeroSeconds) {
    if (seconds == 0)
        return showZeroSeconds ? std::optional<QString>(QStringLiteral("0:00")) : std::nullopt;
    // Seconds are padded to two digits and minutes grow without limit: 125 gives "2:05", 3725
    // gives "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QImage VortelaneUtility::colorizeImage(const QImage& image, const QColor& color) {
    // A 200x100 pixel image with a device pixel ratio of 2 gives a 100x50 result.
    const QSize size = (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // An empty source gives a null image, on which no painter can begin.
    if (size.isEmpty())
        return result;
    const QRect rect(QPoint(0, 0), size);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The colour where the image is opaque (the image as a mask) ...
    painter.fillRect(rect, color);
    // Keeps the fill in proportion to the image's alpha, so fully transparent pixels stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(rect, image);
    // ... multiplied with the image.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    // With an opaque colour and image each channel is a product: 128 under 0xdd gives 128 * 221 /
    // 255, about 111.
    painter.drawImage(rect, image);
    painter.end();
    return result;
}

void VortelaneUtility::vl_executeOnMainThread(const std::function<void()>& block) {
    if (!block)
        return;
    kit::main::sync(block);
}

QString VortelaneUtility::sizeStringForBounds(const QRectF& bounds, double scale,
                                              int fromOrientation, int toOrientation) {
    const double width = bounds.width();
    const double height = bounds.height();
    // The sides swap only when both orientations are known and the second leaves the first one's
    // group: 320x568 from 1 to 3 at scale 2 gives "568x320-568h@2x".
    const bool swapped = fromOrientation != 0 && toOrientation != 0 &&
                         ((isPortrait(fromOrientation) && !isPortrait(toOrientation)) ||
                          (isLandscape(fromOrientation) && !isLandscape(toOrientation)));
    QString text = swapped ? wholeNumber(height) + QLatin1Char('x') + wholeNumber(width)
                           : wholeNumber(width) + QLatin1Char('x') + wholeNumber(height);
    // Either side may match, so turning the screen does not change the suffix.
    if (width == 568 || height == 568)
        text += QStringLiteral("-568h");
    if (width == 375 || height == 375)
        text += QStringLiteral("-750h");
    if (scale > 1)
        text += QLatin1Char('@') + wholeNumber(scale) + QLatin1Char('x');
    return text;
}
