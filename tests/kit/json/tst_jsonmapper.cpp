/*
 * Checks how JSON is read into model structs and written back through the field map that each
 * model builds in its static describe. The models nest: Detail holds a Guide and a list of Row,
 * Endpoints holds a dictionary of Guide, and Detail takes over the map of its base Stamped and
 * then alters it. Reading gives either a whole model, whose fields are each absent, null or a
 * value, or an error whose message begins with the place that failed. The tests pass literal JSON
 * through object() or JsonMapper::parse and then compare field states, values, errors or the JSON
 * written.
 */
#include "kit/json/JsonMapper.h"

#include <QJsonDocument>
#include <QTest>

using namespace kit;

namespace {

// A typing error in a literal ends the run at once; otherwise it would give an empty object and
// look like a test of absent keys.
QJsonObject object(const char* json) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json);
    // Valid JSON of another kind, such as an array, gives an empty object here, so the literals
    // need an object at the top.
    return doc.object();
}

// Three and a half hours behind UTC, -12600 seconds. The negative offset with a half hour shows
// mistakes in the sign or the minutes when dates are written.
const QTimeZone kWriteZone(-(3 * 3600 + 30 * 60));

/// A base with dates declared under their own names, as app model bases do.
struct Stamped {
    JsonField<QDateTime> createdAt;
    JsonField<QDateTime> updatedAt;

    // A template, because the map belongs to the derived model: Detail passes its own
    // JsonMapping<Detail>, and the members of Stamped are reachable through inheritance.
    template <class M> static void describe(JsonMapping<M>& m) {
        // The empty key path leaves the property name as the JSON key, until a derived model
        // changes it.
        m.field(&Stamped::createdAt, "createdAt", {}, JsonTransformers::iso8601Date(kWriteZone));
        m.field(&Stamped::updatedAt, "updatedAt", {}, JsonTransformers::iso8601Date(kWriteZone));
    }
};

// The name takes only text, so a number or a flag under that key serves the tests as a bad nested
// model.
struct Guide {
    JsonField<QString> name;
    JsonField<QUrl> video;
    static void describe(JsonMapping<Guide>& m) {
        m.field(&Guide::name, "name");
        m.field(&Guide::video, "video", "video_url", JsonTransformers::url());
    }
};

// The divider and the shade lie in a nested "style" object, so a row without one has both fields
// absent.
struct Row {
    JsonField<QString> identifier;
    JsonField<bool> divider;
    JsonField<QColor> shade;
    JsonField<QJsonArray> columns;
    static void describe(JsonMapping<Row>& m) {
        m.field(&Row::identifier, "identifier", "id", JsonTransformers::integerText());
        m.field(&Row::divider, "divider", "style.divider");
        m.field(&Row::shade, "shade", "style.shade", JsonTransformers::cssColor());
        // Kept as a raw array: its elements may be of mixed kinds, null included, and are not
        // checked.
        m.field(&Row::columns, "columns", "exercise_cols");
    }
};

struct Detail : Stamped {
    JsonField<QString> identifier;
    JsonField<QString> name;
    JsonField<bool> complete;
    JsonField<qint64> totalTime;
    JsonField<double> rating;
    JsonField<QString> playlistIdentifier;
    JsonField<bool> purchased;
    JsonField<QUrl> artwork;
    JsonField<QVariantMap> extra;
    JsonField<QVariantList> tags;
    JsonField<Guide> guide;
    JsonField<QList<Row>> rows;
    // Same type as `guide`, but without JsonBadValue::ClearsField, so a bad guide here fails the
    // whole Detail.
    JsonField<Guide> strictGuide;

    static void describe(JsonMapping<Detail>& m) {
        // The base comes first, because the next two calls alter, by property name, entries that
        // it has just added.
        Stamped::describe(m);
        m.keyPath("createdAt", "created_at");
        // Takes the property out of the map in both directions: it is neither read nor written.
        m.notRead("updatedAt");
        m.field(&Detail::identifier, "identifier", "id", JsonTransformers::integerText());
        m.field(&Detail::name, "name");
        m.field(&Detail::complete, "complete");
        m.field(&Detail::totalTime, "totalTime", "total_time");
        m.field(&Detail::rating, "rating");
        // A dotted path steps into nested objects when reading and creates them when writing; 7
        // under "playlist" and "id" reads as the text "7".
        m.field(&Detail::playlistIdentifier, "playlistIdentifier", "playlist.id",
                JsonTransformers::integerText());
        m.field(&Detail::purchased, "purchased", "purchase_status.purchased");
        m.field(&Detail::artwork, "artwork", "artwork_url", JsonTransformers::url());
        m.field(&Detail::extra, "extra");
        m.field(&Detail::tags, "tags");
        m.field(&Detail::guide, "guide", {}, JsonBadValue::ClearsField);
        // Clearing works on the field, not on the element: one bad row makes the whole list null
        // instead of shortening it.
        m.field(&Detail::rows, "rows", "exercises", JsonBadValue::ClearsField);
        m.field(&Detail::strictGuide, "strictGuide", "strict_guide");
    }
};

// The keys of the dictionary are data, so they are not listed in the map; only the values are read
// as models.
struct Endpoints {
    JsonField<QMap<QString, Guide>> byName;
    static void describe(JsonMapping<Endpoints>& m) {
        m.field(&Endpoints::byName, "byName", "endpoints");
    }
};

using State = JsonField<QString>::State;

} // namespace

// Lets the state travel through a QTest data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(State)

class TestJsonMapper : public QObject {
    Q_OBJECT
private slots:
    void threeStatesPerKey_data();
    void threeStatesPerKey();
    void nullFlagsAndNumbersReadAsNothing();
    void badValuesFailTheModel_data();
    void badValuesFailTheModel();
    void clearingFieldsKeepTheModel();
    void integerIdsBecomeExactDecimalText_data();
    void integerIdsBecomeExactDecimalText();
    void standardTransformers();
    void keyMapOfTheBase();
    void listsOfModelsFailAsAWhole();
    void dictionariesOfModels();
    void writesBackToJson();
    void parseRejectsBrokenText();
};

void TestJsonMapper::threeStatesPerKey_data() {
    QTest::addColumn<QString>("json");
    // "name" selects the plain field; any other text selects the playlist identifier, which is
    // read through a path.
    QTest::addColumn<QString>("property");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("value");

    QTest::newRow("absent") << "{}"
                            << "name" << State::Absent << "";
    QTest::newRow("null") << R"({"name": null})"
                          << "name" << State::Null << "";
    QTest::newRow("value") << R"({"name": "Core"})"
                           << "name" << State::Value << "Core";
    QTest::newRow("empty text is a value") << R"({"name": ""})"
                                           << "name" << State::Value << "";
    QTest::newRow("path: parent absent") << "{}"
                                         << "playlist" << State::Absent << "";
    // A missing parent and an empty parent both leave the field absent; only an explicit null at
    // the end of the path makes it null.
    QTest::newRow("path: key absent") << R"({"playlist": {}})"
                                      << "playlist" << State::Absent << "";
    QTest::newRow("path: null") << R"({"playlist": {"id": null}})"
                                << "playlist" << State::Null << "";
    QTest::newRow("path: value") << R"({"playlist": {"id": 7}})"
                                 << "playlist" << State::Value << "7";
}

void TestJsonMapper::threeStatesPerKey() {
    QFETCH(QString, json);
    QFETCH(QString, property);
    QFETCH(State, state);
    QFETCH(QString, value);
    const auto r = JsonMapper::model<Detail>(object(json.toUtf8().constData()));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    const JsonField<QString>& field =
        property == QLatin1String("name") ? r.value().name : r.value().playlistIdentifier;
    QCOMPARE(field.state(), state);
    // Absent, null and empty text all give an empty string here, so only the state above tells
    // them apart.
    QCOMPARE(field.valueOr(QString()), value);
    QCOMPARE(field.hasValue(), state == State::Value);
}

void TestJsonMapper::nullFlagsAndNumbersReadAsNothing() {
    // A null flag or number leaves the model readable, its field null (so 0 to its reader).
    const auto r = JsonMapper::model<Detail>(object(
        R"({"complete": null, "total_time": null, "purchase_status": {"purchased": null}})"));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    QVERIFY(r.value().complete.isNull());
    QVERIFY(r.value().purchased.isNull());
    QVERIFY(r.value().totalTime.isNull());
    // The default of true comes back, which shows that null was not turned into false along the
    // way.
    QCOMPARE(r.value().complete.valueOr(true), true);
    QCOMPARE(r.value().totalTime.valueOr(0), 0);
}

void TestJsonMapper::badValuesFailTheModel_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("where"); // the start of the error message

    // Stored as an int because QTest requires the streamed type to match the column type exactly.
    const int bad = JsonMapper::BadValue;
    QTest::newRow("number for text") << R"({"name": 5})" << bad << "name";
    QTest::newRow("text flag") << R"({"complete": "yes"})" << bad << "complete";
    // A null parent is an error, while a missing or empty parent merely leaves the field absent.
    QTest::newRow("null object on path") << R"({"playlist": null})" << bad << "playlist.id";
    QTest::newRow("number on path")
        << R"({"purchase_status": 1})" << bad << "purchase_status.purchased";
    // The message names the JSON key created_at, not the property createdAt.
    QTest::newRow("unreadable date") << R"({"created_at": "yesterday"})" << bad << "created_at";
    QTest::newRow("date as number") << R"({"created_at": 1417424700})" << bad << "created_at";
    QTest::newRow("fractional id") << R"({"id": 4.5})" << bad << "id";
    // This is 2^64: a whole number, but beyond a signed 64-bit integer, so it is refused rather
    // than rounded or wrapped.
    QTest::newRow("id beyond 64 bits") << R"({"id": 18446744073709551616})" << bad << "id";
    QTest::newRow("id as object") << R"({"id": {}})" << bad << "id";
    // A fraction is refused, not cut off to 1.
    QTest::newRow("fractional whole number") << R"({"total_time": 1.5})" << bad << "total_time";
    QTest::newRow("text for number") << R"({"rating": "4"})" << bad << "rating";
    QTest::newRow("URL as number") << R"({"artwork_url": 3})" << bad << "artwork_url";
    QTest::newRow("array for object") << R"({"extra": []})" << bad << "extra";
    // The place is a chain: the key of the outer field, then the key inside the nested model.
    QTest::newRow("nested model fails")
        << R"({"strict_guide": {"name": false}})" << bad << "strict_guide: name";
    QTest::newRow("nested model not object") << R"({"strict_guide": "x"})" << bad << "strict_guide";
}

void TestJsonMapper::badValuesFailTheModel() {
    QFETCH(QString, json);
    QFETCH(int, code);
    QFETCH(QString, where);
    const auto r = JsonMapper::model<Detail>(object(json.toUtf8().constData()));
    QVERIFY(!r.ok());
    QVERIFY(!r.hasValue());
    QVERIFY(r.rejection().has_value());
    QCOMPARE(r.error().domain, JsonMapper::errorDomain());
    QCOMPARE(r.error().code, code);
    // The added colon makes the match exact: for "id" the message must start with "id:", so a
    // longer key that begins the same way does not pass.
    QVERIFY2(r.error().message.startsWith(where + QLatin1Char(':')), qPrintable(r.error().message));
}

void TestJsonMapper::clearingFieldsKeepTheModel() {
    // A bad nested guide and a list with one bad element become null; the model survives.
    const auto r = JsonMapper::model<Detail>(object(R"({
        "id": 3, "guide": {"name": 12},
        "exercises": [{"id": 1}, {"id": 2, "style": {"shade": "#nothex"}}]})"));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    QCOMPARE(r.value().identifier.value(), QStringLiteral("3"));
    QVERIFY(r.value().guide.isNull());
    // The row with id 1 was good, but it goes together with the bad one.
    QVERIFY(r.value().rows.isNull());

    // The same two fields with good values, to show that they are cleared only for bad ones.
    const auto good = JsonMapper::model<Detail>(object(R"({
        "guide": {"name": "Warm-up", "video_url": "https://media.example/v.mp4"},
        "exercises": [{"id": 1, "exercise_cols": ["a", null]},
                      {"id": 2, "style": {"divider": true, "shade": "80ff0000"}}]})"));
    QVERIFY2(good.ok(), qPrintable(good.error().message));
    QCOMPARE(good.value().guide->name.value(), QStringLiteral("Warm-up"));
    QCOMPARE(good.value().guide->video.value(),
             QUrl(QStringLiteral("https://media.example/v.mp4")));
    const QList<Row>& rows = good.value().rows.value();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].identifier.value(), QStringLiteral("1"));
    // The null element counts, so the array has two elements.
    QCOMPARE(rows[0].columns->size(), 2);
    QVERIFY(rows[0].divider.isAbsent());
    QVERIFY(rows[0].shade.isAbsent());
    QCOMPARE(rows[1].divider.value(), true);
    // Eight digits put the alpha first, and the leading # may be left out: 80 is alpha 128, ff is
    // red 255, and green and blue are 0.
    QCOMPARE(rows[1].shade.value().rgba(), QColor(255, 0, 0, 128).rgba());
}

void TestJsonMapper::integerIdsBecomeExactDecimalText_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("42") << QByteArray(R"({"id": 42})") << "42";
    // What counts is the value, not the spelling: 42.0 and, below, 1e3 have no fraction and become
    // plain digits.
    QTest::newRow("42.0 is whole") << QByteArray(R"({"id": 42.0})") << "42";
    QTest::newRow("exponent") << QByteArray(R"({"id": 1e3})") << "1000";
    QTest::newRow("zero") << QByteArray(R"({"id": 0})") << "0";
    QTest::newRow("negative") << QByteArray(R"({"id": -7})") << "-7";
    // The smallest positive whole number that a double cannot hold; a detour through double would
    // end in 992 instead of 993.
    QTest::newRow("2^53+1") << QByteArray(R"({"id": 9007199254740993})") << "9007199254740993";
    QTest::newRow("int64 max") << QByteArray(R"({"id": 9223372036854775807})")
                               << "9223372036854775807";
    // Text is passed on unchanged, even when it is no number.
    QTest::newRow("text as it comes") << QByteArray(R"({"id": "abc-12"})") << "abc-12";
}

void TestJsonMapper::integerIdsBecomeExactDecimalText() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // Reads the text with the mapper's own parser, as a long id could lose its last digits there
    // just as well as in the transformer.
    const auto parsed = JsonMapper::parse(json);
    QVERIFY(parsed.ok());
    const auto r = JsonMapper::model<Detail>(parsed.value());
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    QCOMPARE(r.value().identifier.value(), expected);
}

void TestJsonMapper::standardTransformers() {
    const auto r = JsonMapper::model<Detail>(object(R"({
        "created_at": "2014-12-01T10:05:00+01:00", "artwork_url": "not a url",
        "total_time": 3725, "rating": 4.5, "extra": {"a": 1}, "tags": ["x", 2]})"));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    const Detail& d = r.value();
    // 10:05 at one hour ahead of UTC is 09:05 UTC. QDateTime compares instants, so the zone that
    // the reader keeps does not matter.
    QCOMPARE(d.createdAt.value(), QDateTime(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC));
    QVERIFY(d.artwork.isNull()); // text that is not a URL gives nothing
    QCOMPARE(d.totalTime.value(), 3725);
    QCOMPARE(d.rating.value(), 4.5);
    QCOMPARE(d.extra->value(QStringLiteral("a")).toInt(), 1);
    // The list keeps mixed kinds of elements in their order.
    QCOMPARE(d.tags.value(), QVariantList({QStringLiteral("x"), 2}));

    const auto url = JsonTransformers::url();
    QCOMPARE(url.fromJson(QJsonValue(QStringLiteral("https://a.example/x?y=1"))).value(),
             QUrl(QStringLiteral("https://a.example/x?y=1")));
    // Each of these is text of the right kind but no usable absolute URL: the result is ok without
    // a value, whereas a number in the same place is an error.
    for (const char* notUrl : {"", "relative/path", "http://a b", "https://[::1"})
        QVERIFY2(url.fromJson(QJsonValue(QLatin1String(notUrl))).ok() &&
                     !url.fromJson(QJsonValue(QLatin1String(notUrl))).hasValue(),
                 notUrl);

    const auto color = JsonTransformers::cssColor();
    // Null and, below, empty text read as black, so this transformer gives a value where the URL
    // one gives none.
    QCOMPARE(color.fromJson(QJsonValue()).value().rgba(), QColor(Qt::black).rgba()); // null
    QCOMPARE(color.fromJson(QJsonValue(QString())).value().rgba(), QColor(Qt::black).rgba());
    // The last digit is not hexadecimal. Unlike bad URL text, bad colour text is an error, which
    // is what clears the rows in clearingFieldsKeepTheModel.
    QVERIFY(!color.fromJson(QJsonValue(QStringLiteral("#12345g"))).ok());
    QVERIFY(!color.fromJson(QJsonValue(255)).ok());

    const auto date = JsonTransformers::iso8601Date(kWriteZone);
    const auto nothing = date.fromJson(QJsonValue());
    QVERIFY(nothing.ok() && !nothing.hasValue());
}

void TestJsonMapper::keyMapOfTheBase() {
    // The map can be asked without reading a model. It shows the result of the base entries and
    // the changes Detail makes to them.
    const auto& mapping = JsonMapping<Detail>::shared();
    QCOMPARE(mapping.keyPathOf(QStringLiteral("createdAt")),
             std::optional<QString>(QStringLiteral("created_at")));
    QCOMPARE(mapping.keyPathOf(QStringLiteral("updatedAt")), std::nullopt);
    QCOMPARE(mapping.keyPathOf(QStringLiteral("name")),
             std::optional<QString>(QStringLiteral("name")));

    // A property the map does not read stays absent, even with a bad value under its name.
    const auto r = JsonMapper::model<Detail>(object(R"({"updatedAt": "garbage", "updated_at": 1,
                                                        "createdAt": "garbage"})"));
    // Any of these values would fail the model if it were read as a date, so success alone shows
    // that the keys are ignored; createdAt no longer listens to its own name.
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    QVERIFY(r.value().updatedAt.isAbsent());
    QVERIFY(r.value().createdAt.isAbsent());
}

void TestJsonMapper::listsOfModelsFailAsAWhole() {
    const QJsonArray good =
        QJsonDocument::fromJson(R"([{"id": 1}, {"id": 2, "exercise_cols": []}])").array();
    const auto rows = JsonMapper::models<Row>(good);
    QVERIFY(rows.ok());
    QCOMPARE(rows.value().size(), 2);
    QCOMPARE(rows.value()[1].identifier.value(), QStringLiteral("2"));

    const QJsonArray oneBad =
        QJsonDocument::fromJson(R"([{"id": 1}, {"id": 2}, {"style": {"divider": "yes"}}])").array();
    const auto failed = JsonMapper::models<Row>(oneBad);
    QVERIFY(!failed.ok());
    QCOMPARE(failed.error().code, int(JsonMapper::BadValue));
    // The index counts from zero, so [2] is the third element, followed by the key path inside it.
    QVERIFY2(failed.error().message.startsWith(QStringLiteral("[2]: style.divider")),
             qPrintable(failed.error().message));

    // A wrong shape at the top has its own codes, NotAnArray and NotAnObject; the same mistake
    // inside a field is reported as BadValue.
    const auto notArray = JsonMapper::models<Row>(QJsonValue(QJsonObject()));
    QCOMPARE(notArray.error().code, int(JsonMapper::NotAnArray));
    // The empty object is a readable row with all fields absent, so the error comes from the 3.
    const auto elementNotObject = JsonMapper::models<Row>(QJsonArray{QJsonObject(), 3});
    QCOMPARE(elementNotObject.error().code, int(JsonMapper::NotAnObject));
    QCOMPARE(JsonMapper::model<Row>(QJsonValue(QJsonArray())).error().code,
             int(JsonMapper::NotAnObject));
}

void TestJsonMapper::dictionariesOfModels() {
    const auto r = JsonMapper::model<Endpoints>(object(R"({"endpoints": {
        "production": {"name": "p"}, "staging": {"name": "s", "video_url": "https://s.example/v"}}})"));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    const auto& byName = r.value().byName.value();
    QCOMPARE(byName.size(), 2);
    QCOMPARE(byName[QStringLiteral("staging")].name.value(), QStringLiteral("s"));
    const QJsonObject written = object(R"({"endpoints": {"production": {"name": "p"},
                        "staging": {"name": "s", "video_url": "https://s.example/v"}}})");
    // The "production" guide has no video, and the key is left out of the output instead of being
    // written as null.
    QCOMPARE(JsonMapper::toJson(r.value()), written);

    const auto bad = JsonMapper::model<Endpoints>(object(R"({"endpoints": {"a": {"name": 1}}})"));
    QVERIFY(!bad.ok());
    // Field key, dictionary key, then the key inside the model: each level puts its own name in
    // front.
    QVERIFY2(bad.error().message.startsWith(QStringLiteral("endpoints: a: name:")),
             qPrintable(bad.error().message));
    QVERIFY(!JsonMapper::model<Endpoints>(object(R"({"endpoints": {"a": 5}})")).ok());
}

void TestJsonMapper::writesBackToJson() {
    Detail d;
    // Digits held as text are written as a JSON number, again without losing the last digit.
    d.identifier = QStringLiteral("9007199254740993");
    // An explicit null is written as null, while the fields not set here are absent and leave no
    // key behind.
    d.name = JsonField<QString>::null();
    d.playlistIdentifier = QStringLiteral("12");
    d.purchased = true;
    d.createdAt = QDateTime(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC);
    d.updatedAt = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC); // not read, not written
    Guide g;
    g.name = QStringLiteral("G");
    d.guide = g;
    Row row;
    row.shade = QColor(255, 0, 0, 128);
    d.rows = QList<Row>{row};

    const QJsonObject json = JsonMapper::toJson(d);
    // 09:05 UTC less three and a half hours is 05:35 in the write zone. The colour comes out with
    // # and the alpha first.
    const QJsonObject expected = object(R"({
        "id": 9007199254740993, "name": null, "playlist": {"id": 12},
        "purchase_status": {"purchased": true}, "created_at": "2014-12-01T05:35:00-0330",
        "guide": {"name": "G"}, "exercises": [{"style": {"shade": "#80ff0000"}}]})");
    QCOMPARE(json, expected);

    const auto back = JsonMapper::model<Detail>(json);
    QVERIFY2(back.ok(), qPrintable(back.error().message));
    QCOMPARE(back.value().identifier, d.identifier);
    // The date comes back in another zone but names the same instant, so the two compare equal.
    QCOMPARE(back.value().createdAt, d.createdAt);
    QVERIFY(back.value().name.isNull());
    // A field that was not set stays absent after the round trip and does not become null or
    // false.
    QVERIFY(back.value().complete.isAbsent());
}

void TestJsonMapper::parseRejectsBrokenText() {
    const auto broken = JsonMapper::parse("{\"a\": ");
    QVERIFY(!broken.ok());
    QCOMPARE(broken.error().code, int(JsonMapper::NotJson));
    // An array at the top is valid as well; JsonMapper::models takes its input in that form.
    QVERIFY(JsonMapper::parse("[1, 2]").value().isArray());
}

// No window system is needed: QColor works without a GUI application object.
QTEST_GUILESS_MAIN(TestJsonMapper)
#include "tst_jsonmapper.moc"
