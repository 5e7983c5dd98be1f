// The catalogue sync against the studio server over HTTP: modes, paging, stripping, the
// archived deletion, the initial recovery paging, the rate limiter and the faults of a page.

#include "App/AppRoot.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Sync/EssentialsService.h"
#include "Essentials/Sync/EssentialsSyncProgress.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Customer/CustomerService.h"

#include "kit/core/Iso8601.h"
#include "kit/core/Log.h"
#include "kit/core/RateLimiter.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/CatalogueFixture.h"
#include "support/ContentStores.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>

using kit::Iso8601;
using kit::Log;

class TestEssentialsSync : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pinnedNames();
    void stripping_data();
    void stripping();
    void initialModeOnAnEmptyDatabase();
    void updateModeRunsArchivedAndRecoveryStages();
    void updateModeStartsAfterTheNewestStoredTime();
    void classesSharingTheLastSecondAreNotLost_data();
    void classesSharingTheLastSecondAreNotLost();
    void fullPageOfOneSecondIsFetchedAgainWithoutALimit();
    void unlimitedPagesAndShortPagesEndWithOneMorePage();
    void aFailedPageKeepsEarlierPages_data();
    void aFailedPageKeepsEarlierPages();
    void aPageWhoseSaveFailsStoresNothing();
    void classesWithoutDatesAreLeftOut_data();
    void classesWithoutDatesAreLeftOut();
    void pagesWithNothingToPlace_data();
    void pagesWithNothingToPlace();
    void archivedClassesLoseTheirSummaries();
    void forcedSyncsRunOneAfterAnother();
    void rateLimiter_data();
    void rateLimiter();
    void destroyedWhileAStageWaits();
    void repliesFromBeforeACustomerSwitchAreDropped_data();
    void repliesFromBeforeACustomerSwitchAreDropped();
    void theRootOwnsTheServices();

private:
    void setSettings(const QJsonObject& settings);
    void serve(const QList<FixtureClass>& classes);
    /// Waits until the stages of every sync started so far have logged their outcome.
    void waitForStages(LogCapture& log, int stages);
    QList<RecordedRequest> listings() const;
    QStringList storedIds() const;
    /// The identifiers of the stored summaries as the database file holds them.
    QStringList idsInFile() const;
    /// Applies the studio server's customer "HARBOR" (the one the fixtures serve).
    void switchCustomer();

    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
    std::unique_ptr<EssentialsSyncService> m_sync;
};

namespace {

const QString Listing = QStringLiteral("/essentials/classes");
const QString Archived = QStringLiteral("/essentials/classes/archived");

/// `count` classes from `firstId`, released and updated a day apart from `start` on.
QList<FixtureClass> spaced(int count, qint64 firstId = 1, qint64 start = fixtureTime()) {
    QList<FixtureClass> list;
    for (int i = 0; i < count; ++i)
        list.append({firstId + i, start + i * 86400, start + i * 86400 + 60});
    return list;
}

std::shared_ptr<EssentialsClassSummary> summary(const QString& id, qint64 released,
                                                qint64 updated) {
    auto s = std::make_shared<EssentialsClassSummary>();
    s->setIdentifier(id);
    s->setReleaseDate(QDateTime::fromSecsSinceEpoch(released, QTimeZone::utc()));
    s->setServerUpdatedAt(QDateTime::fromSecsSinceEpoch(updated, QTimeZone::utc()));
    return s;
}

QStringList ids(const EssentialsSyncService::Summaries& list) {
    QStringList out;
    for (const auto& s : list)
        out.append(s->identifier());
    return out;
}

QString utc(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString value(const RecordedRequest& request, const QString& key) {
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

/// A class summary as the listing serves it; `broken` names a date key to take out (an
/// undefined value) or to give another value.
QJsonObject summaryJson(const FixtureClass& c, const QString& broken = QString(),
                        const QJsonValue& value = QJsonValue::Undefined) {
    QJsonObject o{{"id", c.id},
                  {"name", QStringLiteral("Class %1").arg(c.id)},
                  {"program_id", 501},
                  {"release_date", utc(c.released)},
                  {"created_at", utc(c.released)},
                  {"updated_at", utc(c.updated)}};
    if (value.isUndefined())
        o.remove(broken);
    else
        o.insert(broken, value);
    return o;
}

StudioReply listingReply(const QJsonArray& classes) {
    return StudioReply::json(
        QJsonObject{{"result", true}, {"response", QJsonObject{{"classes", classes}}}});
}

/// Release dates after today: the initial recovery paging finds nothing older to add.
qint64 future() {
    return QDateTime::currentSecsSinceEpoch() + 30 * 86400;
}

} // namespace

void TestEssentialsSync::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
    kit::RateLimiter::shared().resetAll();
}

void TestEssentialsSync::cleanup() {
    m_sync.reset();
    m_stores.reset();
    m_env.reset();
}

void TestEssentialsSync::setSettings(const QJsonObject& settings) {
    m_env->writeConfig(settings);
    m_env->loadConfiguration();
    m_sync = m_stores->makeSync(
        QDir(m_env->documentsPath()).filePath(EssentialsSyncService::DetailQueueFileName));
}

void TestEssentialsSync::serve(const QList<FixtureClass>& classes) {
    QString error;
    QVERIFY2(serveClasses(m_env->server(), classes, &error), qPrintable(error));
}

void TestEssentialsSync::waitForStages(LogCapture& log, int stages) {
    const auto ended = [&log] {
        int n = 0;
        for (const QString& line : log.lines())
            if (line.endsWith(QLatin1String("Sync Complete")) ||
                line.endsWith(QLatin1String("Sync Failed")))
                ++n;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), stages, 20000);
}

QList<RecordedRequest> TestEssentialsSync::listings() const {
    return m_env->server().requests(Listing);
}

QStringList TestEssentialsSync::storedIds() const {
    QStringList out;
    for (const auto& s : m_stores->summaries.summaries())
        out.append(s->identifier());
    out.sort();
    return out;
}

QStringList TestEssentialsSync::idsInFile() const {
    QStringList out;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto r =
            db.query("SELECT identifier FROM EssentialsClassSummary ORDER BY identifier");
        for (const auto& row : r.rows)
            out.append(row.front().toText());
    });
    return out;
}

void TestEssentialsSync::switchCustomer() {
    const auto applied = CustomerService::shared().fetchAndApplyDynamicCustomer("HARBOR");
    QTRY_VERIFY_WITH_TIMEOUT(!applied.isPending(), 20000);
    QVERIFY(applied.isFulfilled());
}

void TestEssentialsSync::pinnedNames() {
    QCOMPARE(EssentialsSyncService::QueueLabel,
             QStringLiteral("com.vortelane.EssentialsClassService"));
    QCOMPARE(EssentialsSyncService::RateLimitName, QStringLiteral("EssentialsSyncService_sync"));
    QCOMPARE(EssentialsSyncService::DetailQueueFileName,
             QStringLiteral("EssentialsSyncService_TaskQueue.sqlite3"));
    const QDateTime t = QDateTime::fromSecsSinceEpoch(fixtureTime(), QTimeZone::utc());
    QCOMPARE(EssentialsSyncService::nextDate(t, true), t.addSecs(-1));
    QCOMPARE(EssentialsSyncService::nextDate(t, false), t.addSecs(1));
}

void TestEssentialsSync::stripping_data() {
    QTest::addColumn<bool>("initial");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QList<qint64>>("keys"); // release times (initial) or update times, sorted
    QTest::addColumn<QStringList>("kept");
    const qint64 t = fixtureTime();
    QTest::newRow("update: last two share the newest time")
        << false << quint64(4) << QList<qint64>{t, t + 1, t + 2, t + 2} << QStringList{"0", "1"};
    QTest::newRow("update: the last time anywhere in the page")
        << false << quint64(4) << QList<qint64>{t, t + 2, t + 1, t + 2} << QStringList{"0", "2"};
    QTest::newRow("update: all one time")
        << false << quint64(3) << QList<qint64>{t, t, t} << QStringList{};
    QTest::newRow("short page untouched")
        << false << quint64(5) << QList<qint64>{t, t + 1, t + 1} << QStringList{"0", "1", "2"};
    QTest::newRow("limit 1 untouched")
        << false << quint64(1) << QList<qint64>{t} << QStringList{"0"};
    QTest::newRow("no limit untouched")
        << false << quint64(0) << QList<qint64>{t, t} << QStringList{"0", "1"};
    QTest::newRow("initial: by release date")
        << true << quint64(3) << QList<qint64>{t + 9, t + 5, t + 5} << QStringList{"0"};
}

void TestEssentialsSync::stripping() {
    QFETCH(bool, initial);
    QFETCH(quint64, limit);
    QFETCH(QList<qint64>, keys);
    QFETCH(QStringList, kept);
    EssentialsSyncService::Summaries page;
    for (int i = 0; i < keys.size(); ++i) {
        // The other date is the same for every record: only the mode's own key may strip.
        page.append(initial ? summary(QString::number(i), keys[i], fixtureTime(500))
                            : summary(QString::number(i), fixtureTime(-500), keys[i]));
    }
    QCOMPARE(ids(EssentialsSyncService::stripTrailingDuplicateDates(page, limit, initial)), kept);
}

void TestEssentialsSync::initialModeOnAnEmptyDatabase() {
    setSettings({{"sync_allow_initial_mode", true}});
    serve(spaced(25));
    LogCapture log;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto done = m_sync->sync(true);
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    waitForStages(log, 1);

    // Pages of 10, 10 and 5, then the one subsequent partial page; nothing else.
    const auto requests = listings();
    QCOMPARE(requests.size(), 4);
    const QUrlQuery first = requests[0].query;
    QCOMPARE(first.queryItemValue("offset_field"), QStringLiteral("release_date"));
    QCOMPARE(first.queryItemValue("order"), QStringLiteral("older"));
    QCOMPARE(first.queryItemValue("limit"), QStringLiteral("10"));
    QVERIFY(QDateTime::fromString(first.queryItemValue("offset_time", QUrl::FullyDecoded),
                                  Qt::ISODate) >= before);
    // A full page keeps all but its last release second: the next page starts 1 s before the
    // earliest stored release (class 17, day 16).
    QCOMPARE(value(requests[1], "offset_time"), utc(fixtureTime(16 * 86400 - 1)));
    QCOMPARE(m_env->server().requests(Archived).size(), 0);
    QCOMPARE(storedIds().size(), 25);

    const QStringList lines = log.texts(Log::Level::Information);
    QVERIFY(lines.first().startsWith("SYNC "));
    QVERIFY(lines.first().endsWith(" - Beginning EssentialsClassSummary sync. Is Initial: YES"));
    const QString id = lines.first().section(' ', 1, 1);
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QVERIFY(lines.contains("Using fetch limit: 10"));
    QVERIFY(lines.contains("Committed 9 EssentialsClassSummary records"));
    QVERIFY(lines.contains("Committed 7 EssentialsClassSummary records"));
    QVERIFY(lines.contains("Committed 0 EssentialsClassSummary records"));
    QVERIFY(lines.contains(QStringLiteral("SYNC %1 - Sync Complete").arg(id)));
}

void TestEssentialsSync::updateModeRunsArchivedAndRecoveryStages() {
    setSettings({});
    serve(spaced(70));
    LogCapture log;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto done = m_sync->sync(true);
    waitForStages(log, 3);
    QVERIFY(done.isFulfilled());
    QCOMPARE(storedIds().size(), 70);

    const auto kinds = [this] {
        QStringList out;
        for (const auto& r : m_env->server().requests())
            if (r.route == Listing)
                out.append(r.query.queryItemValue("order") + r.query.queryItemValue("limit"));
            else if (r.route == Archived)
                out.append("archived");
        return out;
    };
    // A full update page (49 kept), a short one (21), the subsequent partial page, the
    // archived classes, then the initial pass, which has not run on this database: from the
    // current time to the end of the catalogue once, in pages of 10 (9 kept of each full one),
    // the short eighth page and the subsequent partial page.
    QStringList expected{"newer50", "newer50", "newer50", "archived"};
    for (int page = 0; page < 9; ++page)
        expected.append("older10");
    QCOMPARE(kinds(), expected);
    auto listing = listings();
    QCOMPARE(listing[0].query.queryItemValue("offset_field"), QStringLiteral("updated_at"));
    QCOMPARE(listing[0].query.queryItemValue("offset_time", QUrl::FullyDecoded),
             QStringLiteral("1970-01-01T00:00:00Z"));
    QCOMPARE(listing[3].query.queryItemValue("offset_field"), QStringLiteral("release_date"));
    QVERIFY(
        QDateTime::fromString(listing[3].query.queryItemValue("offset_time", QUrl::FullyDecoded),
                              Qt::ISODate) >= before);
    QVERIFY(m_sync->initialSyncProgress().complete);

    const QStringList lines = log.texts(Log::Level::Information);
    const QString id = lines.first().section(' ', 1, 1);
    QCOMPARE(
        lines.first(),
        QStringLiteral("SYNC %1 - Beginning EssentialsClassSummary sync. Is Initial: NO").arg(id));
    QVERIFY(lines.contains(
        QStringLiteral("SYNC %1 - (archived) - Beginning EssentialsClassSummary sync").arg(id)));
    QVERIFY(lines.contains(QStringLiteral("SYNC %1 - (archived) - Sync Complete").arg(id)));
    QVERIFY(lines.contains(QStringLiteral("Committed 0 EssentialsClassSummary records removal")));
    QVERIFY(lines.contains(
        QStringLiteral("SYNC %1 - (initial repeat) - Beginning EssentialsClassSummary sync")
            .arg(id)));
    QCOMPARE(lines.last(), QStringLiteral("SYNC %1 - (initial repeat) - Sync Complete").arg(id));

    // Once the pass has reached the end, the recovery paging asks for the classes released
    // before the earliest stored one: one empty page.
    m_env->server().clearRequests();
    m_sync->sync(true);
    waitForStages(log, 6);
    QCOMPARE(kinds(), (QStringList{"newer50", "archived", "older10"}));
    listing = listings();
    QCOMPARE(listing[1].query.queryItemValue("offset_time", QUrl::FullyDecoded),
             utc(fixtureTime() - 1));
}

void TestEssentialsSync::updateModeStartsAfterTheNewestStoredTime() {
    setSettings({});
    serve(spaced(3));
    LogCapture log;
    m_sync->sync(true);
    waitForStages(log, 3);
    m_env->server().clearRequests();
    // The newest stored server time is that of class 3 (day 2, +60 s).
    const auto done = m_sync->sync(true);
    waitForStages(log, 6);
    QVERIFY(done.isFulfilled());
    QCOMPARE(listings().first().query.queryItemValue("offset_time", QUrl::FullyDecoded),
             utc(fixtureTime(2 * 86400 + 61)));
}

void TestEssentialsSync::classesSharingTheLastSecondAreNotLost_data() {
    QTest::addColumn<bool>("initial");
    QTest::newRow("update mode, one update second") << false;
    QTest::newRow("initial mode, one release second") << true;
}

void TestEssentialsSync::classesSharingTheLastSecondAreNotLost() {
    QFETCH(bool, initial);
    setSettings({{"sync_allow_initial_mode", initial},
                 {"sync_initial_blocksize", 4},
                 {"sync_subsequent_blocksize", 4}});
    // Ten classes. Update mode: 4, 5 and 6 share one update second. Initial mode (newest
    // release first: 10, 9, 8, 7, 6...): 7 and 6 share one release second, and 10 shares its
    // update second with 7, so that stripping the first page by update time would drop 10
    // and move the boundary past it.
    QList<FixtureClass> classes = spaced(10);
    for (FixtureClass& c : classes) {
        if (initial) {
            c.released = fixtureTime(-1000 * (c.id == 6 ? 3 : 10 - c.id));
            c.updated = fixtureTime(100 + (c.id == 10 ? 7 : c.id));
        } else if (c.id >= 4 && c.id <= 6) {
            c.updated = fixtureTime(4 * 86400);
        }
    }
    serve(classes);
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, initial ? 1 : 3);
    QVERIFY(done.isFulfilled());
    QCOMPARE(storedIds().size(), 10);
    // The full first page lost its last shared second to the next page: 3 stored.
    QVERIFY(
        log.texts(Log::Level::Information).contains("Committed 3 EssentialsClassSummary records"));
}

void TestEssentialsSync::fullPageOfOneSecondIsFetchedAgainWithoutALimit() {
    setSettings({{"sync_subsequent_blocksize", 4}});
    QList<FixtureClass> classes = spaced(6);
    for (FixtureClass& c : classes)
        c.updated = fixtureTime(100);
    serve(classes);
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, 3);
    QVERIFY(done.isFulfilled());
    QCOMPARE(storedIds().size(), 6);
    QStringList limits;
    for (const auto& r : listings())
        if (r.query.queryItemValue("order") == "newer")
            limits.append(r.query.hasQueryItem("limit") ? r.query.queryItemValue("limit") : "none");
    // The full page is stripped bare, fetched again unlimited and stored, then one limited
    // subsequent partial page.
    QCOMPARE(limits, (QStringList{"4", "none", "4"}));
    QCOMPARE(listings()[1].query.queryItemValue("offset_time", QUrl::FullyDecoded),
             listings()[0].query.queryItemValue("offset_time", QUrl::FullyDecoded));
}

void TestEssentialsSync::unlimitedPagesAndShortPagesEndWithOneMorePage() {
    setSettings({{"sync_subsequent_blocksize", 0}});
    serve(spaced(7));
    LogCapture log;
    m_sync->sync(true);
    waitForStages(log, 3);
    QStringList limits;
    for (const auto& r : listings())
        if (r.query.queryItemValue("order") == "newer")
            limits.append(r.query.hasQueryItem("limit") ? r.query.queryItemValue("limit") : "none");
    QCOMPARE(limits, (QStringList{"none", "none"}));
    QCOMPARE(storedIds().size(), 7);
}

void TestEssentialsSync::aFailedPageKeepsEarlierPages_data() {
    QTest::addColumn<int>("goodPages");
    QTest::addColumn<StudioReply>("reply");
    QTest::newRow("third page: status 500") << 2 << StudioReply::failure(500, "boom");
    QTest::newRow("second page: dropped connection") << 1 << StudioReply::drop();
    QTest::newRow("third page: status 404") << 2 << StudioReply::failure(404, "gone");
    QTest::newRow("first page: not JSON")
        << 0 << StudioReply::raw(200, "application/json", "{\"result\": tr");
    QTest::newRow("second page: cut body")
        << 1 << StudioReply::fromRoute(0, StudioReply::Fault::CutBody);
}

void TestEssentialsSync::aFailedPageKeepsEarlierPages() {
    QFETCH(int, goodPages);
    QFETCH(StudioReply, reply);
    setSettings({{"sync_subsequent_blocksize", 5}});
    serve(spaced(20, 1, future()));
    for (int i = 0; i < goodPages; ++i)
        m_env->server().scriptNext(Listing, StudioReply::fromRoute(0));
    m_env->server().scriptNext(Listing, reply);
    // The network stack sends a request again once after a dropped connection: drop that too.
    if (reply.fault == StudioReply::Fault::DropConnection)
        m_env->server().scriptNext(Listing, reply);
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, 3);
    QVERIFY(done.isRejected());
    QVERIFY(!done.error());
    // A full page keeps all but its last record (the next page starts at it again).
    QCOMPARE(storedIds().size(), 4 * goodPages);
    const QStringList warnings = log.texts(Log::Level::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().endsWith(" - Sync Failed"));
    QVERIFY(!warnings.first().contains("("));
    // The archived stage and the recovery stage still ran.
    QCOMPARE(m_env->server().requests(Archived).size(), 1);
    QVERIFY(log.texts(Log::Level::Information).last().endsWith("(initial repeat) - Sync Complete"));

    // The next sync goes on from the stored boundary and gets everything.
    const auto again = m_sync->sync(true);
    waitForStages(log, 6);
    QVERIFY(again.isFulfilled());
    QCOMPARE(storedIds().size(), 20);
}

void TestEssentialsSync::aPageWhoseSaveFailsStoresNothing() {
    setSettings({{"sync_subsequent_blocksize", 5}});
    serve(spaced(20, 1, future()));
    // The database refuses class 8, on the second page.
    kit::RecordStore::inDatabase([](kit::Database& db) {
        QVERIFY(db.execute("CREATE TRIGGER refuse_summary BEFORE INSERT ON EssentialsClassSummary "
                           "WHEN NEW.identifier = '8' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, 3);
    QVERIFY(done.isRejected());
    QCOMPARE(storedIds(), (QStringList{"1", "2", "3", "4"}));
    QVERIFY(log.texts(Log::Level::Warning).contains("Error saving EssentialsClassSummary records"));
    // The page asked for while the failed one was written is dropped, and none comes after
    // it; the cache does not answer what the file lacks.
    QCOMPARE(listings().first().query.queryItemValue("order"), QStringLiteral("newer"));
    int updatePages = 0;
    for (const auto& r : listings())
        updatePages += r.query.queryItemValue("order") == "newer";
    QCOMPARE(updatePages, 3);
    QVERIFY(!m_stores->summaries.summaryWithIdentifier(QStringLiteral("5")));
}

void TestEssentialsSync::classesWithoutDatesAreLeftOut_data() {
    QTest::addColumn<bool>("initial");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("brokenValue"); // undefined: the key is left out
    QTest::newRow("initial: no release_date")
        << true << "release_date" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("initial: updated_at null")
        << true << "updated_at" << QJsonValue(QJsonValue::Null);
    QTest::newRow("initial: created_at not a date") << true << "created_at" << QJsonValue("soon");
    QTest::newRow("update: no updated_at")
        << false << "updated_at" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("update: release_date a number") << false << "release_date" << QJsonValue(17);
}

void TestEssentialsSync::classesWithoutDatesAreLeftOut() {
    QFETCH(bool, initial);
    QFETCH(QString, key);
    QFETCH(QJsonValue, brokenValue);
    setSettings({{"sync_allow_initial_mode", initial},
                 {"sync_initial_blocksize", 4},
                 {"sync_subsequent_blocksize", 4}});
    const QList<FixtureClass> classes = spaced(12);
    serve(classes);
    // The first page holds class 99, between two others in the page's order, and one of its
    // dates is missing or unreadable.
    const FixtureClass undated{99, fixtureTime(9 * 86400 + 43200), fixtureTime(86400 + 43200)};
    const QList<int> first = initial ? QList<int>{12, 11, 0, 10} : QList<int>{1, 2, 0, 3};
    QJsonArray page;
    for (int id : first)
        page.append(id ? summaryJson(classes[id - 1]) : summaryJson(undated, key, brokenValue));
    m_env->server().scriptNext(Listing, listingReply(page));
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, initial ? 1 : 3);
    QVERIFY(done.isFulfilled());

    QStringList all;
    for (const FixtureClass& c : classes)
        all.append(QString::number(c.id));
    all.sort();
    QCOMPARE(storedIds(), all);
    QVERIFY(log.texts(Log::Level::Warning)
                .contains(QStringLiteral("EssentialsClassSummary with identifier 99 left out of "
                                         "its page: no readable %1")
                              .arg(key)));
    // The next page starts from the classes of the page that have dates: 11 (initial) or 2
    // (update), the last of the page being stripped as usual.
    const auto requests = listings();
    QCOMPARE(value(requests[1], "offset_time"),
             initial ? utc(classes[10].released - 1) : utc(classes[1].updated + 1));
    for (const auto& r : requests)
        QVERIFY2(Iso8601::parse(value(r, "offset_time")), qPrintable(r.target));
}

void TestEssentialsSync::pagesWithNothingToPlace_data() {
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("stored");
    // A full page: the same window again without a limit, then the subsequent partial page.
    QTest::newRow("a full limited page") << 4 << QStringList{"4", "none", "4"} << 12;
    // An unlimited page: nothing after it would start anywhere else, so the paging ends.
    QTest::newRow("an unlimited page") << 0 << QStringList{"none"} << 0;
}

void TestEssentialsSync::pagesWithNothingToPlace() {
    QFETCH(int, blockSize);
    QFETCH(QStringList, limits);
    QFETCH(int, stored);
    setSettings({{"sync_allow_initial_mode", true}, {"sync_initial_blocksize", blockSize}});
    serve(spaced(12));
    QJsonArray page;
    for (qint64 id = 95; id < 99; ++id)
        page.append(summaryJson({id, fixtureTime(), fixtureTime()}, "release_date"));
    m_env->server().scriptNext(Listing, listingReply(page));
    LogCapture log;
    const auto done = m_sync->sync(true);
    waitForStages(log, 1);
    QVERIFY(done.isFulfilled());
    QStringList asked;
    for (const auto& r : listings())
        asked.append(r.query.hasQueryItem("limit") ? r.query.queryItemValue("limit") : "none");
    QCOMPARE(asked, limits);
    QCOMPARE(storedIds().size(), stored);
    QCOMPARE(log.texts(Log::Level::Warning).filter(" left out of its page: ").size(), 4);
    QVERIFY(m_sync->initialSyncProgress().complete);
}

void TestEssentialsSync::archivedClassesLoseTheirSummaries() {
    setSettings({});
    QList<FixtureClass> classes = spaced(6);
    serve(classes);
    LogCapture log;
    m_sync->sync(true);
    waitForStages(log, 3);
    QCOMPARE(storedIds().size(), 6);

    // Classes 2 and 5 are archived, and 99 was archived before it was ever stored.
    classes[1].archived = true;
    classes[4].archived = true;
    classes.append({99, fixtureTime(-86400), fixtureTime(-86400), true});
    serve(classes);
    int deleted = 0;
    const auto token = kit::NotificationCenter::defaultCenter().addObserver(
        kit::RecordDeleteNotification, EssentialsClassSummary::staticRecordClass().noticeObject(),
        [&](const kit::Notification& n) {
            deleted += kit::recordsInNotice<EssentialsClassSummary>(n.userInfo).size();
        });
    m_sync->sync(true);
    waitForStages(log, 6);
    QCOMPARE(storedIds(), (QStringList{"1", "3", "4", "6"}));
    QCOMPARE(deleted, 2);
    QVERIFY(log.texts(Log::Level::Information)
                .contains("Committed 3 EssentialsClassSummary records removal"));
}

void TestEssentialsSync::forcedSyncsRunOneAfterAnother() {
    setSettings({});
    serve(spaced(3));
    LogCapture log;
    const auto first = m_sync->sync(true);
    const auto second = m_sync->sync(true);
    waitForStages(log, 6);
    QVERIFY(first.isFulfilled());
    QVERIFY(second.isFulfilled());
    QStringList stages;
    for (const QString& line : log.texts(Log::Level::Information))
        if (line.startsWith("SYNC "))
            stages.append(line.section(" - ", 1));
    QCOMPARE(stages,
             (QStringList{
                 "Beginning EssentialsClassSummary sync. Is Initial: NO", "Sync Complete",
                 "(archived) - Beginning EssentialsClassSummary sync", "(archived) - Sync Complete",
                 "(initial repeat) - Beginning EssentialsClassSummary sync",
                 "(initial repeat) - Sync Complete",
                 "Beginning EssentialsClassSummary sync. Is Initial: NO", "Sync Complete",
                 "(archived) - Beginning EssentialsClassSummary sync", "(archived) - Sync Complete",
                 "(initial repeat) - Beginning EssentialsClassSummary sync",
                 "(initial repeat) - Sync Complete"}));
}

void TestEssentialsSync::rateLimiter_data() {
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<int>("syncs");
    QTest::newRow("default limit") << QJsonObject() << 1;
    QTest::newRow("limit 0") << QJsonObject{{"sync_ratelimit_seconds", 0}} << 2;
}

void TestEssentialsSync::rateLimiter() {
    QFETCH(QJsonObject, settings);
    QFETCH(int, syncs);
    setSettings(settings);
    serve(spaced(2));
    LogCapture log;
    const auto first = m_sync->sync(false);
    const auto second = m_sync->sync(false);
    // A refused sync settles at once, fulfilled.
    QTRY_VERIFY(!second.isPending());
    QVERIFY(second.isFulfilled());
    waitForStages(log, 3 * syncs);
    QVERIFY(first.isFulfilled());
    int primaries = 0;
    for (const QString& line : log.texts(Log::Level::Information))
        primaries += line.contains("Is Initial");
    QCOMPARE(primaries, syncs);
}

void TestEssentialsSync::destroyedWhileAStageWaits() {
    setSettings({});
    serve(spaced(3));
    // A reply a minute away: nothing here may wait for it.
    m_env->server().scriptNext(Listing, StudioReply::fromRoute(60000));
    const auto first = m_sync->sync(true);
    const auto second = m_sync->sync(true);
    QTRY_COMPARE_WITH_TIMEOUT(listings().size(), 1, 20000);
    // The first stage waits for its reply; the service goes without it, and neither caller
    // is left waiting.
    m_sync.reset();
    QCOMPARE(listings().first().replyStatus, 0); // never answered
    QTRY_VERIFY(!first.isPending() && !second.isPending());
    QVERIFY(first.isRejected());
    QVERIFY(second.isRejected());
}

void TestEssentialsSync::repliesFromBeforeACustomerSwitchAreDropped_data() {
    QTest::addColumn<QString>("route");       // the reply that arrives after the switch
    QTest::addColumn<QString>("newClass");    // stored for the new customer before it arrives
    QTest::addColumn<QString>("failedStage"); // the stage that drops it
    QTest::addColumn<QStringList>("afterNextSync");
    QTest::newRow("a listing page") << Listing << "7"
                                    << "Sync Failed" << QStringList{"1", "2", "3", "7"};
    // The previous customer's class 9 was archived; the new customer's class 9 stays.
    QTest::newRow("the archived deletion")
        << Archived << "9"
        << "(archived) - Sync Failed" << QStringList{"1", "2", "3"};
}

void TestEssentialsSync::repliesFromBeforeACustomerSwitchAreDropped() {
    QFETCH(QString, route);
    QFETCH(QString, newClass);
    QFETCH(QString, failedStage);
    QFETCH(QStringList, afterNextSync);
    setSettings({});
    // Released after today, so that the recovery paging (begun after the switch, from the new
    // customer's class, released long ago) finds nothing older.
    QList<FixtureClass> classes = spaced(3, 1, future());
    classes.append({9, future() - 86400, future() - 86400, true});
    serve(classes);
    m_env->server().scriptNext(route, StudioReply::fromRoute(3000));
    LogCapture log;
    const auto done = m_sync->sync(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_env->server().requests(route).size(), 1, 20000);

    // The customer changes while the reply is on its way, and the new customer's content
    // arrives first.
    switchCustomer();
    QCOMPARE(idsInFile(), QStringList());
    const auto own = summary(newClass, fixtureTime(-86400), fixtureTime(-86400));
    own->setTitle(QStringLiteral("Class %1").arg(newClass));
    own->setProgramIdentifier(QStringLiteral("1"));
    own->setServerCreatedAt(own->releaseDate());
    QCOMPARE(own->save(), kit::RecordSaveResult::Succeeded);
    waitForStages(log, 3);
    QCOMPARE(idsInFile(), QStringList{newClass});
    QCOMPARE(log.texts(Log::Level::Information).filter("The customer changed: ").size(), 1);
    const QStringList failures = log.texts(Log::Level::Warning).filter("Sync Failed");
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().section(" - ", 1), failedStage);
    // The caller learns of a dropped page; the archived stage is not the caller's.
    QCOMPARE(done.isRejected(), route == Listing);

    // A sync begun after the switch stores what it gets.
    const auto next = m_sync->sync(true);
    waitForStages(log, 6);
    QVERIFY(next.isFulfilled());
    QCOMPARE(idsInFile(), afterNextSync);
    QCOMPARE(log.texts(Log::Level::Information).filter("The customer changed: ").size(), 1);
}

void TestEssentialsSync::theRootOwnsTheServices() {
    // A root of the app's own wiring (no recording prefetcher registered on it).
    m_sync.reset();
    m_stores.reset();
    m_env.reset();
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->writeConfig({});
    m_env->loadConfiguration();
    serve(spaced(3));
    EssentialsSyncService& sync = EssentialsSyncService::shared();
    QCOMPARE(&sync, &m_env->root().service<EssentialsSyncService>());
    // The stores queue their artwork with the root's artwork queue.
    QCOMPARE(&m_env->root().service<ArtworkPrefetcher>(),
             static_cast<ArtworkPrefetcher*>(&EssentialsService::shared()));
    QCOMPARE(EssentialsService::shared().artworkFetchQueue().path(),
             QDir(m_env->documentsPath()).filePath("EssentialsService_TaskQueue.sqlite3"));
    QCOMPARE(sync.detailFetchQueue().path(),
             QDir(m_env->documentsPath()).filePath("EssentialsSyncService_TaskQueue.sqlite3"));
    LogCapture log;
    const auto done = sync.sync(true);
    waitForStages(log, 3);
    QVERIFY(done.isFulfilled());
    QCOMPARE(EssentialsClassSummaryService::shared().summaries().size(), 3);
    // The environment's root tears the workers down before the stores.
}

QTEST_MAIN(TestEssentialsSync)
#include "tst_essentialssync.moc"
