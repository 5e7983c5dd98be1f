#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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

    /// The bundle's version text ("CFBundleShortVersionString") and build text
    /// ("CFBundleVersion"): what runs now.
    static QString currentVersion();
    static QString currentBuild();
    /// The distinct versions, and the distinct builds, of `history`, each in the order of
    /// their first launch. The two lists differ in length when a version had several builds
    /// or a build number came back.
    QStringList versionHistory() const;
    QStringList buildHistory() const;
    /// The version and the build of a history entry; nothing for a text not made by entryFor.
    static std::optional<std::pair<QString, QString>> splitEntry(const QString& entry);

private:
    bool m_firstLaunchEver = false;
    bool m_firstLaunchForBuild = false;
};
