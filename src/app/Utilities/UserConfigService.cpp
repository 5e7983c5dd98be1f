/*
 * Keeps two on/off settings in the standard UserDefaults, both false until set, and posts a
 * notification when a setter changes one.
 */
#include "Utilities/UserConfigService.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/UserDefaults.h"

bool UserConfigService::allowCellularDownloads() {
    return kit::UserDefaults::standard().boolValue(AllowCellularDownloadsKey, false);
}

void UserConfigService::setAllowCellularDownloads(bool allow) {
    setBool(AllowCellularDownloadsKey, allow);
}

bool UserConfigService::autoDownloadMusic() {
    return kit::UserDefaults::standard().boolValue(AutoDownloadMusicKey, false);
}

void UserConfigService::setAutoDownloadMusic(bool autoDownload) {
    setBool(AutoDownloadMusicKey, autoDownload);
}

void UserConfigService::postChangeNotification() {
    kit::NotificationCenter::defaultCenter().post(UserConfigChangedNotification);
}

void UserConfigService::setBool(const QString& key, bool value) {
    auto& defaults = kit::UserDefaults::standard();
    // Read before the write and with the getters' default: storing false over an unset key posts
    // nothing, storing true does.
    const bool old = defaults.boolValue(key, false);
    defaults.setValue(key, value);
    // Comes before the notification, so observers find the new value already stored.
    defaults.synchronize();
    if (old != value)
        postChangeNotification();
}
