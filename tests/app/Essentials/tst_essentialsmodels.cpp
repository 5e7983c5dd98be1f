/*
 * Feeds JSON written in the test to kit::JsonMapper and checks the model objects that come out, or
 * that nothing comes out at all. Class details start from one full sample object, which the
 * helpers patch at the level of the class, the routine or the exercise, and mapDetail() then runs
 * mapping, the identifier check and the building of the model in that order. Summaries and
 * playlists start from raw JSON text and are compared as one joined line. Between them the tests
 * fix which absent, null or wrongly typed values are tolerated and which reject the whole input.
 */
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsClassSummaryAPIModelV1.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistAPIModelV1.h"
#include "Essentials/Model/Track.h"

#include "kit/core/CssColor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Qt Test pairs a slot with its rows by name: summaries_data() runs first and summaries() is then
// called once for each row. Renaming one of a pair without the other leaves the test without its
// data.
class TestEssentialsModels : public QObject {
    Q_OBJECT

private slots:
    void detailMapsEveryField();
    void detailEdgeCases_data();
    void detailEdgeCases();
    void badDetailsFailAsAWhole_data();
    void badDetailsFailAsAWhole();
    void summaries_data();
    void summaries();
    void playlists_data();
    void playlists();
};

namespace {

// Text that is not valid JSON gives an empty object instead of a failure here, so a typo in a
// literal first shows up later, as a missing id.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

/// A detail with one routine of one exercise; `patch` is merged into the class object.
QJsonObject detail(const QJsonObject& patch = {}) {
    // The sample holds every key that the tests patch or remove. Some values are chosen for their
    // form: times with fractions, an offset of +01:00, a null between two columns and a shade with
    // alpha.
    QJsonObject o = parse(R"({
        "id": 12, "name": "Morning Flow", "complete": true, "description": "dropped",
        "status": "PUBLISHED", "release_date": "2026-03-01T09:00:00.750Z",
        "program_id": 501, "playlist": {"id": 77, "mode": "INTEGRATED"}, "total_time": 3600,
        "artwork_url": "http://127.0.0.1:1/a.png", "purchase_status": {"purchased": true},
        "created_at": "2026-02-01T08:00:00Z", "updated_at": "2026-03-02T10:30:15.999+01:00",
        "guide": {"id": 9, "name": "Class guide", "description": "Read me"},
        "routines": [{"id": 301, "name": "Warm-up", "short_description": "Easy",
                      "description": "Long", "total_time": 420,
                      "video_url": "http://127.0.0.1:1/v.mp4",
                      "guide": {"video_url": "http://127.0.0.1:1/g.mp4"},
                      "exercises": [{"id": 42, "exercise_cols": ["Squat", null, "10"],
                                     "style": {"divider": false, "shade": "#8012abef"}}]}]
    })");
    // insert() replaces the value of an existing key, so the merge is one level deep. A patch of
    // {"playlist": null} puts null in place of the whole playlist object, and a patched "routines"
    // array replaces the sample routine. A patch cannot take a key away; callers use remove() for
    // that.
    for (auto it = patch.begin(); it != patch.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Takes the routine out of an unpatched detail and overlays the patch. The result still has to be
// put into a "routines" array and given to detail() to have an effect.
QJsonObject routineWith(const QJsonObject& patch) {
    QJsonObject r = detail().value(QStringLiteral("routines")).toArray().at(0).toObject();
    for (auto it = patch.begin(); it != patch.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// Does the same one level further down, starting from the sample exercise inside the sample
// routine. A patched "style" replaces the whole style object, so its divider is gone unless the
// patch repeats it.
QJsonObject exerciseWith(const QJsonObject& patch) {
    QJsonObject e = routineWith({}).value(QStringLiteral("exercises")).toArray().at(0).toObject();
    for (auto it = patch.begin(); it != patch.end(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

// Input can be refused in two ways: the mapper fails, or it succeeds and the result reports a
// missing identifier. Both end as a null pointer plus a message, so callers need not tell them
// apart. The message is written on failure alone, and a caller that does not want it may pass no
// pointer.
std::shared_ptr<EssentialsClass> mapDetail(const QJsonObject& json, QString* error = nullptr) {
    const auto r = kit::JsonMapper::model<EssentialsClassDetailAPIModelV1>(json);
    if (!r.ok()) {
        if (error)
            *error = r.error().message;
        return nullptr;
    }
    // Asked after the ok() check, because there is a value to look at just when mapping succeeded.
    // classModel() comes last, so no class is built without its identifiers.
    if (const auto missing = r.value().missingIdentifier()) {
        if (error)
            *error = missing->message;
        return nullptr;
    }
    return r.value().classModel();
}

} // namespace

// Runs the unpatched sample through the mapper and follows the result down from class to routine,
// exercise and column. Numeric ids come out as text, 12 as "12".
void TestEssentialsModels::detailMapsEveryField() {
    const auto cls = mapDetail(detail());
    QVERIFY(cls);
    QCOMPARE(cls->identifier(), QStringLiteral("12"));
    QCOMPARE(cls->title(), QStringLiteral("Morning Flow"));
    QVERIFY(cls->complete());
    QCOMPARE(cls->status(), QStringLiteral("PUBLISHED"));
    // Fractions of a second are cut.
    QCOMPARE(cls->releaseDate(), QDateTime::fromSecsSinceEpoch(1772355600, Qt::UTC));
    QCOMPARE(cls->releaseDate().time().msec(), 0);
    // The sample says 10:30:15.999 at +01:00. Taking off the hour gives 09:30:15 UTC, and with the
    // fraction cut that is 1772443815 seconds.
    QCOMPARE(cls->serverUpdatedAt(), QDateTime::fromSecsSinceEpoch(1772443815, Qt::UTC));
    QCOMPARE(cls->programIdentifier(), QStringLiteral("501"));
    QCOMPARE(cls->playlistIdentifier(), QStringLiteral("77"));
    QCOMPARE(cls->playlistMode(), QStringLiteral("INTEGRATED"));
    QCOMPARE(cls->totalTimeSeconds(), quint64(3600));
    QCOMPARE(cls->artworkURL(), QUrl(QStringLiteral("http://127.0.0.1:1/a.png")));
    QVERIFY(cls->purchased());
    QVERIFY(cls->guide());
    QCOMPARE(cls->guide()->title(), QStringLiteral("Class guide"));
    QCOMPARE(cls->guide()->body(), QStringLiteral("Read me"));
    // isNull() is stricter than isEmpty(): the identifier has to be unset, and an empty string
    // would fail. The guide's own id, 9 in the sample, is not taken over.
    QVERIFY(cls->guide()->identifier().isNull()); // the owner gives the key on save

    QCOMPARE(cls->routines().size(), 1);
    const auto routine = cls->routines().front();
    QCOMPARE(routine->identifier(), QStringLiteral("301"));
    QCOMPARE(routine->title(), QStringLiteral("Warm-up"));
    QCOMPARE(routine->shortDescription(), QStringLiteral("Easy"));
    QCOMPARE(routine->longDescription(), QStringLiteral("Long"));
    QCOMPARE(routine->totalTimeSeconds(), quint64(420));
    QCOMPARE(routine->videoURL(), QUrl(QStringLiteral("http://127.0.0.1:1/v.mp4")));
    // The mapper leaves the link from a routine to its class unset, although the routine was found
    // inside class 12. Code that saves the routine has to fill it in.
    QVERIFY(routine->classIdentifier().isNull());
    QVERIFY(routine->guide());
    // This guide has a video and no name. One usable field is enough for a guide to exist, and the
    // absent name stays null.
    QVERIFY(routine->guide()->title().isNull());
    QCOMPARE(routine->guide()->videoURL(), QUrl(QStringLiteral("http://127.0.0.1:1/g.mp4")));

    QCOMPARE(routine->exercises().size(), 1);
    const auto exercise = routine->exercises().front();
    QCOMPARE(exercise->identifier(), QStringLiteral("42"));
    QVERIFY(!exercise->divider());
    QVERIFY(exercise->shade());
    // The shade text puts alpha first, #AARRGGBB, while QColor takes it last. So "#8012abef" is
    // red 0x12, green 0xab, blue 0xef and alpha 0x80.
    QCOMPARE(exercise->shade()->rgba(), QColor(0x12, 0xab, 0xef, 0x80).rgba());
    QCOMPARE(exercise->columns().size(), 3);
    QCOMPARE(exercise->columns()[0]->value(), QStringLiteral("Squat"));
    QCOMPARE(exercise->columns()[0]->position(), quint64(0));
    // A null cell keeps its place as a column without a value. If it were skipped, "10" would move
    // from position 2 to position 1 and appear under the wrong heading.
    QVERIFY(exercise->columns()[1]->value().isNull());
    QCOMPARE(exercise->columns()[1]->position(), quint64(1));
    QCOMPARE(exercise->columns()[2]->value(), QStringLiteral("10"));
    // Like the routine above, a column comes out without the id of its owner.
    QVERIFY(exercise->columns()[2]->exerciseIdentifier().isNull());
}

// Rows for input that is incomplete yet still gives a class. "patch" overwrites keys and "removed"
// deletes them. Both are needed because absent and null are different cases: a detail without
// "playlist" is accepted, while one with "playlist": null is rejected in badDetailsFailAsAWhole().
void TestEssentialsModels::detailEdgeCases_data() {
    QTest::addColumn<QJsonObject>("patch");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("expect");
    // "expect" is a short description of the class that comes out.
    QTest::newRow("no guide") << QJsonObject() << QStringList{"guide"} << "guide=none";
    // An id alone does not make a guide. With a null name and no other content the class gets no
    // guide at all, the same as when the key is absent.
    QTest::newRow("empty guide") << QJsonObject{{"guide",
                                                 QJsonObject{{"id", 3}, {"name", QJsonValue()}}}}
                                 << QStringList() << "guide=none";
    QTest::newRow("no playlist") << QJsonObject() << QStringList{"playlist"} << "playlist=|mode=";
    QTest::newRow("no purchase status")
        << QJsonObject() << QStringList{"purchase_status"} << "purchased=0";
    QTest::newRow("no complete") << QJsonObject() << QStringList{"complete"} << "complete=0";
    QTest::newRow("no total time") << QJsonObject() << QStringList{"total_time"} << "total=0";
    QTest::newRow("no routines") << QJsonObject() << QStringList{"routines"} << "routines=0";
    QTest::newRow("null routines")
        << QJsonObject{{"routines", QJsonValue()}} << QStringList() << "routines=0";
    // The exercise is built from scratch with nothing but an id, so both the style and the columns
    // are absent. No style gives no shade, which differs from the black of the next row.
    QTest::newRow("no style")
        << QJsonObject{{"routines", QJsonArray{routineWith(
                                        {{"exercises", QJsonArray{QJsonObject{{"id", 42}}}}})}}}
        << QStringList() << "divider=0|shade=none|cols=0";
    // A style that is present with a null shade gives opaque black, not an unset shade. The new
    // style object also lacks "divider", which reads as false, and the three sample columns are
    // untouched.
    QTest::newRow("null shade")
        << QJsonObject{{"routines",
                        QJsonArray{routineWith(
                            {{"exercises",
                              QJsonArray{exerciseWith(
                                  {{"style", QJsonObject{{"shade", QJsonValue()}}}})}}})}}}
        << QStringList() << "divider=0|shade=#000000|cols=3";
    // A date that cannot be read leaves only that date unset: the sync names the class and
    // leaves it out.
    QTest::newRow("unreadable, null and non-text dates")
        << QJsonObject{{"release_date", "yesterday"},
                       {"created_at", QJsonValue()},
                       {"updated_at", 1772443815}}
        << QStringList() << "dates=none";
    // An empty list of columns is valid and gives none. The shade is still that of the sample,
    // because the patch leaves the style alone.
    QTest::newRow("empty cols")
        << QJsonObject{{"routines", QJsonArray{routineWith(
                                        {{"exercises", QJsonArray{exerciseWith(
                                                           {{"exercise_cols", QJsonArray()}})}}})}}}
        << QStringList() << "divider=0|shade=#8012abef|cols=0";
}

void TestEssentialsModels::detailEdgeCases() {
    QFETCH(QJsonObject, patch);
    QFETCH(QStringList, removed);
    QFETCH(QString, expect);
    // The patch goes in first and the removals follow, so a key named in both would end up absent.
    QJsonObject json = detail(patch);
    for (const QString& key : removed)
        json.remove(key);
    QString error;
    const auto cls = mapDetail(json, &error);
    QVERIFY2(cls, qPrintable(error));
    // The text before the first "=" selects the checks: "playlist=|mode=" gives "playlist", and
    // "divider=0|shade=none|cols=0" gives "divider", which matches no branch and falls through to
    // the last one. A new row needs either a prefix handled here or the full exercise form.
    const QString key = expect.section(QLatin1Char('='), 0, 0);
    if (key == QLatin1String("guide")) {
        QVERIFY(!cls->guide());
    } else if (key == QLatin1String("playlist")) {
        QVERIFY(cls->playlistIdentifier().isNull());
        QVERIFY(cls->playlistMode().isNull());
    } else if (key == QLatin1String("purchased")) {
        QVERIFY(!cls->purchased());
    } else if (key == QLatin1String("complete")) {
        QVERIFY(!cls->complete());
    } else if (key == QLatin1String("total")) {
        QCOMPARE(cls->totalTimeSeconds(), quint64(0));
    } else if (key == QLatin1String("routines")) {
        QVERIFY(cls->routines().isEmpty());
    } else if (key == QLatin1String("dates")) {
        // All three dates must be unset, whichever way they were unreadable: a word, a null or a
        // bare number. The number is a valid count of seconds elsewhere in this test, yet a date
        // is accepted as text alone.
        QVERIFY(!cls->releaseDate().isValid());
        QVERIFY(!cls->serverCreatedAt().isValid());
        QVERIFY(!cls->serverUpdatedAt().isValid());
        QCOMPARE(cls->title(), detail().value("name").toString()); // the rest is read
    } else {
        // front() needs a routine and an exercise to be there. The rows that reach this branch
        // each keep exactly one of both.
        const auto e = cls->routines().front()->exercises().front();
        // An unset shade must be told apart before it is dereferenced. The writer adds alpha just
        // when the colour has some transparency, hence "#000000" but "#8012abef".
        const QString shade = e->shade() ? kit::CssColor::write(*e->shade()) : "none";
        QCOMPARE(QStringLiteral("divider=%1|shade=%2|cols=%3")
                     .arg(int(e->divider()))
                     .arg(shade)
                     .arg(e->columns().size()),
                 expect);
    }
}

// Each row spoils one place in an otherwise good detail, so a failure can be traced to that place.
void TestEssentialsModels::badDetailsFailAsAWhole_data() {
    QTest::addColumn<QJsonObject>("json");
    QTest::newRow("playlist null") << detail({{"playlist", QJsonValue()}});
    QTest::newRow("purchase_status not an object") << detail({{"purchase_status", 3}});
    QTest::newRow("complete null") << detail({{"complete", QJsonValue()}});
    // detail() can replace a key but not drop it, so this row builds its object in a lambda that
    // is called on the spot.
    QTest::newRow("id missing") << [] {
        QJsonObject o = detail();
        o.remove("id");
        return o;
    }();
    // An id given as text has to be a plain decimal number. In the next row a JSON number is
    // refused as well, because 12.5 is not whole.
    QTest::newRow("id not decimal") << detail({{"id", "../12"}});
    QTest::newRow("id a fraction") << detail({{"id", 12.5}});
    // One nested element that cannot be built never reads as "no routines" or "no exercises".
    QTest::newRow("routine not an object")
        << detail({{"routines", QJsonArray{routineWith({}), 7}}});
    QTest::newRow("routine without id") << [] {
        QJsonObject r = routineWith({});
        r.remove("id");
        return detail({{"routines", QJsonArray{r}}});
    }();
    // The first exercise is good and the second has a null style, and the class must still be
    // refused as a whole instead of coming out with one exercise. Leaving the style out altogether
    // would be accepted.
    QTest::newRow("exercise with null style") << detail(
        {{"routines", QJsonArray{routineWith(
                          {{"exercises", QJsonArray{exerciseWith({}),
                                                    exerciseWith({{"style", QJsonValue()}})}}})}}});
    QTest::newRow("exercise with bad shade") << detail(
        {{"routines", QJsonArray{routineWith(
                          {{"exercises", QJsonArray{exerciseWith(
                                             {{"style", QJsonObject{{"shade", "#zz"}}}})}}})}}});
    // A cell may be text or null. An object in the second cell rejects everything, although the
    // first cell, "a", is fine.
    QTest::newRow("column that is an object") << detail(
        {{"routines",
          QJsonArray{routineWith(
              {{"exercises", QJsonArray{exerciseWith(
                                 {{"exercise_cols", QJsonArray{"a", QJsonObject()}}})}}})}}});
    QTest::newRow("guide not an object") << detail({{"guide", "text"}});
    QTest::newRow("routine guide not an object")
        << detail({{"routines", QJsonArray{routineWith({{"guide", 5}})}}});
}

void TestEssentialsModels::badDetailsFailAsAWhole() {
    QFETCH(QJsonObject, json);
    QString error;
    // A rejected detail must also explain itself. The wording is left open, so messages can change
    // without breaking these rows.
    QVERIFY(!mapDetail(json, &error));
    QVERIFY(!error.isEmpty());
}

void TestEssentialsModels::summaries_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expect"); // "error" or id|title|release|updated|artwork|program
    QTest::newRow("full") << QByteArray(R"({"id": 12, "name": "A",
        "release_date": "2026-03-01T09:00:00.5Z", "created_at": "2026-02-01T08:00:00Z",
        "updated_at": "2026-03-02T10:30:15Z", "artwork_url": "http://127.0.0.1:1/a.png",
        "program_id": 501})")
                          << "12|A|2026-03-01T09:00:00Z|2026-03-02T10:30:15Z|"
                             "http://127.0.0.1:1/a.png|501";
    // The class id may arrive as text as long as it is decimal, while the program id is taken as
    // it is, here "x7". The space before x7 in the expected text is removed by summaries() before
    // comparing.
    QTest::newRow("program id as text")
        << QByteArray(R"({"id": "13", "name": "B", "program_id": "x7"})") << "13|B|||| x7";
    // Text that does not form a URL leaves the artwork empty and does not reject the summary. The
    // five bars separate six fields, and all but the id are empty.
    QTest::newRow("artwork not a url")
        << QByteArray(R"({"id": 14, "artwork_url": "not a url"})") << "14|||||";
    // There is no month 13, so the release date stays unset, as does the null update date. The
    // name is still read.
    QTest::newRow("unreadable and null dates")
        << QByteArray(R"({"id": 15, "name": "D", "release_date": "2026-13-01T00:00:00Z",
        "created_at": "soon", "updated_at": null})")
        << "15|D||||";
    QTest::newRow("no id") << QByteArray(R"({"name": "C"})") << "error";
    QTest::newRow("negative id") << QByteArray(R"({"id": -1})") << "error";
    QTest::newRow("null id") << QByteArray(R"({"id": null})") << "error";
}

void TestEssentialsModels::summaries() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expect);
    const auto r = kit::JsonMapper::model<EssentialsClassSummaryAPIModelV1>(
        QJsonDocument::fromJson(json).object());
    if (expect == QLatin1String("error")) {
        // Either stage may refuse the input. The order of the two conditions matters: value() is
        // reached just when ok() is true.
        QVERIFY(!r.ok() || r.value().missingIdentifier());
        return;
    }
    QVERIFY(r.ok());
    QVERIFY(!r.value().missingIdentifier());
    const auto s = r.value().classModel();
    // An unset date becomes empty text, so it shows as nothing between two bars. Valid dates are
    // turned to UTC first, which keeps the result independent of the time zone of the machine.
    const auto date = [](const QDateTime& d) {
        return d.isValid() ? d.toUTC().toString(Qt::ISODate) : QString();
    };
    QCOMPARE(QStringList({s->identifier(), s->title(), date(s->releaseDate()),
                          date(s->serverUpdatedAt()), s->artworkURL().toString(),
                          s->programIdentifier()})
                 .join(QLatin1Char('|')),
             QString(expect).replace(QLatin1String("| "), QLatin1String("|")));
}

void TestEssentialsModels::playlists_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expect"); // "error" or id|name|mode|track ids|first track
    // Track 7 is listed twice and must come out twice, in the order given: 7,8,7. The first track
    // fills all ten of its fields, while the second has an id alone.
    QTest::newRow("full") << QByteArray(R"({"id": 77, "name": "Mix", "mode": "OPEN", "tracks": [
            {"id": 7, "title": "Tide", "artist": "Waves", "time": 245, "bpm": 128,
             "play_count": 3, "likes_count": 4, "genre": "House", "category": "Warm",
             "audio_url": "http://127.0.0.1:1/t.ogg", "file_size_bytes": 1000},
            {"id": 8}, {"id": 7}]})")
                          << "77|Mix|OPEN|7,8,7|Tide/Waves/245/128/3/4/House/Warm/"
                             "http://127.0.0.1:1/t.ogg/1000";
    QTest::newRow("no tracks") << QByteArray(R"({"id": 77, "mode": "NONE"})") << "77||NONE||";
    // Absent numbers read as 0 and absent texts as empty. Title and artist give the two leading
    // slashes, 30 is the time, three zeros follow for bpm, plays and likes, then three empty
    // fields, and the last 0 is the size.
    QTest::newRow("track without size")
        << QByteArray(R"({"id": 77, "mode": "OPEN", "tracks": [{"id": 9, "time": 30}]})")
        << "77||OPEN|9|//30/0/0/0////0";
    QTest::newRow("bad track element")
        << QByteArray(R"({"id": 77, "mode": "OPEN", "tracks": [{"id": 9}, "x"]})") << "error";
    QTest::newRow("track without id")
        << QByteArray(R"({"id": 77, "mode": "OPEN", "tracks": [{"id": 9}, {"title": "t"}]})")
        << "error";
    // A number of the wrong type rejects the whole playlist. That is stricter than the treatment
    // of dates in a summary, where unreadable text just leaves the date unset.
    QTest::newRow("track with text bpm")
        << QByteArray(R"({"id": 77, "tracks": [{"id": 9, "bpm": "fast"}]})") << "error";
    QTest::newRow("tracks not a list")
        << QByteArray(R"({"id": 77, "tracks": {"id": 9}})") << "error";
}

void TestEssentialsModels::playlists() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expect);
    const auto r =
        kit::JsonMapper::model<PlaylistAPIModelV1>(QJsonDocument::fromJson(json).object());
    if (expect == QLatin1String("error")) {
        QVERIFY(!r.ok() || r.value().missingIdentifier());
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    QVERIFY(!r.value().missingIdentifier());
    const auto p = r.value().model();
    QStringList ids;
    // Ids are collected in list order without removing repeats, so the comparison also covers
    // order and duplicates.
    for (const auto& t : p->tracks())
        ids.append(t->identifier());
    QString first;
    // An empty playlist has no front() to read. In that case the last field stays empty, as in
    // "77||NONE||".
    if (!p->tracks().isEmpty()) {
        const auto t = p->tracks().front();
        first = QStringList({t->title(), t->artist(), QString::number(t->durationSeconds()),
                             QString::number(t->bpm()), QString::number(t->playCount()),
                             QString::number(t->likesCount()), t->genre(), t->category(),
                             t->audioURL().toString(), QString::number(t->bytes())})
                    .join(QLatin1Char('/'));
    }
    QCOMPARE(
        QStringList({p->identifier(), p->title(), p->mode(), ids.join(QLatin1Char(',')), first})
            .join(QLatin1Char('|')),
        expect);
    // No row supplies artwork, so the model must leave it empty.
    QVERIFY(p->artworkURL().isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included at the
// end, after the full declaration.
QTEST_MAIN(TestEssentialsModels)
#include "tst_essentialsmodels.moc"
