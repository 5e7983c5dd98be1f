#pragma once

#include "StudioData.h"
#include "StudioTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <memory>
#include <optional>

class QThread;
class StudioApi;
class StudioJournal;
class StudioListener;

/// The local studio server: the studio's REST API version 1 over HTTP on 127.0.0.1, serving
/// the data set of a folder of JSON files. It runs on a thread of its own, so it answers
/// while its owner's thread waits. It records every request and lets a test script the
/// next reply of a route (status, content type, body, delay, dropped connection, cut, slow or
/// held body).
/// Tests run it in-process on a free port; the studio-server program runs it for the demo.
class StudioServer : public QObject {
    Q_OBJECT
public:
    /// The most bytes of a request's header block (before its blank line); a longer one is
    /// answered 431 and the connection closed.
    static constexpr qsizetype MaxHeaderBytes = 64 * 1024;
    /// The journal keeps this many of the most recent requests.
    static constexpr int DefaultJournalCapacity = 1000;

    /// Serves the bundled demo data set.
    explicit StudioServer(QObject* parent = nullptr);
    /// Serves the data set of `dataDir`.
    explicit StudioServer(const QString& dataDir, QObject* parent = nullptr);
    ~StudioServer() override;

    /// The folder of the bundled demo data set.
    static QString defaultDataDir();
    /// The folder the build generates the demo media into (track audio, clips, pictures).
    static QString defaultMediaDir();

    /// Starts listening on 127.0.0.1; port 0 picks a free port. False when the data set did
    /// not load or the port is taken (see errorString).
    bool start(quint16 port = 0);
    /// The same over TLS with the given identity.
    bool startTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
    void stop();
    bool isRunning() const;
    QString errorString() const;

    quint16 port() const;
    /// "http://127.0.0.1:<port>" (https when serving TLS).
    QUrl baseUrl() const;
    /// "127.0.0.1:<port>": the host of an API endpoint that points here.
    QString host() const;

    StudioData& data();

    /// The recent requests, oldest first: at most the journal's capacity of them, and the
    /// oldest go first when their bodies together pass 64 MB (the latest always stays).
    QList<RecordedRequest> requests() const;
    /// How many of the most recent requests the journal keeps (at least 1).
    void setJournalCapacity(int requests);
    /// The requests whose route pattern ("/users/%@/profile") or path is `route`.
    QList<RecordedRequest> requests(const QString& route) const;
    /// The last request (of that route when one is given).
    std::optional<RecordedRequest> lastRequest(const QString& route = {}) const;
    void clearRequests();

    /// The next request whose route pattern or path is `route` (and whose method is `method`,
    /// when given) gets `reply` instead of the route's own answer. Scripts queue up.
    void scriptNext(const QString& route, const StudioReply& reply, const QByteArray& method = {});
    void clearScripts();
    /// Lets every reply held so far (StudioReply::heldAfter) send the rest of its body.
    void releaseHeld();

    /// Media: files of this folder are served under "/media/" (default: defaultMediaDir()).
    void setMediaDirectory(const QString& dir);
    QString mediaDirectory() const;
    /// From the next request on, the media file at `path` ("tracks/701.ogg") reads `content`,
    /// with a new ETag and Last-Modified: the file changed on the server between two
    /// requests. The folder itself is left alone.
    void replaceMedia(const QString& path, const QByteArray& content);
    void clearMediaReplacements();
    /// The bytes "/generated/<size>?seed=<seed>" serves from `offset`.
    static QByteArray generatedBytes(quint64 seed, qint64 offset, qint64 length);

    /// Serves, in place of the data set's catalogue, `count` classes made in memory from
    /// `seed` for the first studio (spread over its programs); the same arguments always give
    /// the same classes. The data set's tracks fill their playlists.
    void setGeneratedCatalogue(int count, quint64 seed);
    /// Serves the data set's own catalogue again.
    void restoreCatalogue();

    /// The batches the analytics intake accepted.
    QList<QJsonObject> analyticsBatches() const;
    /// The password-reset "mails" sent so far.
    QList<StudioData::ResetMail> resetMails() const;

signals:
    /// A request was recorded (delivered on the owner's thread).
    void requestRecorded();

private:
    bool listen(quint16 port, const QSslCertificate& certificate, const QSslKey& key);

    StudioData m_data;
    QString m_error;
    bool m_loaded = false;
    std::unique_ptr<StudioApi> m_api;
    std::unique_ptr<StudioJournal> m_journal;
    std::unique_ptr<QThread> m_thread;
    StudioListener* m_listener = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};
