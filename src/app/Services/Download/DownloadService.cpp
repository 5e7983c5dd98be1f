/*
 * Runs file downloads over four transfer sessions, foreground and background, each kind with and
 * without cellular access. Records and progress entries sit in two maps under a key hashed from
 * the URL. A request starts a task, its progress callbacks update the entry, and the finished file
 * is renamed into the download folder before the record is dropped. Session callbacks pass their
 * changes of shared state to the main thread through onMain(). When the app or the cellular
 * setting changes state, tasks are cancelled and continued in the matching session. The sessions
 * must exist before stored records are resumed.
 */
#include "Services/Download/DownloadService.h"

#include "App/AppRoot.h"
#include "Services/Storage/ModelHelper.h"
#include "Utilities/UserConfigService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/RateLimiter.h"
#include "kit/security/Crypto.h"
#include "kit/store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

void log(const QString& line) {
    kit::Log::information(line);
}

// This encoded text is what the service hashes into identifiers and what it compares to match a
// task with a record. Both uses have to keep the same form, or a running task would no longer be
// found for its URL.
QString urlText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

/// The URL's path extension when it is 1 to 10 ASCII letters or digits; otherwise none.
QString pathExtension(const QUrl& url) {
    const QString path = url.path();
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a name that starts with its only dot (0), such as ".zip". For
    // "a.tar.gz" the last dot counts, so the result is "gz".
    if (dot <= 0)
        return {};
    const QString extension = last.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 10)
        return {};
    // isLetterOrNumber() also accepts letters outside ASCII, hence the extra limit of 127. The
    // result becomes part of a file name in identifierForURL(), so one odd character drops the
    // whole extension.
    for (const QChar c : extension)
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return {};
    return extension;
}

bool isDownloadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A task that is being moved is cancelled first, so it counts as ending here. Callers that still
// need to see it look in m_movesUnderWay.
bool isEnding(const kit::TransferTask& task) {
    const auto state = task.state();
    return state == kit::TransferTask::State::Canceling ||
           state == kit::TransferTask::State::Completed;
}

// An error code has meaning only within its domain, so both have to match.
bool isCancellation(const std::optional<kit::Error>& error) {
    return error && error->domain == QLatin1String(kit::TransferSession::ErrorDomain) &&
           error->code == kit::TransferSession::CancelledError;
}

} // namespace

// --- the process-wide instance -------------------------------------------------------

DownloadService& DownloadService::shared() {
    return AppRoot::current().service<DownloadService>();
}

// --- start-up and teardown --------------------------------------------------------

DownloadService::DownloadService() {
    // The notification can arrive on any thread, but userConfigChanged() works on state that
    // belongs to the main thread, so it is passed on when needed. The queued call holds only a
    // weak pointer and does nothing once the service is gone.
    m_userConfigObservation = kit::NotificationCenter::defaultCenter().addObserver(
        UserConfigService::UserConfigChangedNotification, nullptr,
        [this](const kit::Notification&) {
            if (kit::main::isMainThread())
                userConfigChanged();
            else
                kit::main::async([this, alive = std::weak_ptr<bool>(m_alive)] {
                    if (alive.lock())
                        userConfigChanged();
                });
        });
    // Before any session can place a file.
    removeStagingFiles();
    // Both background sessions have to exist before the records are resumed below:
    // resumeWithDownload() and reconnectedTransfersWithoutRecord() read their reconnected tasks
    // without a null check.
    createBackgroundSessionCellular();
    createBackgroundSessionWifi();
    createForegroundSessionCellular();
    createForegroundSessionWifi();

    const auto stored = kit::RecordStore::allOrderedBy<Download>("createdAt ASC");
    int loaded = 0;
    QList<std::shared_ptr<Download>> order;
    for (const auto& download : stored) {
        // The identifier is the map key, so a record without one could not be found again and is
        // left out of the count too.
        if (download->identifier().isEmpty())
            continue;
        m_downloads.insert(download->identifier(), download);
        // The map is keyed by identifier, so this list keeps the order by creation time, and the
        // oldest download is restarted first.
        order.append(download);
        ++loaded;
    }
    log(QStringLiteral("Found %1 existing downloads").arg(loaded));
    for (const auto& download : order)
        resumeWithDownload(download);
    // Has to come after the stored records are in m_downloads. Before that, each carried-over
    // transfer would look as if it had no record and would get a second one.
    reconnectedTransfersWithoutRecord();
}

DownloadService::~DownloadService() {
    // The sessions stop first; what their threads handed to the main thread and has not run
    // yet finds the service gone and does nothing.
    *m_alive = false;
    // Ends the observation before the sessions stop, so that a change of settings cannot start
    // moves between sessions that are being shut down.
    m_userConfigObservation.reset();
    // The sessions hold this object as their delegate, so all of them are stopped and released
    // here, while the members their callbacks use still exist.
    for (TransferSession* s : {foregroundSessionWifi(), foregroundSessionCellular(),
                               backgroundSessionWifi(), backgroundSessionCellular()})
        if (s)
            s->stop();
    m_foregroundSessionWifi.reset();
    m_foregroundSessionCellular.reset();
    m_backgroundSessionWifi.reset();
    m_backgroundSessionCellular.reset();
}

void DownloadService::removeStagingFiles() {
    const auto folder = VortelaneUtility::downloadDirectory();
    if (!folder)
        return;
    // Only a run's own sessions place files, and this run has none yet: what is staged now
    // was left by a run that ended between the two renames.
    QDir dir(folder->toLocalFile());
    // Staged names begin with a dot, which makes them hidden files on Unix. Without QDir::Hidden
    // they would not be listed. The suffix keeps finished downloads in the same folder out of the
    // match.
    const QStringList staged =
        dir.entryList({QStringLiteral(".*") + StagingSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : staged)
        QFile::remove(dir.filePath(name));
    if (!staged.isEmpty())
        log(QStringLiteral("Removed %1 staged files of an ended run").arg(staged.size()));
}

// Called at start-up for each stored record. It does nothing if the file is there, adopts a
// carried-over transfer if one exists, and otherwise starts a new one in the session the record
// names. Records marked as failed are not skipped, so they get another try at each start.
void DownloadService::resumeWithDownload(const std::shared_ptr<Download>& download) {
    if (downloadFileExistsForURL(download->url()))
        return;
    // A transfer that a background session carried over from the last run fetches the
    // file already: no second transfer.
    for (TransferSession* session : {backgroundSessionCellular(), backgroundSessionWifi()}) {
        for (const auto& task : session->reconnectedTasks()) {
            if (isEnding(*task) || urlText(task->originalUrl()) != urlText(download->url()))
                continue;
            log(QStringLiteral("Reconnected download. %1 -> %2")
                    .arg(nameForSession(session), urlText(download->url())));
            // The record may name another session than the one that really holds the transfer, so
            // the name is corrected and saved, but only when it differs. A failed record keeps its
            // old name.
            if (!download->error() && download->session() != nameForSession(session)) {
                download->setSession(nameForSession(session));
                const auto result = download->save();
                log(QStringLiteral("save result: %1").arg(int(result)));
            }
            return;
        }
    }
    // A name that matches none of the four sessions gives null here. Logging it first is fine
    // because nameForSession() accepts null, and then the download is not restarted.
    TransferSession* session = sessionForSessionName(download->session());
    log(QStringLiteral("Restarting download. %1 -> %2")
            .arg(nameForSession(session), urlText(download->url())));
    if (!session)
        return;
    auto task = session->downloadTask(download->url());
    task->resume();
}

void DownloadService::reconnectedTransfersWithoutRecord() {
    // A reconnected transfer with no stored record still counts as under way.
    for (TransferSession* session : {backgroundSessionCellular(), backgroundSessionWifi()}) {
        for (const auto& task : session->reconnectedTasks()) {
            const QString identifier = identifierForURL(task->originalUrl());
            // The map check also handles duplicates: the first transfer of a URL adds its
            // identifier below, so a second one for the same URL is passed over.
            if (isEnding(*task) || m_downloads.contains(identifier))
                continue;
            auto download = std::make_shared<Download>();
            download->setIdentifier(identifier);
            download->setUrl(task->originalUrl());
            download->setSession(nameForSession(session));
            // The transfer reports -1 while it does not know the size, and -1 as an unsigned
            // number would be enormous, so the record gets 0. The progress entry below is signed
            // and keeps the -1.
            download->setBytes(quint64(std::max<qint64>(0, task->countOfBytesExpectedToReceive())));
            // The record is only held in memory at this point. It reaches the store if a later
            // move or failure saves it.
            m_downloads.insert(identifier, download);
            auto entry = std::make_shared<DownloadProgress>();
            entry->identifier = identifier;
            entry->url = task->originalUrl();
            entry->expectedFileSizeBytes = task->countOfBytesExpectedToReceive();
            entry->receivedFileSizeBytes = task->countOfBytesReceived();
            entry->updateFraction();
            m_downloadProgress.insert(identifier, entry);
            log(QStringLiteral("Reconnected download. %1 -> %2")
                    .arg(nameForSession(session), urlText(task->originalUrl())));
        }
    }
}

// --- sessions ----------------------------------------------------------------------

std::unique_ptr<kit::TransferSession> DownloadService::makeSession(bool background, bool cellular,
                                                                   const QString& name) {
    // Only a background session gets a fixed identifier. handleEventsForBackgroundURLSession()
    // compares against the same constants to find the session an event belongs to.
    auto configuration =
        background ? kit::TransferSessionConfiguration::backgroundConfiguration(
                         cellular ? BackgroundCellularIdentifier : BackgroundWifiIdentifier)
                   : kit::TransferSessionConfiguration::defaultConfiguration();
    configuration.allowsCellularAccess = cellular;
    configuration.discretionary = background;
    // Without a folder the state directory keeps the configuration's own default, and the session
    // is still created.
    if (const auto folder = VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(
            QStringLiteral("TransferSessions")))
        configuration.stateDirectory = folder->toLocalFile();
    auto session = std::make_unique<kit::TransferSession>(configuration, this);
    // The description is the session's identity throughout this class: lookups, comparisons and
    // callbacks all go by it. It must be one of the four names, or the session resolves to
    // UnknownSession.
    session->setSessionDescription(name);
    return session;
}

void DownloadService::createForegroundSessionWifi() {
    m_foregroundSessionWifi = makeSession(false, false, ForegroundWifi);
}
void DownloadService::createForegroundSessionCellular() {
    m_foregroundSessionCellular = makeSession(false, true, ForegroundCellular);
}
void DownloadService::createBackgroundSessionWifi() {
    m_backgroundSessionWifi = makeSession(true, false, BackgroundWifi);
}
void DownloadService::createBackgroundSessionCellular() {
    m_backgroundSessionCellular = makeSession(true, true, BackgroundCellular);
}

// Compares names, not addresses, so a session that was created anew after becoming invalid still
// equals its predecessor. Null equals nothing, not even another null.
bool DownloadService::session(const TransferSession* a, const TransferSession* b) {
    return a && b && a->sessionDescription() == b->sessionDescription();
}

// Takes the text instead of a session because callbacks carry only the description over to the
// main thread, where the session object itself may have been replaced.
QString DownloadService::nameForDescription(const QString& description) const {
    const std::pair<const TransferSession*, QString> sessions[] = {
        {backgroundSessionCellular(), BackgroundCellular},
        {backgroundSessionWifi(), BackgroundWifi},
        {foregroundSessionCellular(), ForegroundCellular},
        {foregroundSessionWifi(), ForegroundWifi}};
    for (const auto& [s, name] : sessions)
        if (s && s->sessionDescription() == description)
            return name;
    return UnknownSession;
}

QString DownloadService::nameForSession(const TransferSession* s) const {
    const QString name = s ? nameForDescription(s->sessionDescription()) : UnknownSession;
    kit::Log::debug(QStringLiteral("Session Description: %1 %2")
                        .arg(name, s ? s->sessionDescription() : QStringLiteral("(null)")));
    return name;
}

// The reverse of nameForSession(). It returns the session that holds the name now, so code that
// waits for a callback keeps the name and asks again afterwards. UnknownSession and other names
// give null.
kit::TransferSession* DownloadService::sessionForSessionName(const QString& name) const {
    if (name == BackgroundCellular)
        return backgroundSessionCellular();
    if (name == BackgroundWifi)
        return backgroundSessionWifi();
    if (name == ForegroundCellular)
        return foregroundSessionCellular();
    if (name == ForegroundWifi)
        return foregroundSessionWifi();
    return nullptr;
}

bool DownloadService::isForegroundSession(const TransferSession* s) const {
    return session(s, foregroundSessionWifi()) || session(s, foregroundSessionCellular());
}

bool DownloadService::isBackgroundSession(const TransferSession* s) const {
    return session(s, backgroundSessionWifi()) || session(s, backgroundSessionCellular());
}

// Changes only between background and foreground and keeps the cellular choice: background Wi-Fi
// becomes foreground Wi-Fi. A session that is already in the foreground, or null, comes back
// unchanged, so callers may pass any session.
kit::TransferSession* DownloadService::foregroundSessionForSession(TransferSession* s) const {
    if (session(s, backgroundSessionWifi()))
        return foregroundSessionWifi();
    if (session(s, backgroundSessionCellular()))
        return foregroundSessionCellular();
    return s;
}

// The mirror image of foregroundSessionForSession(), with the same pass-through for other
// sessions. didComplete() uses it to choose where a failed foreground transfer is tried again.
kit::TransferSession* DownloadService::backgroundSessionForSession(TransferSession* s) const {
    if (session(s, foregroundSessionWifi()))
        return backgroundSessionWifi();
    if (session(s, foregroundSessionCellular()))
        return backgroundSessionCellular();
    return s;
}

// --- starting transfers --------------------------------------------------------------

void DownloadService::beginDownloadingFilesForRequests(const QList<DownloadRequest>& requests) {
    for (const auto& request : requests) {
        const QUrl& url = request.url;
        if (url.isEmpty())
            continue;
        if (!isDownloadable(url)) {
            log(QStringLiteral("Not a downloadable URL: %1").arg(urlText(url)));
            continue;
        }
        // Read anew for each request, so it decides only where a new transfer starts. Existing
        // ones are moved by userConfigChanged().
        TransferSession* target = UserConfigService::allowCellularDownloads()
                                      ? foregroundSessionCellular()
                                      : foregroundSessionWifi();
        // The two lookups differ only for a failed record: then live is null and any is set. With
        // no record both are null, and with a healthy one both point to it.
        const auto live = downloadForURL(url, false);
        const auto any = downloadForURL(url, true);
        const bool present = downloadFileExistsForURL(url);

        if (live) {
            TransferSession* current = sessionForSessionName(live->session());
            // Asking again for a file that is being fetched in the background pulls that transfer
            // into the foreground. The request itself then ends at the check below, since live is
            // set, so no second transfer starts.
            if (isBackgroundSession(current)) {
                log(QStringLiteral("Moving to foreground from %1").arg(live->session()));
                migrateTaskForDownload(live, foregroundSessionForSession(current));
            }
        }
        // A failed record no longer blocks its file: a new request starts a new transfer
        // unless one of the URL is still under way (the record stays failed until a
        // transfer places the file).
        if (present || live || (any && transfersForURL(url) > 0)) {
            log(QStringLiteral("Already exists"));
            continue;
        }
        const QString identifier = identifierForURL(url);
        // If any is set here, it is a failed record with no transfer under way. It is kept as it
        // is, with its error mark and session name, and only the progress entry and the transfer
        // are new.
        if (!any) {
            auto download = std::make_shared<Download>();
            download->setIdentifier(identifier);
            download->setUrl(url);
            download->setSession(nameForSession(target));
            download->setBytes(request.expectedBytes);
            m_downloads.insert(identifier, download);
        }
        // Replaces an entry left by an earlier attempt, so the received count starts again at 0.
        auto entry = std::make_shared<DownloadProgress>();
        entry->identifier = identifier;
        entry->url = url;
        entry->expectedFileSizeBytes = qint64(request.expectedBytes);
        m_downloadProgress.insert(identifier, entry);
        startTransfer(url, target);
    }
}

void DownloadService::startTransfer(const QUrl& url, TransferSession* target) {
    auto task = target->downloadTask(url);
    log(QStringLiteral("Starting download. %1 -> %2").arg(nameForSession(target), urlText(url)));
    task->resume();
}

// --- queries ---------------------------------------------------------------------

std::shared_ptr<Download> DownloadService::downloadForURL(const QUrl& url,
                                                          bool includeFailed) const {
    // An unknown URL gives null. Failed records are hidden unless asked for, which is why marking
    // an error in didComplete() is enough to make a download no longer count as live.
    const auto download = m_downloads.value(identifierForURL(url));
    if (download && (!download->error() || includeFailed))
        return download;
    return nullptr;
}

QList<std::shared_ptr<Download>> DownloadService::downloadsForURLs(const QList<QUrl>& urls,
                                                                   bool includeFailed) const {
    QList<std::shared_ptr<Download>> out;
    for (const auto& url : urls)
        if (auto download = downloadForURL(url, includeFailed))
            out.append(download);
    return out;
}

// Looks at files only, not at running transfers, so a download still under way counts as required.
// An empty list gives false, while an empty URL has no file and gives true.
bool DownloadService::isDownloadRequiredForURLs(const QList<QUrl>& urls) const {
    bool required = false;
    for (const auto& url : urls)
        if (!downloadFileExistsForURL(url))
            required = true;
    return required;
}

// A URL without an entry adds nothing, and a URL listed twice is counted twice. removeDownload()
// leaves progress entries in place, so finished files stay in the sum: one done at 100 bytes and
// one at 50 of 100 give 0.75.
DownloadProgress DownloadService::progressForURLs(const QList<QUrl>& urls) const {
    QList<std::shared_ptr<DownloadProgress>> entries;
    for (const auto& identifier : identifiersForURLs(urls))
        entries.append(m_downloadProgress.value(identifier));
    return DownloadProgress::sum(entries);
}

// Gives the place where the file belongs, whether or not it is there yet. It is empty only when
// there is no download folder.
std::optional<QString> DownloadService::filePathForURL(const QUrl& url) {
    const auto folder = VortelaneUtility::downloadDirectory();
    if (!folder)
        return std::nullopt;
    return QDir(folder->toLocalFile()).filePath(identifierForURL(url));
}

bool DownloadService::downloadFileExistsForURL(const QUrl& url) const {
    if (url.isEmpty())
        return false;
    const auto folder = VortelaneUtility::downloadDirectory();
    if (!folder)
        return false;
    // A query with a side effect: the folder is created if it is missing.
    VortelaneUtility::createDirectoryPathIfMissing(*folder);
    return QFileInfo::exists(QDir(folder->toLocalFile()).filePath(identifierForURL(url)));
}

// The same URL has to give the same name in every run, because it is both the record's key and the
// file's name on disk. SHA-256 gives 64 hex digits, so a URL ending in "/a.mp3" becomes those
// digits plus ".mp3". Without an extension the name ends in the bare dot. Changing the format
// would cut existing files and records off from their URLs.
QString DownloadService::identifierForURL(const QUrl& url) {
    const QByteArray digest = kit::Crypto::sha256(urlText(url).toUtf8());
    return QStringLiteral("%1.%2").arg(QString::fromLatin1(digest.toHex()), pathExtension(url));
}

QStringList DownloadService::identifiersForURLs(const QList<QUrl>& urls) {
    QStringList out;
    for (const auto& url : urls)
        out.append(identifierForURL(url));
    return out;
}

std::shared_ptr<DownloadProgress>
DownloadService::progressForIdentifier(const QString& identifier) const {
    if (identifier.isEmpty())
        return nullptr;
    return m_downloadProgress.value(identifier);
}

std::shared_ptr<DownloadProgress>
DownloadService::downloadProgressForDownload(const std::shared_ptr<Download>& download) const {
    if (!download || download->identifier().isEmpty())
        return nullptr;
    return m_downloadProgress.value(download->identifier());
}

// While a task is being moved, its old task is already ending and its successor does not exist
// yet. The moves under way fill that gap, so a new request for the URL does not start a second
// transfer in between.
int DownloadService::transfersForURL(const QUrl& url) const {
    int count = 0;
    for (TransferSession* s : {backgroundSessionCellular(), backgroundSessionWifi(),
                               foregroundSessionCellular(), foregroundSessionWifi()})
        if (s)
            for (const auto& task : s->tasks())
                if (!isEnding(*task) && urlText(task->originalUrl()) == urlText(url))
                    ++count;
    for (const auto& move : m_movesUnderWay)
        if (urlText(move.url) == urlText(url))
            ++count;
    return count;
}

// Only the two background sessions can have a handler waiting. It reads false again as soon as
// didFinishEventsForBackgroundSession() has taken the handler out.
bool DownloadService::hasCompletionHandlerForSessionName(const QString& name) const {
    if (name == BackgroundCellular)
        return static_cast<bool>(m_backgroundSessionCellularCompletionHandler);
    if (name == BackgroundWifi)
        return static_cast<bool>(m_backgroundSessionWifiCompletionHandler);
    return false;
}

// --- progress --------------------------------------------------------------------

void DownloadService::progressChanged(const std::shared_ptr<DownloadProgress>& progress) {
    // One name is used for all downloads, so they share a single limit of 0.1 instead of having
    // one each. Observers should therefore not count on a notification for every change of every
    // file.
    kit::RateLimiter::shared().execute(ProgressRateLimitName, double(0.1f), [&] {
        // Holds its own shared pointer, which keeps the entry alive until the main thread gets to
        // it. Observers receive the plain pointer, and it is null when there is no entry to
        // report.
        const auto announce = [progress] {
            kit::NotificationCenter::defaultCenter().post(ProgressUpdatedNotification,
                                                          progress.get());
        };
        if (kit::main::isMainThread())
            announce();
        else
            kit::main::async(announce);
    });
}

// The work runs later, after the session's callback may have returned. It must therefore capture
// copies, such as the URL or the session's description, and not the session or task references the
// callback was given.
void DownloadService::onMain(std::function<void()> work) {
    // The service may be gone by the time the main thread gets to it (teardown).
    kit::main::async([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

void DownloadService::didWriteData(TransferSession& session, TransferTask& task, qint64,
                                   qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) {
    Q_UNUSED(session);
    onMain([this, url = task.originalUrl(), totalBytesWritten, totalBytesExpectedToWrite] {
        const auto live = downloadForURL(url, false);
        auto entry = downloadProgressForDownload(live);
        // A stored record restarted at launch has no entry yet, so its first progress report
        // creates one. With no live record, as when a failed download is tried again in the
        // background, each report puts in a fresh entry without identifier or URL.
        if (!entry) {
            entry = std::make_shared<DownloadProgress>();
            if (live) {
                entry->identifier = live->identifier();
                entry->url = live->url();
            }
            m_downloadProgress.insert(identifierForURL(url), entry);
        }
        // An expected size of 0 means nothing was known, so there is nothing to compare. A
        // difference is only logged.
        if (entry->expectedFileSizeBytes != 0 &&
            entry->expectedFileSizeBytes != totalBytesExpectedToWrite)
            kit::Log::debug(QStringLiteral("SOMETHING IS DIFFERENT: %1 vs %2")
                                .arg(qint32(entry->expectedFileSizeBytes))
                                .arg(qint32(totalBytesExpectedToWrite)));
        // The size the transfer reports replaces the one from the request. If it is -1, the
        // fraction stays 0 while the received bytes still count up.
        entry->expectedFileSizeBytes = totalBytesExpectedToWrite;
        entry->receivedFileSizeBytes = totalBytesWritten;
        entry->updateFraction();
        progressChanged(entry);
    });
}

void DownloadService::didResumeAtOffset(TransferSession& session, TransferTask& task, qint64 offset,
                                        qint64 expectedTotalBytes) {
    Q_UNUSED(session);
    onMain([this, url = task.originalUrl(), offset, expectedTotalBytes] {
        // A continued transfer starts part of the way in: an offset of 300 with 1000 expected sets
        // the fraction to 0.3 at once, before any new data arrives. No entry is created here, and
        // null is announced if there is none.
        auto entry = downloadProgressForDownload(downloadForURL(url, false));
        if (entry) {
            entry->expectedFileSizeBytes = expectedTotalBytes;
            entry->receivedFileSizeBytes = offset;
            entry->updateFraction();
        }
        progressChanged(entry);
    });
}

// --- finishing and failures ---------------------------------------------------------

void DownloadService::didFinishDownloading(TransferSession& session, TransferTask& task,
                                           const QString& location) {
    Q_UNUSED(session);
    // The file is moved here, before the call returns and the session removes it.
    const QString identifier = identifierForURL(task.originalUrl());
    const auto folder = VortelaneUtility::downloadDirectory();
    if (folder) {
        VortelaneUtility::createDirectoryPathIfMissing(*folder);
        const QDir dir(folder->toLocalFile());
        const QString destination = dir.filePath(identifier);
        // The file lands by rename from a name of its own in the same folder, so the folder
        // never holds a partial file under a final name.
        const QString staging =
            dir.filePath(QStringLiteral(".%1.%2%3")
                             .arg(identifier, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  StagingSuffix));
        // QFile::rename() does not replace an existing file, so a file already under the final
        // name is kept and the new one is discarded. If the first rename fails, the file is copied
        // to the staging name instead. The random part of that name keeps two transfers of one URL
        // from sharing a staging file.
        QString failure;
        if (!QFile::rename(location, staging) && !QFile::copy(location, staging))
            failure = QStringLiteral("cannot move the downloaded file into %1").arg(dir.path());
        else if (!QFile::rename(staging, destination))
            failure = QFileInfo::exists(destination)
                          ? QStringLiteral("a file named %1 already exists").arg(identifier)
                          : QStringLiteral("cannot place the downloaded file %1").arg(identifier);
        if (!failure.isEmpty()) {
            kit::Log::error(QStringLiteral("ERROR: %1").arg(failure));
            QFile::remove(staging);
        }
        VortelaneUtility::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(destination));
    } else {
        kit::Log::error(QStringLiteral("ERROR: no Documents folder for downloads"));
    }
    // Queued only after the file work above, so the record is still there while the file is being
    // placed. The direct lookup also finds a record marked as failed, which downloadForURL(url,
    // false) would hide.
    onMain([this, identifier] {
        removeDownload(m_downloads.value(identifier));
        progressChanged(nullptr);
    });
}

void DownloadService::didComplete(TransferSession& session, TransferTask& task,
                                  const std::optional<kit::Error>& error) {
    onMain([this, description = session.sessionDescription(), url = task.originalUrl(), error] {
        const QString sessionName = nameForDescription(description);
        // A failure is logged below.
        if (!error)
            kit::Log::download().debug(
                QStringLiteral("%1: download of %2 completed").arg(sessionName, urlText(url)));
        // Has to be looked up before setError() below, since a failed record is no longer returned
        // as live.
        const auto live = downloadForURL(url, false);
        const auto entry = downloadProgressForDownload(live);
        if (error) {
            log(QStringLiteral("there was an error: %1").arg(error->description()));
            // Moving a task cancels it, so a cancellation is part of normal work here. The record
            // must not be marked as failed, and finishMove() starts the successor.
            if (isCancellation(error))
                return;
            if (live) {
                live->setError(true);
                live->setErrorCode(error->code);
                const auto result = live->save();
                log(QStringLiteral("save result: %1").arg(int(result)));
            }
            // Only a foreground failure is tried again, in the background session with the same
            // cellular choice. A background failure ends here, so one download cannot bounce
            // between sessions forever. The record stays marked as failed during the retry.
            if (TransferSession* ended = sessionForSessionName(sessionName);
                isForegroundSession(ended)) {
                // The ended task gives no resume data: the new transfer starts from the URL.
                TransferSession* target = backgroundSessionForSession(ended);
                auto next = target->downloadTask(url);
                log(QStringLiteral("Migrating task without resume data to %1: %2")
                        .arg(nameForSession(target), urlText(url)));
                next->resume();
            }
        } else {
            // didFinishDownloading() may have dropped the record already. Then live is null and
            // this call does nothing.
            removeDownload(live);
        }
        progressChanged(entry);
    });
}

void DownloadService::didBecomeInvalid(TransferSession& session,
                                       const std::optional<kit::Error>& error) {
    log(QStringLiteral("didBecomeInvalidWithError: %1")
            .arg(error ? error->description() : QStringLiteral("(null)")));
    // An invalid session takes no further part, so one of the same name replaces it. Code that
    // kept the name finds the new session by it. During teardown the check in onMain() keeps a
    // stopped session from being created again.
    onMain([this, description = session.sessionDescription()] {
        if (description == BackgroundCellular)
            createBackgroundSessionCellular();
        else if (description == BackgroundWifi)
            createBackgroundSessionWifi();
        else if (description == ForegroundCellular)
            createForegroundSessionCellular();
        else if (description == ForegroundWifi)
            createForegroundSessionWifi();
    });
}

void DownloadService::didFinishEventsForBackgroundSession(TransferSession& session) {
    onMain([this, description = session.sessionDescription()] {
        // Swapping leaves the member empty before the handler is called, so each handler runs at
        // most once, and a new one may be stored while it runs.
        CompletionHandler handler;
        const QString name = nameForDescription(description);
        if (name == BackgroundCellular)
            std::swap(handler, m_backgroundSessionCellularCompletionHandler);
        else if (name == BackgroundWifi)
            std::swap(handler, m_backgroundSessionWifiCompletionHandler);
        if (handler)
            handler();
    });
}

// Forgets the record in memory and in the store but leaves the file and the progress entry alone.
// Null is accepted, so callers can pass the result of a lookup directly.
void DownloadService::removeDownload(const std::shared_ptr<Download>& download) {
    if (!download)
        return;
    if (!download->identifier().isEmpty())
        m_downloads.remove(download->identifier());
    // A record made for a new request is not saved until a move or a failure saves it, so there
    // may be nothing in the store to delete.
    if (download->isStored())
        download->deleteRecord();
}

std::shared_ptr<Download> DownloadService::downloadForTask(const TransferTask& task) const {
    return downloadForURL(task.originalUrl(), false);
}

int DownloadService::downloadsInForegroundSession() const {
    int count = 0;
    // A task being moved counts until its successor runs elsewhere.
    for (TransferSession* s : {foregroundSessionCellular(), foregroundSessionWifi()})
        for (const auto& task : s->tasks())
            if (task->state() != TransferTask::State::Completed &&
                !m_movesUnderWay.contains(task->taskIdentifier()))
                ++count;
    for (const auto& move : m_movesUnderWay)
        if (move.fromForeground)
            ++count;
    return count;
}

// --- moves -----------------------------------------------------------------------

void DownloadService::migrateTasksFromSession(TransferSession* source, TransferSession* target) {
    const QString sourceName = nameForSession(source);
    const QString targetName = nameForSession(target);
    log(QStringLiteral("Migrating from %1 session to %2.").arg(sourceName, targetName));
    // The task list comes through a callback, and the moves start later still, on the main thread.
    // Only the target's name is kept, since the session may have been replaced by then.
    source->getTasks([this, targetName](QList<std::shared_ptr<TransferTask>> tasks) {
        onMain([this, targetName, tasks] {
            QList<std::shared_ptr<TransferTask>> moving;
            for (const auto& task : tasks)
                if (!isEnding(*task))
                    moving.append(task);
            log(QStringLiteral("Migrating %1 tasks").arg(moving.size()));
            TransferSession* target = sessionForSessionName(targetName);
            for (const auto& task : moving)
                migrateTask(task, target);
        });
    });
}

// Works like the other overload but asks the filter about each task, on the main thread. An empty
// filter moves nothing, not everything.
void DownloadService::migrateTasksFromSession(TransferSession* source, TransferSession* target,
                                              const DownloadTaskFilter& validTask) {
    const QString sourceName = nameForSession(source);
    const QString targetName = nameForSession(target);
    source->getTasks(
        [this, validTask, sourceName, targetName](QList<std::shared_ptr<TransferTask>> tasks) {
            onMain([this, validTask, sourceName, targetName, tasks] {
                TransferSession* target = sessionForSessionName(targetName);
                for (const auto& task : tasks) {
                    if (isEnding(*task) || !validTask || !validTask(*task))
                        continue;
                    log(QStringLiteral("Conditionally migrating from %1 session to %2.")
                            .arg(sourceName, targetName));
                    migrateTask(task, target);
                }
            });
        });
}

void DownloadService::migrateTaskForDownload(const std::shared_ptr<Download>& download,
                                             TransferSession* target) {
    const QString url = urlText(download->url());
    // Holds the URL's text and not the record, because it is called after this method has
    // returned.
    const DownloadTaskFilter filter = [url](const TransferTask& task) {
        return urlText(task.originalUrl()) == url;
    };
    // Searches all sessions except the target, not just the one the record names, since a retry
    // after a failure does not update that name.
    for (TransferSession* s : {backgroundSessionCellular(), backgroundSessionWifi(),
                               foregroundSessionCellular(), foregroundSessionWifi()})
        if (!session(s, target))
            migrateTasksFromSession(s, target, filter);
}

void DownloadService::migrateTask(const std::shared_ptr<TransferTask>& task,
                                  TransferSession* target) {
    if (!target)
        return;
    const quint64 id = task->taskIdentifier();
    // A task is moved once, however many moves list it.
    if (m_moved.contains(id))
        return;
    // The mark is not taken back after the move. The successor is a task of its own with its own
    // identifier, so it can be moved again later.
    m_moved.insert(id);
    // Noted before the task is cancelled, because a cancelled task may leave its session's list.
    // downloadsInForegroundSession() needs the answer until the move is finished.
    bool fromForeground = false;
    for (TransferSession* s : {foregroundSessionCellular(), foregroundSessionWifi()})
        fromForeground = fromForeground || s->tasks().contains(task);
    // Entered before the cancellation, so there is no moment in which the download is missing from
    // the counts. finishMove() takes it out again.
    m_movesUnderWay.insert(id, {task->originalUrl(), fromForeground});
    const QString targetName = nameForSession(target);
    task->cancelByProducingResumeData([this, task, targetName](
                                          std::optional<kit::TransferResumeData> resumeData) {
        onMain([this, task, targetName, resumeData] { finishMove(task, targetName, resumeData); });
    });
}

void DownloadService::finishMove(const std::shared_ptr<TransferTask>& task,
                                 const QString& targetName,
                                 const std::optional<kit::TransferResumeData>& resumeData) {
    // Removing the move and starting the successor happen in one run on the main thread, so other
    // main-thread code does not see the download missing in between.
    m_movesUnderWay.remove(task->taskIdentifier());
    TransferSession* target = sessionForSessionName(targetName);
    if (!target)
        return;
    if (!resumeData && task->state() == TransferTask::State::Completed && !task->error())
        return; // it finished before the move reached it
    std::shared_ptr<TransferTask> next;
    // With resume data the successor continues from the bytes already received. Without it, the
    // file is fetched again from the start.
    if (resumeData) {
        log(QStringLiteral("Migrating task with resume data to %1: %2")
                .arg(targetName, urlText(task->originalUrl())));
        next = target->downloadTaskWithResumeData(*resumeData);
    } else {
        log(QStringLiteral("Migrating task without resume data to %1: %2")
                .arg(targetName, urlText(task->originalUrl())));
        next = target->downloadTask(task->originalUrl());
    }
    next->resume();
    // Saving the new session name lets the next launch restart the download in the right session.
    // A failed record is not returned here and keeps its old name.
    if (const auto live = downloadForTask(*task)) {
        live->setSession(targetName);
        const auto result = live->save();
        log(QStringLiteral("save result: %1").arg(int(result)));
    }
}

// --- application lifecycle -------------------------------------------------------------

void DownloadService::didFinishLaunching() {
    didEnterForeground();
}

// Each session hands over to its partner with the same cellular setting, so a Wi-Fi download does
// not begin to use cellular data by going to the background.
void DownloadService::didEnterBackground() {
    migrateTasksFromSession(foregroundSessionCellular(), backgroundSessionCellular());
    migrateTasksFromSession(foregroundSessionWifi(), backgroundSessionWifi());
}

void DownloadService::didEnterForeground() {
    migrateTasksFromSession(backgroundSessionCellular(), foregroundSessionCellular());
    migrateTasksFromSession(backgroundSessionWifi(), foregroundSessionWifi());
}

// Moves tasks between Wi-Fi and cellular but keeps each in the background or foreground. With
// cellular switched off, a task in the foreground cellular session goes on in the foreground Wi-Fi
// session.
void DownloadService::userConfigChanged() {
    if (UserConfigService::allowCellularDownloads()) {
        migrateTasksFromSession(backgroundSessionWifi(), backgroundSessionCellular());
        migrateTasksFromSession(foregroundSessionWifi(), foregroundSessionCellular());
    } else {
        migrateTasksFromSession(backgroundSessionCellular(), backgroundSessionWifi());
        migrateTasksFromSession(foregroundSessionCellular(), foregroundSessionWifi());
    }
}

void DownloadService::willTerminate(CompletionHandler completion) {
    // Repeated on each round. Tasks already moved are skipped through m_moved, so a further round
    // only picks up tasks that have appeared since.
    didEnterBackground();
    // The moves have only been requested at this point and need the main thread to proceed, so
    // waiting in a loop here would block them. The method returns and checks again after a delay,
    // with no limit on the rounds, and completion is called only when the count is 0.
    if (downloadsInForegroundSession() > 0) {
        kit::main::after(1.0, [this, completion, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock())
                willTerminate(completion);
        });
        return;
    }
    // Clears only the map. Stored records stay and are loaded at the next start.
    m_downloads.clear();
    if (completion)
        completion();
}

void DownloadService::handleEventsForBackgroundURLSession(const QString& identifier,
                                                          CompletionHandler completionHandler) {
    // Every identifier other than the cellular one is filed under Wi-Fi. The handler waits until
    // didFinishEventsForBackgroundSession() calls it, and a newer one replaces one that is still
    // waiting.
    if (identifier == BackgroundCellularIdentifier)
        m_backgroundSessionCellularCompletionHandler = std::move(completionHandler);
    else
        m_backgroundSessionWifiCompletionHandler = std::move(completionHandler);
}
