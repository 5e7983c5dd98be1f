#pragma once

#include "kit/desktop/BackupExclusion.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// Directories, backup exclusion, duration texts, image tinting, main-thread execution and
/// launch-image size texts.
///
/// The Documents folder is the app's private data folder (QStandardPaths::AppDataLocation),
/// never the user's ~/Documents; tests point it elsewhere with setDocumentsRoot.
class VortelaneUtility {
public:
    /// The Documents folder, or nothing when the system gives none. Nothing is created.
    static std::optional<QUrl> applicationDocumentsDirectory();
    /// Documents with `name` appended; nothing when there is no Documents folder.
    static std::optional<QUrl>
    applicationDocumentsDirectoryWithSubdirectoryName(const QString& name);
    /// Documents/"Downloads". Nothing is created.
    static std::optional<QUrl> downloadDirectory();

    /// Uses `directory` as the Documents folder; an empty text goes back to the default.
    static void setDocumentsRoot(const QString& directory);

    /// Creates the directory and its missing parents, private to the user (0700); a failure
    /// is written to the plain system log as "ERROR: <reason>".
    static void createDirectoryPathIfMissing(const QUrl& directory);

    /// Marks the file as not to be backed up (the extended attribute "user.xdg.robots.backup"
    /// set to "false", which backup tools honour). False without trying when nothing exists
    /// at the path; false, with a line in the plain system log, when the mark cannot be set.
    static bool addSkipBackupAttributeToItemAtURL(const QUrl& url);
    static inline const char* const SkipBackupAttribute = kit::BackupExclusion::Attribute;

    /// "M:SS" with whole minutes (no hours field) for seconds above 0; for 0, "0:00" when
    /// `showZeroSeconds`, otherwise nothing.
    static std::optional<QString> formattedDuration(quint64 seconds, bool showZeroSeconds = false);

    /// The image (at its size in points, scale 1) filled with `color` where it is opaque,
    /// then multiplied with the image itself.
    static QImage colorizeImage(const QImage& image, const QColor& color);

    /// Runs `block` on the main thread: at once when called there, otherwise on the main
    /// queue while the caller waits. Nothing for no block. The caller must not hold anything
    /// the main thread may wait for.
    static void vl_executeOnMainThread(const std::function<void()>& block);

    /// The size text of launch and welcome images ("320x568-568h@2x") for screen bounds,
    /// scale and status-bar orientations (0 unknown, 1 and 2 portrait, 3 and 4 landscape).
    static QString sizeStringForBounds(const QRectF& bounds, double scale, int fromOrientation,
                                       int toOrientation);
};
