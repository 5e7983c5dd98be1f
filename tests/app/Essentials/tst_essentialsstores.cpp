/*
 * Checks how the content stores keep classes, routines, exercises, cells, guides, playlists and
 * summaries in the database and in their caches. JSON builders produce server replies, which pass
 * through the detail API model into saveWholeClass or a single store's save. The outcome is then
 * examined from two sides: SQL row counts show what the file holds, and the stores' own reads show
 * what the app would get. Order matters throughout, since a read fills caches that a later write
 * or invalidation empties. Several tests hold on to objects across a save to show that changes
 * reach the live object.
 */
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistTrack.h"
#include "Essentials/Model/Track.h"

#include "kit/core/MemoryPressure.h"
#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"
#include "support/ContentStores.h"

#include <QJsonArray>
#include <QTest>

using kit::RecordSaveResult;
using kit::RecordStore;

// Every test works on the same small world: class 12 with routines from 100, exercises from 1000
// and playlist 77. This is possible because init gives each test, and each data row, a new
// environment and new stores.
class TestEssentialsStores : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theWriterStoresOwnersOrderAndThePlaylist();
    void theWriterLeavesTheCachesToScreens();
    void savingAReplyAgainChangesNothing();
    void mergeKeepsTheStoredObjectAndItsStamps();
    void orphansAreRemovedAndTheirChildrenStay();
    void orphanColumnsFollowPositions();
    void routineAndExerciseReads();
    void invalidationChainDropsTheClass_data();
    void invalidationChainDropsTheClass();
    void lowMemoryEmptiesClassAndExerciseCaches();
    void classStoreReads();
    void trackForRoutine_data();
    void trackForRoutine();
    void summaryStore();
    void artworkFollowsTheSetting_data();
    void artworkFollowsTheSetting();
    void playlistSaveRebuildsJoinRecords();

private:
    void setSettings(const QJsonObject& settings);

    // The stores are built on the environment's root and declared after it, so they are also
    // destroyed before it.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<ContentStores> m_stores;
};

namespace {

// Cells are sent as bare values without ids. Their keys are made on saving from the exercise id
// and the position, such as 1011_2 for the third cell of exercise 1011. The divider starts as
// false so that a test can make a real change by setting it.
QJsonObject exerciseJson(int id, const QJsonArray& cols) {
    return {{"id", id}, {"exercise_cols", cols}, {"style", QJsonObject{{"divider", false}}}};
}

/// A class whose routine r (ids 100 + r) has `exercises` rows (ids 1000 + 10 r + e) of
/// three cells; dates carry fractions of a second.
QJsonObject classJson(int routines = 2, int exercises = 2, const QString& title = "Flow") {
    QJsonArray list;
    for (int r = 0; r < routines; ++r) {
        // Each routine has ten exercise ids to itself: routine 0 starts at 1000, routine 1 at
        // 1010. More than ten exercises would run into the ids of the next routine. The third cell
        // of each row is null on purpose, to show that an empty cell is still stored.
        QJsonArray rows;
        for (int e = 0; e < exercises; ++e)
            rows.append(exerciseJson(1000 + 10 * r + e, {"a", "b", QJsonValue()}));
        // Guides carry no id of their own in the reply; they are stored under a key made from
        // their owner, such as routine_100.
        list.append(QJsonObject{{"id", 100 + r},
                                {"name", QStringLiteral("Routine %1").arg(r)},
                                {"total_time", 300},
                                {"guide", QJsonObject{{"name", "Routine guide"}}},
                                {"exercises", rows}});
    }
    // The fractions in the dates matter: a date that lost its milliseconds in the database would
    // differ from the next reply and turn an unchanged class into an update. Only the id and mode
    // of the playlist are given here; its tracks come separately.
    return {{"id", 12},
            {"name", title},
            {"complete", true},
            {"status", "PUBLISHED"},
            {"release_date", "2026-03-01T09:00:00.250Z"},
            {"program_id", 501},
            {"playlist", QJsonObject{{"id", 77}, {"mode", "INTEGRATED"}}},
            {"total_time", 1800},
            {"artwork_url", "http://127.0.0.1:9/class.png"},
            {"created_at", "2026-02-01T08:00:00.5Z"},
            {"updated_at", "2026-03-02T10:30:15.999Z"},
            {"guide", QJsonObject{{"name", "Class guide"}}},
            {"routines", list}};
}

// Builds new objects on each call, so two calls act like two separate replies, and pointer
// comparisons can tell a merged stored object from a freshly mapped one. Gives null when the JSON
// does not fit the model.
std::shared_ptr<EssentialsClass> classModel(const QJsonObject& json) {
    const auto r = kit::JsonMapper::model<EssentialsClassDetailAPIModelV1>(json);
    if (!r.ok())
        return nullptr;
    return r.value().classModel();
}

/// Counts the record layer's change notices while it lives.
struct NoticeCounter {
    // The observer keeps a pointer to this counter, so a counter must stay where it was created
    // and not be copied or moved.
    NoticeCounter() {
        token = kit::NotificationCenter::defaultCenter().addObserver(
            kit::RecordAnyChangeNotification, nullptr,
            [this](const kit::Notification&) { ++count; });
    }
    int count = 0;
    // Keeps the observation alive. It is declared after count and so destroyed first, which means
    // no notice can arrive for a count that is already gone.
    kit::Observation token;
};

// Reads past the stores and their caches, directly from the database. The query must return at
// least one row, as COUNT(*) does even on an empty table. A failed query gives -1, so it cannot
// pass for a count of 0.
qint64 rows(kit::Sql sql, const kit::SqlArguments& args = {}) {
    qint64 n = -1;
    RecordStore::inDatabase([&](kit::Database& db) {
        const auto r = db.query(sql, args);
        if (r.ok)
            n = r.rows.front().front().toInteger();
    });
    return n;
}

// The audio URL is made from the id, so track 1 gets a name ending in 1.ogg; the playlist test
// later uses this to recognise the stored URL.
std::shared_ptr<Track> track(const QString& id, const QString& title) {
    auto t = std::make_shared<Track>();
    t->setIdentifier(id);
    t->setTitle(title);
    t->setAudioURL(QUrl(QStringLiteral("http://127.0.0.1:9/%1.ogg").arg(id)));
    return t;
}

// The order of the list is the playing order, which the store saves as positions.
std::shared_ptr<Playlist> playlist(const QString& id, const QString& mode,
                                   const QList<std::shared_ptr<Track>>& tracks) {
    auto p = std::make_shared<Playlist>();
    p->setIdentifier(id);
    p->setTitle(QStringLiteral("Mix"));
    p->setMode(mode);
    p->setTracks(tracks);
    return p;
}

// Keeps order and repeats, so a track that appears twice in a playlist shows up twice.
QStringList trackIds(const QList<std::shared_ptr<Track>>& tracks) {
    QStringList ids;
    for (const auto& t : tracks)
        ids.append(t->identifier());
    return ids;
}

} // namespace

void TestEssentialsStores::init() {
    m_env = std::make_unique<AppTestEnvironment>();
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_stores = std::make_unique<ContentStores>(m_env->root());
}

void TestEssentialsStores::cleanup() {
    // The stores were built on the root inside the environment, so they have to go while it still
    // exists.
    m_stores.reset();
    m_env.reset();
}

// Replaces the whole configuration and loads it. Keys that are not given are absent afterwards,
// which is itself a case for the artwork setting.
void TestEssentialsStores::setSettings(const QJsonObject& settings) {
    m_env->writeConfig(settings);
    m_env->loadConfiguration();
}

void TestEssentialsStores::theWriterStoresOwnersOrderAndThePlaylist() {
    // The app's writer of a whole class, as the class-detail sync stores a reply.
    NoticeCounter notices;
    // The playlist is a separate argument because the class reply holds only its id and mode, not
    // its tracks.
    QVERIFY(m_stores->saveWholeClass(
        classModel(classJson(2, 2)),
        playlist("77", "INTEGRATED", {track("501", "One"), track("502", "Two")})));
    // One batch: one change notice for each record type written (class, routines, exercises,
    // cells, guides, playlist, tracks, joins).
    QCOMPARE(notices.count, 8);
    // Each routine, exercise and cell knows its owners and its place.
    for (int r = 0; r < 2; ++r) {
        const QString routine = QString::number(100 + r);
        QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsRoutine WHERE identifier = ? AND "
                      "classIdentifier = '12' AND position = ?",
                      {routine, qint64(r)}),
                 1);
        QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide WHERE identifier = ?",
                      {"routine_" + routine}),
                 1);
        for (int e = 0; e < 2; ++e) {
            const QString exercise = QString::number(1000 + 10 * r + e);
            QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExercise WHERE identifier = ? AND "
                          "classIdentifier = '12' AND routineIdentifier = ? AND position = ?",
                          {exercise, routine, qint64(e)}),
                     1);
            for (int c = 0; c < 3; ++c)
                QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExerciseColumn WHERE identifier = ? "
                              "AND exerciseIdentifier = ? AND position = ?",
                              {QStringLiteral("%1_%2").arg(exercise).arg(c), exercise, qint64(c)}),
                         1);
        }
    }
    // The owner's kind is part of the key, so a class and a routine with the same id could not
    // overwrite each other's guide.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide WHERE identifier = 'class_12'"), 1);
    // The playlist with its tracks in order.
    QCOMPARE(trackIds(m_stores->playlists.playlistWithIdentifier(QStringLiteral("77"))->tracks()),
             (QStringList{"501", "502"}));
    QCOMPARE(rows("SELECT COUNT(*) FROM PlaylistTrack WHERE playlistIdentifier = '77'"), 2);
}

void TestEssentialsStores::theWriterLeavesTheCachesToScreens() {
    // The catalogue's detail fetch writes every class with the writer: what it writes stays
    // out of the caches, which keep what screens read.
    QVERIFY(m_stores->saveWholeClass(
        classModel(classJson(2, 2)),
        playlist("77", "INTEGRATED", {track("501", "One"), track("502", "Two")})));
    auto& cache = m_stores->playlistCache;
    // With true as second argument the store answers from its cache alone and never loads. Without
    // it, the check would itself fill the cache it is meant to find empty.
    QVERIFY(!m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    QVERIFY(!m_stores->routines.cachedRoutineForIdentifier(QStringLiteral("100")));
    QVERIFY(!m_stores->exercises.cachedExerciseForIdentifier(QStringLiteral("1000")));
    QVERIFY(!cache.playlistWithIdentifier(QStringLiteral("77")));
    QVERIFY(!cache.trackWithKey(QStringLiteral("501")));

    // A screen reads the class and its playlist: now they are cached.
    const auto shown = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QVERIFY(shown);
    const auto shownPlaylist = m_stores->playlists.playlistWithIdentifier(QStringLiteral("77"));
    QVERIFY(shownPlaylist);
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    QVERIFY(cache.playlistWithIdentifier(QStringLiteral("77")));

    // A changed reply: no cache answers the old form, and the objects the screen holds are
    // the stored ones, changed in place (the playlist with its new tracks).
    QVERIFY(m_stores->saveWholeClass(
        classModel(classJson(2, 2, "Renamed")),
        playlist("77", "INTEGRATED", {track("502", "Two"), track("503", "Three")})));
    // Leaving the caches alone is not enough on a second save: entries read before it must be
    // dropped, or the next read could answer from an outdated one.
    QVERIFY(!m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    QVERIFY(!cache.playlistWithIdentifier(QStringLiteral("77")));
    // Nothing was read again at this point, so the new title can only come from the save having
    // changed this very object.
    QCOMPARE(shown->title(), QStringLiteral("Renamed"));
    QCOMPARE(trackIds(shownPlaylist->tracks()), (QStringList{"502", "503"}));
    const auto reread = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    // The cache entry was dropped, yet the read gives back the same object, because the record
    // layer finds the instance that is still alive instead of making another.
    QCOMPARE(reread.get(), shown.get());
    QCOMPARE(reread->routines().size(), 2);
    QCOMPARE(trackIds(m_stores->playlists.playlistWithIdentifier(QStringLiteral("77"))->tracks()),
             (QStringList{"502", "503"}));
}

void TestEssentialsStores::savingAReplyAgainChangesNothing() {
    QVERIFY(m_stores->saveWholeClass(classModel(classJson())));
    // 2 routines x 2 exercises x 3 cells make 12 rows, null cells included. The 3 guides are one
    // for the class and one for each routine.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExerciseColumn"), 12);
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide"), 3);

    // The same reply again (dates with fractions of a second): nothing changes, nothing is
    // posted, and every save answers NoChanges.
    NoticeCounter notices;
    // A newly mapped copy with equal values, not the stored objects, so NoChanges has to come from
    // comparing contents.
    const auto again = classModel(classJson());
    const auto routine = again->routines()[0];
    // Saved on its own, the routine does not go through the class writer, so the test names the
    // owner itself. The stored row has class 12, and a different value would count as a change.
    routine->setClassIdentifier(QStringLiteral("12"));
    QCOMPARE(m_stores->routines.saveRoutine(routine), RecordSaveResult::NoChanges);
    QVERIFY(m_stores->saveWholeClass(again));
    QCOMPARE(m_stores->classes.saveClass(classModel(classJson())), RecordSaveResult::NoChanges);
    QCOMPARE(notices.count, 0);
    // The class is in the cache now although no row has been written since the first save, so a
    // save without changes still serves later reads.
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
}

void TestEssentialsStores::mergeKeepsTheStoredObjectAndItsStamps() {
    QVERIFY(m_stores->saveWholeClass(classModel(classJson())));
    // Holding the class, and below its first routine, keeps both alive through the second save;
    // only then is there a live object to merge into.
    const auto stored = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QVERIFY(stored);
    // Copied before the save. The reloaded class is the same object as this one, so comparing the
    // two directly afterwards would prove nothing.
    const QDateTime created = stored->createdAt();
    const auto firstRoutine = stored->routines().front();

    NoticeCounter notices;
    QVERIFY(m_stores->saveWholeClass(classModel(classJson(2, 2, "Renamed"))));
    QCOMPARE(notices.count, 1); // one batch, one class updated
    const auto reloaded = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QCOMPARE(reloaded.get(), stored.get()); // the live object, merged in place
    QCOMPARE(reloaded->title(), QStringLiteral("Renamed"));
    QCOMPARE(reloaded->createdAt(), created);
    QCOMPARE(reloaded->routines().front().get(), firstRoutine.get());
    QCOMPARE(reloaded->routines().size(), 2);
    QCOMPARE(reloaded->routines()[1]->exercises().size(), 2);
    QCOMPARE(reloaded->routines()[1]->exercises()[1]->columns().size(), 3);
    // Routine 1, exercise 1 has the id 1000 + 10 + 1 = 1011, and its last cell is at position 2.
    QCOMPARE(reloaded->routines()[1]->exercises()[1]->columns()[2]->identifier(),
             QStringLiteral("1011_2"));
    // A null cell keeps its row and its place. If it were skipped, the columns after it would
    // move.
    QVERIFY(reloaded->routines()[1]->exercises()[1]->columns()[2]->value().isNull());
    QCOMPARE(reloaded->guide()->identifier(), QStringLiteral("class_12"));
    QCOMPARE(reloaded->routines()[1]->guide()->identifier(), QStringLiteral("routine_101"));
}

void TestEssentialsStores::orphansAreRemovedAndTheirChildrenStay() {
    QVERIFY(m_stores->saveWholeClass(classModel(classJson(3, 3))));
    // The server drops routine 102 and row 1002 of routine 100.
    QJsonObject json = classJson(2, 3);
    // Qt's JSON values are copied when taken out, so each changed level has to be put back into
    // its parent: rows into the routine, the routine into the list, the list into the reply.
    QJsonArray routines = json["routines"].toArray();
    QJsonObject first = routines[0].toObject();
    QJsonArray exerciseRows = first["exercises"].toArray();
    exerciseRows.removeAt(2);
    first["exercises"] = exerciseRows;
    routines[0] = first;
    json["routines"] = routines;
    QVERIFY(m_stores->saveWholeClass(classModel(json)));

    // The first save stored routines 100 to 102 with three exercises each. Routine 102 is missing
    // from the second reply and exercise 1002 from its routine, so both lose their own row.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsRoutine"), 2);
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExercise WHERE identifier = '1002'"), 0);
    // Removing an orphan deletes that row alone.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExercise WHERE routineIdentifier = '102'"), 3);
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsGuide WHERE identifier = 'routine_102'"), 1);
    QCOMPARE(
        rows("SELECT COUNT(*) FROM EssentialsExerciseColumn WHERE exerciseIdentifier = '1002'"), 3);
    // The leftover children do no harm to a read: the class is put together from its routines
    // downwards, and rows whose parent is gone are not reached.
    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QCOMPARE(cls->routines().size(), 2);
    QCOMPARE(cls->routines()[0]->exercises().size(), 2);

    // An empty server list removes every stored routine of the class.
    QVERIFY(m_stores->routines.removeOrphanedRoutines({}, QStringLiteral("12")));
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsRoutine"), 0);
    // Nine exercises were stored and only 1002 was removed, so eight remain even though no routine
    // is left to own them.
    QCOMPARE(rows("SELECT COUNT(*) FROM EssentialsExercise"), 8);
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"))->routines().isEmpty());
}

void TestEssentialsStores::orphanColumnsFollowPositions() {
    // No identifier is set here. Saving makes it from the exercise id and the position, giving
    // 42_0 to 42_4. No exercise 42 is stored, and the cells do not need one.
    for (quint64 p = 0; p < 5; ++p) {
        auto column = std::make_shared<EssentialsExerciseColumn>();
        column->setExerciseIdentifier(QStringLiteral("42"));
        column->setPosition(p);
        QCOMPARE(m_stores->exercises.saveExerciseColumn(column), RecordSaveResult::Succeeded);
    }
    EssentialsExerciseService::Columns incoming;
    // These columns have neither owner nor position, as in a new reply. Their place in the list is
    // all the information there is.
    for (int i = 0; i < 3; ++i)
        incoming.append(std::make_shared<EssentialsExerciseColumn>());
    // Gives each incoming column its key from its index, then removes stored cells whose key is
    // not among them. With five stored and three incoming, 42_3 and 42_4 go.
    QVERIFY(m_stores->exercises.removeOrphanedExerciseColumns(incoming, QStringLiteral("42")));
    QCOMPARE(incoming[2]->identifier(), QStringLiteral("42_2"));
    const auto left =
        m_stores->exercises.exerciseColumnsWithExerciseIdentifier(QStringLiteral("42"));
    QStringList keys;
    for (const auto& c : left)
        keys.append(c->identifier());
    QCOMPARE(keys, (QStringList{"42_0", "42_1", "42_2"}));
}

void TestEssentialsStores::routineAndExerciseReads() {
    auto& store = m_stores->routines;
    // A missing identifier and an unknown one both give nothing: a null object for a single
    // record, an empty list for several.
    QVERIFY(!store.routineWithIdentifier(std::nullopt));
    QVERIFY(!store.routineWithIdentifier(QStringLiteral("100")));
    QVERIFY(!store.cachedRoutineForIdentifier(QStringLiteral("100")));
    QVERIFY(m_stores->exercises.exercisesWithRoutineIdentifier(std::nullopt).isEmpty());
    QVERIFY(m_stores->exercises.exercisesWithRoutineIdentifier(QStringLiteral("555")).isEmpty());
    // The read just above found no rows, and that empty list was cached. An empty result that is
    // known must be told apart from one never looked up, otherwise each display of an empty
    // routine would query again.
    QVERIFY(m_stores->exercises.cachedExercisesForRoutineIdentifier(QStringLiteral("555")));

    // A routine not found before is read from the database once stored.
    QVERIFY(m_stores->saveWholeClass(classModel(classJson())));
    // Drops whatever the cache has for this routine, so that the next read has to go to the
    // database and attach the guide again.
    m_stores->routines.invalidate(QStringLiteral("100"));
    const auto routine = store.routineWithIdentifier(QStringLiteral("100"));
    QVERIFY(routine);
    QVERIFY(routine->guide());
    QCOMPARE(routine->guide()->title(), QStringLiteral("Routine guide"));
    QCOMPARE(store.cachedRoutineForIdentifier(QStringLiteral("100")).get(), routine.get());

    // A new guide is cached under its key and answered without a query.
    auto guide = std::make_shared<EssentialsGuide>();
    guide->setIdentifier(QStringLiteral("class_99"));
    guide->setTitle(QStringLiteral("G"));
    QCOMPARE(m_stores->guides.saveGuide(guide), RecordSaveResult::Succeeded);
    // Saving nothing is allowed and counts as no change.
    QCOMPARE(m_stores->guides.saveGuide(nullptr), RecordSaveResult::NoChanges);
    RecordStore::inDatabase([](kit::Database& db) {
        // The row is deleted behind the store's back, so the read that follows can only be
        // answered from the cache. A failed QVERIFY in here leaves just the block, but the test is
        // still marked as failed.
        QVERIFY(db.execute("DELETE FROM EssentialsGuide WHERE identifier = 'class_99'"));
    });
    QCOMPARE(m_stores->guides.guideWithIdentifier(QStringLiteral("class_99")).get(), guide.get());
}

void TestEssentialsStores::invalidationChainDropsTheClass_data() {
    // Each value picks a branch in the test below; the last one, invalidate, has no comparison of
    // its own and is handled by the final else.
    QTest::addColumn<QString>("change");
    QTest::newRow("exercise saved") << "saveExercise";
    QTest::newRow("exercise deleted") << "deleteExercise";
    QTest::newRow("column deleted") << "deleteColumn";
    QTest::newRow("routine saved") << "saveRoutine";
    QTest::newRow("routine deleted") << "deleteRoutine";
    QTest::newRow("routine invalidated") << "invalidate";
}

void TestEssentialsStores::invalidationChainDropsTheClass() {
    QFETCH(QString, change);
    QVERIFY(m_stores->saveWholeClass(classModel(classJson())));
    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QVERIFY(cls);
    // Makes sure the class is cached before the change. If it were not, the check for its absence
    // afterwards would pass without anything having been dropped.
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    // Routine 101 and its first exercise 1010, taken from the loaded class, so the changes are
    // made to the same objects that the cached class refers to.
    const auto routine = cls->routines()[1];
    const auto exercise = routine->exercises()[0];
    QVERIFY(m_stores->exercises.cachedExercisesForRoutineIdentifier(QStringLiteral("101")));

    if (change == "saveExercise") {
        // The reply had false here, so this is a real change; saving equal values would answer
        // NoChanges and test nothing.
        exercise->setDivider(true);
        QCOMPARE(m_stores->exercises.saveExercise(exercise), RecordSaveResult::Succeeded);
    } else if (change == "deleteExercise") {
        QCOMPARE(m_stores->exercises.deleteExercise(exercise), RecordSaveResult::Succeeded);
    } else if (change == "deleteColumn") {
        QCOMPARE(m_stores->exercises.deleteExerciseColumn(exercise->columns()[2]),
                 RecordSaveResult::Succeeded);
    } else if (change == "saveRoutine") {
        routine->setTitle(QStringLiteral("Changed"));
        QCOMPARE(m_stores->routines.saveRoutine(routine), RecordSaveResult::Succeeded);
    } else if (change == "deleteRoutine") {
        QCOMPARE(m_stores->routines.deleteRoutine(routine), RecordSaveResult::Succeeded);
    } else {
        // Changes nothing in the database. The class must still go, since it was put together with
        // the routine that is now considered outdated.
        m_stores->routines.invalidate(QStringLiteral("101"));
    }
    // Each change happens one or more levels below the class. Its cached object holds the whole
    // tree, so it has to be dropped even though its own row is untouched.
    QVERIFY(!m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    // The comparison is case-sensitive and matches saveExercise, deleteExercise and deleteColumn.
    // Changes to a routine itself say nothing about its exercise list, so those rows are not
    // checked.
    if (change.contains("Exercise") || change.contains("Column"))
        QVERIFY(!m_stores->exercises.cachedExercisesForRoutineIdentifier(QStringLiteral("101")));

    // The next load attaches what is stored now.
    const auto reloaded = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QVERIFY(reloaded);
    // From two routines, two exercises and three cells, one deletion leaves 1, 1 and 2. The other
    // two cases, saveRoutine and invalidate, only need the class to load again.
    if (change == "deleteRoutine")
        QCOMPARE(reloaded->routines().size(), 1);
    else if (change == "deleteExercise")
        QCOMPARE(reloaded->routines()[1]->exercises().size(), 1);
    else if (change == "deleteColumn")
        QCOMPARE(reloaded->routines()[1]->exercises()[0]->columns().size(), 2);
    else if (change == "saveExercise")
        QVERIFY(reloaded->routines()[1]->exercises()[0]->divider());
}

void TestEssentialsStores::lowMemoryEmptiesClassAndExerciseCaches() {
    QVERIFY(m_stores->saveWholeClass(classModel(classJson())));
    // Read as a screen does, children first: caching a row drops its parents' entries.
    QVERIFY(m_stores->exercises.exerciseWithIdentifier(QStringLiteral("1000")));
    // Follows the exercise and comes before the class. In the opposite order, loading the exercise
    // would drop the class from its cache, and the checks below would fail before memory ever ran
    // low.
    QVERIFY(m_stores->routines.routineWithIdentifier(QStringLiteral("100")));
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12")));
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    QVERIFY(m_stores->exercises.cachedExerciseForIdentifier(QStringLiteral("1000")));
    QVERIFY(m_stores->routines.cachedRoutineForIdentifier(QStringLiteral("100")));
    // Saved so that the summary cache has an entry too, which is needed to show below that low
    // memory leaves it alone.
    auto summary = std::make_shared<EssentialsClassSummary>();
    summary->setIdentifier(QStringLiteral("12"));
    summary->setTitle(QStringLiteral("Flow"));
    summary->setReleaseDate(QDateTime::currentDateTimeUtc());
    summary->setProgramIdentifier(QStringLiteral("501"));
    summary->setServerCreatedAt(QDateTime::currentDateTimeUtc());
    summary->setServerUpdatedAt(QDateTime::currentDateTimeUtc());
    QCOMPARE(m_stores->summaries.saveSummary(summary), RecordSaveResult::Succeeded);

    // The checks follow without running the event loop, so the caches must be emptied while the
    // notification is being posted.
    kit::MemoryPressureMonitor::postLowMemoryNotification();
    QVERIFY(!m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
    QVERIFY(!m_stores->exercises.cachedExerciseForIdentifier(QStringLiteral("1000")));
    QVERIFY(!m_stores->exercises.cachedExercisesForRoutineIdentifier(QStringLiteral("100")));
    // The routine cache is not emptied, unlike the class cache above it and the exercise cache
    // below it.
    QVERIFY(m_stores->routines.cachedRoutineForIdentifier(QStringLiteral("100")));
    // The summary and guide caches keep their entries: they answer rows the file lost.
    RecordStore::inDatabase([](kit::Database& db) {
        QVERIFY(db.execute("DELETE FROM EssentialsClassSummary"));
        QVERIFY(db.execute("DELETE FROM EssentialsGuide"));
    });
    // The rows are gone from the database, so these objects can come only from the caches. The
    // guide got there when the class was read.
    QVERIFY(m_stores->summaries.summaryWithIdentifier(QStringLiteral("12")));
    QVERIFY(m_stores->guides.guideWithIdentifier(QStringLiteral("class_12")));

    // Loading the class again caches it again.
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12")));
    QVERIFY(m_stores->classes.classWithIdentifier(QStringLiteral("12"), true));
}

void TestEssentialsStores::classStoreReads() {
    auto& store = m_stores->classes;
    QVERIFY(!store.classWithIdentifier(std::nullopt));
    // The same id is found a few lines further down, after the save, so an unsuccessful read must
    // not be remembered as a lasting answer.
    QVERIFY(!store.classWithIdentifier(QStringLiteral("12")));
    QVERIFY(store.identifiersForIncompleteClasses().isEmpty());

    // A class saved for the first time is cached under its own key.
    const auto first = classModel(classJson());
    QCOMPARE(store.saveClass(first), RecordSaveResult::Succeeded);
    // The cache holds the very object that was saved. This differs from saveWholeClass, which
    // keeps what it writes out of the caches.
    QCOMPARE(store.classWithIdentifier(QStringLiteral("12"), true).get(), first.get());
    QCOMPARE(EssentialsClassService::cacheKeyForClassIdentifier("12"), QStringLiteral("class_12"));
    QVERIFY(store.identifiersForIncompleteClasses().isEmpty());

    QJsonObject incomplete = classJson();
    // A second class beside number 12. Only this one has complete set to false, so the list must
    // name 13 and leave out the finished class.
    incomplete["id"] = 13;
    incomplete["complete"] = false;
    QCOMPARE(store.saveClass(classModel(incomplete)), RecordSaveResult::Succeeded);
    QCOMPARE(store.identifiersForIncompleteClasses(), QStringList{"13"});

    // Two reads give the same object; deleting the class drops it from the cache.
    const auto a = store.classWithIdentifier(QStringLiteral("13"));
    QCOMPARE(store.classWithIdentifier(QStringLiteral("13")).get(), a.get());
    // The deletion is called on the record and not on the store, yet the store must notice. The
    // two checks after it ask the cache alone first, then allow a load from the database.
    QCOMPARE(a->deleteRecord(), RecordSaveResult::Succeeded);
    QVERIFY(!store.classWithIdentifier(QStringLiteral("13"), true));
    QVERIFY(!store.classWithIdentifier(QStringLiteral("13")));
}

void TestEssentialsStores::trackForRoutine_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QStringList>("expected"); // per routine position
    // A track belongs to a routine by position, but only if the mode is INTEGRATED and there are
    // as many tracks as routines. Then position 0 gets track 1 and position 3 gets track 4. With
    // three tracks for four routines none is matched, not even the first three.
    QTest::newRow("integrated, counts match")
        << "INTEGRATED" << 4 << QStringList{"1", "2", "3", "4"};
    QTest::newRow("integrated, one track short")
        << "INTEGRATED" << 3 << QStringList{"", "", "", ""};
    QTest::newRow("none") << "NONE" << 4 << QStringList{"", "", "", ""};
    QTest::newRow("open") << "OPEN" << 4 << QStringList{"", "", "", ""};
}

void TestEssentialsStores::trackForRoutine() {
    QFETCH(QString, mode);
    QFETCH(int, tracks);
    QFETCH(QStringList, expected);
    QJsonObject json = classJson(4, 1);
    // The mode is written both into the class reply and into the playlist saved below, so the two
    // agree in every row.
    json["playlist"] = QJsonObject{{"id", 77}, {"mode", mode}};
    // Saved without a playlist argument; the playlist with its tracks follows through its own
    // store, which the lookup must find as well.
    QVERIFY(m_stores->saveWholeClass(classModel(json)));
    QList<std::shared_ptr<Track>> list;
    for (int i = 1; i <= tracks; ++i)
        list.append(track(QString::number(i), QStringLiteral("T%1").arg(i)));
    QVERIFY(m_stores->playlists.savePlaylist(playlist("77", mode, list)));

    const auto cls = m_stores->classes.classWithIdentifier(QStringLiteral("12"));
    QStringList got;
    for (const auto& routine : cls->routines()) {
        const auto t = m_stores->classes.trackForRoutine(*routine);
        // A missing track becomes a null string. Qt treats null and empty strings as equal, so it
        // matches the "" in the expected list.
        got.append(t ? t->identifier() : QString());
    }
    QCOMPARE(got, expected);
    EssentialsRoutine orphan;
    // Its class is not stored, so there is no playlist to look in, and the answer must be empty
    // rather than a failure.
    orphan.setClassIdentifier(QStringLiteral("404"));
    QVERIFY(!m_stores->classes.trackForRoutine(orphan));
}

void TestEssentialsStores::summaryStore() {
    auto& store = m_stores->summaries;
    // With no summaries stored there is no earliest or latest date. The answer is empty, which a
    // caller has to check before using it.
    QVERIFY(!store.earliestReleaseDateForClassSummary());
    QVERIFY(!store.latestUpdatedAtForClassSummary());
    // The release date also serves as the server's creation date; the tests here look only at
    // release and update.
    const auto make = [](const QString& id, const QString& title, const char* release,
                         const char* updated) {
        auto s = std::make_shared<EssentialsClassSummary>();
        s->setIdentifier(id);
        s->setTitle(title);
        s->setReleaseDate(QDateTime::fromString(release, Qt::ISODate));
        s->setProgramIdentifier(QStringLiteral("501"));
        s->setServerCreatedAt(QDateTime::fromString(release, Qt::ISODate));
        s->setServerUpdatedAt(QDateTime::fromString(updated, Qt::ISODate));
        return s;
    };
    // The dates cross over: summary 1 has the earlier release but the later update. A query that
    // used the wrong column or the wrong direction would therefore pick summary 2 and be noticed.
    QCOMPARE(store.saveSummary(make("1", "A", "2026-01-01T00:00:00Z", "2026-05-01T00:00:00Z")),
             RecordSaveResult::Succeeded);
    QCOMPARE(store.saveSummary(make("2", "B", "2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z")),
             RecordSaveResult::Succeeded);
    QCOMPARE(store.earliestReleaseDateForClassSummary()->toUTC(),
             QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate));
    QCOMPARE(store.latestUpdatedAtForClassSummary()->toUTC(),
             QDateTime::fromString("2026-05-01T00:00:00Z", Qt::ISODate));
    QStringList order;
    for (const auto& s : store.summaries())
        order.append(s->identifier());
    // The newest release comes first: March before January, although 1 was saved first and updated
    // last.
    QCOMPARE(order, (QStringList{"2", "1"}));

    // A known summary with a new title.
    const auto cached = store.summaryWithIdentifier(QStringLiteral("1"));
    QCOMPARE(store.saveSummary(make("1", "A2", "2026-01-01T00:00:00Z", "2026-05-01T00:00:00Z")),
             RecordSaveResult::Succeeded);
    // The new values were merged into the object read before, so whoever already shows it sees the
    // title A2 without reading again.
    QCOMPARE(store.summaryWithIdentifier(QStringLiteral("1")).get(), cached.get());
    QCOMPARE(cached->title(), QStringLiteral("A2"));
    QCOMPARE(cached->identifier(), QStringLiteral("1"));

    QCOMPARE(store.deleteSummary(cached), RecordSaveResult::Succeeded);
    // The summary was cached a moment ago, so this shows that deleting clears the cache entry as
    // well as the row.
    QVERIFY(!store.summaryWithIdentifier(QStringLiteral("1")));
    QVERIFY(!store.summaryWithIdentifier(std::nullopt));
}

void TestEssentialsStores::artworkFollowsTheSetting_data() {
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<bool>("queues");
    QTest::newRow("absent") << QJsonObject() << false;
    // Present with the value false still queues artwork, since the setting is judged by whether
    // the key exists and not by its value.
    QTest::newRow("present, false") << QJsonObject{{"sync_prefetch_artwork", false}} << true;
    QTest::newRow("present, true") << QJsonObject{{"sync_prefetch_artwork", true}} << true;
}

void TestEssentialsStores::artworkFollowsTheSetting() {
    QFETCH(QJsonObject, settings);
    QFETCH(bool, queues);
    setSettings(settings);
    const QUrl art(QStringLiteral("http://127.0.0.1:9/s.png"));
    auto summary = std::make_shared<EssentialsClassSummary>();
    summary->setIdentifier(QStringLiteral("5"));
    summary->setTitle(QStringLiteral("S"));
    summary->setReleaseDate(QDateTime::currentDateTimeUtc());
    summary->setProgramIdentifier(QStringLiteral("501"));
    summary->setServerCreatedAt(QDateTime::currentDateTimeUtc());
    summary->setServerUpdatedAt(QDateTime::currentDateTimeUtc());
    summary->setArtworkURL(art);
    QCOMPARE(m_stores->summaries.saveSummary(summary), RecordSaveResult::Succeeded);
    QCOMPARE(m_stores->classes.saveClass(classModel(classJson())), RecordSaveResult::Succeeded);
    // Both saves offer their artwork, first the summary's and then the class's, so the expected
    // list has that order. Without the setting neither may reach the prefetcher.
    const QList<QUrl> expected =
        queues ? QList<QUrl>{art, QUrl("http://127.0.0.1:9/class.png")} : QList<QUrl>{};
    QCOMPARE(m_stores->prefetcher->fetched, expected);

    // A deleted summary's image leaves the image cache whatever the setting; a class's does not.
    QCOMPARE(m_stores->summaries.deleteSummary(summary), RecordSaveResult::Succeeded);
    QCOMPARE(m_stores->classes.classWithIdentifier(QStringLiteral("12"))->deleteRecord(),
             RecordSaveResult::Succeeded);
    // The list must hold just the one URL. The class was deleted too, but its image was not handed
    // over for removal, and this holds in all three rows, even where nothing was queued.
    QCOMPARE(m_stores->prefetcher->removed, QList<QUrl>{art});
}

void TestEssentialsStores::playlistSaveRebuildsJoinRecords() {
    auto& store = m_stores->playlists;
    QVERIFY(!store.playlistWithIdentifier(std::nullopt));
    QVERIFY(!store.playlistWithIdentifier(QStringLiteral("77")));

    QVERIFY(store.savePlaylist(
        playlist("77", "OPEN", {track("1", "A"), track("2", "B"), track("3", "C")})));
    auto stored = store.playlistWithIdentifier(QStringLiteral("77"));
    QVERIFY(stored);
    QCOMPARE(trackIds(stored->tracks()), (QStringList{"1", "2", "3"}));
    QStringList firstKeys;
    // The keys of the first three join records are kept for comparison with those written by the
    // second save.
    for (const auto& j : RecordStore::all<PlaylistTrack>())
        firstKeys.append(j->pk());

    // Another order, a track dropped, a track twice, and a new title and artwork.
    auto second = playlist("77", "INTEGRATED", {track("3", "C"), track("1", "A"), track("3", "C")});
    second->setTitle(QStringLiteral("Renamed"));
    second->setArtworkURL(QUrl(QStringLiteral("http://127.0.0.1:9/class.png")));
    // Index 1 is track 1 in the new order. Clearing its URL imitates a reply that leaves the audio
    // out; the stored URL must survive the merge.
    second->tracks()[1]->setAudioURL(QUrl());
    QVERIFY(store.savePlaylist(second));
    stored = store.playlistWithIdentifier(QStringLiteral("77"));
    // Track 3 is kept in both places, so entries are told apart by position and not by track.
    QCOMPARE(trackIds(stored->tracks()), (QStringList{"3", "1", "3"}));
    QCOMPARE(stored->title(), QStringLiteral("Renamed"));
    QCOMPARE(stored->mode(), QStringLiteral("INTEGRATED"));
    QCOMPARE(stored->artworkURL(), QUrl(QStringLiteral("http://127.0.0.1:9/class.png")));
    const auto joins = RecordStore::where<PlaylistTrack>(
        "playlistIdentifier = ? ORDER BY position ASC", {QStringLiteral("77")});
    QCOMPARE(joins.size(), 3);
    // None of the earlier keys comes back: a save removes the old join records and writes new ones
    // instead of moving them, which is what allows any new order or repeat.
    for (const auto& j : joins)
        QVERIFY(!firstKeys.contains(j->pk()));
    // Positions run from 0, so the third entry has 2.
    QCOMPARE(joins[2]->position(), quint64(2));
    // The dropped track stays stored; a server copy without audio URL keeps the stored one.
    QVERIFY(store.trackForIdentifier(QStringLiteral("2")));
    QCOMPARE(store.trackForIdentifier(QStringLiteral("1"))->audioURL(),
             QUrl(QStringLiteral("http://127.0.0.1:9/1.ogg")));
    // Three track rows for four different uses: track 2 stays although no playlist has it any
    // more, and track 3 is stored once although it is listed twice.
    QCOMPARE(rows("SELECT COUNT(*) FROM Track"), 3);
}

QTEST_MAIN(TestEssentialsStores)
#include "tst_essentialsstores.moc"
