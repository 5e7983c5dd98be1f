#pragma once

#include "Services/Download/Download.h"
#include "Services/Download/DownloadProgress.h"
#include "Services/Download/DownloadRequest.h"

#include "kit/core/NotificationCenter.h"
#include "kit/net/TransferSession.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

/// The download manager of the app's music files. Files come over four transfer sessions
/// (foreground and background, each Wi-Fi only or cellular allowed) and land in the
/// "Downloads" folder of Documents under their download identifier.
///
/// Its state (the sessions, the completion-handler slots, the record and progress tables)
/// belongs to the main thread; the session callbacks run on the sessions' threads, do their
/// file work there (the move of a finished file) and hand what touches that state to the
/// main thread without waiting for it, in the order the events came.
///
/// Start: made by the first `shared()` (the composition root's instance, in its Workers stage)
/// once the database is open and the Documents folder set; it removes the staging files of
/// finished downloads that a killed run left in the download folder, reconnects the
/// background sessions' transfers and restarts stored downloads. Set kit::TransferSession's
/// background-events handler before, so that reconnected sessions' events reach it.
/// Teardown: destroying it stops the four sessions first (their threads end; the background
/// sessions' journals stay for the next start), before the tables they write into go; the
/// database must still be open then. Tests may make their own instances.
class DownloadService : public kit::TransferSessionDelegate {
public:
    static inline const QString ProgressUpdatedNotification =
        QStringLiteral("com.vortelane.DownloadService.progress_updated");
    static inline const QString ForegroundWifi = QStringLiteral("ForegroundWifi");
    static inline const QString ForegroundCellular = QStringLiteral("ForegroundCellular");
    static inline const QString BackgroundWifi = QStringLiteral("BackgroundWifi");
    static inline const QString BackgroundCellular = QStringLiteral("BackgroundCellular");
    static inline const QString UnknownSession = QStringLiteral("unknown");
    static inline const QString BackgroundWifiIdentifier =
        QStringLiteral("com.vortelane.DownloadService.background_wifi");
    static inline const QString BackgroundCellularIdentifier =
        QStringLiteral("com.vortelane.DownloadService.background_cellular");
    static inline const QString ProgressRateLimitName =
        QStringLiteral("DownloadService_progressChanged");
    /// A finished file on its way into the download folder: ".<identifier>.<uuid>.part".
    static inline const QString StagingSuffix = QStringLiteral(".part");

    using TransferSession = kit::TransferSession;
    using TransferTask = kit::TransferTask;
    using DownloadTaskFilter = std::function<bool(const TransferTask&)>;
    using CompletionHandler = std::function<void()>;

    DownloadService();
    ~DownloadService() override;
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;

    /// The live composition root's instance.
    static DownloadService& shared();

    // --- starting and queries (main thread) ---
    void beginDownloadingFilesForRequests(const QList<DownloadRequest>& requests);
    QList<std::shared_ptr<Download>> downloadsForURLs(const QList<QUrl>& urls,
                                                      bool includeFailed) const;
    bool isDownloadRequiredForURLs(const QList<QUrl>& urls) const;
    DownloadProgress progressForURLs(const QList<QUrl>& urls) const;
    bool downloadFileExistsForURL(const QUrl& url) const;
    std::shared_ptr<Download> downloadForURL(const QUrl& url, bool includeFailed) const;
    static QString identifierForURL(const QUrl& url);
    static QString filenameForURL(const QUrl& url) { return identifierForURL(url); }
    static QStringList identifiersForURLs(const QList<QUrl>& urls);
    /// The path where the file of the URL is placed (nothing without a Documents folder).
    static std::optional<QString> filePathForURL(const QUrl& url);
    std::shared_ptr<DownloadProgress> progressForIdentifier(const QString& identifier) const;
    std::shared_ptr<DownloadProgress>
    downloadProgressForDownload(const std::shared_ptr<Download>& download) const;
    /// The live transfers (not ended) of every session for the URL.
    int transfersForURL(const QUrl& url) const;

    // --- sessions ---
    QString nameForSession(const TransferSession* session) const;
    TransferSession* sessionForSessionName(const QString& name) const;
    static bool session(const TransferSession* a, const TransferSession* b);
    bool isForegroundSession(const TransferSession* session) const;
    bool isBackgroundSession(const TransferSession* session) const;
    TransferSession* foregroundSessionForSession(TransferSession* session) const;
    TransferSession* backgroundSessionForSession(TransferSession* session) const;
    TransferSession* foregroundSessionWifi() const { return m_foregroundSessionWifi.get(); }
    TransferSession* foregroundSessionCellular() const { return m_foregroundSessionCellular.get(); }
    TransferSession* backgroundSessionWifi() const { return m_backgroundSessionWifi.get(); }
    TransferSession* backgroundSessionCellular() const { return m_backgroundSessionCellular.get(); }
    void createForegroundSessionWifi();
    void createForegroundSessionCellular();
    void createBackgroundSessionWifi();
    void createBackgroundSessionCellular();

    /// Announces progress (at most once per 0.1 s for all files together), on the main
    /// thread; called elsewhere, the announcement is handed to it.
    void progressChanged(const std::shared_ptr<DownloadProgress>& progress);

    // --- application lifecycle (main thread) ---
    void didFinishLaunching();
    void didEnterBackground();
    void didEnterForeground();
    /// Moves the foreground transfers to the background sessions, waits (polling every
    /// second) until no live transfer runs in a foreground session, then empties the record
    /// table and calls `completion` once.
    void willTerminate(CompletionHandler completion);
    void handleEventsForBackgroundURLSession(const QString& identifier,
                                             CompletionHandler completionHandler);
    void userConfigChanged();

    // --- moves ---
    void migrateTasksFromSession(TransferSession* source, TransferSession* target);
    void migrateTasksFromSession(TransferSession* source, TransferSession* target,
                                 const DownloadTaskFilter& validTask);
    void migrateTaskForDownload(const std::shared_ptr<Download>& download, TransferSession* target);
    void migrateTask(const std::shared_ptr<TransferTask>& task, TransferSession* target);
    void removeDownload(const std::shared_ptr<Download>& download);
    std::shared_ptr<Download> downloadForTask(const TransferTask& task) const;
    /// The transfers in the two foreground sessions that have not ended; one being moved
    /// out of them counts until its successor runs elsewhere.
    int downloadsInForegroundSession() const;

    /// The record table (for the playlist service and tests).
    const QHash<QString, std::shared_ptr<Download>>& downloads() const { return m_downloads; }
    bool hasCompletionHandlerForSessionName(const QString& name) const;

    // --- session delegate (session threads) ---
    void didWriteData(TransferSession& session, TransferTask& task, qint64 bytesWritten,
                      qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override;
    void didResumeAtOffset(TransferSession& session, TransferTask& task, qint64 offset,
                           qint64 expectedTotalBytes) override;
    void didFinishDownloading(TransferSession& session, TransferTask& task,
                              const QString& location) override;
    void didComplete(TransferSession& session, TransferTask& task,
                     const std::optional<kit::Error>& error) override;
    void didBecomeInvalid(TransferSession& session,
                          const std::optional<kit::Error>& error) override;
    void didFinishEventsForBackgroundSession(TransferSession& session) override;

private:
    struct Move {
        QUrl url;
        bool fromForeground = false;
    };

    /// Runs `work` on the main thread later, unless the service has gone by then.
    void onMain(std::function<void()> work);
    /// The name of the session with this description ("unknown" for none).
    QString nameForDescription(const QString& description) const;
    /// The end of a move, on the main thread: the successor task in the target.
    void finishMove(const std::shared_ptr<TransferTask>& task, const QString& targetName,
                    const std::optional<kit::TransferResumeData>& resumeData);
    /// Removes the staging files of finished downloads that no run is placing.
    void removeStagingFiles();
    void resumeWithDownload(const std::shared_ptr<Download>& download);
    void startTransfer(const QUrl& url, TransferSession* target);
    std::unique_ptr<TransferSession> makeSession(bool background, bool cellular,
                                                 const QString& name);
    void reconnectedTransfersWithoutRecord();

    std::unique_ptr<TransferSession> m_backgroundSessionCellular;
    std::unique_ptr<TransferSession> m_backgroundSessionWifi;
    std::unique_ptr<TransferSession> m_foregroundSessionCellular;
    std::unique_ptr<TransferSession> m_foregroundSessionWifi;
    CompletionHandler m_backgroundSessionCellularCompletionHandler;
    CompletionHandler m_backgroundSessionWifiCompletionHandler;
    QHash<QString, std::shared_ptr<Download>> m_downloads;
    QHash<QString, std::shared_ptr<DownloadProgress>> m_downloadProgress;
    kit::Observation m_userConfigObservation;
    /// Tasks that a move has taken: a task is moved once, however many moves list it.
    QSet<quint64> m_moved;
    /// Moves whose successor task is not made yet, by the moved task's identifier.
    QHash<quint64, Move> m_movesUnderWay;
    /// Cleared at teardown, so that work queued for the main thread finds nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
