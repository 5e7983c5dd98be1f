#pragma once

#include "kit/core/Error.h"
#include "kit/net/TransferResumeData.h"
#include "kit/net/TransferTask.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kit {

class TransferSession;

/// How a session runs its transfers.
struct TransferSessionConfiguration {
    /// Foreground: transfers live as long as the session.
    static TransferSessionConfiguration defaultConfiguration();
    /// Background: the session keeps a journal of its transfers under `identifier` in the
    /// state folder; a session made again with the same identifier (in a later run)
    /// reconnects to them and they go on from the bytes on disk.
    static TransferSessionConfiguration backgroundConfiguration(const QString& identifier);

    QString identifier;
    bool background = false;
    /// False: transfers run only while an unmetered, non-cellular link is up (the kit's
    /// Reachability reports Wi-Fi).
    bool allowsCellularAccess = true;
    /// Kept for the caller's information; transfers are not held back for it.
    bool discretionary = false;
    /// Longest time without progress before a transfer fails.
    std::chrono::milliseconds transferTimeout{60000};
    /// Journals and partial files; empty: "TransferSessions" in the app's data folder.
    QString stateDirectory;
    /// Authorities trusted besides the system's (tests' own certificate authority), each a
    /// PEM certificate.
    QList<QByteArray> extraCaCertificates;
};

/// Receives a session's events, each on the session's own thread, one at a time. A delegate
/// never waits for the main thread: it hands what the main thread must do to it
/// asynchronously (kit::main::async), as the main thread waits for the session's thread when
/// the session stops.
class TransferSessionDelegate {
public:
    virtual ~TransferSessionDelegate() = default;
    /// Body bytes were written to the task's temporary file.
    virtual void didWriteData(TransferSession& session, TransferTask& task, qint64 bytesWritten,
                              qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) {
        (void)session, (void)task, (void)bytesWritten, (void)totalBytesWritten,
            (void)totalBytesExpectedToWrite;
    }
    /// A task made from resume data (or reconnected) goes on at `offset`.
    virtual void didResumeAtOffset(TransferSession& session, TransferTask& task, qint64 offset,
                                   qint64 expectedTotalBytes) {
        (void)session, (void)task, (void)offset, (void)expectedTotalBytes;
    }
    /// The whole body of a 2xx reply is in `location`; the file is removed when this returns,
    /// so it must be moved away before.
    virtual void didFinishDownloading(TransferSession& session, TransferTask& task,
                                      const QString& location) = 0;
    /// The task ended: without error after didFinishDownloading, else with the error.
    virtual void didComplete(TransferSession& session, TransferTask& task,
                             const std::optional<Error>& error) = 0;
    /// The session was invalidated; no event follows.
    virtual void didBecomeInvalid(TransferSession& session, const std::optional<Error>& error) {
        (void)session, (void)error;
    }
    /// A background session made again has delivered every event of the transfers that it
    /// reconnected to.
    virtual void didFinishEventsForBackgroundSession(TransferSession& session) { (void)session; }
};

/// A named set of download transfers running on a thread of the session's own, over its
/// own network access manager. A task streams its body to a temporary file (never into
/// memory) and reports progress; the finished file is handed to the delegate before it is
/// removed. Only a 2xx reply whose body arrived whole (as long as its Content-Length, when
/// sent) finishes; any other status fails with StatusErrorDomain and the status as code, a
/// short body or a dropped connection with a network error. Only http and https URLs are
/// fetched. Redirects never go from https to http; TLS is always verified.
///
/// Resuming: a task made from resume data asks for the rest with Range and If-Range; a
/// reply of 200 instead of 206, or a 206 whose validator or range does not match, starts
/// over from byte 0 (logged).
///
/// Make and destroy a session on the main thread; the other methods may be called from any
/// thread. Destroying a background session leaves its journal and partial files in place
/// for the next run; destroying a foreground session ends its transfers without events.
///
/// Files: every folder and file a session makes is the user's own (0700 and 0600). A
/// foreground session keeps its partial files in a folder of its own that goes with it; a
/// run that is killed leaves its folder behind, and the next session made over the same state
/// folder removes it (see ForegroundStagingFolder). A background session made again removes
/// the partial files of its folder that its journal does not list.
class TransferSession {
public:
    static constexpr const char* ErrorDomain = "kit.transfer";
    static constexpr int CancelledError = -999;
    static constexpr int UnsupportedURLError = -1002;
    static constexpr int ConnectionLostError = -1005;
    static constexpr int NotConnectedError = -1009;
    static constexpr int CannotWriteFileError = -3003;

    /// Reconnects a background configuration to the transfers of its journal (they start at
    /// once). `delegate` must outlive the session.
    TransferSession(TransferSessionConfiguration configuration, TransferSessionDelegate* delegate);
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

    /// Ends delivery: no delegate call or task answer runs after it returns, transfers stop
    /// (a background session's journal stays) and the session's thread ends; it waits for
    /// that thread, running nothing else meanwhile. Main thread; the destructor does it too.
    void stop();

    QString sessionDescription() const;
    void setSessionDescription(const QString& description);

    /// A suspended task for the URL.
    std::shared_ptr<TransferTask> downloadTask(const QUrl& url);
    /// A suspended task that goes on from resume data (its partial file moves into this
    /// session when it starts).
    std::shared_ptr<TransferTask> downloadTaskWithResumeData(const TransferResumeData& data);
    /// The tasks that have not ended, in the order they were made.
    QList<std::shared_ptr<TransferTask>> tasks() const;
    /// The same, answered on the session's thread.
    void getTasks(std::function<void(QList<std::shared_ptr<TransferTask>>)> done);
    /// The tasks taken over from the journal when the session was made.
    QList<std::shared_ptr<TransferTask>> reconnectedTasks() const;

    /// Cancels every task (their ends are delivered), forgets the journal, then reports
    /// didBecomeInvalid. The session takes no new task.
    void invalidateAndCancel();
    bool isInvalidated() const;

    /// The call that stands for the system telling the app that a background session has
    /// events for it: made on the main thread when a background session made again has
    /// reconnected transfers, with the session's identifier and a completion that the app
    /// calls once it has handled them (after the session's didFinishEventsForBackgroundSession).
    using BackgroundEventsHandler =
        std::function<void(const QString& identifier, std::function<void()> completion)>;
    static void setBackgroundEventsHandler(BackgroundEventsHandler handler);
    /// How often a completion of that call was run (for tests and diagnostics).
    static int backgroundEventsCompletions();

    /// Where journals and partial files go by default.
    static QString defaultStateDirectory();

private:
    std::shared_ptr<TransferSessionCore> d;
};

} // namespace kit
