#pragma once

#include <QSet>
#include <QString>

#include <memory>

namespace kit {

/// A lock on a file that the system releases when the process ends, however it ends (a
/// kill included): while a process holds it, its owner is alive. Locks are taken per
/// object, so a second lock on the same file fails in the same process too.
class OwnerLock {
public:
    /// Takes the lock on `path` (created 0600 when missing) without waiting; see isHeld.
    explicit OwnerLock(const QString& path);
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    /// Removes the lock file, then lets the lock go.
    void removeAndRelease();

private:
    QString m_path;
    int m_fd = -1;
};

/// Where a transfer session keeps its partial files, and the removal at start-up of what no
/// live session owns.
///
/// A foreground session's folder is `<state>/foreground/<uuid>/`, owned through an
/// OwnerLock on `<state>/foreground/<uuid>.lock`; the folder goes with its session, and a
/// folder whose lock nobody holds (its run was killed) is removed by the next session made
/// over the same state folder, in any process. Making a folder and sweeping take turns under
/// a lock of the whole `foreground` folder, so a sweep never meets a folder whose lock is
/// not taken yet.
class ForegroundStagingFolder {
public:
    /// Removes the folders of dead runs, then takes a new folder name and its lock (the
    /// session makes the folder itself when its first transfer starts).
    explicit ForegroundStagingFolder(const QString& stateDirectory);
    /// Removes the folder with what is left in it, then its lock.
    ~ForegroundStagingFolder();
    ForegroundStagingFolder(const ForegroundStagingFolder&) = delete;
    ForegroundStagingFolder& operator=(const ForegroundStagingFolder&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<OwnerLock> m_lock;
};

/// Removes the partial files ("*.part") in a background session's folder that its journal
/// does not list (left by a run that ended between moving a partial file in and writing the
/// journal); answers how many went. Listed files stay for resumption.
int removeUnlistedPartialFiles(const QString& folder, const QSet<QString>& listedNames);

} // namespace kit
