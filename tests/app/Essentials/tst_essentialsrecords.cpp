/*
 * Round-trips the Essentials record types through a database file on disk. Most tests fill a
 * record through its setters, save it, then close and reopen the file so that the values compared
 * come from the file and not from the object just written. Some steps also read single columns
 * with raw SQL to pin down the stored form. The merge tests check how a record takes over the
 * fields of a second one. Each test starts with an empty file, because the database is opened
 * before it and closed and deleted after it.
 */
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistTrack.h"
#include "Essentials/Model/Track.h"
#include "Services/Storage/StorageService.h"

#include "kit/store/RecordStore.h"

#include <QTemporaryDir>
#include <QTest>

using kit::RecordSaveResult;
using kit::RecordStore;

namespace {

// The literals here end in "Z", so they parse as UTC and toUTC() leaves them as they are. Text
// without an offset would be read as local time and shifted, and the result would then depend on
// the machine's time zone.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

/// One column of one stored row, as the file holds it.
kit::SqlValue storedColumn(kit::Sql sql, const QString& key) {
    // This default value is returned when the query fails or finds no row, so a test that expects
    // null must first know that its save succeeded.
    kit::SqlValue value;
    RecordStore::inDatabase([&](kit::Database& db) {
        // The key is bound to the one placeholder, so the SQL must contain exactly one "?". Only
        // the first column of the first row is used.
        const auto r = db.query(sql, {key});
        if (r.ok && !r.rows.empty())
            value = r.rows.front().front();
    });
    return value;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. It treats init and
// cleanup as hooks around each run, and a slot ending in _data as the table for the slot of the
// same name.
class TestEssentialsRecords : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test, and before every row of a data-driven one. A failed check here skips
    // the test body.
    void init() {
        QVERIFY(m_dir.isValid());
        // The service object is a temporary that is gone by the next line. The open database
        // belongs to RecordStore, which is why the check below asks the store.
        StorageService().openDatabaseAtPath(path());
        QVERIFY(RecordStore::isOpen());
    }
    // The store is closed before the file is removed, since some platforms refuse to delete an
    // open file. The removal matters because tests reuse keys such as "12" and "42", and leftover
    // rows would change the results of later saves.
    void cleanup() {
        RecordStore::close();
        QFile::remove(path());
    }

    void summaryAndClassRoundTripWithDateText();
    void routineGuideAndTrackRoundTrip();
    void exerciseColumnKeyFollowsRowAndPosition();
    void shadeIsStoredAsColourText_data();
    void shadeIsStoredAsColourText();
    void mergesCopyServerFieldsAndClearAbsentOnes();
    void trackApplyKeepsStoredAudioURL();
    void playlistAndJoinRecords();

private:
    QString path() const { return m_dir.filePath(QStringLiteral("vortelane.sqlite3")); }
    /// Closes and reopens the file, so that the next load reads what it holds.
    void reopen() {
        RecordStore::close();
        StorageService().openDatabaseAtPath(path());
    }

    // Lives as long as the test object, so all tests share one directory, which is deleted with
    // its contents at the end.
    QTemporaryDir m_dir;
};

// The summary and the class both use key "12". They live in separate tables, so neither save
// touches the other's row.
void TestEssentialsRecords::summaryAndClassRoundTripWithDateText() {
    auto summary = std::make_shared<EssentialsClassSummary>();
    summary->setIdentifier(QStringLiteral("12"));
    summary->setTitle(QStringLiteral("Morning Flow"));
    summary->setReleaseDate(utc("2026-03-01T09:00:00Z"));
    summary->setArtworkURL(QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    summary->setProgramIdentifier(QStringLiteral("501"));
    summary->setServerCreatedAt(utc("2026-02-01T08:00:00Z"));
    summary->setServerUpdatedAt(utc("2026-03-02T10:30:15Z"));
    QCOMPARE(summary->save(), RecordSaveResult::Succeeded);

    auto cls = std::make_shared<EssentialsClass>();
    cls->setIdentifier(QStringLiteral("12"));
    cls->setComplete(true);
    cls->setTitle(QStringLiteral("Morning Flow"));
    cls->setStatus(QStringLiteral("PUBLISHED"));
    cls->setReleaseDate(utc("2026-03-01T09:00:00Z"));
    cls->setProgramIdentifier(QStringLiteral("501"));
    cls->setPlaylistIdentifier(QStringLiteral("77"));
    cls->setPlaylistMode(QStringLiteral("INTEGRATED"));
    cls->setTotalTimeSeconds(3600);
    cls->setPurchased(true);
    cls->setServerCreatedAt(utc("2026-02-01T08:00:00Z"));
    cls->setServerUpdatedAt(utc("2026-03-02T10:30:15Z"));
    QCOMPARE(cls->save(), RecordSaveResult::Succeeded);

    // Every date of a summary and a class is date text in UTC.
    QCOMPARE(storedColumn("SELECT releaseDate FROM EssentialsClassSummary WHERE identifier = ?",
                          QStringLiteral("12")),
             kit::SqlValue(QStringLiteral("2026-03-01T09:00:00Z")));
    // The seconds differ from zero here, so this also shows that the time is stored to the second.
    QCOMPARE(storedColumn("SELECT serverUpdatedAt FROM EssentialsClass WHERE identifier = ?",
                          QStringLiteral("12")),
             kit::SqlValue(QStringLiteral("2026-03-02T10:30:15Z")));
    // The test never sets createdAt; saving fills it in. Its value can't be predicted, so only the
    // column type is checked.
    QCOMPARE(storedColumn("SELECT createdAt FROM EssentialsClass WHERE identifier = ?",
                          QStringLiteral("12"))
                 .type(),
             kit::SqlValue::Type::Text);

    reopen();
    const auto s = RecordStore::load<EssentialsClassSummary>(QStringLiteral("12"));
    QVERIFY(s);
    QCOMPARE(s->title(), QStringLiteral("Morning Flow"));
    QCOMPARE(s->releaseDate(), utc("2026-03-01T09:00:00Z"));
    QCOMPARE(s->artworkURL(), QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    QCOMPARE(s->programIdentifier(), QStringLiteral("501"));
    QCOMPARE(s->serverCreatedAt(), utc("2026-02-01T08:00:00Z"));
    QCOMPARE(s->serverUpdatedAt(), utc("2026-03-02T10:30:15Z"));
    QVERIFY(s->createdAt().isValid());

    const auto c = RecordStore::load<EssentialsClass>(QStringLiteral("12"));
    QVERIFY(c);
    QVERIFY(c->complete());
    QCOMPARE(c->status(), QStringLiteral("PUBLISHED"));
    QCOMPARE(c->playlistIdentifier(), QStringLiteral("77"));
    QCOMPARE(c->playlistMode(), QStringLiteral("INTEGRATED"));
    // QCOMPARE needs both sides to have the same type, hence the quint64 around the literal.
    QCOMPARE(c->totalTimeSeconds(), quint64(3600));
    QVERIFY(c->purchased());
    // No artwork was set on the class, and the absent value loads as an empty URL.
    QVERIFY(c->artworkURL().isEmpty());
    QCOMPARE(c->serverUpdatedAt(), utc("2026-03-02T10:30:15Z"));
    // A stored class saved again unchanged has nothing to write.
    QCOMPARE(c->save(), RecordSaveResult::NoChanges);
}

void TestEssentialsRecords::routineGuideAndTrackRoundTrip() {
    auto routine = std::make_shared<EssentialsRoutine>();
    routine->setIdentifier(QStringLiteral("301"));
    routine->setClassIdentifier(QStringLiteral("12"));
    routine->setPosition(2);
    routine->setTitle(QStringLiteral("Warm-up"));
    routine->setShortDescription(QStringLiteral("Easy"));
    routine->setLongDescription(QStringLiteral("Long text"));
    routine->setTotalTimeSeconds(420);
    routine->setVideoURL(QUrl(QStringLiteral("http://127.0.0.1:1/v.mp4")));
    QCOMPARE(routine->save(), RecordSaveResult::Succeeded);

    auto guide = std::make_shared<EssentialsGuide>();
    guide->setIdentifier(QStringLiteral("routine_301"));
    guide->setVideoURL(QUrl(QStringLiteral("http://127.0.0.1:1/g.mp4")));
    QCOMPARE(guide->save(), RecordSaveResult::Succeeded);

    auto track = std::make_shared<Track>();
    track->setIdentifier(QStringLiteral("7"));
    track->setTitle(QStringLiteral("Tide"));
    track->setDurationSeconds(245);
    track->setBpm(128);
    track->setPlayCount(3);
    track->setLikesCount(4);
    track->setAudioURL(QUrl(QStringLiteral("http://127.0.0.1:1/t.ogg")));
    track->setBytes(123456);
    // A non-zero length is set so that the 0.0 expected after the reload shows that the value was
    // not written, rather than never set.
    track->setCalculatedDurationSeconds(244.7);
    QCOMPARE(track->save(), RecordSaveResult::Succeeded);

    reopen();
    const auto r = RecordStore::load<EssentialsRoutine>(QStringLiteral("301"));
    QVERIFY(r);
    QCOMPARE(r->classIdentifier(), QStringLiteral("12"));
    QCOMPARE(r->position(), quint64(2));
    QCOMPARE(r->title(), QStringLiteral("Warm-up"));
    QCOMPARE(r->shortDescription(), QStringLiteral("Easy"));
    QCOMPARE(r->longDescription(), QStringLiteral("Long text"));
    QCOMPARE(r->totalTimeSeconds(), quint64(420));
    QCOMPARE(r->videoURL(), QUrl(QStringLiteral("http://127.0.0.1:1/v.mp4")));

    const auto g = RecordStore::load<EssentialsGuide>(QStringLiteral("routine_301"));
    QVERIFY(g);
    // Text that was never set comes back as a null string, which isNull() tells apart from an
    // empty one.
    QVERIFY(g->title().isNull());
    QVERIFY(g->body().isNull());
    QVERIFY(g->artworkURL().isEmpty());
    QCOMPARE(g->videoURL(), QUrl(QStringLiteral("http://127.0.0.1:1/g.mp4")));

    const auto t = RecordStore::load<Track>(QStringLiteral("7"));
    QVERIFY(t);
    QCOMPARE(t->title(), QStringLiteral("Tide"));
    QCOMPARE(t->durationSeconds(), quint64(245));
    QCOMPARE(t->bpm(), quint64(128));
    QCOMPARE(t->playCount(), quint64(3));
    QCOMPARE(t->likesCount(), quint64(4));
    QCOMPARE(t->bytes(), quint64(123456));
    QCOMPARE(t->calculatedDurationSeconds(), 0.0); // measured lengths are never stored
}

// The key is built from the exercise identifier, an underscore and the position, so "42" and 3
// give "42_3". It is worked out from the current fields, and each later setPosition changes it at
// once without a save.
void TestEssentialsRecords::exerciseColumnKeyFollowsRowAndPosition() {
    auto column = std::make_shared<EssentialsExerciseColumn>();
    // This value has no effect: the derived key replaces it, as the first comparison shows.
    column->setIdentifier(QStringLiteral("ignored"));
    column->setExerciseIdentifier(QStringLiteral("42"));
    column->setPosition(3);
    column->setValue(QStringLiteral("10 reps"));
    QCOMPARE(column->identifier(), QStringLiteral("42_3"));
    QCOMPARE(column->save(), RecordSaveResult::Succeeded);
    QCOMPARE(column->primaryKey(), QStringLiteral("42_3"));
    column->setPosition(4);
    QCOMPARE(column->identifier(), QStringLiteral("42_4"));
    // The low 32 bits of the position.
    column->setPosition((quint64(1) << 32) + 5);
    // 2^32 + 5 is 4294967301. Dropping everything above the low 32 bits leaves 5.
    QCOMPARE(column->identifier(), QStringLiteral("42_5"));
    column->setPosition(0);
    QCOMPARE(column->identifier(), QStringLiteral("42_0"));
    // The largest 32-bit value must print as unsigned; read as signed it would give "42_-1".
    column->setPosition(0xffffffffu);
    QCOMPARE(column->identifier(), QStringLiteral("42_4294967295"));
    // A large position is written as plain digits, with no group separators that would make the
    // key depend on the locale.
    column->setPosition(1020304);
    QCOMPARE(column->identifier(), QStringLiteral("42_1020304"));
    // Returns to the position that was saved. None of the values in between was written, so the
    // file holds only row "42_3".
    column->setPosition(3);

    reopen();
    const auto loaded = RecordStore::load<EssentialsExerciseColumn>(QStringLiteral("42_3"));
    QVERIFY(loaded);
    QCOMPARE(loaded->exerciseIdentifier(), QStringLiteral("42"));
    QCOMPARE(loaded->position(), quint64(3));
    QCOMPARE(loaded->value(), QStringLiteral("10 reps"));
}

// The column names must match the names fetched in the test body. Each row runs with its own init
// and cleanup, so all three can use key "42".
void TestEssentialsRecords::shadeIsStoredAsColourText_data() {
    QTest::addColumn<std::optional<QColor>>("shade");
    QTest::addColumn<kit::SqlValue>("stored");
    // A fully opaque colour is stored as "#RRGGBB", without its alpha.
    QTest::newRow("opaque") << std::optional<QColor>(QColor(0x12, 0xab, 0xef))
                            << kit::SqlValue(QStringLiteral("#12abef"));
    // With alpha below 255 the form is "#AARRGGBB": alpha 0x80 comes first, followed by 12, ab and
    // ef.
    QTest::newRow("translucent") << std::optional<QColor>(QColor(0x12, 0xab, 0xef, 0x80))
                                 << kit::SqlValue(QStringLiteral("#8012abef"));
    // No shade is stored as null rather than as empty text or a default colour.
    QTest::newRow("none") << std::optional<QColor>() << kit::SqlValue();
}

void TestEssentialsRecords::shadeIsStoredAsColourText() {
    QFETCH(std::optional<QColor>, shade);
    QFETCH(kit::SqlValue, stored);
    auto exercise = std::make_shared<EssentialsExercise>();
    exercise->setIdentifier(QStringLiteral("42"));
    exercise->setClassIdentifier(QStringLiteral("12"));
    exercise->setRoutineIdentifier(QStringLiteral("301"));
    exercise->setDivider(true);
    exercise->setShade(shade);
    QCOMPARE(exercise->save(), RecordSaveResult::Succeeded);
    QCOMPARE(storedColumn("SELECT shade FROM EssentialsExercise WHERE identifier = ?",
                          QStringLiteral("42")),
             stored);

    reopen();
    const auto loaded = RecordStore::load<EssentialsExercise>(QStringLiteral("42"));
    QVERIFY(loaded);
    QVERIFY(loaded->divider());
    // A mismatch returns from the test here, so the dereference below is reached only when both
    // optionals hold a colour.
    QCOMPARE(loaded->shade().has_value(), shade.has_value());
    // rgba() includes alpha, so a translucent shade that came back opaque would fail.
    if (shade)
        QCOMPARE(loaded->shade()->rgba(), shade->rgba());
    // The loaded colour must turn back into exactly the stored text, or the record would count as
    // changed.
    QCOMPARE(loaded->save(), RecordSaveResult::NoChanges);
}

// A class merge takes the other record's fields as a whole: a field the server left out is
// cleared, not kept.
void TestEssentialsRecords::mergesCopyServerFieldsAndClearAbsentOnes() {
    auto stored = std::make_shared<EssentialsClass>();
    stored->setIdentifier(QStringLiteral("12"));
    stored->setTitle(QStringLiteral("Old"));
    stored->setStatus(QStringLiteral("DRAFT"));
    stored->setReleaseDate(utc("2026-03-01T09:00:00Z"));
    stored->setProgramIdentifier(QStringLiteral("501"));
    stored->setPlaylistIdentifier(QStringLiteral("77"));
    stored->setPlaylistMode(QStringLiteral("OPEN"));
    stored->setArtworkURL(QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    stored->setServerCreatedAt(utc("2026-02-01T08:00:00Z"));
    stored->setServerUpdatedAt(utc("2026-02-01T08:00:00Z"));
    QCOMPARE(stored->save(), RecordSaveResult::Succeeded);
    // Taken after the first save, which fills it in, so that it can be compared after the second.
    const QDateTime created = stored->createdAt();
    // Attached in memory after the save, to show that the merge drops it.
    stored->setGuide(std::make_shared<EssentialsGuide>());

    // Playlist identifier, playlist mode and artwork are left unset on purpose; these are the
    // fields the merge must clear.
    EssentialsClass server;
    server.setIdentifier(QStringLiteral("12"));
    server.setTitle(QStringLiteral("New"));
    server.setStatus(QStringLiteral("PUBLISHED"));
    server.setReleaseDate(utc("2026-03-01T09:00:00Z"));
    server.setProgramIdentifier(QStringLiteral("501"));
    server.setServerCreatedAt(utc("2026-02-01T08:00:00Z"));
    server.setServerUpdatedAt(utc("2026-03-05T08:00:00Z"));
    stored->applyServerChanges(server);
    QCOMPARE(stored->title(), QStringLiteral("New"));
    QVERIFY(stored->playlistIdentifier().isNull());
    QVERIFY(stored->playlistMode().isNull());
    QVERIFY(stored->artworkURL().isEmpty());
    QVERIFY(!stored->guide());
    QVERIFY(stored->routines().isEmpty());
    // The merged fields differ from the stored row, so this save writes and does not report
    // NoChanges.
    QCOMPARE(stored->save(), RecordSaveResult::Succeeded);
    QCOMPARE(stored->createdAt(), created);
    // Checks that the cleared field reached the file as null, not just the object in memory.
    QVERIFY(storedColumn("SELECT playlistIdentifier FROM EssentialsClass WHERE identifier = ?",
                         QStringLiteral("12"))
                .isNull());

    // A summary merge never changes the key.
    EssentialsClassSummary storedSummary;
    storedSummary.setIdentifier(QStringLiteral("12"));
    EssentialsClassSummary other;
    other.setIdentifier(QStringLiteral("99"));
    other.setTitle(QStringLiteral("T"));
    storedSummary.applyServerChanges(other);
    QCOMPARE(storedSummary.identifier(), QStringLiteral("12"));
    QCOMPARE(storedSummary.title(), QStringLiteral("T"));
}

// The audio URL is the exception in a track merge: it is replaced only when the server supplies
// one, while other absent fields such as the title are cleared. Nothing is saved here.
void TestEssentialsRecords::trackApplyKeepsStoredAudioURL() {
    Track stored;
    stored.setIdentifier(QStringLiteral("7"));
    stored.setTitle(QStringLiteral("Tide"));
    stored.setAudioURL(QUrl(QStringLiteral("http://127.0.0.1:1/t.ogg")));
    stored.setCalculatedDurationSeconds(12.5);
    Track server;
    server.setIdentifier(QStringLiteral("7"));
    server.setArtist(QStringLiteral("Waves"));
    server.setBpm(100);
    server.setDurationSeconds(245);
    stored.apply(server);
    QCOMPARE(stored.audioURL(), QUrl(QStringLiteral("http://127.0.0.1:1/t.ogg")));
    QVERIFY(stored.title().isNull()); // a missing title is copied as none
    QCOMPARE(stored.artist(), QStringLiteral("Waves"));
    QCOMPARE(stored.bpm(), quint64(100));
    QCOMPARE(stored.durationSeconds(), quint64(245));
    // The server track has no measured length, yet the local 12.5 survives the merge.
    QCOMPARE(stored.calculatedDurationSeconds(), 12.5);
    server.setAudioURL(QUrl(QStringLiteral("http://127.0.0.1:1/u.ogg")));
    stored.apply(server);
    QCOMPARE(stored.audioURL(), QUrl(QStringLiteral("http://127.0.0.1:1/u.ogg")));
}

void TestEssentialsRecords::playlistAndJoinRecords() {
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(QStringLiteral("77"));
    playlist->setTitle(QStringLiteral("Class mix"));
    playlist->setMode(QStringLiteral("OPEN"));
    QCOMPARE(playlist->save(), RecordSaveResult::Succeeded);

    Playlist server;
    server.setIdentifier(QStringLiteral("77"));
    server.setTitle(QStringLiteral("Renamed"));
    server.setMode(QStringLiteral("INTEGRATED"));
    server.setArtworkURL(QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    playlist->apply(server);
    QCOMPARE(playlist->title(), QStringLiteral("Renamed"));
    QCOMPARE(playlist->mode(), QStringLiteral("INTEGRATED"));
    QCOMPARE(playlist->artworkURL(), QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    QCOMPARE(playlist->save(), RecordSaveResult::Succeeded);

    // The same track twice, at two positions; each join record gets a decimal key of its own.
    QStringList keys;
    for (quint64 position : {0, 1}) {
        auto join = std::make_shared<PlaylistTrack>();
        join->setPlaylistIdentifier(QStringLiteral("77"));
        // No track "7" is saved in this test, so a join record can be stored without the track it
        // refers to.
        join->setTrackIdentifier(QStringLiteral("7"));
        join->setPosition(position);
        QCOMPARE(join->save(), RecordSaveResult::Succeeded);
        bool ok = false;
        // The key is read after the save, which assigns it. The conversion stands left of && so
        // that ok is set before it is tested.
        QVERIFY(join->pk().toLongLong(&ok) > 0 && ok);
        keys.append(join->pk());
    }
    QVERIFY(keys[0] != keys[1]);

    reopen();
    const auto loaded = RecordStore::load<Playlist>(QStringLiteral("77"));
    QVERIFY(loaded);
    QCOMPARE(loaded->title(), QStringLiteral("Renamed"));
    QCOMPARE(loaded->mode(), QStringLiteral("INTEGRATED"));
    // The condition text carries its own ORDER BY. Without it the row order would be unspecified,
    // and index 1 might not be position 1.
    const auto joins = RecordStore::where<PlaylistTrack>(
        "playlistIdentifier = ? ORDER BY position ASC", {QStringLiteral("77")});
    QCOMPARE(joins.size(), 2);
    QCOMPARE(joins[1]->position(), quint64(1));
    QCOMPARE(joins[1]->trackIdentifier(), QStringLiteral("7"));
}

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestEssentialsRecords)
#include "tst_essentialsrecords.moc"
