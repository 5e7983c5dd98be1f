/*
 * Runs the class and playlist API clients and the content stores against a scripted local server,
 * checking what goes out on the wire and how replies settle the returned promises. A test queues a
 * reply for a path, starts a fetch, spins the event loop until the promise settles, then inspects
 * the promise and, where it matters, the recorded request. Two kinds of rejection are told apart:
 * one carrying the JSON mapper's error, and one with a null error for refused identifiers,
 * transport failures and unusable envelopes. Replies must be queued before the call that consumes
 * them.
 */
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/API/PlaylistAPI.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"

#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"

#include "kit/json/JsonMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <ctime>

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the test of
// the same name, and init() and cleanup() run around each row, not just around each function.
// State therefore never carries over from one row to the next.
class TestEssentialsAPI : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fetchesAClassDetail();
    void identifiersOutsideDecimalDigitsSendNothing_data();
    void identifiersOutsideDecimalDigitsSendNothing();
    void listingsSendTheirQuery_data();
    void listingsSendTheirQuery();
    void repliesThatFail_data();
    void repliesThatFail();
    void storesRejectWithNothing();
    void fetchesAPlaylist();

private:
    // Declared before the stores, which are built on its root, so that default destruction also
    // tears the stores down first.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
};

namespace {

// These paths key both the scripted replies and the request lookups. The trailing 12 and 77 must
// match the identifiers passed to the fetch calls and the ids in the JSON below.
const QString ClassPath = QStringLiteral("/essentials/classes/12");
const QString ListPath = QStringLiteral("/essentials/classes");
const QString ArchivedPath = QStringLiteral("/essentials/classes/archived");
const QString PlaylistPath = QStringLiteral("/playlists/77");

// Wraps a payload in the successful form, with result set to true. Rows that test a broken
// envelope build their reply by hand instead.
StudioReply envelope(const QJsonValue& response) {
    return StudioReply::json(QJsonObject{{"result", true}, {"response", response}});
}

// Returns a fresh object on each call, so a test can damage its copy without affecting others. Ids
// are JSON numbers here, while the models are expected to report them as strings: 77 becomes "77".
QJsonObject detailJson() {
    return {{"id", 12},
            {"name", "Flow"},
            {"complete", true},
            {"status", "PUBLISHED"},
            {"release_date", "2026-03-01T09:00:00Z"},
            {"program_id", 501},
            {"playlist", QJsonObject{{"id", 77}, {"mode", "OPEN"}}},
            {"created_at", "2026-02-01T08:00:00Z"},
            {"updated_at", "2026-03-02T10:30:15Z"},
            {"routines",
             QJsonArray{QJsonObject{
                 {"id", 100},
                 {"name", "R"},
                 {"exercises",
                  QJsonArray{QJsonObject{{"id", 1000}, {"exercise_cols", QJsonArray{"a"}}},
                             QJsonObject{{"id", 1001}, {"exercise_cols", QJsonArray{"b"}}}}}}}}};
}

QJsonObject summaryJson(int id) {
    return {{"id", id},
            {"name", QStringLiteral("Class %1").arg(id)},
            {"release_date", "2026-03-01T09:00:00Z"},
            {"created_at", "2026-02-01T08:00:00Z"},
            {"updated_at", "2026-03-02T10:30:15Z"},
            {"program_id", 501}};
}

// Spins the event loop for up to 15 seconds, which lets network replies arrive. On failure
// QTRY_VERIFY_WITH_TIMEOUT executes a bare return, which would not compile in a function returning
// a promise, so the lambda absorbs it. After a timeout the caller still receives the pending
// promise, and its own state check has to stop the test.
template <class T> kit::Promise<T> settled(kit::Promise<T> promise) {
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000); }();
    return promise;
}

} // namespace

void TestEssentialsAPI::initTestCase() {
    // The boundary date goes out in UTC whatever the device's zone.
    qputenv("TZ", "Pacific/Auckland");
    // Makes the C library reread TZ; changing the environment variable alone may leave the earlier
    // zone in effect.
    tzset();
}

// A new environment per row means an empty request log and no leftover scripted replies. If it
// isn't ready, QVERIFY2 returns before the stores are built, and Qt Test skips the test function.
void TestEssentialsAPI::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
}

// Releases in the reverse order of init(). Resetting an empty pointer is harmless, so this also
// copes with an init() that stopped early.
void TestEssentialsAPI::cleanup() {
    m_stores.reset();
    m_env.reset();
}

void TestEssentialsAPI::fetchesAClassDetail() {
    m_env->server().scriptNext(ClassPath, envelope(detailJson()));
    const auto promise = settled(EssentialsClassAPI().v1_fetchClass(QStringLiteral("12")));
    QVERIFY(promise.isFulfilled());
    const auto cls = promise.value();
    QCOMPARE(cls->identifier(), QStringLiteral("12"));
    QCOMPARE(cls->playlistIdentifier(), QStringLiteral("77"));
    QCOMPARE(cls->routines().size(), 1);
    QCOMPARE(cls->routines()[0]->exercises().size(), 2);
    // A class fetched straight through the API, without going through a store, must not count as
    // stored.
    QVERIFY(!cls->isStored());
    const auto request = m_env->server().lastRequest(ClassPath);
    QVERIFY(request);
    QCOMPARE(request->method, QByteArray("GET"));
    QVERIFY(request->query.isEmpty());
    QCOMPARE(request->header("ACCEPT"), QByteArray("application/vnd.vortelane-v1+json"));
    QCOMPARE(request->header("CUSTOMER"), QByteArray("HARBOR"));
}

// Each row would slip past a looser check: "../12" changes the path, "12?x=1" opens a query, "%31"
// decodes to "1", and the last row holds digits that QChar::isDigit accepts although they aren't
// ASCII.
void TestEssentialsAPI::identifiersOutsideDecimalDigitsSendNothing_data() {
    QTest::addColumn<QString>("identifier");
    QTest::newRow("parent path") << "../12";
    QTest::newRow("query") << "12?x=1";
    QTest::newRow("letters") << "12a";
    QTest::newRow("space") << " 12";
    QTest::newRow("escaped digit") << "%31";
    QTest::newRow("empty") << "";
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("١٢");
}

void TestEssentialsAPI::identifiersOutsideDecimalDigitsSendNothing() {
    QFETCH(QString, identifier);
    const auto cls = settled(EssentialsClassAPI().v1_fetchClass(identifier));
    QVERIFY(cls.isRejected());
    QVERIFY(!cls.error());
    const auto playlist = settled(PlaylistAPI().v1_fetchPlaylist(identifier));
    QVERIFY(playlist.isRejected());
    QVERIFY(!playlist.error());
    // Looks at requests to every path, not one, so a request sent to a mangled address would be
    // caught too.
    QVERIFY(m_env->server().requests().isEmpty());
}

// Cells must have the exact column type, hence the quint64 casts: a plain int would fail Qt Test's
// type check. A limit of 0 means that the limit parameter is left out altogether, not sent as
// limit=0.
void TestEssentialsAPI::listingsSendTheirQuery_data() {
    QTest::addColumn<bool>("updated");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QString>("query");
    QTest::newRow("updated after, limit 50")
        << true << quint64(50)
        << "offset_field=updated_at&offset_time=2026-03-02T10:30:15Z&order=newer&limit=50";
    QTest::newRow("released before, no limit")
        << false << quint64(0)
        << "offset_field=release_date&offset_time=2026-03-02T10:30:15Z&order=older";
}

void TestEssentialsAPI::listingsSendTheirQuery() {
    QFETCH(bool, updated);
    QFETCH(quint64, limit);
    QFETCH(QString, query);
    m_env->server().scriptNext(
        ListPath, envelope(QJsonObject{{"classes", QJsonArray{summaryJson(3), summaryJson(2)}}}));
    // 23:30:15 in Auckland (UTC+13 in March) is 10:30:15 UTC.
    const QDateTime boundary =
        QDateTime(QDate(2026, 3, 2), QTime(23, 30, 15, 400), QTimeZone("Pacific/Auckland"));
    // The boundary carries 400 ms, which the expected query lacks, so the test also pins that
    // fractions of a second are dropped: 10:30:15.400 UTC goes out as 10:30:15Z.
    EssentialsClassAPI api;
    const auto promise =
        settled(updated ? api.v1_fetchClassSummariesUpdatedAfter(boundary, limit)
                        : api.v1_fetchClassSummariesReleasedBefore(boundary, limit));
    QVERIFY(promise.isFulfilled());
    QCOMPARE(promise.value().size(), 2);
    // Summaries keep the server's order, 3 before 2, rather than being sorted.
    QCOMPARE(promise.value()[0]->identifier(), QStringLiteral("3"));
    QCOMPARE(promise.value()[1]->title(), QStringLiteral("Class 2"));
    const auto request = m_env->server().lastRequest(ListPath);
    QVERIFY(request);
    // Full decoding makes the comparison indifferent to whether colons are percent-encoded, but as
    // a string comparison it still fixes the order of the parameters.
    QCOMPARE(request->query.toString(QUrl::FullyDecoded), query);
}

// The withError column marks where a reply fails. Transport errors, bad envelopes and a response
// of the wrong JSON kind reject with a null error; a response that is absent, or an object with
// unusable contents, rejects with the mapper's error.
void TestEssentialsAPI::repliesThatFail_data() {
    QTest::addColumn<QString>("call"); // detail, listing, archived
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<bool>("withError"); // the mapper's error rather than nothing
    QJsonObject nullPlaylist = detailJson();
    nullPlaylist["playlist"] = QJsonValue();
    QJsonObject badExercise = detailJson();
    // Qt's JSON containers are values, so toArray() and toObject() give copies. The edited routine
    // has to be put back into the array, and the array back into the object, or the row would send
    // an undamaged class.
    QJsonArray routines = badExercise["routines"].toArray();
    QJsonObject routine = routines[0].toObject();
    routine["exercises"] = QJsonArray{QJsonObject{{"id", 1000}}, QJsonObject{{"style", 4}}};
    routines[0] = routine;
    badExercise["routines"] = routines;

    QTest::newRow("result false") << "detail" << StudioReply::json(QJsonObject{{"result", false}})
                                  << false;
    QTest::newRow("result missing")
        << "detail" << StudioReply::json(QJsonObject{{"response", detailJson()}}) << false;
    QTest::newRow("result text") << "listing" << StudioReply::json(QJsonObject{{"result", "yes"}})
                                 << false;
    QTest::newRow("status 500") << "detail" << StudioReply::failure(500, "boom") << false;
    QTest::newRow("status 404") << "listing" << StudioReply::failure(404, "gone") << false;
    QTest::newRow("not JSON") << "detail" << StudioReply::raw(200, "application/json", "{not json")
                              << false;
    QTest::newRow("dropped connection") << "archived" << StudioReply::drop() << false;
    QTest::newRow("playlist null") << "detail" << envelope(nullPlaylist) << true;
    QTest::newRow("one exercise cannot be built") << "detail" << envelope(badExercise) << true;
    QTest::newRow("listing response a list") << "listing" << envelope(QJsonArray()) << false;
    QTest::newRow("listing without classes") << "listing" << envelope(QJsonObject()) << true;
    // One good summary stands beside the number 5: the whole listing must be rejected, not
    // shortened to the readable entry.
    QTest::newRow("listing with a bad summary")
        << "listing" << envelope(QJsonObject{{"classes", QJsonArray{summaryJson(1), 5}}}) << true;
    QTest::newRow("archived response a list") << "archived" << envelope(QJsonArray()) << false;
    QTest::newRow("archived without response")
        << "archived" << StudioReply::json(QJsonObject{{"result", true}}) << true;
}

void TestEssentialsAPI::repliesThatFail() {
    QFETCH(QString, call);
    QFETCH(StudioReply, reply);
    QFETCH(bool, withError);
    EssentialsClassAPI api;
    // Stays null unless the promise is rejected. Copying the outcome out of each branch lets the
    // different promise types share the checks at the end.
    kit::Rejection error;
    bool rejected = false;
    if (call == "detail") {
        m_env->server().scriptNext(ClassPath, reply);
        const auto p = settled(api.v1_fetchClass(QStringLiteral("12")));
        rejected = p.isRejected();
        error = p.isRejected() ? p.error() : kit::Rejection();
    } else {
        const QString path = call == "listing" ? ListPath : ArchivedPath;
        m_env->server().scriptNext(path, reply);
        // The network stack sends an idempotent request again once after a dropped
        // connection: drop that one too.
        if (QTest::currentDataTag() == QByteArrayLiteral("dropped connection"))
            m_env->server().scriptNext(path, reply);
        const auto p = settled(call == "listing" ? api.v1_fetchClassSummariesUpdatedAfter(
                                                       QDateTime::currentDateTimeUtc(), 10)
                                                 : api.v1_fetchArchivedClasses());
        rejected = p.isRejected();
        error = p.isRejected() ? p.error() : kit::Rejection();
    }
    QVERIFY(rejected);
    QCOMPARE(bool(error), withError);
    // The guard also protects the dereference, since the error is null in the other rows.
    if (withError)
        QCOMPARE(error->domain, kit::JsonMapper::errorDomain());
}

// The stores hide the mapper's error: the null playlist that gives an error through the API in
// repliesThatFail() must arrive here as a rejection with none.
void TestEssentialsAPI::storesRejectWithNothing() {
    QJsonObject bad = detailJson();
    bad["playlist"] = QJsonValue();
    m_env->server().scriptNext(ClassPath, envelope(bad));
    auto cls = settled(m_stores->classes.fetchClassDetailsForIdentifier(QStringLiteral("12")));
    QVERIFY(cls.isRejected());
    QVERIFY(!cls.error());

    m_env->server().scriptNext(PlaylistPath, envelope(QJsonObject{{"id", 77}, {"tracks", 3}}));
    auto playlist = settled(m_stores->playlists.fetchPlaylistForIdentifier(QStringLiteral("77")));
    QVERIFY(playlist.isRejected());
    QVERIFY(!playlist.error());

    // The same identifier is fetched again after its failure, showing that a rejected fetch is not
    // remembered and doesn't block a later good one.
    m_env->server().scriptNext(ClassPath, envelope(detailJson()));
    cls = settled(m_stores->classes.fetchClassDetailsForIdentifier(QStringLiteral("12")));
    QVERIFY(cls.isFulfilled());
    QCOMPARE(cls.value()->title(), QStringLiteral("Flow"));
}

void TestEssentialsAPI::fetchesAPlaylist() {
    // Each track omits some fields: 7 has no title and 8 has no time. Neither omission may fail
    // the playlist.
    m_env->server().scriptNext(
        PlaylistPath,
        envelope(QJsonObject{
            {"id", 77},
            {"name", "Mix"},
            {"mode", "OPEN"},
            {"tracks",
             QJsonArray{
                 QJsonObject{{"id", 7}, {"time", 245}, {"audio_url", "http://127.0.0.1:9/7.ogg"}},
                 QJsonObject{{"id", 8}, {"title", "Second"}}}}}));
    auto promise = settled(PlaylistAPI().v1_fetchPlaylist(QStringLiteral("77")));
    QVERIFY(promise.isFulfilled());
    const auto playlist = promise.value();
    QCOMPARE(playlist->identifier(), QStringLiteral("77"));
    QCOMPARE(playlist->title(), QStringLiteral("Mix"));
    QCOMPARE(playlist->mode(), QStringLiteral("OPEN"));
    QCOMPARE(playlist->tracks().size(), 2);
    QCOMPARE(playlist->tracks()[0]->durationSeconds(), quint64(245));
    // The reply gives no size for this track, and a missing size reads as 0.
    QCOMPARE(playlist->tracks()[0]->bytes(), quint64(0));
    QCOMPARE(playlist->tracks()[1]->title(), QStringLiteral("Second"));
    QVERIFY(m_env->server().lastRequest(PlaylistPath));

    m_env->server().scriptNext(PlaylistPath, StudioReply::json(QJsonObject{{"result", false}}));
    promise = settled(PlaylistAPI().v1_fetchPlaylist(QStringLiteral("77")));
    QVERIFY(promise.isRejected());
    QVERIFY(!promise.error());

    // One track that cannot be read fails the playlist, never an empty track list.
    m_env->server().scriptNext(
        PlaylistPath,
        envelope(QJsonObject{
            {"id", 77}, {"mode", "OPEN"}, {"tracks", QJsonArray{QJsonObject{{"id", 7}}, "x"}}}));
    promise = settled(PlaylistAPI().v1_fetchPlaylist(QStringLiteral("77")));
    QVERIFY(promise.isRejected());
    QVERIFY(promise.error());
}

// Generates main() with an application object, which provides the event loop that settled() spins.
// Since the Q_OBJECT class is declared in a .cpp file, its moc output has to be included after it
// in this same file.
QTEST_MAIN(TestEssentialsAPI)
#include "tst_essentialsapi.moc"
