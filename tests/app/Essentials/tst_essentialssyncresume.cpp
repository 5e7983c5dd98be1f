// The first catalogue sync completes whatever interrupts it: a failed page, a service that
// stops while a page is on its way, a database from a build that kept no progress, and a
// process killed again and again, each time followed by a sync that goes on where the
// initial pass stopped, against the studio server over HTTP.

#include "App/AppRoot.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Sync/EssentialsSyncProgress.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Storage/StorageService.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/RateLimiter.h"
#include "kit/core/UserDefaults.h"
#include "kit/store/RecordStore.h"

#include "StudioCatalogue.h"
#include "support/AppTestEnvironment.h"
#include "support/CatalogueFixture.h"
#include "support/ContentStores.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <cstdio>
#include <cstring>

using kit::Log;

namespace {

const QString Listing = QStringLiteral("/essentials/classes");
constexpr const char* ChildFlag = "--sync-child";

/// Child mode: the app's root against the parent's fixture bundle and Documents folder; one
/// forced catalogue sync, as the Discover screen asks for it; says "synced" and ends when it
/// has ended well (unless it is killed first).
int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString bundle = QFile::decodeName(argv[2]);
    const QString documents = QFile::decodeName(argv[3]);
    kit::UserDefaults::standard().setStorageFile(QDir(documents).filePath("child-defaults.ini"));
    VortelaneUtility::setDocumentsRoot(documents);
    kit::Bundle::main().setResourceRoot(bundle);
    kit::Bundle::main().setInfoValue(QStringLiteral("VL_BUILD_TYPE"),
                                     AppTestEnvironment::BuildType);
    AppRoot root;
    ConfigService::shared().loadConfig(AppTestEnvironment::BuildType);
    BrandService::shared().loadBrandConfig();
    ConfigService::shared().applyBrand(BrandService::shared().brand().get());
    root.service<StorageService>().open();
    if (!kit::RecordStore::isOpen())
        return 2;
    const auto done = EssentialsSyncService::shared().sync(true);
    done.whenSettled([done] {
        if (done.isFulfilled()) {
            std::printf("synced\n");
            std::fflush(stdout);
        }
        QCoreApplication::exit(done.isFulfilled() ? 0 : 1);
    });
    return app.exec();
}

/// `count` classes released a day apart from `fixtureTime()`, each updated a minute after its
/// release, except the oldest, updated after all of them: a sync in update mode from the
/// newest update among the newest releases finds it, and nothing in between.
QList<FixtureClass> catalogue(int count) {
    QList<FixtureClass> list;
    for (int i = 0; i < count; ++i)
        list.append({i + 1, fixtureTime(i * 86400), fixtureTime(i * 86400 + 60)});
    list.front().updated = fixtureTime(count * 86400);
    return list;
}

QString utc(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace

class TestEssentialsSyncResume : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void anInterruptedFirstSyncGoesOn_data();
    void anInterruptedFirstSyncGoesOn();
    void storedSummariesWithoutProgressRunTheInitialPassOnce_data();
    void storedSummariesWithoutProgressRunTheInitialPassOnce();
    void anEmptiedCatalogueBeginsANewPass();
    void aKilledFirstSyncEndsWithEveryClass();

private:
    void setSettings(const QJsonObject& settings);
    void makeService();
    /// Syncs and waits until the sync's stages have logged their outcome; the caller's promise.
    kit::Promise<void> syncAndWait(LogCapture& log);
    QList<RecordedRequest> listings() const { return m_env->server().requests(Listing); }
    /// The identifiers of the summaries the database file holds, sorted.
    QStringList idsInFile() const;

    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
    std::unique_ptr<EssentialsSyncService> m_sync;
};

void TestEssentialsSyncResume::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
    kit::RateLimiter::shared().resetAll();
}

void TestEssentialsSyncResume::cleanup() {
    m_sync.reset();
    m_stores.reset();
    m_env.reset();
}

void TestEssentialsSyncResume::setSettings(const QJsonObject& settings) {
    m_env->writeConfig(settings);
    m_env->loadConfiguration();
}

void TestEssentialsSyncResume::makeService() {
    m_sync = m_stores->makeSync(
        QDir(m_env->documentsPath()).filePath(EssentialsSyncService::DetailQueueFileName));
}

kit::Promise<void> TestEssentialsSyncResume::syncAndWait(LogCapture& log) {
    log.clear();
    // An initial-mode sync has one stage, an update-mode sync three.
    const auto ended = [&log] {
        int n = 0;
        for (const QString& line : log.lines())
            n += line.endsWith(QLatin1String("Sync Complete")) ||
                 line.endsWith(QLatin1String("Sync Failed"));
        return n;
    };
    const auto stages = [&log] {
        return log.lines().filter(QLatin1String("Is Initial: YES")).isEmpty() ? 3 : 1;
    };
    const auto done = m_sync->sync(true);
    // The caller sees a pending promise when the stages do not end in time.
    if (!QTest::qWaitFor([&] { return !done.isPending() && ended() == stages(); }, 60000))
        qWarning("the sync's stages did not end in time");
    return done;
}

QStringList TestEssentialsSyncResume::idsInFile() const {
    QStringList out;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto r = db.query("SELECT identifier FROM EssentialsClassSummary");
        for (const auto& row : r.rows)
            out.append(row.front().toText());
    });
    out.sort();
    return out;
}

void TestEssentialsSyncResume::anInterruptedFirstSyncGoesOn_data() {
    QTest::addColumn<int>("pages");    // stored before the interruption
    QTest::addColumn<bool>("failure"); // the next page fails; else the service stops meanwhile
    // 50 classes in pages of 10: five full pages keep 9 each, the sixth holds the last 5 and
    // the seventh, the subsequent partial page, is empty.
    QTest::newRow("after the first page, quit") << 1 << false;
    QTest::newRow("after the third page, quit") << 3 << false;
    QTest::newRow("after the last full page, quit") << 5 << false;
    QTest::newRow("after the last page, quit") << 6 << false;
    QTest::newRow("the first page fails") << 0 << true;
    QTest::newRow("the second page fails") << 1 << true;
    QTest::newRow("the fourth page fails") << 3 << true;
    QTest::newRow("the last page fails") << 5 << true;
}

void TestEssentialsSyncResume::anInterruptedFirstSyncGoesOn() {
    QFETCH(int, pages);
    QFETCH(bool, failure);
    setSettings({{"sync_allow_initial_mode", true}});
    const QList<FixtureClass> classes = catalogue(50);
    QString error;
    QVERIFY2(serveClasses(m_env->server(), classes, &error), qPrintable(error));
    makeService();

    for (int i = 0; i < pages; ++i)
        m_env->server().scriptNext(Listing, StudioReply::fromRoute(0));
    m_env->server().scriptNext(Listing, failure ? StudioReply::failure(500, "boom")
                                                : StudioReply::fromRoute(3000));
    LogCapture log;
    const auto first = m_sync->sync(true);
    QTRY_COMPARE_WITH_TIMEOUT(int(listings().size()), pages + 1, 20000);
    // The next page is asked for once the pages before it are stored.
    if (failure) {
        QTRY_VERIFY_WITH_TIMEOUT(!first.isPending(), 20000);
    } else {
        m_sync.reset(); // the app quits while the next page is on its way
        makeService();
    }
    QVERIFY(first.isRejected());
    const int stored = qMin(pages * 9, 50);
    QCOMPARE(idsInFile().size(), stored);
    const EssentialsSyncProgress progress = m_sync->initialSyncProgress();
    QCOMPARE(progress.complete, pages == 6);
    if (pages > 0)
        QCOMPARE(progress.reached->toSecsSinceEpoch(), classes[50 - stored].released);

    // The next start goes on with the initial pass from the release it reached.
    m_env->server().clearRequests();
    const auto resumed = syncAndWait(log);
    QVERIFY(resumed.isFulfilled());
    QStringList all;
    for (const FixtureClass& c : classes)
        all.append(QString::number(c.id));
    all.sort();
    QCOMPARE(idsInFile(), all);
    QVERIFY(m_sync->initialSyncProgress().complete);
    const QString beginning = log.texts(Log::Level::Information).first();
    if (pages < 6) {
        QVERIFY(beginning.endsWith("Is Initial: YES"));
        if (pages > 0)
            QCOMPARE(listings().first().query.queryItemValue("offset_time", QUrl::FullyDecoded),
                     utc(classes[50 - stored].released - 1));
        // Only the pages not stored yet, and the subsequent partial page.
        QCOMPARE(int(listings().size()), 7 - pages);
    } else {
        QVERIFY(beginning.endsWith("Is Initial: NO")); // the pass had reached the end
    }
}

void TestEssentialsSyncResume::storedSummariesWithoutProgressRunTheInitialPassOnce_data() {
    QTest::addColumn<bool>("initialMode");
    QTest::newRow("initial mode allowed") << true;
    QTest::newRow("update mode only") << false;
}

void TestEssentialsSyncResume::storedSummariesWithoutProgressRunTheInitialPassOnce() {
    QFETCH(bool, initialMode);
    setSettings({{"sync_allow_initial_mode", initialMode}});
    const QList<FixtureClass> classes = catalogue(30);
    QString error;
    QVERIFY2(serveClasses(m_env->server(), classes, &error), qPrintable(error));
    makeService();
    // A database as an interrupted first sync of an earlier build left it: the newest
    // releases, the class updated last, and no progress of the initial pass.
    for (const int i : {29, 28, 27, 0}) {
        auto s = std::make_shared<EssentialsClassSummary>();
        s->setIdentifier(QString::number(classes[i].id));
        s->setTitle(QStringLiteral("Class %1").arg(classes[i].id));
        s->setProgramIdentifier(QStringLiteral("501"));
        s->setReleaseDate(QDateTime::fromSecsSinceEpoch(classes[i].released, QTimeZone::utc()));
        s->setServerCreatedAt(s->releaseDate());
        s->setServerUpdatedAt(QDateTime::fromSecsSinceEpoch(classes[i].updated, QTimeZone::utc()));
        QCOMPARE(m_stores->summaries.saveSummary(s), kit::RecordSaveResult::Succeeded);
    }
    QVERIFY(!m_sync->initialSyncProgress().complete);

    LogCapture log;
    QVERIFY(syncAndWait(log).isFulfilled());
    QCOMPARE(idsInFile().size(), 30);
    QVERIFY(m_sync->initialSyncProgress().complete);
    const QStringList lines = log.texts(Log::Level::Information);
    QCOMPARE(lines.first().endsWith("Is Initial: YES"), initialMode);
    // The initial pass began at the current time, whatever was stored.
    const auto requests = listings();
    const auto pass = std::find_if(requests.cbegin(), requests.cend(), [](const auto& r) {
        return r.query.queryItemValue("order") == QLatin1String("older");
    });
    QVERIFY(pass != requests.cend());
    QVERIFY(QDateTime::fromString(pass->query.queryItemValue("offset_time", QUrl::FullyDecoded),
                                  Qt::ISODate) > QDateTime::currentDateTimeUtc().addSecs(-600));

    // Once only: the next sync is an update, and its recovery paging asks below the earliest
    // stored release.
    m_env->server().clearRequests();
    QVERIFY(syncAndWait(log).isFulfilled());
    QVERIFY(log.texts(Log::Level::Information).first().endsWith("Is Initial: NO"));
    QCOMPARE(listings().last().query.queryItemValue("offset_time", QUrl::FullyDecoded),
             utc(classes[0].released - 1));
}

void TestEssentialsSyncResume::anEmptiedCatalogueBeginsANewPass() {
    setSettings({{"sync_allow_initial_mode", true}});
    QList<FixtureClass> classes = catalogue(12);
    QString error;
    QVERIFY2(serveClasses(m_env->server(), classes, &error), qPrintable(error));
    makeService();
    LogCapture log;
    QVERIFY(syncAndWait(log).isFulfilled());
    QVERIFY(m_sync->initialSyncProgress().complete);

    // The stored content goes (as when another customer is picked); the next sync is a new
    // initial pass from the current time, and a failure in it is resumed like the first.
    m_sync.reset();
    for (const auto& summary : m_stores->summaries.summaries())
        m_stores->summaries.invalidateCacheForSummaryIdentifier(summary->identifier());
    kit::RecordStore::inDatabase(
        [](kit::Database& db) { QVERIFY(db.execute("DELETE FROM EssentialsClassSummary")); });
    makeService();
    m_env->server().clearRequests();
    m_env->server().scriptNext(Listing, StudioReply::fromRoute(0));
    m_env->server().scriptNext(Listing, StudioReply::failure(500, "boom"));
    QVERIFY(syncAndWait(log).isRejected());
    QVERIFY(log.texts(Log::Level::Information).first().endsWith("Is Initial: YES"));
    QCOMPARE(idsInFile().size(), 9);
    QVERIFY(!m_sync->initialSyncProgress().complete);
    QVERIFY(syncAndWait(log).isFulfilled());
    QCOMPARE(idsInFile().size(), 12);
}

void TestEssentialsSyncResume::aKilledFirstSyncEndsWithEveryClass() {
    setSettings({{"sync_allow_initial_mode", true}});
    constexpr int Classes = 3000;
    m_env->server().setGeneratedCatalogue(Classes, 20261218);
    const auto studio = m_env->server().data().defaultStudio();
    QVERIFY(studio);
    QStringList listed;
    for (const auto* c :
         m_env->server().data().catalogue()->list(studio->id, StudioCatalogue::Field::ReleaseDate,
                                                  StudioCatalogue::Order::Older, std::nullopt, 0))
        listed.append(QString::number(c->id));
    listed.sort();
    QCOMPARE(listed.size(), Classes);

    const auto startChild = [this](QProcess& child) {
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({ChildFlag, m_env->bundle().root(), m_env->documentsPath()});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        return child.waitForStarted();
    };
    // Each round kills the child (SIGKILL) once the server has seen a random number of its
    // page requests: the kill falls anywhere in a page's request, reply or save. The pass has
    // more than 300 pages of 10 (9 kept): eight rounds of at most 30 never reach its end.
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 8; ++round) {
        const qsizetype before = listings().size();
        const qsizetype target = before + random->bounded(1, 31);
        qInfo("round %d: killed after %lld page requests", round, qlonglong(target - before));
        QProcess child;
        QVERIFY(startChild(child));
        QTRY_VERIFY_WITH_TIMEOUT(
            listings().size() >= target || child.state() == QProcess::NotRunning, 60000);
        QCOMPARE(child.state(), QProcess::Running); // not ended before it was killed
        child.kill();
        QVERIFY(child.waitForFinished());
    }
    const QStringList beforeLastRun = idsInFile();
    QVERIFY(!beforeLastRun.isEmpty());
    QVERIFY(beforeLastRun.size() < Classes);

    // An undisturbed run stores every listed class.
    QProcess child;
    QVERIFY(startChild(child));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardOutput().contains("synced"));
    QCOMPARE(idsInFile(), listed);
    QString check;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        check = db.query("PRAGMA integrity_check").rows.front().front().toText();
    });
    QCOMPARE(check, QStringLiteral("ok"));
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], ChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestEssentialsSyncResume test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_essentialssyncresume.moc"
