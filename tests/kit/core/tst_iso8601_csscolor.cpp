/*
 * Checks the text forms of instants (Iso8601) and of colours (CssColor), in both directions. Most
 * checks are tables: a slot ending in _data fills rows, and the slot of the same name without that
 * ending runs once per row and fetches the columns by name. In the reading tables an invalid
 * QDateTime or QColor as the expected value means that the text must be refused. Further checks
 * write a value and read it back, among them one over random instants and zones.
 */
#include "kit/core/CssColor.h"
#include "kit/core/Iso8601.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kit;

namespace {

// Gives an invalid QDateTime when the day does not exist, which the tables would take as "must be
// refused", so a mistyped date here turns a row's meaning round.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// Qt Test finds the private slots by name through the meta-object, so a _data slot must keep the
// exact name of its test, or that test runs without rows.
class TestIso8601CssColor : public QObject {
    Q_OBJECT
private slots:
    void parsesInstants_data();
    void parsesInstants();
    void formatsWithZoneOffset_data();
    void formatsWithZoneOffset();
    void formatsUtcWithoutFraction();
    void formatterRoundTrip();
    void writesNoTextForDatesItCannotWrite_data();
    void writesNoTextForDatesItCannotWrite();
    void writingAndReadingAgreeForRandomInstantsAndZones();
    void readsColours_data();
    void readsColours();
    void writesColours_data();
    void writesColours();
};

void TestIso8601CssColor::parsesInstants_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: not read

    // The first six rows spell this one instant. The offset is subtracted from the written time:
    // 10:05 at +01:00 is 09:05 UTC, and 05:35 at -03:30 is 05:35 + 3:30 = 09:05.
    const QDateTime nineOhFive = utc(2014, 12, 1, 9, 5, 0);
    QTest::newRow("Z") << "2014-12-01T09:05:00Z" << nineOhFive;
    QTest::newRow("+01:00") << "2014-12-01T10:05:00+01:00" << nineOhFive;
    QTest::newRow("+0100") << "2014-12-01T10:05:00+0100" << nineOhFive;
    QTest::newRow("+01") << "2014-12-01T10:05:00+01" << nineOhFive;
    QTest::newRow("-03:30") << "2014-12-01T05:35:00-03:30" << nineOhFive;
    QTest::newRow("-0330") << "2014-12-01T05:35:00-0330" << nineOhFive;
    // 01:00 less 5:45 is 19:15 on the day before, which here also changes the month.
    QTest::newRow("across midnight") << "2014-12-01T01:00:00+05:45" << utc(2014, 11, 30, 19, 15, 0);
    QTest::newRow("fraction") << "2014-12-01T09:05:00.250Z" << utc(2014, 12, 1, 9, 5, 0, 250);
    QTest::newRow("comma fraction") << "2014-12-01T09:05:00,5Z" << utc(2014, 12, 1, 9, 5, 0, 500);
    // Digits past the millisecond are cut, not rounded: .123987 gives 123, where rounding would
    // give 124.
    QTest::newRow("long fraction")
        << "2014-12-01T09:05:00.123987+01:00" << utc(2014, 12, 1, 8, 5, 0, 123);
    QTest::newRow("leap day") << "2016-02-29T00:00:00Z" << utc(2016, 2, 29, 0, 0, 0);

    // A calendar date alone (a date of birth) is that day's midnight in UTC.
    QTest::newRow("date only") << "1991-05-14" << utc(1991, 5, 14, 0, 0, 0);
    QTest::newRow("date only, leap day") << "2016-02-29" << utc(2016, 2, 29, 0, 0, 0);
    QTest::newRow("first day") << "0001-01-01T00:00:00Z" << utc(1, 1, 1, 0, 0, 0);
    QTest::newRow("last second") << "9999-12-31T23:59:59Z" << utc(9999, 12, 31, 23, 59, 59);

    QTest::newRow("date only, 30 February") << "2014-02-30" << QDateTime();
    QTest::newRow("date only, zone") << "2014-12-01Z" << QDateTime();
    QTest::newRow("date and hour only") << "2014-12-01T09Z" << QDateTime();
    // Instants before year 1 or after year 9999 could not be written back as such text.
    QTest::newRow("before year 1") << "0001-01-01T00:30:00+01:00" << QDateTime();
    // The range is checked after the offset is applied, not on the written year: 23:30 at -01:00
    // is 00:30 UTC on 1 January 10000.
    QTest::newRow("after year 9999") << "9999-12-31T23:30:00-01:00" << QDateTime();
    QTest::newRow("year 0") << "0000-06-01T00:00:00Z" << QDateTime();
    QTest::newRow("no zone") << "2014-12-01T09:05:00" << QDateTime();
    QTest::newRow("space separator") << "2014-12-01 09:05:00Z" << QDateTime();
    QTest::newRow("month 13") << "2014-13-01T09:05:00Z" << QDateTime();
    QTest::newRow("30 February") << "2014-02-30T09:05:00Z" << QDateTime();
    QTest::newRow("hour 25") << "2014-12-01T25:05:00Z" << QDateTime();
    QTest::newRow("offset 24h") << "2014-12-01T09:05:00+24:00" << QDateTime();
    QTest::newRow("trailing text") << "2014-12-01T09:05:00Zx" << QDateTime();
    // A century year is a leap year only when 400 divides it, so 2000 has a 29 February and 1900
    // has none.
    QTest::newRow("leap day of 2000") << "2000-02-29T00:00:00Z" << utc(2000, 2, 29, 0, 0, 0);
    QTest::newRow("no leap day in 1900") << "1900-02-29" << QDateTime();
    // A leap second is refused too, as QTime has no second 60.
    QTest::newRow("second 60") << "2014-12-01T09:05:60Z" << QDateTime();
    QTest::newRow("fraction without digits") << "2014-12-01T09:05:00.Z" << QDateTime();
    QTest::newRow("lower-case zone") << "2014-12-01T09:05:00z" << QDateTime();
    QTest::newRow("lower-case separator") << "2014-12-01t09:05:00Z" << QDateTime();
    QTest::newRow("offset without minutes after colon") << "2014-12-01T09:05:00+01:" << QDateTime();
    QTest::newRow("offset minute 60") << "2014-12-01T09:05:00+01:60" << QDateTime();
    QTest::newRow("sign without offset") << "2014-12-01T09:05:00+" << QDateTime();
    // U+0669 is the Arabic-Indic digit nine. QChar::isDigit() accepts it, so a reader relying on
    // that test would let this text through.
    QTest::newRow("digit that is not ASCII")
        << QStringLiteral("2014-12-01T0\u0669:05:00Z") << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestIso8601CssColor::parsesInstants() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = Iso8601::parse(text);
    // An expected refusal has to return here, because the comparison below dereferences the
    // result. That comparison uses milliseconds since the epoch, so it covers the fraction rows
    // but not the zone the result carries.
    if (!expected.isValid()) {
        QVERIFY2(!parsed, qPrintable(text));
        return;
    }
    QVERIFY2(parsed, qPrintable(text));
    QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TestIso8601CssColor::formatsWithZoneOffset_data() {
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("expected");
    // The instant 2014-12-01T09:05:00Z in different zones.
    QTest::newRow("UTC") << QTimeZone(QByteArray("UTC")) << "2014-12-01T09:05:00Z";
    // A fixed offset of zero counts as UTC and writes Z, unlike the named zones below that merely
    // stand at zero in December.
    QTest::newRow("offset 0") << QTimeZone(0) << "2014-12-01T09:05:00Z";
    const QTimeZone etcUtc(QByteArray("Etc/UTC"));
    // Named zones come from the system's zone data, so their rows are added only where the zone is
    // found.
    if (etcUtc.isValid())
        QTest::newRow("Etc/UTC") << etcUtc << "2014-12-01T09:05:00Z";
    // A zone that is not UTC writes its offset even where that offset is zero.
    const QTimeZone london(QByteArray("Europe/London"));
    if (london.isValid())
        QTest::newRow("Europe/London in winter") << london << "2014-12-01T09:05:00+0000";
    const QTimeZone abidjan(QByteArray("Africa/Abidjan"));
    if (abidjan.isValid())
        QTest::newRow("Africa/Abidjan") << abidjan << "2014-12-01T09:05:00+0000";
    QTest::newRow("+01:00") << QTimeZone(3600) << "2014-12-01T10:05:00+0100";
    QTest::newRow("-08:00") << QTimeZone(-8 * 3600) << "2014-12-01T01:05:00-0800";
    // QTimeZone takes seconds east of UTC: 5 * 3600 + 45 * 60 = 20700, and 09:05 + 5:45 = 14:50.
    // Offsets are written without a colon, though parse reads both spellings.
    QTest::newRow("+05:45") << QTimeZone(5 * 3600 + 45 * 60) << "2014-12-01T14:50:00+0545";
    QTest::newRow("-03:30") << QTimeZone(-(3 * 3600 + 30 * 60)) << "2014-12-01T05:35:00-0330";
    // The hour part of this offset is zero, so a sign taken from the hours alone would be lost and
    // +0030 written.
    QTest::newRow("-00:30") << QTimeZone(-30 * 60) << "2014-12-01T08:35:00-0030";
    const QTimeZone stJohns(QByteArray("America/St_Johns"));
    if (stJohns.isValid())
        QTest::newRow("America/St_Johns") << stJohns << "2014-12-01T05:35:00-0330";
}

void TestIso8601CssColor::formatsWithZoneOffset() {
    QFETCH(QTimeZone, zone);
    QFETCH(QString, expected);
    const QDateTime instant = utc(2014, 12, 1, 9, 5, 0);
    QCOMPARE(Iso8601::format(instant, zone), expected);
    // The static call and a formatter object built for the zone must give the same text.
    QCOMPARE(Iso8601(zone).stringFromDate(instant), expected);
}

void TestIso8601CssColor::formatsUtcWithoutFraction() {
    // 999 ms are dropped; rounding would give 09:05:01.
    QCOMPARE(Iso8601::formatUtc(utc(2014, 12, 1, 9, 5, 0, 999)),
             QStringLiteral("2014-12-01T09:05:00Z"));
    // The same instant held at -03:30, which shows that the time is converted to UTC before it is
    // written.
    const QDateTime elsewhere(QDate(2014, 12, 1), QTime(5, 35, 0),
                              QTimeZone(-(3 * 3600 + 30 * 60)));
    QCOMPARE(Iso8601::formatUtc(elsewhere), QStringLiteral("2014-12-01T09:05:00Z"));
    // Every field at its narrowest and widest.
    QCOMPARE(Iso8601::formatUtc(utc(1, 1, 1, 0, 0, 0)), QStringLiteral("0001-01-01T00:00:00Z"));
    QCOMPARE(Iso8601::formatUtc(utc(9999, 12, 31, 23, 59, 59)),
             QStringLiteral("9999-12-31T23:59:59Z"));
    QCOMPARE(Iso8601::formatUtc(utc(987, 6, 5, 4, 3, 2)), QStringLiteral("0987-06-05T04:03:02Z"));
    // Before 1970 the fraction is dropped towards the earlier second as well.
    QCOMPARE(Iso8601::formatUtc(utc(1969, 12, 31, 23, 59, 59, 500)),
             QStringLiteral("1969-12-31T23:59:59Z"));
    // Instants before 1970 count as negative milliseconds, and integer division rounds those
    // towards zero. That would turn the 500 ms before 1970 above into 1970-01-01T00:00:00Z, and
    // this row into 12:00:01Z.
    QCOMPARE(Iso8601::formatUtc(utc(1600, 2, 29, 12, 0, 0, 1)),
             QStringLiteral("1600-02-29T12:00:00Z"));
}

void TestIso8601CssColor::formatterRoundTrip() {
    const QDateTime instant = utc(2031, 7, 4, 23, 59, 59);
    // Offsets in seconds; -12600 is -03:30 and 20700 is +05:45. The positive ones move the local
    // date to 5 July, so the day must be carried back when reading.
    for (const int offset : {0, 3600, -12600, 20700, -36000}) {
        const Iso8601 formatter{QTimeZone(offset)};
        const auto back = formatter.dateFromString(formatter.stringFromDate(instant));
        QVERIFY(back);
        QCOMPARE(*back, instant);
    }
    QVERIFY(Iso8601().timeZone() == QTimeZone::systemTimeZone());
}

void TestIso8601CssColor::writesNoTextForDatesItCannotWrite_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::newRow("invalid") << QDateTime();
    QTest::newRow("invalid date, valid time") << QDateTime(QDate(2014, 2, 30), QTime(9, 5));
    QTest::newRow("year 10000") << utc(10000, 1, 1, 0, 0, 0);
    // QDate has no year 0, so year -1 comes directly before year 1 and this is the last second
    // before the writable range; the row above is the first second after it.
    QTest::newRow("before year 1") << utc(-1, 12, 31, 23, 59, 59);
}

void TestIso8601CssColor::writesNoTextForDatesItCannotWrite() {
    // Any text written for them would read back as another instant, or not at all ("Z").
    QFETCH(QDateTime, date);
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail.
    QVERIFY(Iso8601::formatUtc(date).isNull());
    QVERIFY(Iso8601::format(date, QTimeZone(3600)).isNull());
    QVERIFY(Iso8601::format(date, QTimeZone::systemTimeZone()).isNull());
    QVERIFY(Iso8601(QTimeZone(-12600)).stringFromDate(date).isNull());
    QVERIFY(!Iso8601::isWritable(date));
}

void TestIso8601CssColor::writingAndReadingAgreeForRandomInstantsAndZones() {
    // Random whole-second instants from year 1 to 9999, written in random zones (historic
    // offsets with seconds included), read back as the same instant.
    const QList<QByteArray> zoneIds = QTimeZone::availableTimeZoneIds();
    // Without zones the indexing below would have no element to pick.
    QVERIFY(!zoneIds.isEmpty());
    // The global generator is seeded afresh on each run, so the failure messages below carry the
    // instant, zone and text needed to repeat a case.
    auto* random = QRandomGenerator::global();
    const qint64 first = utc(1, 1, 1, 0, 0, 0).toSecsSinceEpoch();
    const qint64 last = utc(9999, 12, 31, 23, 59, 59).toSecsSinceEpoch();
    // Edges and times where zones had offsets in seconds (local mean time).
    QList<qint64> instants = {first, last, utc(1900, 1, 1, 12, 0, 0).toSecsSinceEpoch(),
                              utc(1850, 6, 1, 0, 0, 30).toSecsSinceEpoch()};
    for (int i = 0; i < 2000; ++i)
        instants.append(random->bounded(first, last + 1));
    // A second batch for the centuries in which zone rules change: of 2000 draws over all 9999
    // years only about 60 would fall within these 300.
    for (int i = 0; i < 2000; ++i)
        instants.append(random->bounded(utc(1800, 1, 1, 0, 0, 0).toSecsSinceEpoch(),
                                        utc(2100, 1, 1, 0, 0, 0).toSecsSinceEpoch()));
    for (const qint64 seconds : instants) {
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        QTimeZone zone(zoneIds[random->bounded(int(zoneIds.size()))]);
        // About one zone in four becomes a fixed offset of up to 14 hours either way, to the
        // second. The upper bound of bounded() is exclusive, hence the + 1.
        if (random->bounded(4) == 0)
            zone = QTimeZone(random->bounded(-14 * 3600, 14 * 3600 + 1));
        // Only the instant is checked, not the text. An offset such as 3601 s does not fit hours
        // and minutes, so the written time and offset must agree with each other. A zone that
        // would move the local date out of years 1 to 9999 must still give text that parse
        // accepts.
        const QString text = Iso8601::format(instant, zone);
        const auto back = Iso8601::parse(text);
        QVERIFY2(back, qPrintable(QStringLiteral("%1 in %2 wrote %3 which does not read")
                                      .arg(instant.toString(Qt::ISODate),
                                           QString::fromLatin1(zone.id()), text)));
        QVERIFY2(back->toSecsSinceEpoch() == seconds,
                 qPrintable(QStringLiteral("%1 in %2 wrote %3 which reads as %4")
                                .arg(instant.toString(Qt::ISODate), QString::fromLatin1(zone.id()),
                                     text, back->toString(Qt::ISODate))));
        const auto utcBack = Iso8601::parse(Iso8601::formatUtc(instant));
        QVERIFY(utcBack);
        QCOMPARE(utcBack->toSecsSinceEpoch(), seconds);
    }
}

void TestIso8601CssColor::readsColours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected"); // invalid: not a colour

    // The text puts alpha first, while QColor's constructor takes it last.
    QTest::newRow("#ff0000") << "#ff0000" << QColor(255, 0, 0, 255);
    QTest::newRow("no #") << "ff0000" << QColor(255, 0, 0, 255);
    QTest::newRow("alpha first") << "80ff0000" << QColor(255, 0, 0, 128);
    QTest::newRow("#aarrggbb") << "#1a2b3c4d" << QColor(0x2b, 0x3c, 0x4d, 0x1a);
    QTest::newRow("short rgb") << "f00" << QColor(255, 0, 0, 255);
    QTest::newRow("short f0a") << "#f0a" << QColor(0xff, 0x00, 0xaa, 255);
    QTest::newRow("short argb") << "8f00" << QColor(255, 0, 0, 0x88);
    // Missing digits count as zeros on the left: 12345 is read as 012345 and stays opaque, while
    // 1234567 becomes 01234567, whose first pair is alpha.
    QTest::newRow("5 digits") << "12345" << QColor(0x01, 0x23, 0x45, 255);
    QTest::newRow("7 digits") << "#1234567" << QColor(0x23, 0x45, 0x67, 0x01);
    QTest::newRow("10 digits keep last 8") << "aa12345678" << QColor(0x34, 0x56, 0x78, 0x12);
    // One or two digits are filled to three and then doubled as in the short form: f gives 00f and
    // 0000ff, 7f gives 07f and 0077ff.
    QTest::newRow("1 digit") << "f" << QColor(0, 0, 255, 255);
    QTest::newRow("2 digits") << "7f" << QColor(0, 0x77, 0xff, 255);
    QTest::newRow("upper case") << "#ABCDEF" << QColor(0xab, 0xcd, 0xef, 255);
    QTest::newRow("empty") << "" << QColor(0, 0, 0, 255);
    // No digits at all is opaque black rather than a refusal.
    QTest::newRow("# alone") << "#" << QColor(0, 0, 0, 255);

    QTest::newRow("letters beyond f") << "#ggg" << QColor();
    QTest::newRow("one bad digit") << "#ff00zz" << QColor();
    QTest::newRow("spaces") << "ff 00 00" << QColor();
    QTest::newRow("leading space") << " #ff0000" << QColor();
    // Only one leading # is taken off; a second counts as a bad digit.
    QTest::newRow("two #") << "##fff" << QColor();
    QTest::newRow("sign") << "-12345" << QColor();
    QTest::newRow("css name") << "red" << QColor();
}

void TestIso8601CssColor::readsColours() {
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    const auto color = CssColor::read(text);
    if (!expected.isValid()) {
        QVERIFY2(!color, qPrintable(text));
        return;
    }
    QVERIFY2(color, qPrintable(text));
    // rgba() packs 8 bits per channel, so finer differences inside QColor do not count.
    QCOMPARE(color->rgba(), expected.rgba());
}

void TestIso8601CssColor::writesColours_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("expected");
    // Opaque colours are written with six digits, others with eight.
    QTest::newRow("opaque red") << QColor(Qt::red) << "#ff0000";
    QTest::newRow("red alpha 0.5") << QColor::fromRgbF(1, 0, 0, 0.5) << "#80ff0000";
    QTest::newRow("lower case") << QColor(0xab, 0xcd, 0xef) << "#abcdef";
    QTest::newRow("grey 0.5") << QColor::fromRgbF(0.5, 0.5, 0.5) << "#808080";
    // Alpha zero has to be written as well, since #000000 would read back as opaque black.
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << "#00000000";
    QTest::newRow("hsv red") << QColor::fromHsv(0, 255, 255) << "#ff0000";
    // Each byte keeps its leading zero; without it the text would be #4123, which reads as the
    // short form with doubled digits.
    QTest::newRow("small bytes") << QColor(1, 2, 3, 4) << "#04010203";
}

void TestIso8601CssColor::writesColours() {
    QFETCH(QColor, color);
    QFETCH(QString, expected);
    QCOMPARE(CssColor::write(color), expected);
    // The way back compares text instead of colours, because the row's colour may be HSV or finer
    // than 8 bits and so differ from the one read.
    const auto back = CssColor::read(expected);
    QVERIFY(back);
    QCOMPARE(CssColor::write(*back), expected);
}

// QColor is a plain value, so the tests run without a GUI application or a display.
QTEST_GUILESS_MAIN(TestIso8601CssColor)
#include "tst_iso8601_csscolor.moc"
