#include "Essentials/Sync/EssentialsSyncService.h"

#include "App/AppRoot.h"
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/EssentialsClassWriter.h"
#include "Essentials/Store/PlaylistService.h"
#include "Essentials/Sync/EssentialsSyncProgress.h"
#include "Essentials/Sync/EssentialsSyncSettings.h"
#include "Services/Account/AccountService.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Storage/ModelHelper.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Iso8601.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/MemoryPressure.h"
#include "kit/core/RateLimiter.h"
#include "kit/core/SerialQueue.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

/// The rows of one slice of the start-up queries: each holds the database for about a
/// millisecond, so that the first screen's reads never wait long for it.
constexpr int LaunchSliceSize = 500;

bool succeeded(kit::RecordSaveResult result) {
    return ModelHelper::successForSaveResult(result);
}

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

/// The plain system-log line of an exception caught while work was started.
void logException(const std::exception& e) {
    kit::Log::system(QStringLiteral("Exception occurred: %1, %2")
                         .arg(QString::fromUtf8(e.what()), QStringLiteral("{}")));
}

/// True, with one log line, when another customer's content replaced the stored content
/// since `generation` was read: what was fetched before belongs to the previous customer.
bool customerChanged(const CustomerService& customers, quint64 generation, const QString& dropped) {
    if (customers.customerGeneration() == generation)
        return false;
    kit::Log::information(
        QStringLiteral("The customer changed: %1 fetched for the previous one dropped")
            .arg(dropped));
    return true;
}

/// The JSON keys of the dates a summary or class lacks, of the three it is placed by (release
/// and update time) and stored with (all three are required columns); empty when it has all.
QString missingDates(const QDateTime& released, const QDateTime& created,
                     const QDateTime& updated) {
    // The result doubles as log text: a record without readable creation and update times gives
    // "created_at, updated_at", which the callers put behind "no readable".
    QStringList missing;
    if (!kit::Iso8601::isWritable(released))
        missing.append(QStringLiteral("release_date"));
    if (!kit::Iso8601::isWritable(created))
        missing.append(QStringLiteral("created_at"));
    if (!kit::Iso8601::isWritable(updated))
        missing.append(QStringLiteral("updated_at"));
    return missing.join(QStringLiteral(", "));
}

// The date that places a record in its paging: the initial pass walks down the release dates, the
// update sync walks up the server's update times. The request, the sorting, the stripping of the
// last date and the stored boundary must all go by the same date, or pages would skip records or
// bring them twice.
QDateTime sortKey(const EssentialsClassSummary& summary, bool initial) {
    return initial ? summary.releaseDate() : summary.serverUpdatedAt();
}

} // namespace

/// The stages of every sync, one after another on the main thread: a stage begins when the
/// one submitted before it has ended. Shared with the handlers that outlive the service.
struct EssentialsSyncService::StageChain {
    kit::Promise<void> tail = kit::Promise<void>::resolved(); ///< ends with the last stage
    bool stopping = false;                                    ///< the service is gone
    std::optional<QString> running;    ///< the "Sync Failed" line of the stage under way
    QList<kit::Promise<void>> callers; ///< callers' promises of the stages not ended

    // Runs after a stage has settled its own caller, so the list does not grow from sync to sync.
    // Callers still pending must stay in it: the destructor rejects them from here.
    void forgetSettledCallers() {
        callers.removeIf([](const kit::Promise<void>& p) { return !p.isPending(); });
    }
};

/// One stage of a sync: its log lines, how its promise starts and, for the primary sync, the
/// caller's promise.
struct EssentialsSyncService::Stage {
    QString beginning;
    QString complete;
    QString failed;
    // Called when the stage's turn comes, not when it is submitted, so the boundary and the
    // customer generation are read after the stages before it have stored their records.
    std::function<kit::Promise<void>()> start;
    // Empty for the follow-up stages of a sync, whose outcome goes to the log alone.
    std::optional<kit::Promise<void>> caller;
};

EssentialsSyncService& EssentialsSyncService::shared() {
    return AppRoot::current().service<EssentialsSyncService>();
}

QString EssentialsSyncService::defaultDetailQueuePath() {
    const auto url =
        VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(DetailQueueFileName);
    // Without a documents directory the path is empty.
    return url ? url->toLocalFile() : QString();
}

EssentialsSyncService::EssentialsSyncService(EssentialsClassSummaryService& summaries,
                                             EssentialsClassService& classes,
                                             PlaylistService& playlists,
                                             EssentialsClassWriter& writer,
                                             CustomerService& customers, AccountService& accounts,
                                             const QString& detailQueuePath)
    : m_summaries(summaries), m_classes(classes), m_playlists(playlists), m_writer(writer),
      m_customers(customers), m_accounts(accounts), m_alive(std::make_shared<bool>(true)),
      m_chain(std::make_shared<StageChain>()) {
    // The observers call back through a bare `this`. Their tokens are members, and the destructor
    // resets them before it takes down the queues that the handlers fill.
    auto& center = kit::NotificationCenter::defaultCenter();
    const void* summary = EssentialsClassSummary::staticRecordClass().noticeObject();
    const void* subscription = Subscription::staticRecordClass().noticeObject();
    m_summaryInserted =
        center.addObserver(kit::RecordInsertNotification, summary,
                           [this](const kit::Notification& n) { handleAddedClassSummary(n); });
    m_summaryUpdated =
        center.addObserver(kit::RecordUpdateNotification, summary,
                           [this](const kit::Notification& n) { handleUpdatedClassSummary(n); });
    // A new subscription replaces the stored one by a delete and an insert: both notices count.
    m_subscriptionUpdated =
        center.addObserver(kit::RecordUpdateNotification, subscription,
                           [this](const kit::Notification& n) { handleSubscriptionChange(n); });
    m_subscriptionInserted =
        center.addObserver(kit::RecordInsertNotification, subscription,
                           [this](const kit::Notification& n) { handleSubscriptionChange(n); });

    m_launchQueue = std::make_unique<kit::SerialQueue>(
        QStringLiteral("com.vortelane.EssentialsSyncService.launch"));
    // No detail task outlives a run.
    kit::PersistentTaskQueue::removeFile(detailQueuePath);
    m_detailQueue = std::make_unique<kit::PersistentTaskQueue>(detailQueuePath);
    m_detailQueue->setBackoffAllowed(true);
    m_detailQueue->setPollingInterval(EssentialsSyncSettings::retryIntervalSeconds());
    kit::PersistentTaskQueue::setDefaultRetryWithBackoff(true);
    // The handler is set before launch(), because the launch worker begins to put tasks into this
    // queue at once.
    m_detailQueue->setExecutionHandler(fetchDetailTaskHandler());

    launch();
}

EssentialsSyncService::~EssentialsSyncService() {
    // Goes first: from here on, handlers of requests still under way find the token expired and
    // leave without touching the members.
    m_alive.reset();
    m_summaryInserted.reset();
    m_summaryUpdated.reset();
    m_subscriptionUpdated.reset();
    m_subscriptionInserted.reset();
    // Workers stop before the stores they call: the start-up queries (finished first), the
    // detail queue, then the stage chain (the stage under way ends as failed, the ones not
    // begun are skipped; their callers are told).
    m_launchQueue.reset();
    m_detailQueue.reset();
    m_chain->stopping = true;
    // The stage under way gets its failure line here, because its own end handler logs nothing
    // once `stopping` is set.
    if (m_chain->running)
        kit::Log::warning(*m_chain->running);
    for (const auto& caller : m_chain->callers)
        caller.reject();
    m_chain->callers.clear();
}

// MARK: - Catalogue sync

kit::Promise<void> EssentialsSyncService::sync(bool force) {
    // Settles with the primary stage alone. The follow-up stages may still be running by then;
    // stagesEnded() covers those too.
    kit::Promise<void> caller;
    // A forced sync goes around the rate limiter entirely, so it is not refused and the limiter
    // does not see it run.
    if (force) {
        startSync(caller);
        return caller;
    }
    // The block captures `caller` by reference and so depends on execute() running it before it
    // returns. The returned flag tells whether it ran.
    const bool ran = kit::RateLimiter::shared().execute(
        RateLimitName, double(EssentialsSyncSettings::rateLimitSeconds()),
        [&] { startSync(caller); });
    if (!ran)
        caller.fulfil(); // refused: nothing starts, and the caller is not left waiting
    return caller;
}

// Gives the end of the stages submitted up to this call; a later sync puts a new tail behind it.
// It is fulfilled even when stages failed, so success has to be read from the promise that sync()
// returns.
kit::Promise<void> EssentialsSyncService::stagesEnded() const {
    return m_chain->tail;
}

// Chooses the mode once, at submission. An initial sync is a single stage; any other sync is
// three: the update paging, the removal of archived classes, and the initial paging again.
void EssentialsSyncService::startSync(const kit::Promise<void>& caller) {
    // One identifier for all stages of this sync ties their log lines together when several syncs
    // wait in the chain.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // With nothing stored (a new database, another customer's content deleted) the initial
    // pass begins again at the newest release.
    if (!m_summaries.latestUpdatedAtForClassSummary())
        kit::RecordStore::inDatabase([](kit::Database& db) { EssentialsSyncProgress::clear(db); });
    // Until the initial pass has reached the end of the catalogue, every sync goes on with it.
    const bool initial =
        EssentialsSyncSettings::allowsInitialMode() && !initialSyncProgress().complete;

    const QString prefix = QStringLiteral("SYNC %1 - ").arg(id);
    submit({prefix + QStringLiteral("Beginning EssentialsClassSummary sync. Is Initial: %1")
                         .arg(yesNo(initial)),
            prefix + QStringLiteral("Sync Complete"), prefix + QStringLiteral("Sync Failed"),
            [this, initial] { return performSync(initial, false); }, caller});
    // The initial stage already pages down to the end of the catalogue, which is what the repeat
    // stage below would do.
    if (initial)
        return;
    submit({prefix + QStringLiteral("(archived) - Beginning EssentialsClassSummary sync"),
            prefix + QStringLiteral("(archived) - Sync Complete"),
            prefix + QStringLiteral("(archived) - Sync Failed"), [this] { return archivedSync(); },
            std::nullopt});
    // Looks for classes older than the stored ones. With the pass complete it starts below the
    // earliest stored release and leaves the progress alone; when the initial mode is switched off
    // before the pass is complete, it goes on from the stored progress and moves it.
    submit({prefix + QStringLiteral("(initial repeat) - Beginning EssentialsClassSummary sync"),
            prefix + QStringLiteral("(initial repeat) - Sync Complete"),
            prefix + QStringLiteral("(initial repeat) - Sync Failed"),
            [this] { return performSync(true, false); }, std::nullopt});
}

// Hooks the stage onto the current tail and makes its own end the new tail, so stages A, B and C
// submitted in a row run strictly in that order even when each takes many requests. Nothing is
// started here directly.
void EssentialsSyncService::submit(Stage stage) {
    const std::shared_ptr<StageChain> chain = m_chain;
    // Registered before the stage can begin, so the destructor can tell this caller even if the
    // stage never gets its turn.
    if (stage.caller)
        chain->callers.append(*stage.caller);
    kit::Promise<void> ended;
    // The chain is captured by shared pointer and `stopping` is tested before `this` is used,
    // since the tail can settle after the service is gone. A skipped stage still fulfils `ended`,
    // which lets the stages behind it be skipped in turn.
    chain->tail.whenSettled([this, chain, stage = std::move(stage), ended] {
        if (chain->stopping) {
            ended.fulfil(); // skipped: the service is gone, and its caller was told
            return;
        }
        runStage(stage).forward(ended);
    });
    chain->tail = ended;
}

// The returned promise is fulfilled whether the stage worked or not: a failure reaches the log and
// the caller but does not hold up the next stage.
kit::Promise<void> EssentialsSyncService::runStage(const Stage& stage) {
    kit::Log::information(stage.beginning);
    const std::shared_ptr<StageChain> chain = m_chain;
    chain->running = stage.failed;
    kit::Promise<void> promise;
    // An exception from the start is turned into a rejected promise. Let through, it would leave
    // `ended` unsettled and the stages behind this one waiting for good.
    try {
        promise = stage.start();
    } catch (const std::exception& e) {
        logException(e);
        promise = kit::Promise<void>::rejected();
    }
    kit::Promise<void> ended;
    // Captures the chain and not `this`, because it may run after the service. In that case the
    // destructor has already logged the failure and rejected the caller, and only `ended` is left
    // to settle.
    promise.whenSettled([chain, stage, promise, ended] {
        if (!chain->stopping) {
            chain->running.reset();
            if (promise.isFulfilled()) {
                kit::Log::information(stage.complete);
                if (stage.caller)
                    stage.caller->fulfil();
            } else {
                kit::Log::warning(stage.failed);
                if (stage.caller)
                    stage.caller->reject();
            }
            chain->forgetSettledCallers();
        }
        ended.fulfil();
    });
    return ended;
}

// If no database is available the block does not run, and the default value stands for a pass that
// has not begun.
EssentialsSyncProgress EssentialsSyncService::initialSyncProgress() const {
    EssentialsSyncProgress progress;
    kit::RecordStore::inDatabase(
        [&progress](kit::Database& db) { progress = EssentialsSyncProgress::load(db); });
    return progress;
}

std::optional<QDateTime>
EssentialsSyncService::initialBoundary(const EssentialsSyncProgress& progress) {
    // Once the pass has reached the end, the initial paging looks below the earliest release
    // stored; until then it goes on from where the pass stopped, whatever else was stored.
    if (progress.complete)
        return m_summaries.earliestReleaseDateForClassSummary();
    return progress.reached;
}

kit::Promise<void> EssentialsSyncService::performSync(bool initial, bool isSubsequentPartial) {
    return performSync(initial, true, isSubsequentPartial);
}

// Reads the customer generation once for a whole paging. Every later page is handed the same
// number, so a change of customer between two pages is noticed as well.
kit::Promise<void> EssentialsSyncService::performSync(bool initial, bool shouldLimitResultSize,
                                                      bool isSubsequentPartial) {
    return performSync(initial, shouldLimitResultSize, isSubsequentPartial,
                       m_customers.customerGeneration());
}

kit::Promise<void> EssentialsSyncService::performSync(bool initial, bool shouldLimitResultSize,
                                                      bool isSubsequentPartial,
                                                      quint64 generation) {
    const EssentialsSyncProgress progress =
        initial ? initialSyncProgress() : EssentialsSyncProgress();
    const auto boundary =
        initial ? initialBoundary(progress) : m_summaries.latestUpdatedAtForClassSummary();
    return syncPages(initial, shouldLimitResultSize, isSubsequentPartial, generation, boundary,
                     initial && !progress.complete, kit::Promise<void>::resolved());
}

kit::Promise<void> EssentialsSyncService::syncPages(bool initial, bool shouldLimitResultSize,
                                                    bool isSubsequentPartial, quint64 generation,
                                                    const std::optional<QDateTime>& boundary,
                                                    bool passOpen,
                                                    const kit::Promise<void>& previousStored) {
    const QDateTime from = boundary  ? nextDate(*boundary, initial)
                           : initial ? QDateTime::currentDateTimeUtc()
                                     : QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    const quint64 limit = shouldLimitResultSize ? EssentialsSyncSettings::blockSize(initial) : 0;
    kit::Log::information(QStringLiteral("Using fetch limit: %1").arg(limit));

    EssentialsClassAPI api;
    const auto request = initial ? api.v1_fetchClassSummariesReleasedBefore(from, limit)
                                 : api.v1_fetchClassSummariesUpdatedAfter(from, limit);
    kit::Promise<void> page;
    std::weak_ptr<bool> alive = m_alive;
    auto takePage = [this, alive, request, page, initial, limit, isSubsequentPartial, generation,
                     boundary, passOpen, previousStored] {
        // A page is stored only after the page before it.
        if (alive.expired() || previousStored.isRejected() || !request.isFulfilled()) {
            page.reject();
            return;
        }
        Summaries received = request.value();
        std::stable_sort(received.begin(), received.end(), [initial](const auto& a, const auto& b) {
            return initial ? sortKey(*a, true) > sortKey(*b, true)
                           : sortKey(*a, false) < sortKey(*b, false);
        });
        const Summaries kept =
            placeableSummaries(stripTrailingDuplicateDates(received, limit, initial));
        if (!received.isEmpty() && kept.isEmpty() && limit != 0) {
            // Every record shares one sort key, or none can be placed: the same window again,
            // without a limit.
            syncPages(initial, false, false, generation, boundary, passOpen, previousStored)
                .forward(page);
            return;
        }
        // A page shorter than its limit, or one without a limit, holds the rest of the window.
        const bool reachesEnd = limit == 0 || quint64(received.size()) < limit;
        // An unlimited page of which nothing could be placed ends the paging: no page after it
        // would start anywhere else.
        const bool more = !isSubsequentPartial && !kept.isEmpty();
        const bool nextPartial = quint64(received.size()) != limit;
        // Where the next page starts is known before this page is stored when storing it
        // moves the boundary only by the page's own dates. The next page is then asked for
        // first and this one stored on a later turn of the main loop, once the request is on
        // its way: the server answers while this page is written.
        const auto known = more ? boundaryAfter(kept, initial, boundary, reachesEnd, passOpen)
                                : std::optional<QDateTime>();
        kit::Promise<void> stored;
        std::optional<kit::Promise<void>> next;
        if (known)
            next = syncPages(initial, true, nextPartial, generation, known, passOpen, stored);
        auto store = [this, alive, page, kept, initial, reachesEnd, more, nextPartial, generation,
                      next, stored] {
            if (alive.expired() ||
                customerChanged(m_customers, generation,
                                QStringLiteral("a page of EssentialsClassSummary records")) ||
                !saveSummaries(kept, initial, reachesEnd)) {
                stored.reject();
                page.reject();
                return;
            }
            stored.fulfil();
            if (next)
                next->forward(page);
            else if (more)
                performSync(initial, true, nextPartial, generation).forward(page);
            else
                page.fulfil();
        };
        if (next)
            kit::main::async(std::move(store));
        else
            store();
    };
    request.whenSettled([previousStored, takePage = std::move(takePage)] {
        if (previousStored.isPending())
            previousStored.whenSettled(takePage);
        else
            takePage();
    });
    return page;
}

std::optional<QDateTime>
EssentialsSyncService::boundaryAfter(const Summaries& kept, bool initial,
                                     const std::optional<QDateTime>& boundary, bool reachesEnd,
                                     bool passOpen) {
    if (initial) {
        // Until the pass ends, the boundary is its progress, which the page lowers to its
        // earliest release. Once it ends, it is the earliest stored release, which a row the
        // page replaces may have held: known only after the page is stored.
        if (reachesEnd || !passOpen)
            return std::nullopt;
        std::optional<QDateTime> earliest = boundary;
        for (const auto& summary : kept)
            if (!earliest || summary->releaseDate() < *earliest)
                earliest = summary->releaseDate();
        return earliest;
    }
    // No stored update time is later than the boundary, so a page entirely above it holds
    // the latest one once stored.
    std::optional<QDateTime> latest;
    for (const auto& summary : kept) {
        if (boundary && summary->serverUpdatedAt() <= *boundary)
            return std::nullopt;
        if (!latest || summary->serverUpdatedAt() > *latest)
            latest = summary->serverUpdatedAt();
    }
    return latest;
}

// A full page may break off in the middle of records that share a date, and the next request would
// step over the rest. The whole last date is dropped and fetched again: with a limit of 4 and
// update times at seconds 10, 20, 30 and 30, the page keeps 10 and 20, and the next request asks
// from 21 and finds every record of 30.
EssentialsSyncService::Summaries
EssentialsSyncService::stripTrailingDuplicateDates(const Summaries& page, quint64 limit,
                                                   bool initial) {
    // A page below its limit was not cut off, so its last date is whole. With a limit of 1,
    // stripping would empty every page that holds a dated record.
    if (limit < 2 || quint64(page.size()) != limit)
        return page;
    QDateTime last;
    // Records without a readable date are passed over in the search for the last date. They stay
    // in the page, and placeableSummaries() then logs them and leaves them out.
    for (auto it = page.crbegin(); it != page.crend() && !last.isValid(); ++it)
        last = sortKey(**it, initial);
    if (!last.isValid())
        return page;
    Summaries kept;
    kept.reserve(page.size());
    for (const auto& summary : page) {
        const QDateTime key = sortKey(*summary, initial);
        if (!(key.isValid() && key == last))
            kept.append(summary);
    }
    return kept;
}

// Leaves out records without the required dates before the page is saved. One of them in the
// transaction would fail its save and roll back the whole page, and the paging would stop at the
// same place on each attempt.
EssentialsSyncService::Summaries EssentialsSyncService::placeableSummaries(const Summaries& page) {
    Summaries placeable;
    placeable.reserve(page.size());
    for (const auto& summary : page) {
        const QString missing = missingDates(summary->releaseDate(), summary->serverCreatedAt(),
                                             summary->serverUpdatedAt());
        if (missing.isEmpty())
            placeable.append(summary);
        else
            kit::Log::warning(QStringLiteral("EssentialsClassSummary with identifier %1 left out "
                                             "of its page: no readable %2")
                                  .arg(summary->identifier(), missing));
    }
    return placeable;
}

// Steps one second past the boundary in the direction of the paging: 12:00:00 becomes 11:59:59 for
// the initial pass and 12:00:01 for updates. This relies on the boundary's date being stored in
// full, which is why a full page gives up its last date.
QDateTime EssentialsSyncService::nextDate(const QDateTime& date, bool initial) {
    return date.addSecs(initial ? -1 : 1);
}

// Stores a page as a whole or not at all. The result stays false when the database block does not
// run, so the caller rejects the paging in that case too.
bool EssentialsSyncService::saveSummaries(const Summaries& page, bool initial, bool reachesEnd) {
    bool saved = false;
    kit::RecordStore::beginNotificationBatch();
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        {
            // A transaction that did not begin, a failed summary or a failed progress write each
            // leave `good` false; commit() is then not called and the end of this block rolls
            // back.
            kit::Transaction transaction(db);
            bool good = transaction.isActive();
            for (const auto& summary : page) {
                if (!good)
                    break;
                good = succeeded(m_summaries.saveSummary(summary));
            }
            // The initial pass's progress moves with its page, or not at all.
            if (good && initial)
                good = advanceInitialPass(db, page, reachesEnd);
            saved = good && transaction.commit();
        } // rolled back here unless committed
        // Comes after the transaction's block has closed, so a summary read again once its cache
        // entry is dropped comes from the rolled-back file and not from the abandoned changes.
        if (!saved) {
            kit::Log::warning(QStringLiteral("Error saving EssentialsClassSummary records"));
            // The stored copies are what the file holds again.
            for (const auto& summary : page)
                m_summaries.invalidateCacheForSummaryIdentifier(summary->identifier());
            return;
        }
        kit::Log::information(
            QStringLiteral("Committed %1 EssentialsClassSummary records").arg(page.size()));
    });
    // Pairs with the beginning of the batch on the failure path as well: the early return above
    // leaves only the database block, not this method.
    kit::RecordStore::endNotificationBatch(true);
    return saved;
}

// Must run inside the transaction that saves the page. If the progress were written apart from it,
// a stop between the two could record classes as passed that were never stored, and the next start
// would skip them.
bool EssentialsSyncService::advanceInitialPass(kit::Database& db, const Summaries& page,
                                               bool reachesEnd) {
    EssentialsSyncProgress progress = EssentialsSyncProgress::load(db);
    if (progress.complete)
        return true; // the pass has reached the end once: the recovery paging keeps no progress
    // Moves `reached` to the earliest release seen: from 10 May, a page holding 8 May and 3 May
    // takes it to 3 May. The result does not depend on the page's order, and an empty page leaves
    // the date as it is.
    for (const auto& summary : page) {
        const QDateTime released = summary->releaseDate();
        if (!progress.reached || released < *progress.reached)
            progress.reached = released;
    }
    progress.complete = reachesEnd;
    return EssentialsSyncProgress::store(db, progress);
}

kit::Promise<void> EssentialsSyncService::archivedSync() {
    kit::Promise<void> done;
    // Read before the request is sent, so a customer change while the list is on its way is
    // noticed and the new customer's summaries are not deleted by the old list.
    const quint64 generation = m_customers.customerGeneration();
    const auto request = EssentialsClassAPI().v1_fetchArchivedClasses();
    std::weak_ptr<bool> alive = m_alive;
    request.whenSettled([this, alive, request, done, generation] {
        if (alive.expired() || !request.isFulfilled() ||
            customerChanged(m_customers, generation,
                            QStringLiteral("the archived EssentialsClass list"))) {
            done.reject();
            return;
        }
        const Summaries archived = request.value();
        // Stays false when the transaction fails and also when the database block does not run;
        // both reject the promise below.
        bool deleted = false;
        kit::RecordStore::beginNotificationBatch();
        kit::RecordStore::inDatabase([&](kit::Database& db) {
            {
                kit::Transaction transaction(db);
                bool good = transaction.isActive();
                for (const auto& summary : archived) {
                    if (!good)
                        break;
                    // The first failed deletion ends the loop and rolls back the earlier ones, so
                    // the list is applied completely or not at all.
                    good = succeeded(m_summaries.deleteSummary(summary));
                }
                deleted = good && transaction.commit();
            } // rolled back here unless committed
            if (!deleted) {
                kit::Log::warning(QStringLiteral("Error deleting EssentialsClassSummary records"));
                for (const auto& summary : archived)
                    m_summaries.invalidateCacheForSummaryIdentifier(summary->identifier());
                return;
            }
            kit::Log::information(
                QStringLiteral("Committed %1 EssentialsClassSummary records removal")
                    .arg(archived.size()));
        });
        kit::RecordStore::endNotificationBatch(true);
        if (deleted)
            done.fulfil();
        else
            done.reject();
    });
    return done;
}

// MARK: - Class details

kit::Promise<void> EssentialsSyncService::syncClassDetailForIdentifier(const QString& identifier,
                                                                       bool inBackground) {
    if (!inBackground)
        return syncClassDetailForIdentifier(identifier);
    kit::Log::debug(
        QStringLiteral("Enqueuing background sync of EssentialsClass with identifier: %1")
            .arg(identifier));
    // Tasks are named by class identifier, so asking again for a class whose task is still queued
    // adds nothing.
    if (!m_detailQueue->hasTaskNamed(identifier))
        m_detailQueue->enqueue(identifier, {{IdentifierKey, identifier}},
                               EssentialsSyncSettings::retryAttempts(), true);
    // Fulfilled as soon as the task is queued. It says nothing about whether the class was fetched
    // or stored.
    return kit::Promise<void>::resolved();
}

kit::Promise<void> EssentialsSyncService::syncClassDetailForIdentifier(const QString& identifier) {
    return syncClassDetail(identifier, m_customers.customerGeneration());
}

EssentialsSyncService::DetailReads
EssentialsSyncService::readForDetail(const QString& identifier) const {
    // Read without filling the caches (the background fetch looks at every class once), in
    // one read transaction: the file is locked and checked once, not for each read.
    DetailReads reads;
    const auto read = [&] {
        reads.summary = m_summaries.summaryWithIdentifierUncached(identifier);
        reads.stored = m_classes.classRowWithIdentifier(identifier);
        reads.validSubscription = m_accounts.hasAccountAndValidSubscription();
    };
    if (!kit::RecordStore::inDatabase([&](kit::Database& db) {
            kit::Transaction transaction(db);
            read();
            transaction.commit();
        }))
        read(); // no database: each read answers nothing, as it would alone
    return reads;
}

kit::Promise<void> EssentialsSyncService::syncClassDetail(const QString& identifier,
                                                          quint64 generation) {
    if (!kit::main::isMainThread()) {
        // The stores and the record layer belong to the main thread.
        kit::Promise<void> promise;
        std::weak_ptr<bool> alive = m_alive;
        kit::main::async([this, alive, identifier, generation, promise] {
            if (alive.expired())
                promise.reject();
            else
                syncClassDetail(identifier, generation).forward(promise);
        });
        return promise;
    }
    try {
        return syncClassDetail(identifier, generation, readForDetail(identifier));
    } catch (const std::exception& e) {
        logException(e);
        return kit::Promise<void>::rejected();
    }
}

kit::Promise<void> EssentialsSyncService::syncClassDetail(const QString& identifier,
                                                          quint64 generation,
                                                          const DetailReads& reads) {
    kit::Promise<void> promise;
    std::weak_ptr<bool> alive = m_alive;
    try {
        const auto& summary = reads.summary;
        const auto& stored = reads.stored;
        const bool validSubscription = reads.validSubscription;
        const bool storedComplete = stored && stored->complete();
        const QDateTime storedUpdatedAt = stored ? stored->serverUpdatedAt() : QDateTime();
        if (!(validSubscription && !storedComplete) && summary && stored &&
            summary->serverUpdatedAt().isValid() && storedUpdatedAt.isValid() &&
            summary->serverUpdatedAt() == storedUpdatedAt) {
            promise.fulfil();
            return promise;
        }

        kit::Log::debug(
            QStringLiteral("Starting sync of EssentialsClass with identifier: %1").arg(identifier));
        const auto fetch = m_classes.fetchClassDetailsForIdentifier(identifier);
        const bool wasCurrent = stored && storedComplete;
        fetch.whenSettled([this, alive, fetch, promise, wasCurrent, storedUpdatedAt, generation] {
            if (alive.expired() || !fetch.isFulfilled() || !fetch.value()) {
                promise.reject();
                return;
            }
            const std::shared_ptr<EssentialsClass> cls = fetch.value();
            if (customerChanged(
                    m_customers, generation,
                    QStringLiteral("EssentialsClass with identifier %1").arg(cls->identifier()))) {
                promise.reject(); // what was stored is gone, and this class is not the customer's
                return;
            }
            if (const QString missing = missingDates(cls->releaseDate(), cls->serverCreatedAt(),
                                                     cls->serverUpdatedAt());
                !missing.isEmpty()) {
                kit::Log::warning(
                    QStringLiteral("EssentialsClass with identifier %1 not stored: no readable %2")
                        .arg(cls->identifier(), missing));
                promise.reject();
                return;
            }
            if (wasCurrent && storedUpdatedAt.isValid() &&
                storedUpdatedAt == cls->serverUpdatedAt()) {
                promise.fulfil(); // the complete stored class has not changed
                return;
            }
            if (cls->playlistIdentifier().isEmpty()) {
                saveClass(cls, nullptr, generation, promise);
                return;
            }
            const auto list = m_playlists.fetchPlaylistForIdentifier(cls->playlistIdentifier());
            list.whenSettled([this, alive, list, cls, generation, promise] {
                if (alive.expired() || !list.isFulfilled() || !list.value()) {
                    promise.reject();
                    return;
                }
                const std::shared_ptr<Playlist> playlist = list.value();
                playlist->setArtworkURL(cls->artworkURL());
                saveClass(cls, playlist, generation, promise);
            });
        });
    } catch (const std::exception& e) {
        logException(e);
        promise.reject();
    }
    return promise;
}

// Settles the promise exactly once: save() does it when the database block runs, and this method
// does it when the customer has changed or the block did not run.
void EssentialsSyncService::saveClass(const std::shared_ptr<EssentialsClass>& cls,
                                      const std::shared_ptr<Playlist>& playlist, quint64 generation,
                                      const kit::Promise<void>& promise) {
    // Asked again although the class was checked on arrival, because the customer may have changed
    // while the playlist was being fetched.
    if (customerChanged(
            m_customers, generation,
            QStringLiteral("EssentialsClass with identifier %1").arg(cls->identifier()))) {
        promise.reject();
        return;
    }
    kit::RecordStore::beginNotificationBatch();
    const bool ran =
        kit::RecordStore::inDatabase([&](kit::Database& db) { save(cls, playlist, db, promise); });
    kit::RecordStore::endNotificationBatch(true);
    if (!ran)
        promise.reject();
}

// Runs inside the database block of saveClass() and hands the open database on to the writer. The
// playlist may be null.
void EssentialsSyncService::save(const std::shared_ptr<EssentialsClass>& cls,
                                 const std::shared_ptr<Playlist>& playlist, kit::Database& db,
                                 const kit::Promise<void>& promise) {
    if (!m_writer.write(cls, playlist, db)) {
        kit::Log::warning(QStringLiteral("Error saving EssentialsClass records"));
        promise.reject();
        return;
    }
    promise.fulfil();
}

kit::PersistentTaskQueue::Handler EssentialsSyncService::fetchDetailTaskHandler() {
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive](const kit::PersistentTask& task,
                         kit::PersistentTaskQueue::Completion completion) {
        const QString identifier = task.payload.value(IdentifierKey).toString();
        // Never wait for the main thread here: hop to it and report from there.
        kit::main::async([this, alive, identifier, completion] {
            if (alive.expired())
                return; // the queue is gone; the task stays in its file
            kit::Log::debug(
                QStringLiteral("Attempting background sync of EssentialsClass with identifier: %1")
                    .arg(identifier));
            const QString unable =
                QStringLiteral("Unable to complete background sync of EssentialsClass with "
                               "identifier: %1")
                    .arg(identifier);
            try {
                const DetailReads reads =
                    identifier.isEmpty() ? DetailReads{} : readForDetail(identifier);
                if (!reads.summary) {
                    kit::Log::debug(
                        QStringLiteral(
                            "Abandoning background sync of EssentialsClass with identifier: %1")
                            .arg(identifier));
                    completion(kit::TaskOutcome::Abandon);
                    return;
                }
                const quint64 generation = m_customers.customerGeneration();
                const auto fetch = syncClassDetail(identifier, generation, reads);
                const CustomerService* customers = &m_customers;
                fetch.whenSettled([fetch, identifier, unable, generation, completion, customers,
                                   alive] {
                    // The customer service is not read once the sync is gone (it may be too).
                    if (fetch.isFulfilled()) {
                        kit::Log::debug(QStringLiteral("Completed background sync of "
                                                       "EssentialsClass with identifier: %1")
                                            .arg(identifier));
                        completion(kit::TaskOutcome::Success);
                    } else if (!alive.expired() && customers->customerGeneration() != generation) {
                        // The class belongs to the previous customer: trying again is useless.
                        kit::Log::debug(QStringLiteral("Abandoning background sync of "
                                                       "EssentialsClass with identifier: %1")
                                            .arg(identifier));
                        completion(kit::TaskOutcome::Abandon);
                    } else {
                        kit::Log::debug(unable);
                        completion(kit::TaskOutcome::Failure);
                    }
                });
            } catch (const std::exception& e) {
                logException(e);
                kit::Log::debug(unable);
                completion(kit::TaskOutcome::Failure);
            }
        });
    };
}

void EssentialsSyncService::launch() {
    // The queries read the whole catalogue: they run on the launch worker, a slice at a time,
    // so that neither the main thread nor the first screen waits for a large catalogue; each
    // slice's tasks are written in one transaction.
    const bool prefetch = EssentialsSyncSettings::prefetchesDetails();
    m_launchQueue->async([this, prefetch] {
        QStringList outOfDate;
        kit::RecordStore::inDatabase([&](kit::Database& db) {
            // From the stored details (never more than the summaries, often none) to their
            // summaries, in the summaries' order.
            const auto rows = db.query("SELECT s.identifier FROM EssentialsClass c "
                                       "CROSS JOIN EssentialsClassSummary s ON s.identifier = "
                                       "c.identifier WHERE c.serverUpdatedAt <> s.serverUpdatedAt "
                                       "ORDER BY s.rowid");
            outOfDate.reserve(qsizetype(rows.rows.size()));
            for (const auto& row : rows.rows)
                outOfDate.append(row.front().toText());
        });
        queueDetailTasks(std::move(outOfDate));
        if (!prefetch)
            return;
        // Newest release first, then by identifier; each slice goes on after the last row of
        // the one before, from where the release date index puts it (a bound on the date
        // alone, so that a slice does not read every row before it again).
        std::optional<std::pair<QString, QString>> after;
        for (;;) {
            QStringList missing;
            kit::RecordStore::inDatabase([&](kit::Database& db) {
                const auto rows =
                    after ? db.query("SELECT s.identifier, s.releaseDate FROM "
                                     "EssentialsClassSummary s LEFT JOIN EssentialsClass c ON "
                                     "c.identifier = s.identifier WHERE c.identifier IS NULL AND "
                                     "s.releaseDate <= ? AND (s.releaseDate < ? OR "
                                     "s.identifier > ?) ORDER BY s.releaseDate DESC, "
                                     "s.identifier ASC LIMIT ?",
                                     {after->second, after->second, after->first, LaunchSliceSize})
                          : db.query("SELECT s.identifier, s.releaseDate FROM "
                                     "EssentialsClassSummary s LEFT JOIN EssentialsClass c ON "
                                     "c.identifier = s.identifier WHERE c.identifier IS NULL "
                                     "ORDER BY s.releaseDate DESC, s.identifier ASC LIMIT ?",
                                     {LaunchSliceSize});
                missing.reserve(qsizetype(rows.rows.size()));
                for (const auto& row : rows.rows)
                    missing.append(row.front().toText());
                if (!rows.rows.empty())
                    after = {rows.rows.back()[0].toText(), rows.rows.back()[1].toText()};
            });
            const bool last = missing.size() < LaunchSliceSize;
            queueDetailTasks(std::move(missing));
            if (last) {
                // The queries of a large catalogue, and the tasks on their way to the queue's
                // file, left much memory free: given back once the tasks are written.
                m_detailQueue->writeQueuedTasks();
                kit::releaseFreeMemory();
                return;
            }
        }
    });
}

// Called from the launch worker as well as from the notice handlers, so it works on its own copy
// of the list and touches no state of the service but the queue.
void EssentialsSyncService::queueDetailTasks(QStringList identifiers) {
    if (identifiers.isEmpty())
        return;
    for (const QString& identifier : std::as_const(identifiers))
        kit::Log::debug(
            QStringLiteral("Enqueuing background sync of EssentialsClass with identifier: %1")
                .arg(identifier));
    // The queue skips a name it holds already, as a single background sync does.
    m_detailQueue->enqueueNamed(
        std::move(identifiers),
        [](const QString& identifier) {
            // The task handler reads the identifier back under this same key. A task without it
            // would be abandoned.
            return QJsonObject{{IdentifierKey, identifier}};
        },
        EssentialsSyncSettings::retryAttempts(), true);
}

void EssentialsSyncService::queueDetailsForSummaries(const kit::Notification& notice) {
    if (!EssentialsSyncSettings::prefetchesDetails())
        return;
    // One notice can carry many records; they are queued in a single call instead of one by one.
    const auto summaries = kit::recordsInNotice<EssentialsClassSummary>(notice.userInfo);
    QStringList identifiers;
    identifiers.reserve(summaries.size());
    for (const auto& summary : summaries)
        identifiers.append(summary->identifier());
    queueDetailTasks(std::move(identifiers));
}

void EssentialsSyncService::handleAddedClassSummary(const kit::Notification& notice) {
    queueDetailsForSummaries(notice);
}

void EssentialsSyncService::handleUpdatedClassSummary(const kit::Notification& notice) {
    queueDetailsForSummaries(notice);
}

void EssentialsSyncService::handleSubscriptionChange(const kit::Notification&) {
    if (!EssentialsSyncSettings::prefetchesDetails())
        return;
    // Classes stored incomplete may be available in full under the new subscription. Their update
    // times can still match their summaries, so it is the subscription test in syncClassDetail()
    // that lets them be fetched again. If both notices of a replaced subscription arrive, names
    // still in the queue are not added twice.
    queueDetailTasks(m_classes.identifiersForIncompleteClasses());
}
