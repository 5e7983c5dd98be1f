#pragma once

#include "kit/core/Error.h"
#include "kit/net/TransferResumeData.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFile;
class QNetworkReply;

namespace kit {
class TransferSession;
}

namespace kit {

struct TransferSessionCore;

/// One download in a TransferSession. Made suspended by the session; `resume` starts it.
/// The methods may be called from any thread: the work runs on the session's thread, and
/// the figures read here are snapshots.
class TransferTask : public std::enable_shared_from_this<TransferTask> {
public:
    enum class State {
        Suspended, ///< made, not started yet
        Running,   ///< asking or receiving
        Waiting,   ///< a Wi-Fi-only background task waiting for an unmetered link
        Canceling, ///< cancelled, its end not delivered yet
        Completed  ///< ended (finished, failed or cancelled)
    };

    ~TransferTask();
    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    /// Unique within the process.
    quint64 taskIdentifier() const { return m_identifier; }
    /// The URL the task was made for (also when it was made from resume data).
    QUrl originalUrl() const { return m_url; }
    State state() const { return m_state.load(); }
    /// Bytes of the file on disk so far (the resumed offset included).
    qint64 countOfBytesReceived() const { return m_received.load(); }
    /// The whole file's size, or -1 while unknown.
    qint64 countOfBytesExpectedToReceive() const { return m_expected.load(); }
    /// The error the task ended with, once it has ended with one.
    std::optional<Error> error() const;

    /// Starts (or restarts a waiting) transfer. Nothing for a task that has ended.
    void resume();
    /// Ends the transfer and keeps its partial file for a later task: `done` gets the
    /// resume data (nothing when the transfer cannot go on from where it is: nothing on
    /// disk yet, no validator, or already ended) on the session's thread, before the task
    /// reports its end with the cancellation error.
    void cancelByProducingResumeData(std::function<void(std::optional<TransferResumeData>)> done);

private:
    friend struct TransferSessionCore;
    friend class TransferSession;
    TransferTask(quint64 identifier, QUrl url, std::weak_ptr<TransferSessionCore> core);

    const quint64 m_identifier;
    const QUrl m_url;
    const std::weak_ptr<TransferSessionCore> m_core;
    std::atomic<State> m_state{State::Suspended};
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_expected{-1};
    bool m_reconnected = false;
    mutable std::mutex m_errorMutex;
    std::optional<Error> m_error;

    // Owned by the session's thread.
    QNetworkReply* m_reply = nullptr;
    std::unique_ptr<QFile> m_file;
    QString m_partialFile;
    /// Where the transfer goes on from, when made from resume data or reconnected.
    std::optional<TransferResumeData> m_resumeFrom;
    QByteArray m_etag;
    QByteArray m_lastModified;
    qint64 m_offset = 0;     ///< bytes on disk before this reply's body
    qint64 m_replyBytes = 0; ///< body bytes of this reply written
    qint64 m_contentLength = -1;
    int m_status = 0;
    bool m_headersSeen = false;
    bool m_ignoreReply = false;  ///< the reply was dropped on purpose; its end means nothing
    qint64 m_unreported = 0;     ///< bytes written since the last progress report
    qint64 m_lastReport = 0;     ///< when that was (ms on the session's clock)
    bool m_flushPending = false; ///< a report of the bytes gathered is due
    int m_retries = 0;           ///< network failures retried in a row (background sessions)
};

} // namespace kit
