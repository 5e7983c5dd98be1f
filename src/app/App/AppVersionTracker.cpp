#include "App/AppVersionTracker.h"

#include "kit/core/UserDefaults.h"

void AppVersionTracker::track(const QString& version, const QString& build) {
    auto& defaults = kit::UserDefaults::standard();
    QStringList entries = history();
    const QString entry = entryFor(version, build);
    m_firstLaunchEver = entries.isEmpty();
    m_firstLaunchForBuild = !entries.contains(entry);
    if (m_firstLaunchForBuild) {
        entries.append(entry);
        defaults.setValue(HistoryKey, entries);
        defaults.synchronize();
    }
}

QStringList AppVersionTracker::history() const {
    return kit::UserDefaults::standard().value(HistoryKey).toStringList();
}

QString AppVersionTracker::entryFor(const QString& version, const QString& build) {
    return QStringLiteral("%1 (%2)").arg(version, build);
}
