/*
 * Checks how VLBaseAPIModel reads colours and dates from JSON and writes them back, partly through
 * its transformers directly and partly through whole models mapped by JsonMapper. Going through a
 * model also shows how absent, null and unreadable values are told apart. One small model maps the
 * base's dates to other keys and one leaves them alone. Dates are written in the device's time
 * zone, which is process-wide state, so the writing test changes it through an object that puts it
 * back.
 */
#include "Services/API/VLBaseAPIModel.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using kit::JsonField;
using kit::JsonMapper;
using kit::JsonMapping;

namespace {

// The two dates come from the base. Without the keyPath() lines they would be read from
// "createdAt" and "updatedAt", as UnkeyedModel shows.
struct ThemeModel : VLBaseAPIModel {
    JsonField<QColor> primaryColor;
    static void describe(JsonMapping<ThemeModel>& m) {
        VLBaseAPIModel::describe(m);
        m.keyPath(QStringLiteral("createdAt"), QStringLiteral("created_at"))
            .keyPath(QStringLiteral("updatedAt"), QStringLiteral("updated_at"));
        // Gives the member, its property name, the JSON key and the transformer. Mapping errors
        // are expected to mention the JSON key.
        m.field(&ThemeModel::primaryColor, QStringLiteral("primaryColor"),
                QStringLiteral("primary_color_css"), VLBaseAPIModel::_hexColorTransformer());
    }
};

/// A model that names no key of the base.
struct UnkeyedModel : VLBaseAPIModel {
    static void describe(JsonMapping<UnkeyedModel>& m) { VLBaseAPIModel::describe(m); }
};

// Broken JSON yields an empty object, which looks the same as a reply with no keys, so the rows
// have to be well formed.
QJsonObject object(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

/// Sets the device's time zone for the lifetime of the object.
class DeviceZone {
public:
    // qgetenv() returns an empty array both for an unset variable and for an empty one, so whether
    // TZ was set is kept separately. Both are read before the body overwrites TZ.
    explicit DeviceZone(const QByteArray& id)
        : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", id);
        // The C library caches the zone; this makes it read TZ again.
        tzset();
    }
    // Restores the exact earlier state: a TZ that was not set is removed again, since an empty
    // value is not the same as none.
    ~DeviceZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

class TestVLBaseAPIModel : public QObject {
    Q_OBJECT
private slots:
    void readsCssHexColours_data();
    void readsCssHexColours();
    void writesCssHexColours();
    void readsIso8601Dates_data();
    void readsIso8601Dates();
    void baseMapsNoKey();
    void writesDatesInTheDeviceZone_data();
    void writesDatesInTheDeviceZone();
};

// Alpha comes first in the eight-digit and four-digit forms, and a text without alpha is opaque. A
// missing key leaves the field absent, while null and empty text both give opaque black.
void TestVLBaseAPIModel::readsCssHexColours_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected"); // "#aarrggbb", "absent" or "fails"

    QTest::newRow("#ff0000 opaque red") << R"({"primary_color_css": "#ff0000"})"
                                        << "#ffff0000";
    QTest::newRow("80ff0000 alpha first") << R"({"primary_color_css": "80ff0000"})"
                                          << "#80ff0000";
    QTest::newRow("f00") << R"({"primary_color_css": "f00"})"
                         << "#ffff0000";
    // Each digit is doubled, alpha first: 8, f, 0, 0 become 88, ff, 00, 00.
    QTest::newRow("8f00") << R"({"primary_color_css": "8f00"})"
                          << "#88ff0000";
    // Five digits match no short form, so nothing is doubled; the text is filled with a leading
    // zero to 012345 and made opaque.
    QTest::newRow("12345") << R"({"primary_color_css": "12345"})"
                           << "#ff012345";
    QTest::newRow("ten digits keep last eight") << R"({"primary_color_css": "ab80ff0000"})"
                                                << "#80ff0000";
    QTest::newRow("empty text") << R"({"primary_color_css": ""})"
                                << "#ff000000";
    QTest::newRow("null") << R"({"primary_color_css": null})"
                          << "#ff000000";
    QTest::newRow("missing key") << R"({})"
                                 << "absent";
    QTest::newRow("not hexadecimal") << R"({"primary_color_css": "#ff00gg"})"
                                     << "fails";
    // 16711680 equals 0xff0000, yet a number is refused: only text is read as a colour.
    QTest::newRow("not text") << R"({"primary_color_css": 16711680})"
                              << "fails";
}

void TestVLBaseAPIModel::readsCssHexColours() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    const auto r = JsonMapper::model<ThemeModel>(object(json));
    if (expected == QLatin1String("fails")) {
        QVERIFY(!r.ok());
        QCOMPARE(r.error().domain, JsonMapper::errorDomain());
        QVERIFY(r.error().message.contains(QLatin1String("primary_color_css")));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    if (expected == QLatin1String("absent")) {
        QVERIFY(r.value().primaryColor.isAbsent());
        return;
    }
    // HexArgb keeps the alpha digits, which the default name() would leave out, so opaque and
    // translucent reds stay distinct.
    QCOMPARE(r.value().primaryColor.value().name(QColor::HexArgb), expected);
}

// An opaque colour is written with six digits. Alpha is added in front only when it is needed, and
// one half becomes 80.
void TestVLBaseAPIModel::writesCssHexColours() {
    const auto t = VLBaseAPIModel::_hexColorTransformer();
    QCOMPARE(t.toJson(QColor(255, 0, 0)).toString(), QStringLiteral("#ff0000"));
    QCOMPARE(t.toJson(QColor::fromRgbF(1, 0, 0, 0.5)).toString(), QStringLiteral("#80ff0000"));
}

// The offset rows name the same instant: 10:05 minus one hour and 05:35 plus three and a half
// hours are both 09:05 UTC. Offsets are accepted with and without a colon.
void TestVLBaseAPIModel::readsIso8601Dates_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QDateTime>("expected"); // invalid: the model fails

    const QDateTime instant(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC);
    QTest::newRow("Z") << R"({"created_at": "2014-12-01T09:05:00Z"})" << instant;
    QTest::newRow("+01:00") << R"({"created_at": "2014-12-01T10:05:00+01:00"})" << instant;
    QTest::newRow("-03:30") << R"({"created_at": "2014-12-01T05:35:00-0330"})" << instant;
    QTest::newRow("fraction") << R"({"created_at": "2014-12-01T09:05:00.125Z"})"
                              << instant.addMSecs(125);
    QTest::newRow("unreadable") << R"({"created_at": "01/12/2014 09:05"})" << QDateTime();
    // A date without a time means midnight in UTC, not in the device's zone.
    QTest::newRow("date only") << R"({"created_at": "2014-12-01"})"
                               << QDateTime(QDate(2014, 12, 1), QTime(0, 0), Qt::UTC);
    // One unreadable date fails the whole model, even though the other date is simply missing.
    QTest::newRow("updated_at unreadable") << R"({"updated_at": "soon"})" << QDateTime();
}

void TestVLBaseAPIModel::readsIso8601Dates() {
    QFETCH(QString, json);
    QFETCH(QDateTime, expected);
    const auto r = JsonMapper::model<ThemeModel>(object(json));
    if (!expected.isValid()) {
        QVERIFY(!r.ok());
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    // Milliseconds since the epoch compare the instant alone, whatever zone the parsed value
    // carries.
    QCOMPARE(r.value().createdAt.value().toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    QVERIFY(r.value().updatedAt.isAbsent());
}

void TestVLBaseAPIModel::baseMapsNoKey() {
    // Without a key map the dates read the keys of their own names.
    const auto r = JsonMapper::model<UnkeyedModel>(
        object(R"({"created_at": "2014-12-01T09:05:00Z", "updatedAt": "2015-01-02T03:04:05Z",
                   "createdAt": null})"));
    QVERIFY2(r.ok(), qPrintable(r.error().message));
    // An explicit null counts as null, not absent. Had "created_at" been read, the field would
    // hold a date instead.
    QVERIFY(r.value().createdAt.isNull());
    QCOMPARE(r.value().updatedAt.value(), QDateTime(QDate(2015, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// The instant is 09:05 UTC in winter, so Kathmandu at +5:45 shows 14:50 and St. John's at -3:30
// shows 05:35. A zero offset is written as "Z", the others without a colon.
void TestVLBaseAPIModel::writesDatesInTheDeviceZone_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTC") << QByteArray("UTC") << "2014-12-01T09:05:00Z";
    QTest::newRow("Europe/Paris") << QByteArray("Europe/Paris") << "2014-12-01T10:05:00+0100";
    QTest::newRow("America/St_Johns")
        << QByteArray("America/St_Johns") << "2014-12-01T05:35:00-0330";
    QTest::newRow("Asia/Kathmandu") << QByteArray("Asia/Kathmandu") << "2014-12-01T14:50:00+0545";
}

void TestVLBaseAPIModel::writesDatesInTheDeviceZone() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, expected);
    // Has to exist before any date is written, and lasts to the end of the test so that the model
    // below is written in the same zone.
    DeviceZone device(zone);
    // scripts/setup installs the time-zone data: a missing zone is a failure, never a skip.
    QVERIFY2(QTimeZone::systemTimeZoneId() == zone,
             "the time zone data does not know this zone (install tzdata)");
    const QDateTime instant(QDate(2014, 12, 1), QTime(9, 5), Qt::UTC);
    QCOMPARE(VLBaseAPIModel::_dateTransformer().toJson(instant).toString(), expected);
    QCOMPARE(VLBaseAPIModel::dateFormatter().stringFromDate(instant), expected);

    ThemeModel model;
    model.createdAt = instant;
    // A field set to null is written as a JSON null, while primaryColor, which is never assigned,
    // leaves its key out entirely.
    model.updatedAt = JsonField<QDateTime>::null();
    const QJsonObject json = JsonMapper::toJson(model);
    QCOMPARE(json.value(QLatin1String("created_at")).toString(), expected);
    QVERIFY(json.value(QLatin1String("updated_at")).isNull());
    QVERIFY(!json.contains(QLatin1String("primary_color_css")));
}

// QColor is a plain value type, so these tests run without a GUI application.
QTEST_GUILESS_MAIN(TestVLBaseAPIModel)
#include "tst_vlbaseapimodel.moc"
