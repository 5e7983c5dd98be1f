#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

/// Records every launch's version and build in the user defaults, so the app can tell which
/// versions ran before.
class AppVersionTracker {
public:
    /// The user-defaults key of the history: a list of "version (build)" texts, oldest first,
    /// each once.
    static inline const QString HistoryKey = QStringLiteral("AppVersionTracker_history");

    /// Records a launch of `version` and `build`.
    void track(const QString& version, const QString& build);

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
};
