#pragma once

#include <QString>

/// The member's own switches, kept in the user defaults. A setter posts
/// UserConfigChangedNotification (no object, on the setter's thread) only when the value
/// really changes.
class UserConfigService {
public:
    static inline const QString AllowCellularDownloadsKey =
        QStringLiteral("v1_allowCellularDownloads");
    static inline const QString AutoDownloadMusicKey = QStringLiteral("v1_autoMusicDownload");
    static inline const QString UserConfigChangedNotification =
        QStringLiteral("com.vortelane.UserConfigService.user_config_changed");

    /// False when never set.
    static bool allowCellularDownloads();
    static void setAllowCellularDownloads(bool allow);
    /// False when never set.
    static bool autoDownloadMusic();
    static void setAutoDownloadMusic(bool autoDownload);

    static void postChangeNotification();

private:
    static void setBool(const QString& key, bool value);
};
