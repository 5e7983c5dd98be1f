/*
 * Keeps partial downloads on disk from outliving the run that owns them. A foreground folder has a
 * lock file beside it, held through flock for as long as its owner lives, so a lock that can be
 * taken marks a folder that is free to remove. Making a new folder object first sweeps such
 * leftovers and then takes its own lock, both under one turn lock shared by all processes using
 * that root. Background folders use no lock here: their partial files are checked against a list
 * of names from the caller.
 */
#include "kit/net/TransferStaging.h"

#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kit {

namespace {

const QString LockSuffix = QStringLiteral(".lock");
const QString PartialSuffix = QStringLiteral(".part");

QString foregroundRoot(const QString& stateDirectory) {
    return QDir(stateDirectory).filePath(QStringLiteral("foreground"));
}

/// Opens (creating 0600) and locks `path`; -1 when it cannot.
int lockFile(const QString& path, bool wait) {
    const QByteArray native = QFile::encodeName(path);
    if (!PrivateFiles::makeFile(path))
        return -1;
    // Close-on-exec matters because a child program that inherited the descriptor would keep the
    // lock alive after this process ended.
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // With `wait` false a lock held elsewhere fails at once, even one held by this same process,
    // since flock belongs to the open file and not to the process. A signal only repeats the
    // attempt.
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Sweeping and making a folder take turns: held while either runs, in any process.
class TurnLock {
public:
    explicit TurnLock(const QString& root)
        : m_fd(lockFile(QDir(root).filePath(QStringLiteral(".turn")), true)) {}
    ~TurnLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TurnLock(const TurnLock&) = delete;
    TurnLock& operator=(const TurnLock&) = delete;

private:
    int m_fd;
};

/// Removes the folder of `name` (and its lock) when no one holds the lock.
bool removeIfOwnerGone(const QDir& root, const QString& name) {
    const QString lockPath = root.filePath(name + LockSuffix);
    std::unique_ptr<OwnerLock> lock;
    // Checked first because OwnerLock would create the missing file. A folder without a lock file
    // counts as ownerless.
    if (QFileInfo::exists(lockPath)) {
        lock = std::make_unique<OwnerLock>(lockPath);
        if (!lock->isHeld())
            return false; // its run is alive
    }
    const QString folder = root.filePath(name);
    const bool hadFolder = QFileInfo(folder).isDir();
    // On failure the lock file stays and is merely unlocked, so a later sweep can try again.
    if (hadFolder && !QDir(folder).removeRecursively()) {
        Log::warning(QStringLiteral("TransferSession: cannot remove %1").arg(folder));
        return false;
    }
    if (lock)
        lock->removeAndRelease();
    return hadFolder;
}

/// Removes the foreground folders (and stray locks) whose owner is gone; the caller holds
/// the turn. Answers how many folders went.
int sweepFolders(const QDir& root) {
    // A set, because a folder `ab` and its `ab.lock` both yield `ab` and must be handled once; a
    // lock without a folder is still found.
    QSet<QString> names;
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (entry.isDir())
            names.insert(name);
        else if (name.endsWith(LockSuffix))
            names.insert(name.chopped(LockSuffix.size()));
    }
    int removed = 0;
    for (const QString& name : names)
        removed += removeIfOwnerGone(root, name) ? 1 : 0;
    return removed;
}

} // namespace

// --- owner lock -----------------------------------------------------------------------

OwnerLock::OwnerLock(const QString& path) : m_path(path), m_fd(lockFile(path, false)) {}

OwnerLock::~OwnerLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void OwnerLock::removeAndRelease() {
    if (m_fd < 0)
        return;
    // Removed while still held: no one can take the lock of a file that is going.
    QFile::remove(m_path);
    ::close(m_fd);
    // Makes a second call, and the destructor after it, do nothing.
    m_fd = -1;
}

// --- foreground folders ---------------------------------------------------------------------

ForegroundStagingFolder::ForegroundStagingFolder(const QString& stateDirectory) {
    const QString root = foregroundRoot(stateDirectory);
    if (!PrivateFiles::makeFolder(root))
        Log::warning(QStringLiteral("TransferSession: cannot make %1").arg(root));
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_path = QDir(root).filePath(name);
    {
        // Without the turn, another process's sweep could grab the new lock file between its
        // creation and its locking, and delete it.
        const TurnLock turn(root);
        if (const int removed = sweepFolders(QDir(root)); removed > 0)
            Log::information(
                QStringLiteral("TransferSession: removed %1 staging folders of ended runs")
                    .arg(removed));
        m_lock = std::make_unique<OwnerLock>(m_path + LockSuffix);
    }
    if (!m_lock->isHeld())
        Log::warning(QStringLiteral("TransferSession: cannot lock %1").arg(m_path));
}

ForegroundStagingFolder::~ForegroundStagingFolder() {
    // The folder goes first, while the lock still keeps sweeps away from it.
    QDir(m_path).removeRecursively();
    m_lock->removeAndRelease();
}

// --- background folders ---------------------------------------------------------------------

int removeUnlistedPartialFiles(const QString& folder, const QSet<QString>& listedNames) {
    // Names are compared without their folder. With `a.part` and `b.part` on disk and only
    // `a.part` listed, `b.part` goes and the answer is 1; an empty list removes all partial files.
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QLatin1Char('*') + PartialSuffix}, QDir::Files)) {
        if (listedNames.contains(name))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace kit
