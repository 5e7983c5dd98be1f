/*
 * Owns the data set, the API, the journal and the listener's thread, and forwards the public calls
 * to them. The constructor loads the data and keeps the outcome, which every later start checks
 * before any thread is created. Starting builds a listener, moves it to a new thread and waits
 * there for the port to open; stopping closes and deletes it on that same thread before joining.
 * Port, scheme and base URL are set only once listening has succeeded. Journal, scripts, media and
 * catalogue live outside the listener, so they carry over a stop and a restart.
 */
#include "StudioServer.h"

#include "StudioApi.h"
#include "StudioListener.h"

#include <QDir>
#include <QThread>

StudioServer::StudioServer(QObject* parent) : StudioServer(defaultDataDir(), parent) {}

// The API is built on m_data, so m_data must stay declared before m_api. A missing folder or a
// failed load does not throw: m_loaded stays false, m_error keeps the reason, and start() reports
// it.
StudioServer::StudioServer(const QString& dataDir, QObject* parent)
    : QObject(parent), m_api(std::make_unique<StudioApi>(m_data)),
      m_journal(std::make_unique<StudioJournal>()) {
    m_api->media().setDirectory(defaultMediaDir());
    m_journal->setCapacity(DefaultJournalCapacity);
    if (!QDir(dataDir).exists())
        m_error = QStringLiteral("no data folder %1").arg(dataDir);
    else
        m_loaded = m_data.load(dataDir, &m_error);
}

// Stops first, because the listener uses the API and the journal from its own thread and the
// members are destroyed right after this body.
StudioServer::~StudioServer() {
    stop();
}

QString StudioServer::defaultDataDir() {
    return QStringLiteral(STUDIO_SERVER_DATA_DIR);
}

QString StudioServer::defaultMediaDir() {
    return QStringLiteral(STUDIO_SERVER_MEDIA_DIR);
}

void StudioServer::setMediaDirectory(const QString& dir) {
    m_api->media().setDirectory(dir);
}

QString StudioServer::mediaDirectory() const {
    return m_api->media().directory();
}

void StudioServer::replaceMedia(const QString& path, const QByteArray& content) {
    m_api->media().replace(path, content);
}

void StudioServer::clearMediaReplacements() {
    m_api->media().clearReplacements();
}

QByteArray StudioServer::generatedBytes(quint64 seed, qint64 offset, qint64 length) {
    return StudioMedia::generatedBytes(seed, offset, length);
}

// Collects the id and template key of each program of the default studio and hands them to the
// generator with the loaded tracks. Without a studio the id is 0 and the program list is empty.
// The loaded catalogue itself is untouched, which is what lets restoreCatalogue() put it back.
void StudioServer::setGeneratedCatalogue(int count, quint64 seed) {
    const auto studio = m_data.defaultStudio();
    QList<std::pair<qint64, QString>> programs;
    if (studio)
        for (const auto& p : m_data.programs(studio->id))
            programs.append({p.toObject().value(QStringLiteral("id")).toInteger(),
                             p.toObject().value(QStringLiteral("template_key")).toString()});
    m_data.setCatalogue(std::make_shared<const StudioCatalogue>(StudioCatalogue::generate(
        count, seed, studio ? studio->id : 0, programs, m_data.loadedCatalogue()->tracks())));
}

void StudioServer::restoreCatalogue() {
    m_data.setCatalogue(m_data.loadedCatalogue());
}

bool StudioServer::start(quint16 port) {
    // A null certificate and key mean plain HTTP; listen() derives m_tls from the certificate.
    return listen(port, QSslCertificate(), QSslKey());
}

bool StudioServer::startTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port) {
    // Refused before listen() is reached, so a server that is already running keeps running.
    if (certificate.isNull() || key.isNull()) {
        m_error = QStringLiteral("no TLS identity");
        return false;
    }
    return listen(port, certificate, key);
}

bool StudioServer::listen(quint16 port, const QSslCertificate& certificate, const QSslKey& key) {
    // A second start replaces the running listener, so a port in use by this object is free again
    // before it is bound.
    stop();
    if (!m_loaded)
        return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("studio-server"));
    // No parent is passed, because moveToThread() refuses an object that has one.
    m_listener = new StudioListener(*m_api, *m_journal);
    m_listener->setTlsIdentity(certificate, key);
    m_listener->moveToThread(m_thread.get());
    connect(m_listener, &StudioListener::recorded, this, &StudioServer::requestRecorded,
            Qt::QueuedConnection);
    m_thread->start();

    bool listening = false;
    QString error;
    // Sockets belong to the thread that opens them, so the listener binds on its own thread while
    // this one blocks. The lambda may therefore capture locals by reference. Calling this from the
    // server thread would deadlock.
    QMetaObject::invokeMethod(
        m_listener,
        [&] {
            listening = m_listener->listen(QHostAddress::LocalHost, port);
            error = m_listener->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        // The error text was copied above because stop() deletes the listener.
        stop();
        m_error = error;
        return false;
    }
    m_error.clear();
    // With port 0 the real port is known only now, and baseUrl() below reads both m_port and
    // m_tls.
    m_port = m_listener->serverPort();
    m_tls = !certificate.isNull();
    m_api->setBaseUrl(baseUrl().toString());
    return true;
}

void StudioServer::stop() {
    if (!m_thread)
        return;
    // Deletes the listener on the thread it lives on, and blocks so that nothing uses it once
    // quit() ends the event loop. The thread must have finished before reset(), since destroying a
    // running QThread aborts the program.
    QMetaObject::invokeMethod(
        m_listener,
        [listener = m_listener] {
            listener->close();
            delete listener; // its connections are its children
        },
        Qt::BlockingQueuedConnection);
    m_listener = nullptr;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_port = 0;
}

bool StudioServer::isRunning() const {
    return m_thread != nullptr;
}

QString StudioServer::errorString() const {
    return m_error;
}

quint16 StudioServer::port() const {
    return m_port;
}

QUrl StudioServer::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port));
}

QString StudioServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

StudioData& StudioServer::data() {
    return m_data;
}

QList<RecordedRequest> StudioServer::requests() const {
    return m_journal->requests();
}

QList<RecordedRequest> StudioServer::requests(const QString& route) const {
    QList<RecordedRequest> matching;
    // Either form works: "/users/%@/profile" finds the requests of every user, "/users/7/profile"
    // those of one. A request that fits both ways is listed once.
    for (const auto& r : m_journal->requests())
        if (r.route == route || r.path == route)
            matching.append(r);
    return matching;
}

std::optional<RecordedRequest> StudioServer::lastRequest(const QString& route) const {
    // An empty route has to be handled here, because requests(route) would take it literally and
    // find the requests that matched no route.
    const auto list = route.isEmpty() ? requests() : requests(route);
    if (list.isEmpty())
        return std::nullopt;
    return list.last();
}

void StudioServer::setJournalCapacity(int requests) {
    m_journal->setCapacity(requests);
}

void StudioServer::clearRequests() {
    m_journal->clearRequests();
}

void StudioServer::scriptNext(const QString& route, const StudioReply& reply,
                              const QByteArray& method) {
    m_journal->script(route, method, reply);
}

void StudioServer::clearScripts() {
    m_journal->clearScripts();
}

void StudioServer::releaseHeld() {
    m_journal->releaseHeld();
}

QList<QJsonObject> StudioServer::analyticsBatches() const {
    return m_api->analyticsBatches();
}

QList<StudioData::ResetMail> StudioServer::resetMails() const {
    return m_data.resetMails();
}
