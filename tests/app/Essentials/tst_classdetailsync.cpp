// The class-detail fetch and save, the detail queue, the start-up tasks and the notice
// handlers of EssentialsSyncService, against the studio server's demo catalogue over HTTP.

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Account/AccountService.h"
#include "Services/Customer/CustomerService.h"

#include "kit/core/Iso8601.h"
#include "kit/core/Log.h"
#include "kit/core/RateLimiter.h"
#include "kit/json/JsonMapper.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

#include "StudioCatalogue.h"
#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <vector>

using kit::Log;
using kit::RecordStore;

// Drives the sync service from outside: a test loads settings, usually syncs the summaries,
// scripts the server's next replies, asks for a class and then judges request counts, table rows,
// record notices, log lines and the returned result. The summaries come first because the decision
// to fetch a detail compares the stored class with its summary. A service has to be built after
// its settings are loaded, and a log capture or notice counter has to exist before the action it
// observes. The fixture is rebuilt for each data row, so request counts and tables start from
// zero, while process-wide singletons live on between rows.
class TestClassDetailSync : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void currencyCheck_data();
    void currencyCheck();
    void anUnchangedCompleteClassIsNotWritten();
    void storesTheWholeClassInOneBatch();
    void aClassWithoutPlaylistAsksForNone();
    void failuresStoreNothing_data();
    void failuresStoreNothing();
    void routinesRemovedOnTheServerGo();
    void aFailedSaveRollsEverythingBack();
    void queueingTwiceKeepsOneTask();
    void aTaskWithoutSummaryIsAbandoned();
    void failedTasksAndRetries_data();
    void failedTasksAndRetries();
    void launchQueuesStaleAndMissingDetails_data();
    void launchQueuesStaleAndMissingDetails();
    void launchQueuesALargeCatalogueInOrder();
    void noticesQueueDetails_data();
    void noticesQueueDetails();
    void aDamagedDetailQueueFileIsReplaced();
    void repliesFromBeforeACustomerSwitchAreDropped_data();
    void repliesFromBeforeACustomerSwitchAreDropped();

private:
    // The helpers below that contain QVERIFY or QCOMPARE return void, and a failed check leaves
    // just the helper. The calling test is marked as failed but runs on, so a later failure may be
    // a consequence of an earlier one.
    void setSettings(const QJsonObject& settings, bool makeService = true);
    void makeService();
    QString queuePath() const;
    void signIn();
    /// Syncs the catalogue's summaries (update mode) and waits for the three stages.
    void syncSummaries();
    /// The detail of a catalogue class as the server keeps it, links made absolute.
    QJsonObject detail(qint64 id) const;
    // Stores a class straight into the database, without a request, so that a test can choose its
    // completeness and server time.
    void storeClass(qint64 id, bool complete, const QDateTime& serverUpdatedAt);
    int detailRequests() const;

    // Declared in order of dependence: the stores live under the environment's root and the
    // service works on the stores. Members are destroyed in reverse, which matches cleanup().
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
    std::unique_ptr<EssentialsSyncService> m_sync;
};

namespace {

const QString DetailRoute = QStringLiteral("/essentials/classes/%@");
const QString PlaylistRoute = QStringLiteral("/playlists/%@");

// Runs a query that yields one number, such as COUNT(*). The result stays -1 when the query fails,
// so a mistyped table name cannot pass as an expected 0. A null argument selects the form without
// bindings, while an empty but non-null string is still bound.
qint64 rows(kit::Sql sql, const QString& argument = {}) {
    qint64 n = -1;
    RecordStore::inDatabase([&](kit::Database& db) {
        const auto r = argument.isNull() ? db.query(sql) : db.query(sql, {argument});
        if (r.ok)
            n = r.rows.front().front().toInteger();
    });
    return n;
}

// The texts passed in end in Z, so they are read as UTC and do not depend on the machine's time
// zone.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Wraps a detail object in the outer object that a scripted reply needs, with the class under
// "response".
StudioReply envelope(const QJsonObject& response) {
    return StudioReply::json(QJsonObject{{"result", true}, {"response", response}});
}

/// Counts the record layer's notices per record type and name while it lives.
struct Notices {
    // The observer holds this object's address, so a Notices must stay where it was made; a copy
    // or a move would leave the counting tied to the first object. The any-change notice is left
    // out so that one change to a record type does not count twice.
    Notices() {
        token = kit::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const kit::Notification& n) {
                if (n.name.startsWith("Record") && n.name != kit::RecordAnyChangeNotification)
                    ++posts;
            });
    }
    int posts = 0;
    kit::Observation token;
};

/// The identifiers of the detail tasks queued so far, in the order of their log lines.
QStringList queuedIdentifiers(const LogCapture& log) {
    // Takes the last word of each matching line: "Enqueuing background sync of EssentialsClass
    // with identifier: 1001" gives "1001". A class queued twice appears twice, since this reads
    // the log and not the queue.
    QStringList identifiers;
    for (const QString& line :
         log.texts(Log::Level::Debug).filter("Enqueuing background sync of EssentialsClass"))
        identifiers.append(line.section(QLatin1Char(' '), -1));
    return identifiers;
}

} // namespace

// Runs before each test row. The rate limiter is shared by the whole process, so without the reset
// the requests of one row could hold back those of the next.
void TestClassDetailSync::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
    kit::RateLimiter::shared().resetAll();
}

// Tears down in reverse order of creation, so that the service goes while its stores exist, and
// the stores while their environment exists.
void TestClassDetailSync::cleanup() {
    m_sync.reset();
    m_stores.reset();
    m_env.reset();
}

QString TestClassDetailSync::queuePath() const {
    return QDir(m_env->documentsPath()).filePath(EssentialsSyncService::DetailQueueFileName);
}

// The new service is built before the assignment destroys a previous one. A test that restarts the
// service must therefore reset m_sync first, or two services would briefly share one queue file.
void TestClassDetailSync::makeService() {
    m_sync = m_stores->makeSync(queuePath());
}

// Writes and loads the configuration before building the service. Pass false to prepare files,
// rows or a log capture before the service's start-up work begins.
void TestClassDetailSync::setSettings(const QJsonObject& settings, bool make) {
    m_env->writeConfig(settings);
    m_env->loadConfiguration();
    if (make)
        makeService();
}

// Signs in the demo member and waits for it. This stores a subscription, which posts record
// notices of its own and can queue details, so a test that counts either starts counting
// afterwards or expects them.
void TestClassDetailSync::signIn() {
    const auto signedIn =
        AccountService::shared().authenticate("maya.okafor@example.com", "harbour-demo-7");
    QTRY_VERIFY_WITH_TIMEOUT(!signedIn.isPending(), 20000);
    QVERIFY(signedIn.isFulfilled());
    QVERIFY(AccountService::shared().hasAccountAndValidSubscription());
}

void TestClassDetailSync::syncSummaries() {
    // The capture starts before the sync, so the closing log line cannot be missed. That line
    // marks the end of the last stage, by which time the returned result must be fulfilled too.
    LogCapture log;
    const auto done = m_sync->sync(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("(initial repeat) - Sync"), 20000);
    QVERIFY(done.isFulfilled());
    QCOMPARE(m_stores->summaries.summaries().size(), 25); // the demo studio's live classes
}

// Reads the catalogue directly and makes no request, so it leaves the request counts alone. It
// serves both as the expected value and as the base of altered replies. An unknown id gives an
// empty object.
QJsonObject TestClassDetailSync::detail(qint64 id) const {
    const auto catalogue = m_env->server().data().catalogue();
    const auto* c = catalogue->classById(id);
    if (!c)
        return {};
    QByteArray text = QJsonDocument(catalogue->detail(*c)).toJson();
    // Replacing the placeholder in the serialized text reaches links at any depth, without walking
    // the object.
    text.replace("{base}", m_env->server().baseUrl().toString().toUtf8());
    QJsonObject o = QJsonDocument::fromJson(text).object();
    // Fixed here whoever is signed in, so a reply scripted from this object is complete even
    // without a member, unlike the server's own answer.
    o["complete"] = true;
    o["purchase_status"] = QJsonObject{{"purchased", false}};
    return o;
}

// Builds the class through the same API model that maps a server reply, then overrides the two
// values on which the fetch decision rests.
void TestClassDetailSync::storeClass(qint64 id, bool complete, const QDateTime& serverUpdatedAt) {
    const auto model = kit::JsonMapper::model<EssentialsClassDetailAPIModelV1>(detail(id));
    QVERIFY(model.ok());
    const auto cls = model.value().classModel();
    cls->setComplete(complete);
    cls->setServerUpdatedAt(serverUpdatedAt);
    QVERIFY(m_stores->saveWholeClass(cls));
}

// Counts requests for any class, not for one identifier.
int TestClassDetailSync::detailRequests() const {
    return m_env->server().requests(DetailRoute).size();
}

void TestClassDetailSync::currencyCheck_data() {
    QTest::addColumn<bool>("member");   // a member with a valid subscription is signed in
    QTest::addColumn<int>("stored");    // 0: no class, 1: incomplete, 2: complete
    QTest::addColumn<bool>("sameTime"); // the stored class has the summary's server time
    QTest::addColumn<bool>("fetched");
    // An incomplete class that is up to date is fetched again just when a member is signed in, as
    // the next row shows. Without a member the server would again answer with an incomplete class.
    QTest::newRow("current, no member") << false << 1 << true << false;
    QTest::newRow("current, member, stored incomplete") << true << 1 << true << true;
    QTest::newRow("current, member, stored complete") << true << 2 << true << false;
    QTest::newRow("out of date") << false << 2 << false << true;
    QTest::newRow("nothing stored") << false << 0 << false << true;
}

void TestClassDetailSync::currencyCheck() {
    QFETCH(bool, member);
    QFETCH(int, stored);
    QFETCH(bool, sameTime);
    QFETCH(bool, fetched);
    setSettings({});
    syncSummaries();
    if (member)
        signIn();
    // Has to equal the time the demo catalogue gives class 1001, or the rows marked as current
    // would be out of date and cause a fetch.
    const QDateTime summaryTime = utc("2026-04-06T14:32:07Z"); // class 1001
    // With sameTime false the class is stored as of 2026-04-03T14:32:07Z, three days behind its
    // summary.
    if (stored)
        storeClass(1001, stored == 2, sameTime ? summaryTime : summaryTime.addDays(-3));
    const auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    QCOMPARE(detailRequests(), fetched ? 1 : 0);
    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("1001"));
    // Holds in both directions: a class that was stored survives a skipped fetch, and a class that
    // was missing exists after a fetch.
    QCOMPARE(bool(cls), stored || fetched);
    if (fetched) {
        QCOMPARE(cls->serverUpdatedAt(), summaryTime);
        // In the "out of date" row a complete class was stored and nobody is signed in, so the
        // fetch has to turn complete from true to false.
        QCOMPARE(cls->complete(), member); // the server's answer for this member
    }
}

// Covers a fetch that turns out to be needless. The times 6 and 7 April differ, so a request goes
// out, but the reply bears the stored time of 6 April, and the service then neither asks for the
// playlist nor saves.
void TestClassDetailSync::anUnchangedCompleteClassIsNotWritten() {
    setSettings({});
    syncSummaries();
    // The stored complete class carries the server's time, the summary another one.
    storeClass(1001, true, utc("2026-04-06T14:32:07Z"));
    auto summary = m_stores->summaries.summaryWithIdentifier(QStringLiteral("1001"));
    summary->setServerUpdatedAt(utc("2026-04-07T00:00:00Z"));
    QCOMPARE(summary->save(), kit::RecordSaveResult::Succeeded);
    // Created after the two saves above, whose own notices would otherwise be counted.
    Notices notices;
    const auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    QCOMPARE(detailRequests(), 1);
    QCOMPARE(m_env->server().requests(PlaylistRoute).size(), 0);
    QCOMPARE(notices.posts, 0);
}

void TestClassDetailSync::storesTheWholeClassInOneBatch() {
    setSettings({});
    syncSummaries();
    // Needed for the complete() check below, since the server answers a visitor with an incomplete
    // class. It comes before the notice counter because signing in stores records too.
    signIn();
    Notices notices;
    const auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    QVERIFY(!done.error());

    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("1001"));
    QVERIFY(cls);
    QVERIFY(cls->complete());
    // The expected values come from the catalogue itself, so the checks follow the demo data if
    // its routines change.
    const QJsonObject server = detail(1001);
    const QJsonArray routines = server["routines"].toArray();
    QCOMPARE(cls->routines().size(), routines.size());
    for (int i = 0; i < routines.size(); ++i) {
        const auto routine = cls->routines()[i];
        QCOMPARE(routine->identifier(), QString::number(routines.at(i)["id"].toInteger()));
        // The position is the index in the server's list, starting at 0.
        QCOMPARE(routine->position(), quint64(i));
        QCOMPARE(routine->classIdentifier(), QStringLiteral("1001"));
        QCOMPARE(routine->exercises().size(), routines.at(i)["exercises"].toArray().size());
    }
    // Guides under "class_<id>" and "routine_<id>".
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide WHERE identifier = ?", "class_1001"), 1);
    const QString firstRoutine = QString::number(routines.at(0)["id"].toInteger());
    // A routine without a guide must leave no guide row, so the expected count follows the reply:
    // 1 with a guide, 0 without.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide WHERE identifier = ?",
                  "routine_" + firstRoutine),
             routines[0].toObject().contains("guide") ? 1 : 0);
    // The playlist, with the class's artwork, its tracks and join records.
    const auto playlist = m_stores->playlists.playlistWithIdentifier(cls->playlistIdentifier());
    QVERIFY(playlist);
    QCOMPARE(playlist->artworkURL(), cls->artworkURL());
    QVERIFY(!playlist->tracks().isEmpty());
    // There is one join record per track. The count would differ if a track were saved without its
    // link to the playlist.
    QCOMPARE(rows("SELECT COUNT(*) FROM PlaylistTrack WHERE playlistIdentifier = ?",
                  cls->playlistIdentifier()),
             playlist->tracks().size());
    // One batch: each record type's insert notice once (class, routines, exercises, columns,
    // guides, playlist, tracks, joins).
    QCOMPARE(notices.posts, 8);
}

// Class 1005 has no playlist in the demo catalogue. The sync must still be fulfilled and store the
// class, and not wait for a second reply or ask for an empty identifier.
void TestClassDetailSync::aClassWithoutPlaylistAsksForNone() {
    setSettings({});
    syncSummaries();
    const auto done = m_sync->syncClassDetailForIdentifier("1005");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("1005")));
    QCOMPARE(m_env->server().requests(PlaylistRoute).size(), 0);
}

void TestClassDetailSync::failuresStoreNothing_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<StudioReply>("reply");
    QTest::addColumn<int>("times");
    QTest::newRow("detail: status 500") << DetailRoute << StudioReply::failure(500, "boom") << 1;
    // Scripted twice, so that a repeat of the request after the first drop meets the same fault
    // and not a good reply.
    QTest::newRow("detail: dropped connection") << DetailRoute << StudioReply::drop() << 2;
    QTest::newRow("playlist: status 500")
        << PlaylistRoute << StudioReply::failure(500, "boom") << 1;
    QTest::newRow("playlist: cut body")
        << PlaylistRoute << StudioReply::fromRoute(0, StudioReply::Fault::CutBody) << 1;
    // An empty reply in this row and the three after it is a placeholder. The test builds the real
    // one from words in the row's name, so renaming a row changes what it tests.
    QTest::newRow("detail: a routine's exercises not a list") << DetailRoute << StudioReply() << 1;
    QTest::newRow("detail: a routine's exercise cannot be built")
        << DetailRoute << StudioReply() << 1;
    // A class that cannot be placed by its dates is named and left out.
    QTest::newRow("detail: no updated_at") << DetailRoute << StudioReply() << 1;
    QTest::newRow("detail: release_date not a date") << DetailRoute << StudioReply() << 1;
}

// Whichever of the two requests fails, the outcome is the same: a rejected result without an error
// and six empty tables. In the playlist rows the detail has already arrived intact, so this also
// shows that the class is not saved ahead of its playlist.
void TestClassDetailSync::failuresStoreNothing() {
    QFETCH(QString, route);
    QFETCH(StudioReply, reply);
    QFETCH(int, times);
    setSettings({});
    syncSummaries();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag.contains("routine's")) {
        QJsonObject broken = detail(1001);
        QJsonArray routines = broken["routines"].toArray();
        // The second routine is broken and the first left intact, so the whole class has to be
        // refused and not just the bad part.
        QJsonObject second = routines[1].toObject();
        if (tag.contains("not a list"))
            second["exercises"] = QStringLiteral("missing");
        else
            second["exercises"] = QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"style", 3}}};
        routines[1] = second;
        broken["routines"] = routines;
        reply = envelope(broken);
    }
    QString missingDate;
    // Matches the two rows about dates: "updated_at" contains "date" as well. A new row whose name
    // contains this word would also take this branch.
    if (tag.contains("date")) {
        QJsonObject undated = detail(1001);
        // One row removes updated_at altogether, the other keeps release_date with text that is no
        // date. Both must lead to the same warning, which names the field.
        missingDate = tag.contains("updated_at") ? "updated_at" : "release_date";
        if (missingDate == "updated_at")
            undated.remove(missingDate);
        else
            undated[missingDate] = QStringLiteral("next week");
        reply = envelope(undated);
    }
    // Scripted after the summaries are synced and directly before the fetch, so that the fault
    // meets the request under test.
    for (int i = 0; i < times; ++i)
        m_env->server().scriptNext(route, reply);
    LogCapture log;
    const auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isRejected());
    // Rejected, yet with no error attached: a caller has to look at the state and not at the error
    // to notice the failure.
    QVERIFY(!done.error());
    if (!missingDate.isEmpty())
        QVERIFY(log.texts(Log::Level::Warning)
                    .contains("EssentialsClass with identifier 1001 not stored: no readable " +
                              missingDate));
    // Checks the parts as well as the class, since a partial save could leave routines, guides or
    // tracks without an owner.
    for (kit::Sql sql :
         {kit::Sql("SELECT COUNT(*) FROM EssentialsClass"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsRoutine"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsExercise"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsGuide"),
          kit::Sql("SELECT COUNT(*) FROM Playlist"), kit::Sql("SELECT COUNT(*) FROM Track")})
        QCOMPARE(rows(sql), 0);
}

// Syncs class 1001 twice, the second time with its first routine gone. The record has to be
// deleted, not merely left out of the class, and the remaining routines move up, so that the
// former second one gets position 0.
void TestClassDetailSync::routinesRemovedOnTheServerGo() {
    setSettings({});
    syncSummaries();
    auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(done.isFulfilled(), 20000);
    QJsonObject changed = detail(1001);
    QJsonArray routines = changed["routines"].toArray();
    const QString removed = QString::number(routines.at(0)["id"].toInteger());
    routines.removeFirst();
    changed["routines"] = routines;
    // The reply needs a new time, because a reply with the stored time can be taken as unchanged
    // and skipped.
    changed["updated_at"] = "2026-12-01T00:00:00Z";
    m_env->server().scriptNext(DetailRoute, envelope(changed));
    // Makes the stored class out of date, so that the second call sends a request. The time is set
    // without a save, so the test relies on the service seeing the same summary object that the
    // store hands out here.
    m_stores->summaries.summaryWithIdentifier(QStringLiteral("1001"))
        ->setServerUpdatedAt(utc("2026-12-01T00:00:00Z"));
    done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isFulfilled());
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsRoutine WHERE identifier = ?", removed), 0);
    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("1001"));
    QCOMPARE(cls->routines().size(), routines.size());
    for (int i = 0; i < routines.size(); ++i) {
        QCOMPARE(cls->routines()[i]->identifier(),
                 QString::number(routines.at(i)["id"].toInteger()));
        QCOMPARE(cls->routines()[i]->position(), quint64(i));
    }
}

// The first sync creates the rows, because the trigger set up below fires on updates and not on
// inserts. The second sync then fails inside the database, and neither the tables, the notices nor
// the stores may show any of it.
void TestClassDetailSync::aFailedSaveRollsEverythingBack() {
    setSettings({});
    syncSummaries();
    auto done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(done.isFulfilled(), 20000);
    const QString title = m_stores->classes.classWithIdentifier(QStringLiteral("1001"))->title();

    // A new version renames the class and every routine; the database refuses the second.
    QJsonObject changed = detail(1001);
    QJsonArray routines = changed["routines"].toArray();
    for (int i = 0; i < routines.size(); ++i) {
        QJsonObject r = routines[i].toObject();
        // The reply's "name" is stored as the title, which is what the checks below look for.
        r["name"] = QStringLiteral("Renamed %1").arg(i);
        routines[i] = r;
    }
    changed["routines"] = routines;
    changed["name"] = "Renamed class";
    changed["updated_at"] = "2026-12-01T00:00:00Z";
    m_env->server().scriptNext(DetailRoute, envelope(changed));
    m_stores->summaries.summaryWithIdentifier(QStringLiteral("1001"))
        ->setServerUpdatedAt(utc("2026-12-01T00:00:00Z"));
    // Refusing the second routine leaves room for writes that succeed before it, and these are
    // what the rollback has to undo.
    const QString second = QString::number(routines.at(1)["id"].toInteger());
    RecordStore::inDatabase([&](kit::Database& db) {
        // SQLite does not accept bound parameters inside a trigger, so the identifier goes into a
        // table that the trigger reads.
        QVERIFY(db.execute("CREATE TABLE refused (identifier TEXT)"));
        QVERIFY(db.execute("INSERT INTO refused VALUES (?)", {second}));
        // RAISE(ABORT) undoes just the statement that failed and leaves the transaction open. The
        // earlier writes disappear only if the saving code rolls back.
        QVERIFY(db.execute("CREATE TRIGGER refuse_routine BEFORE UPDATE ON EssentialsRoutine "
                           "WHEN NEW.identifier IN (SELECT identifier FROM refused) "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    LogCapture log;
    Notices notices;
    done = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
    QVERIFY(done.isRejected());
    QVERIFY(log.texts(Log::Level::Warning).contains("Error saving EssentialsClass records"));
    // Observers must not hear of a change that was never committed.
    QCOMPARE(notices.posts, 0);
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsRoutine WHERE title LIKE 'Renamed%'"), 0);
    // Together with the check above, this shows that the old row is still there and was not simply
    // removed.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsClass WHERE title = ?", title), 1);
    // The stores answer what the file holds, not the rolled-back copies.
    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("1001"));
    QCOMPARE(cls->title(), title);
    for (const auto& routine : cls->routines())
        QVERIFY(!routine->title().startsWith("Renamed"));
}

// In background mode the result is fulfilled at once: it says that the task is queued, not that
// the class is fetched. The checks follow without waiting, while the task is still in the queue.
// The task is named by the class identifier, which is how a second request finds the first.
void TestClassDetailSync::queueingTwiceKeepsOneTask() {
    setSettings({});
    LogCapture log;
    QVERIFY(m_sync->syncClassDetailForIdentifier("1001", true).isFulfilled());
    QVERIFY(m_sync->syncClassDetailForIdentifier("1001", true).isFulfilled());
    QCOMPARE(m_sync->detailFetchQueue().count(), 1);
    const auto task = m_sync->detailFetchQueue().tasks().first();
    QCOMPARE(task.name, QStringLiteral("1001"));
    QCOMPARE(task.payload, (QJsonObject{{"identifier", "1001"}}));
    QVERIFY(task.retryWithBackoff);
    // Both calls write the log line although one task is kept, so these lines count requests to
    // queue and not tasks.
    QCOMPARE(log.texts(Log::Level::Debug)
                 .count("Enqueuing background sync of EssentialsClass with identifier: 1001"),
             2);
}

// The summaries are deliberately not synced, so the task has nothing to compare with. It must
// leave the queue without a request and without a retry.
void TestClassDetailSync::aTaskWithoutSummaryIsAbandoned() {
    setSettings({});
    LogCapture log;
    m_sync->syncClassDetailForIdentifier("1001", true);
    QTRY_COMPARE_WITH_TIMEOUT(m_sync->detailFetchQueue().count(), 0, 20000);
    const QStringList debug = log.texts(Log::Level::Debug);
    QVERIFY(debug.contains("Attempting background sync of EssentialsClass with identifier: 1001"));
    QVERIFY(debug.contains("Abandoning background sync of EssentialsClass with identifier: 1001"));
    QCOMPARE(detailRequests(), 0);
}

void TestClassDetailSync::failedTasksAndRetries_data() {
    QTest::addColumn<QJsonValue>("attempts");
    QTest::addColumn<int>("maximumRetries");
    QTest::newRow("absent") << QJsonValue() << 0;
    QTest::newRow("3") << QJsonValue(3) << 3;
    // 258 is 256 + 2, so its low eight bits give 2.
    QTest::newRow("low eight bits of 258") << QJsonValue(258) << 2;
    QTest::newRow("not a number") << QJsonValue("many") << 0;
}

void TestClassDetailSync::failedTasksAndRetries() {
    QFETCH(QJsonValue, attempts);
    QFETCH(int, maximumRetries);
    QJsonObject settings;
    // The null value of the "absent" row means that the key is not written at all, which differs
    // from writing a null.
    if (!attempts.isNull())
        settings["sync_retry_attempts"] = attempts;
    setSettings(settings);
    syncSummaries();
    // One failure is scripted, so a second request gets the normal reply.
    m_env->server().scriptNext(DetailRoute, StudioReply::failure(500, "boom"));
    LogCapture log;
    m_sync->syncClassDetailForIdentifier("1001", true);
    // Read before the first attempt has run, while the task is still in the queue.
    QCOMPARE(m_sync->detailFetchQueue().tasks().first().maximumRetries, maximumRetries);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains("Unable to complete background sync of EssentialsClass with identifier: 1001"),
        20000);
    if (maximumRetries == 0) {
        // Dropped after its first failure.
        QTRY_COMPARE(m_sync->detailFetchQueue().count(), 0);
        QCOMPARE(detailRequests(), 1);
    } else {
        // Waiting for its retry, which then succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(m_sync->detailFetchQueue().count(), 0, 20000);
        QVERIFY(log.contains("Completed background sync of EssentialsClass with identifier: 1001"));
        // One failed request and one retry. The settings 3 and 258 allow 3 and 2 retries, but the
        // first retry succeeds and the rest are not used.
        QCOMPARE(detailRequests(), 2);
        QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("1001")));
    }
}

void TestClassDetailSync::launchQueuesStaleAndMissingDetails_data() {
    QTest::addColumn<bool>("prefetch");
    QTest::newRow("stale details only") << false;
    QTest::newRow("with sync_prefetch_details") << true;
}

void TestClassDetailSync::launchQueuesStaleAndMissingDetails() {
    QFETCH(bool, prefetch);
    setSettings({});
    syncSummaries();
    // January is earlier than the summary's time of 6 April, so this class is stale. The time
    // given to 1002 has to equal that of its summary, or it would be queued as well.
    storeClass(1001, true, utc("2026-01-01T00:00:00Z")); // out of date with its summary
    storeClass(1002, true, utc("2026-04-09T15:35:54Z")); // current
    // The running service has to release the queue file before the test opens it as a queue of its
    // own. The block below closes that queue again before the next service starts.
    m_sync.reset();
    {
        // A task left by the previous run.
        kit::PersistentTaskQueue old(queuePath());
        QVERIFY(old.enqueue("left over", {{"identifier", "1003"}}, 0));
    }
    // No service yet: the log capture has to be in place first, or the start-up lines could be
    // missed.
    setSettings(QJsonObject{{"sync_prefetch_details", prefetch}}, false);
    LogCapture log;
    const auto queued = [&log] { return queuedIdentifiers(log); };
    makeService();
    // The start-up queries run on the service's own worker: their lines come soon after.
    QTRY_COMPARE_WITH_TIMEOUT(queued().size(), prefetch ? 24 : 1, 20000);
    // The queue is emptied at start-up and filled again from the database, so a task from an
    // earlier run does not survive.
    QVERIFY(!m_sync->detailFetchQueue().hasTaskNamed("left over"));
    const QStringList names = queued();
    if (!prefetch) {
        QCOMPARE(names, QStringList{"1001"});
        return;
    }
    // 1001 first (out of date), then the 23 summaries without a stored class, newest first.
    QCOMPARE(names.first(), QStringLiteral("1001"));
    QVERIFY(!names.contains("1002"));
    QStringList missing = names.mid(1);
    QStringList newestFirst;
    // Takes the order of the summary store as newest first and compares the queue with it, leaving
    // out the two classes that are stored.
    for (const auto& summary : m_stores->summaries.summaries())
        if (summary->identifier() != "1001" && summary->identifier() != "1002")
            newestFirst.append(summary->identifier());
    QCOMPARE(missing, newestFirst);
}

void TestClassDetailSync::launchQueuesALargeCatalogueInOrder() {
    // More summaries without a class than the start-up queries read at once, three to a
    // release date and stored out of order, so that reads end inside a date: each is queued
    // once, newest release first, then by identifier.
    setSettings({{"sync_prefetch_details", true}}, false);
    // Not a multiple of three, so the oldest release date has two summaries and the others three.
    constexpr int Count = 1601;
    struct Row {
        QString identifier;
        QString released;
    };
    // Hides the rows() helper for the rest of this function.
    std::vector<Row> rows;
    const QDateTime newest = utc("2026-04-09T15:00:00Z");
    for (int i = 0; i < Count; ++i)
        rows.push_back({QStringLiteral("c%1").arg((i * 613) % Count, 4, 10, QLatin1Char('0')),
                        kit::Iso8601::formatUtc(newest.addSecs(-(i / 3)))});
    // The rows are written with plain SQL before a service exists, so the start-up queries have to
    // find them; no insert notice could queue them. One transaction spares a commit per row.
    QVERIFY(RecordStore::inDatabase([&rows](kit::Database& db) {
        kit::Transaction transaction(db);
        for (const Row& row : rows)
            QVERIFY(db.execute("INSERT INTO EssentialsClassSummary (identifier, title, "
                               "releaseDate, programIdentifier, createdAt, updatedAt, "
                               "serverCreatedAt, serverUpdatedAt) VALUES (?, 't', ?, '1', ?, ?, "
                               "?, ?)",
                               {row.identifier, row.released, row.released, row.released,
                                row.released, row.released}));
        QVERIFY(transaction.commit());
    }));
    // The dates share one fixed format, so comparing them as text orders them by time. The
    // expected list begins c0000, c0613, c1226, c0238, c0851, c1464.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.released != b.released ? a.released > b.released : a.identifier < b.identifier;
    });
    QStringList newestFirst;
    for (const Row& row : rows)
        newestFirst.append(row.identifier);

    LogCapture log;
    const auto queued = [&log] { return queuedIdentifiers(log); };
    makeService();
    QTRY_COMPARE_WITH_TIMEOUT(queued().size(), Count, 20000);
    // Equal lists rule out an entry lost, repeated or moved where one read ends and the next
    // begins.
    QCOMPARE(queued(), newestFirst);
}

void TestClassDetailSync::noticesQueueDetails_data() {
    QTest::addColumn<bool>("prefetch");
    QTest::newRow("without sync_prefetch_details") << false;
    QTest::newRow("with sync_prefetch_details") << true;
}

void TestClassDetailSync::noticesQueueDetails() {
    QFETCH(bool, prefetch);
    // The service starts with empty tables, so its start-up work finds nothing to queue and the
    // lines counted below come from notices.
    setSettings({{"sync_prefetch_details", prefetch}});
    LogCapture log;
    const auto enqueued = [&log] {
        return log.texts(Log::Level::Debug)
            .filter("Enqueuing background sync of EssentialsClass")
            .size();
    };
    // Every inserted summary queues its detail.
    syncSummaries();
    QCOMPARE(enqueued(), prefetch ? 25 : 0);
    // All 25 fetches have to finish first, because the second half needs the classes stored. The
    // log is then cleared so that the next count starts from zero.
    if (prefetch)
        QTRY_COMPARE_WITH_TIMEOUT(m_sync->detailFetchQueue().count(), 0, 60000);
    log.clear();

    // A new subscription (stored by a delete and an insert) queues the incomplete classes:
    // without a member every stored class is incomplete.
    signIn();
    // Without prefetch no class was ever stored, so the new subscription finds nothing incomplete
    // and the count is 0.
    QCOMPARE(enqueued(), prefetch ? 25 : 0);
}

void TestClassDetailSync::aDamagedDetailQueueFileIsReplaced() {
    setSettings({}, false);
    // SQLite keeps its rollback journal beside the database under this suffix. Both files get 4000
    // bytes that are not a database, and the journal has to go too, or it would lie beside the new
    // file.
    for (const char* suffix : {"", "-journal"}) {
        QFile file(queuePath() + QLatin1String(suffix));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("damaged\n").repeated(500));
    }
    makeService();
    QVERIFY(m_sync->detailFetchQueue().isOpen());
    QCOMPARE(m_sync->detailFetchQueue().count(), 0);
    QVERIFY(!QFile::exists(queuePath() + "-journal"));
    // Goes on to run a task through the new queue, since a queue that opens could still fail to
    // store or deliver work.
    syncSummaries();
    m_sync->syncClassDetailForIdentifier("1001", true);
    QTRY_VERIFY_WITH_TIMEOUT(m_stores->classes.classWithIdentifier(QStringLiteral("1001")), 20000);
}

void TestClassDetailSync::repliesFromBeforeACustomerSwitchAreDropped_data() {
    QTest::addColumn<QString>("route"); // the reply that arrives after the switch
    QTest::addColumn<bool>("background");
    QTest::newRow("a detail reply") << DetailRoute << false;
    QTest::newRow("a playlist reply") << PlaylistRoute << false;
    QTest::newRow("a queued task's detail reply") << DetailRoute << true;
}

void TestClassDetailSync::repliesFromBeforeACustomerSwitchAreDropped() {
    QFETCH(QString, route);
    QFETCH(bool, background);
    // Retries are allowed on purpose. Without them a failed task would be dropped anyway, and the
    // background row could not tell abandoning from running out of retries.
    setSettings({{"sync_retry_attempts", 3}});
    syncSummaries();
    // The server's normal reply, held back long enough for the customer to change in the meantime.
    m_env->server().scriptNext(route, StudioReply::fromRoute(3000));
    LogCapture log;
    const auto done = m_sync->syncClassDetailForIdentifier("1001", background);
    // Waits until the server has received the request, so that the switch falls between request
    // and reply.
    QTRY_COMPARE_WITH_TIMEOUT(m_env->server().requests(route).size(), 1, 20000);

    // The customer changes while the reply is on its way.
    const auto applied = CustomerService::shared().fetchAndApplyDynamicCustomer("HARBOR");
    QTRY_VERIFY_WITH_TIMEOUT(!applied.isPending(), 20000);
    QVERIFY(applied.isFulfilled());
    // The result of a background call is fulfilled as soon as the task is queued, so the log and
    // the queue have to show the outcome here.
    if (background) {
        // Abandoned, not kept for a retry.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("Abandoning background sync of EssentialsClass with identifier: 1001"),
            20000);
        QTRY_COMPARE(m_sync->detailFetchQueue().count(), 0);
        QVERIFY(!log.contains("Unable to complete background sync"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!done.isPending(), 20000);
        QVERIFY(done.isRejected());
        QVERIFY(!done.error());
    }
    // No row repeats the detail request. In the playlist row this single request was answered
    // before the switch, and its class is dropped together with the late playlist.
    QCOMPARE(detailRequests(), 1);
    QCOMPARE(log.texts(Log::Level::Information).filter("The customer changed: ").size(), 1);
    for (kit::Sql sql :
         {kit::Sql("SELECT COUNT(*) FROM EssentialsClass"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsRoutine"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsExercise"),
          kit::Sql("SELECT COUNT(*) FROM EssentialsGuide"),
          kit::Sql("SELECT COUNT(*) FROM Playlist"), kit::Sql("SELECT COUNT(*) FROM Track")})
        QCOMPARE(rows(sql), 0);

    // A fetch begun after the switch stores the class.
    const auto again = m_sync->syncClassDetailForIdentifier("1001");
    QTRY_VERIFY_WITH_TIMEOUT(!again.isPending(), 20000);
    QVERIFY(again.isFulfilled());
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsClass WHERE identifier = ?", "1001"), 1);
    QVERIFY(rows("SELECT COUNT(*) FROM Playlist") > 0);
}

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestClassDetailSync)
#include "tst_classdetailsync.moc"
