/*
 * Checks how records turn dates into database text and back, and when a save stamps them. Three
 * small record types cover the storage forms: one keeps the default date list, one names more date
 * columns and one names fewer. Tests run on a new database in a temporary directory; most save or
 * insert a row, then compare the raw cell read by SQL with what the record gives back. Zone and
 * locale are set once, up front, to values that would show in text not written as UTC with plain
 * digits.
 */
#include "Services/Storage/ModelHelper.h"
#include "Services/Storage/StorageService.h"
#include "Services/Storage/VLRecord.h"

#include "kit/store/RecordStore.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using kit::RecordSaveResult;
using kit::RecordStore;
using kit::SqlValue;

namespace {

/// A record with the default date list, over the guide table.
class Guide : public VLRecord {
public:
    // The function-local static is built on the first call and then kept, so the returned
    // reference stays valid. Each field ties a column name to a getter and a setter.
    static const kit::RecordClass& staticRecordClass() {
        static const kit::RecordClass cls = kit::RecordClass::make<Guide>(
            QStringLiteral("EssentialsGuide"), QStringLiteral("identifier"),
            {kit::field(QStringLiteral("identifier"), &Guide::identifier, &Guide::setIdentifier),
             kit::field(QStringLiteral("title"), &Guide::title, &Guide::setTitle),
             createdAtColumn(), updatedAtColumn()});
        return cls;
    }
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }

    // Starts at zero in each new object, so a freshly loaded record counts only its own updates.
    int updateHooks = 0;

protected:
    // Counts before asking the base class, whose answer is passed on unchanged, so a refused
    // update would be counted too.
    bool willUpdate() override {
        ++updateHooks;
        return VLRecord::willUpdate();
    }

private:
    QString m_identifier;
    QString m_title;
};

/// A record with its own date list, over the summary table.
class Summary : public VLRecord {
public:
    // Several columns share one accessor pair, so they get values without members of their own:
    // title also fills programIdentifier, and releaseDate also fills both server dates. One
    // unwritable release date therefore affects three columns.
    static const kit::RecordClass& staticRecordClass() {
        static const kit::RecordClass cls = kit::RecordClass::make<Summary>(
            QStringLiteral("EssentialsClassSummary"), QStringLiteral("identifier"),
            {kit::field(QStringLiteral("identifier"), &Summary::identifier,
                        &Summary::setIdentifier),
             kit::field(QStringLiteral("title"), &Summary::title, &Summary::setTitle),
             kit::field(QStringLiteral("releaseDate"), &Summary::releaseDate,
                        &Summary::setReleaseDate),
             kit::field(QStringLiteral("programIdentifier"), &Summary::title, &Summary::setTitle),
             kit::field(QStringLiteral("serverCreatedAt"), &Summary::releaseDate,
                        &Summary::setReleaseDate),
             kit::field(QStringLiteral("serverUpdatedAt"), &Summary::releaseDate,
                        &Summary::setReleaseDate),
             createdAtColumn(), updatedAtColumn()});
        return cls;
    }
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }
    // Fills the list only while it is unset, so later calls keep the first one. Columns named here
    // are stored as date text; Expiring shows what happens to a date left out.
    void setupDateFields() const override {
        if (!_dateFields)
            _dateFields = QStringList{"releaseDate", "createdAt", "updatedAt", "serverCreatedAt",
                                      "serverUpdatedAt"};
    }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QDateTime releaseDate() const { return m_releaseDate; }
    void setReleaseDate(const QDateTime& v) { m_releaseDate = v; }

private:
    QString m_identifier;
    QString m_title;
    QDateTime m_releaseDate;
};

/// A record whose date list names only `createdAt`: its other dates are seconds.
class Expiring : public VLRecord {
public:
    // The three number columns read a constant 0 and ignore what is loaded into them. There is no
    // updatedAt column, so a save has only createdAt to stamp.
    static const kit::RecordClass& staticRecordClass() {
        static const kit::RecordClass cls = kit::RecordClass::make<Expiring>(
            QStringLiteral("Subscription"), QStringLiteral("identifier"),
            {kit::field(QStringLiteral("identifier"), &Expiring::identifier,
                        &Expiring::setIdentifier),
             kit::field(QStringLiteral("status"), &Expiring::identifier, &Expiring::setIdentifier),
             kit::field(QStringLiteral("expiry"), &Expiring::expiry, &Expiring::setExpiry),
             kit::field(QStringLiteral("serverTime"), &Expiring::expiry, &Expiring::setExpiry),
             kit::field(QStringLiteral("price"), &Expiring::zero, &Expiring::setZero),
             kit::field(QStringLiteral("userPrice"), &Expiring::zero, &Expiring::setZero),
             kit::field(QStringLiteral("pauseMonthsLeft"), &Expiring::zero, &Expiring::setZero),
             createdAtColumn()});
        return cls;
    }
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }
    // Leaving out expiry and serverTime is what makes them seconds instead of date text.
    void setupDateFields() const override {
        if (!_dateFields)
            _dateFields = QStringList{"createdAt"};
    }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QDateTime expiry() const { return m_expiry; }
    void setExpiry(const QDateTime& v) { m_expiry = v; }
    int zero() const { return 0; }
    void setZero(int) {}

private:
    QString m_identifier;
    QDateTime m_expiry;
};

// Copies out the first column of the first row while the result is still alive. When the query
// gives no rows, the default-constructed value is returned.
SqlValue cell(kit::Sql sql) {
    SqlValue out;
    RecordStore::inDatabase([&](kit::Database& db) {
        const auto result = db.query(sql);
        if (!result.rows.empty())
            out = result.rows.front().front();
    });
    return out;
}

// The explicit UTC zone keeps expected values independent of the TZ set in initTestCase.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

class TestVLRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dateTextIsUtcWholeSeconds_data();
    void dateTextIsUtcWholeSeconds();
    void datesThatCannotBeWrittenAreNeverStored_data();
    void datesThatCannotBeWrittenAreNeverStored();
    void stampsOnInsertAndOnUpdatesWithChanges();
    void readingAcceptsNumericOffsets();
    void datesOutsideTheListAreSeconds();
    void successForSaveResult_data();
    void successForSaveResult();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVLRecord::initTestCase() {
    // The stored form must not depend on the process's zone or locale.
    qputenv("TZ", "Pacific/Chatham");
    // Makes the C library take up the new TZ. Chatham is at +13:45 in December, so 09:05 UTC is
    // 22:50 there and a local time in the text would differ in hours and minutes.
    tzset();
    // This locale writes numbers with Arabic-Indic digits, so text formatted through the default
    // locale would not match the expected ASCII digits.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
}

// Qt Test calls this before each test function and each data row, so rows can reuse identifier 1
// without meeting an earlier record.
void TestVLRecord::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    StorageService().openDatabaseAtPath(m_dir->filePath(StorageService::DatabaseFileName));
    QVERIFY(RecordStore::isOpen());
}

// The database is closed before its directory is deleted, because the open file lies inside it.
void TestVLRecord::cleanup() {
    RecordStore::close();
    m_dir.reset();
}

void TestVLRecord::dateTextIsUtcWholeSeconds_data() {
    QTest::addColumn<QDateTime>("date");
    // The rows all fall in the same second: Kolkata shows it as 14:35 and St Johns as 05:35. The
    // .999 row must be cut, not rounded up to 09:05:01.
    const QDateTime instant = utc(2014, 12, 1, 9, 5, 0);
    QTest::newRow("utc") << instant;
    QTest::newRow("utc with a fraction") << utc(2014, 12, 1, 9, 5, 0, 999);
    QTest::newRow("local time") << instant.toLocalTime();
    QTest::newRow("Kolkata") << instant.toTimeZone(QTimeZone("Asia/Kolkata"));
    QTest::newRow("St Johns") << instant.toTimeZone(QTimeZone("America/St_Johns"));
}

void TestVLRecord::dateTextIsUtcWholeSeconds() {
    QFETCH(QDateTime, date);
    QVERIFY(date.isValid());
    auto summary = std::make_shared<Summary>();
    summary->setIdentifier(QStringLiteral("1"));
    summary->setTitle(QStringLiteral("t"));
    summary->setReleaseDate(date);
    QCOMPARE(summary->save(), RecordSaveResult::Succeeded);
    QCOMPARE(cell("SELECT releaseDate FROM EssentialsClassSummary"),
             SqlValue(QStringLiteral("2014-12-01T09:05:00Z")));
    // The save sets createdAt from the clock, so only its shape can be checked. By default \d
    // matches ASCII digits alone, which also rules out digits from the Arabic locale.
    const QString created = cell("SELECT createdAt FROM EssentialsClassSummary").toText();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                 .match(created)
                 .hasMatch(),
             qPrintable(created));

    // The stored text is the date's whole form: a fraction of a second is no change.
    summary->setReleaseDate(utc(2014, 12, 1, 9, 5, 0, 300));
    QCOMPARE(summary->save(), RecordSaveResult::NoChanges);
    // This object still holds 300 ms. Loading a new one shows what the row itself keeps, which is
    // .000.
    summary.reset();
    QCOMPARE(RecordStore::load<Summary>(QStringLiteral("1"))->releaseDate(),
             utc(2014, 12, 1, 9, 5, 0));
}

void TestVLRecord::datesThatCannotBeWrittenAreNeverStored_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::newRow("invalid") << QDateTime();
    // This row and the next are valid QDateTime values; it is the text form with its four-digit
    // year that cannot hold them.
    QTest::newRow("year 10000") << utc(10000, 1, 1, 0, 0, 0);
    QTest::newRow("before year 1") << utc(-1, 1, 1, 0, 0, 0);
}

void TestVLRecord::datesThatCannotBeWrittenAreNeverStored() {
    QFETCH(QDateTime, date);
    QVERIFY(VLRecord::dateText(date).isNull());
    // The summary's dates are required columns: the save fails and leaves no row behind.
    auto summary = std::make_shared<Summary>();
    summary->setIdentifier(QStringLiteral("1"));
    summary->setTitle(QStringLiteral("t"));
    summary->setReleaseDate(date);
    QCOMPARE(summary->save(), RecordSaveResult::Failed);
    QCOMPARE(cell("SELECT COUNT(*) FROM EssentialsClassSummary"), SqlValue(0));
}

void TestVLRecord::stampsOnInsertAndOnUpdatesWithChanges() {
    // One second of slack, because stored stamps lose their fraction: a save at 12:00:00.700 is
    // written as 12:00:00, earlier than the real time but still after 11:59:59.700.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto guide = std::make_shared<Guide>();
    guide->setIdentifier(QStringLiteral("g"));
    QCOMPARE(guide->save(), RecordSaveResult::Succeeded);
    // Both stamps must come from one reading of the clock, as two readings could differ.
    QCOMPARE(guide->createdAt(), guide->updatedAt());
    QVERIFY(guide->createdAt() >= before);
    QCOMPARE(cell("SELECT createdAt = updatedAt FROM EssentialsGuide"), SqlValue(1));

    // A stored record from long ago: no change, no hook, no new stamp.
    RecordStore::inDatabase([](kit::Database& db) {
        // The SQL goes around the record, so the object in memory keeps its old stamps and has to
        // be dropped and loaded again.
        QVERIFY(db.execute("UPDATE EssentialsGuide SET createdAt = '2000-01-01T00:00:00Z', "
                           "updatedAt = '2000-01-01T00:00:00Z'"));
    });
    guide.reset();
    guide = RecordStore::load<Guide>(QStringLiteral("g"));
    QCOMPARE(guide->save(), RecordSaveResult::NoChanges);
    QCOMPARE(guide->updateHooks, 0);
    QCOMPARE(guide->updatedAt(), utc(2000, 1, 1, 0, 0, 0));

    guide->setTitle(QStringLiteral("changed"));
    QCOMPARE(guide->save(), RecordSaveResult::Succeeded);
    // The changed title runs the hook once and moves updatedAt to now, while createdAt stays in
    // 2000.
    QCOMPARE(guide->updateHooks, 1);
    const QDateTime stamped =
        VLRecord::dateFromText(cell("SELECT updatedAt FROM EssentialsGuide").toText());
    QVERIFY(stamped >= before && stamped <= QDateTime::currentDateTimeUtc());
    QCOMPARE(cell("SELECT createdAt FROM EssentialsGuide"),
             SqlValue(QStringLiteral("2000-01-01T00:00:00Z")));
}

void TestVLRecord::readingAcceptsNumericOffsets() {
    RecordStore::inDatabase([](kit::Database& db) {
        // Inserted by SQL to get forms that a save does not write. 10:05 at +01:00 is 09:05 UTC,
        // and the unreadable updatedAt must give an invalid date without stopping the load.
        QVERIFY(db.execute("INSERT INTO EssentialsGuide (identifier, createdAt, updatedAt) "
                           "VALUES ('o', '2014-12-01T10:05:00+01:00', 'not a date')"));
    });
    auto guide = RecordStore::load<Guide>(QStringLiteral("o"));
    QCOMPARE(guide->createdAt(), utc(2014, 12, 1, 9, 5, 0));
    QVERIFY(!guide->updatedAt().isValid());
    QCOMPARE(VLRecord::dateFromText(QStringLiteral("2014-12-01T09:05:00Z")),
             utc(2014, 12, 1, 9, 5, 0));
    QCOMPARE(VLRecord::dateText(utc(2014, 12, 1, 9, 5, 0, 600)),
             QStringLiteral("2014-12-01T09:05:00Z"));
}

void TestVLRecord::datesOutsideTheListAreSeconds() {
    auto record = std::make_shared<Expiring>();
    record->setIdentifier(QStringLiteral("s"));
    record->setExpiry(utc(2014, 12, 1, 9, 5, 0, 500));
    QCOMPARE(record->save(), RecordSaveResult::Succeeded);
    // The instant is 1417424700.5 seconds after the start of 1970. The cell holds text, hence the
    // cast, and a half is exact in binary, so plain equality works.
    QCOMPARE(cell("SELECT CAST(expiry AS REAL) = 1417424700.5 AND typeof(expiry) = 'text' FROM "
                  "Subscription"),
             SqlValue(1));
    QVERIFY(VLRecord::dateFromText(cell("SELECT createdAt FROM Subscription").toText()).isValid());
    // Here the fraction belongs to the stored form, so an untouched record still compares equal
    // and a fresh load gets the 500 ms back.
    QCOMPARE(record->save(), RecordSaveResult::NoChanges);
    record.reset();
    QCOMPARE(RecordStore::load<Expiring>(QStringLiteral("s"))->expiry(),
             utc(2014, 12, 1, 9, 5, 0, 500));
}

// Plain numbers stand in for the enumerators, so the test also fixes which value means what.
// Saving an unchanged record counts as success.
void TestVLRecord::successForSaveResult_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("success");
    QTest::newRow("failed 0") << 0 << false;
    QTest::newRow("refused 1") << 1 << false;
    QTest::newRow("succeeded 2") << 2 << true;
    QTest::newRow("no changes 3") << 3 << true;
}

void TestVLRecord::successForSaveResult() {
    QFETCH(int, result);
    QFETCH(bool, success);
    QCOMPARE(ModelHelper::successForSaveResult(static_cast<RecordSaveResult>(result)), success);
}

// A class with Q_OBJECT declared in a .cpp needs its moc output included there, or its slots
// cannot be found.
QTEST_MAIN(TestVLRecord)
#include "tst_vlrecord.moc"
