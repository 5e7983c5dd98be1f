#include "kit/security/SecretServiceKeychain.h"

#include "kit/core/Log.h"

#include "kit/core/SerialQueue.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace kit {

namespace {

struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Outcome> outcome;
};

/// The keychain thread. qtkeychain queues the jobs of the whole process on one executor
/// object, which lives on the thread of the first job ever started, so one thread must serve
/// every keychain for as long as jobs can come: it starts with the first job and is stopped
/// when the application object goes, after which no job can run.
SerialQueue* keychainQueue() {
    static std::mutex mutex;
    static SerialQueue* queue = nullptr;
    std::lock_guard lock(mutex);
    if (!queue) {
        queue = new SerialQueue(QStringLiteral("kit.keychain"));
        qAddPostRoutine([] {
            std::lock_guard lock(mutex);
            delete queue;
            queue = nullptr;
        });
    }
    return queue;
}

Outcome run(const std::function<QKeychain::Job*()>& makeJob, int timeoutMilliseconds) {
    auto pending = std::make_shared<Pending>();
    keychainQueue()->async([pending, makeJob] {
        QKeychain::Job* job = makeJob();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* j) {
            Outcome outcome{j->error(), j->errorString(), {}};
            if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                outcome.data = reader->binaryData();
            std::lock_guard lock(pending->mutex);
            pending->outcome = std::move(outcome);
            pending->done.notify_all();
        });
        job->start();
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                [&] { return pending->outcome.has_value(); }))
        return Outcome{QKeychain::OtherError, QStringLiteral("no answer in time"), {}};
    return std::move(*pending->outcome);
}

void logFailure(const char* operation, const Outcome& outcome) {
    // The error text comes from the keychain service and carries no secret.
    Log::warning(QStringLiteral("Keychain %1 failed (%2): %3")
                     .arg(QLatin1String(operation))
                     .arg(int(outcome.error))
                     .arg(outcome.errorText));
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(int timeoutMilliseconds)
    : m_timeout(timeoutMilliseconds) {}

Keychain::ReadResult SecretServiceKeychain::read(const QString& service, const QString& account) {
    Outcome outcome = run(
        [service, account]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout);
    switch (outcome.error) {
    case QKeychain::NoError:
        return {ReadStatus::Found, std::move(outcome.data)};
    case QKeychain::EntryNotFound:
        return {ReadStatus::NotFound, {}};
    default:
        logFailure("read", outcome);
        return {ReadStatus::Unavailable, {}};
    }
}

bool SecretServiceKeychain::write(const QString& service, const QString& account,
                                  const QByteArray& value) {
    Outcome outcome = run(
        [service, account, value]() -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            // Text is stored as it is, so that the item holds exactly these bytes; other
            // bytes go in qtkeychain's binary form.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(value);
            if (decoder.hasError())
                job->setBinaryData(value);
            else
                job->setTextData(text);
            return job;
        },
        m_timeout);
    if (outcome.error != QKeychain::NoError) {
        logFailure("write", outcome);
        return false;
    }
    return true;
}

bool SecretServiceKeychain::remove(const QString& service, const QString& account) {
    Outcome outcome = run(
        [service, account]() -> QKeychain::Job* {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        logFailure("delete", outcome);
        return false;
    }
    return true;
}

} // namespace kit
