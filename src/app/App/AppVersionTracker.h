#pragma once

#include <QString>
#include <QStringList>

/// Records every launch's version and build in the user defaults, so the app can tell a
/// first launch, a first launch after an update, and which versions ran before.
class AppVersionTracker {
public:
    /// The user-defaults key of the history: a list of "version (build)" texts, oldest first,
    /// each once.
    static inline const QString HistoryKey = QStringLiteral("AppVersionTracker_history");

    /// Records a launch of `version` and `build`.
    void track(const QString& version, const QString& build);

    /// After `track`: no launch was recorded before this one.
    bool isFirstLaunchEver() const { return m_firstLaunchEver; }
    /// After `track`: this version and build had not been launched before.
    bool isFirstLaunchForBuild() const { return m_firstLaunchForBuild; }
    /// Every version and build launched so far, oldest first.
    QStringList history() const;

    static QString entryFor(const QString& version, const QString& build);

private:
    bool m_firstLaunchEver = false;
    bool m_firstLaunchForBuild = false;
};
