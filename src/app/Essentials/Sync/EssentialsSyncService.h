#pragma once

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/store/PersistentTaskQueue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AccountService;
class CustomerService;
class EssentialsClass;
class EssentialsClassService;
class EssentialsClassSummary;
class EssentialsClassSummaryService;
class EssentialsClassWriter;
class Playlist;
class PlaylistService;
struct EssentialsSyncProgress;
namespace kit {
class Database;
class SerialQueue;
} // namespace kit

/// Keeps the catalogue of class summaries current with the server and fetches and stores
/// class details.
///
/// Catalogue sync (`sync`): the stages of a sync (the primary paging, the deletion of
/// archived classes and, in update mode, the initial recovery paging of older releases) run
/// one at a time on the main thread as a chain of promises, "com.vortelane.EssentialsClassService":
/// a stage begins when the one submitted before it, of this sync or an earlier one, has
/// settled. No thread waits for another. Each page is stored in one transaction inside one
/// notice batch. A page is stripped of the records that share its sort key with its last
/// record (release date in initial mode, server update time in update mode), so that the next
/// page starts at them again. Where storing a page moves the next page's start only by the
/// page's own dates (the open initial pass, and update paging), the next page is asked for
/// before this one is stored; it is stored only after this one, and dropped when this one
/// could not be.
///
/// The initial pass (initial-mode paging, newest release first) keeps its progress in the
/// database (EssentialsSyncProgress), written in the transaction of each of its pages: the
/// release date it has reached and whether it has reached the end of the catalogue. Until it
/// has, every sync goes on with it from there (as its primary sync when initial mode is
/// allowed, else as its initial recovery paging), so no class below the stored progress is
/// skipped whatever stopped it (a failed page, a quit, a kill). Once it has, the recovery
/// paging looks below the earliest stored release, and a catalogue emptied (another
/// customer's content deleted) begins a new pass.
///
/// A summary or class without a readable release date, creation time or server update time
/// cannot be placed in either order nor stored: it is left out (of its page, or not stored)
/// with a warning that names it, and a page's boundary comes from the classes that have dates.
///
/// Class details: `syncClassDetailForIdentifier` fetches a class (and its playlist) unless the
/// stored class is current, and stores it whole or not at all; the detail queue (its file is
/// deleted at every start) runs the same fetch in the background for the classes queued at
/// start-up, by the summary notices and by the subscription notices.
///
/// A customer switch (see CustomerService::customerGeneration) drops what was fetched for the
/// previous customer: each sync stage and each detail fetch reads the customer generation when
/// it begins and, when it changed by the time of a save (a listing page, the archived
/// deletion, a class detail), stores nothing, logs one line and rejects with nothing; a
/// queued detail task whose customer changed is abandoned, not retried.
///
/// Everything but the queue handlers and the start-up queries runs on the main thread (the
/// record layer's rule); the detail queue's handler hops to the main thread and reports its
/// outcome from there. At
/// destruction the detail queue stops first, then the stage chain (the stage under way logs
/// its failure, the ones not begun are skipped; a caller's promise they held is rejected).
class EssentialsSyncService {
public:
    using Summaries = QList<std::shared_ptr<EssentialsClassSummary>>;

    /// The name of the chain the stages of every sync run on.
    static inline const QString QueueLabel = QStringLiteral("com.vortelane.EssentialsClassService");
    static inline const QString RateLimitName = QStringLiteral("EssentialsSyncService_sync");
    static inline const QString DetailQueueFileName =
        QStringLiteral("EssentialsSyncService_TaskQueue.sqlite3");
    static inline const QString IdentifierKey = QStringLiteral("identifier");

    /// The composition root's service.
    static EssentialsSyncService& shared();

    /// The stores, the writer, the customer service (whose customer generation tells a
    /// customer switch) and the account service (whose subscription decides whether a
    /// stored class is current) must outlive the service. Deletes the file at
    /// `detailQueuePath`, opens the detail queue there and runs `launch`.
    EssentialsSyncService(EssentialsClassSummaryService& summaries, EssentialsClassService& classes,
                          PlaylistService& playlists, EssentialsClassWriter& writer,
                          CustomerService& customers, AccountService& accounts,
                          const QString& detailQueuePath);
    ~EssentialsSyncService();
    EssentialsSyncService(const EssentialsSyncService&) = delete;
    EssentialsSyncService& operator=(const EssentialsSyncService&) = delete;

    /// Documents + "EssentialsSyncService_TaskQueue.sqlite3"; empty without a Documents folder.
    static QString defaultDetailQueuePath();

    /// Starts a sync (main thread) (`force`), or one the rate limiter lets run under
    /// "EssentialsSyncService_sync" ("sync_ratelimit_seconds", 600 s when absent). Fulfilled
    /// with nothing when the primary paging ended well, rejected with nothing when it failed;
    /// a sync the rate limiter refuses starts nothing and is fulfilled at once.
    kit::Promise<void> sync(bool force);

    /// Fulfilled when every stage submitted so far, of every sync, has ended (whatever its
    /// outcome, or skipped at destruction).
    kit::Promise<void> stagesEnded() const;

    /// Fetches and stores the class unless the stored one is current. Fulfilled with nothing
    /// when it was current or has been stored, rejected with nothing otherwise.
    kit::Promise<void> syncClassDetailForIdentifier(const QString& identifier);
    /// `inBackground`: queues a detail task (one per class) and fulfils at once.
    kit::Promise<void> syncClassDetailForIdentifier(const QString& identifier, bool inBackground);

    /// The detail queue's handler (called on the queue's worker thread).
    kit::PersistentTaskQueue::Handler fetchDetailTaskHandler();
    kit::PersistentTaskQueue& detailFetchQueue() { return *m_detailQueue; }

    /// Stores the class with its routines, exercises, columns and guides and the playlist
    /// (when given) with the writer, in one transaction on the open database: all of it, or
    /// nothing. Settles `promise`.
    void save(const std::shared_ptr<EssentialsClass>& cls,
              const std::shared_ptr<Playlist>& playlist, kit::Database& db,
              const kit::Promise<void>& promise);

    /// Queues the start-up detail tasks: every class whose stored detail differs from its
    /// summary, then, with "sync_prefetch_details", every summary without a stored class
    /// (newest release first). The queries and the queueing run on a worker of the service
    /// (the tasks appear in the queue, and their "Enqueuing" lines in the log, soon after).
    void launch();

    void handleAddedClassSummary(const kit::Notification& notice);
    void handleUpdatedClassSummary(const kit::Notification& notice);
    void handleSubscriptionChange(const kit::Notification& notice);

    /// One page and every page after it; see the class comment.
    kit::Promise<void> performSync(bool initial, bool isSubsequentPartial);
    kit::Promise<void> performSync(bool initial, bool shouldLimitResultSize,
                                   bool isSubsequentPartial);
    /// Deletes the summaries of the classes the server archived, in one transaction.
    kit::Promise<void> archivedSync();

    /// A full page (`limit` at least 2) without the records that share the last record's sort
    /// key (release date in initial mode, server update time in update mode); any other page
    /// unchanged.
    static Summaries stripTrailingDuplicateDates(const Summaries& page, quint64 limit,
                                                 bool initial);
    /// The date minus 1 s in initial mode, plus 1 s in update mode.
    static QDateTime nextDate(const QDateTime& date, bool initial);

    /// The page without the summaries that lack a readable release date, creation time or
    /// server update time, each left out with a warning that names it.
    static Summaries placeableSummaries(const Summaries& page);

    /// The initial pass's stored progress.
    EssentialsSyncProgress initialSyncProgress() const;

private:
    struct StageChain;
    struct Stage;

    void startSync(const kit::Promise<void>& caller);
    /// Chains the stage after the last one submitted.
    void submit(Stage stage);
    /// Logs the stage's beginning, starts its promise and settles it; the returned promise is
    /// fulfilled when the stage has ended, whatever its outcome.
    kit::Promise<void> runStage(const Stage& stage);
    /// The release date initial-mode paging goes on below: the initial pass's `progress`
    /// until it has reached the end, then the earliest stored release date.
    std::optional<QDateTime> initialBoundary(const EssentialsSyncProgress& progress);
    /// A page and the pages after it, for a stage begun at customer `generation`.
    kit::Promise<void> performSync(bool initial, bool shouldLimitResultSize,
                                   bool isSubsequentPartial, quint64 generation);
    /// The page after `boundary` and the pages after it (`passOpen`: initial-mode paging of
    /// the initial pass, not yet at its end). The page is taken once `previousStored` (the page
    /// before it stored) has settled, and dropped when that failed.
    kit::Promise<void> syncPages(bool initial, bool shouldLimitResultSize, bool isSubsequentPartial,
                                 quint64 generation, const std::optional<QDateTime>& boundary,
                                 bool passOpen, const kit::Promise<void>& previousStored);
    /// The boundary of the page after `kept` once `kept` is stored, when storing it moves the
    /// boundary only by the page's own dates; otherwise none (read it after the save).
    static std::optional<QDateTime> boundaryAfter(const Summaries& kept, bool initial,
                                                  const std::optional<QDateTime>& boundary,
                                                  bool reachesEnd, bool passOpen);
    /// Stores the page in one transaction; an initial-mode page moves the initial pass's
    /// progress in it (to the end of the catalogue when `reachesEnd`).
    bool saveSummaries(const Summaries& page, bool initial, bool reachesEnd);
    static bool advanceInitialPass(kit::Database& db, const Summaries& page, bool reachesEnd);
    /// What the detail fetch reads of a class before it asks the server.
    struct DetailReads {
        std::shared_ptr<EssentialsClassSummary> summary;
        std::shared_ptr<EssentialsClass> stored;
        bool validSubscription = false;
    };
    /// The class's summary, its stored row and the subscription's state, in one read
    /// transaction (the file is locked and checked once). Main thread.
    DetailReads readForDetail(const QString& identifier) const;
    /// The detail fetch of `syncClassDetailForIdentifier`, begun at customer `generation`.
    kit::Promise<void> syncClassDetail(const QString& identifier, quint64 generation);
    /// The same with what was read already. Main thread.
    kit::Promise<void> syncClassDetail(const QString& identifier, quint64 generation,
                                       const DetailReads& reads);
    /// Stores nothing and rejects `promise` when the customer changed since `generation`.
    void saveClass(const std::shared_ptr<EssentialsClass>& cls,
                   const std::shared_ptr<Playlist>& playlist, quint64 generation,
                   const kit::Promise<void>& promise);
    void queueDetailsForSummaries(const kit::Notification& notice);
    /// Queues a background detail sync for each class (as `syncClassDetailForIdentifier`
    /// with `inBackground`), in one write of the detail queue.
    void queueDetailTasks(QStringList identifiers);

    EssentialsClassSummaryService& m_summaries;
    EssentialsClassService& m_classes;
    PlaylistService& m_playlists;
    EssentialsClassWriter& m_writer;
    CustomerService& m_customers;
    AccountService& m_accounts;

    std::shared_ptr<bool> m_alive; ///< handlers that outlive the service check it (main thread)
    std::shared_ptr<StageChain> m_chain;             ///< main thread
    std::unique_ptr<kit::SerialQueue> m_launchQueue; ///< the start-up queries
    std::unique_ptr<kit::PersistentTaskQueue> m_detailQueue;
    kit::Observation m_summaryInserted;
    kit::Observation m_summaryUpdated;
    kit::Observation m_subscriptionUpdated;
    kit::Observation m_subscriptionInserted;
};
