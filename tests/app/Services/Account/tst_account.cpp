/*
 * Checks how an account gets from server JSON into the database and back, what the table refuses
 * and what a merge takes over. The tests start from one complete JSON user, change a few keys, map
 * it to an Account and compare its getters or the stored columns, read with plain SQL. Qt Test
 * runs init before and cleanup after every test function and data row, so each gets its own new
 * database in a temporary directory. RecordStore is global state, so that database must be open
 * before anything is saved.
 */
#include "Services/Account/Account.h"
#include "Services/Account/AccountAPIModelV1.h"
#include "Services/Storage/StorageService.h"

#include "kit/core/NotificationCenter.h"
#include "kit/json/JsonMapper.h"
#include "kit/store/RecordStore.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using kit::RecordSaveResult;
using kit::RecordStore;
using kit::SqlValue;

namespace {

// The baseline reply. Both ids are numbers here but come out of the account as text, and
// updated_at carries a +01:00 offset so that a reader ignoring offsets ends up an hour off.
QJsonObject user() {
    return QJsonObject{{"id", 42},
                       {"customer_id", 7},
                       {"email", "ann@example.com"},
                       {"first_name", "Ann"},
                       {"middle_name", "Bea"},
                       {"last_name", "Cole"},
                       {"dob", "1980-05-01T00:00:00Z"},
                       {"city", "Hobart"},
                       {"state", "TAS"},
                       {"postCode", "7000"},
                       {"country", "AU"},
                       {"gender", "F"},
                       {"photo", "https://cdn.example/ann.jpg"},
                       {"token", "clear-token"},
                       {"created_at", "2014-12-01T09:05:00Z"},
                       {"updated_at", "2015-01-02T03:04:05+01:00"}};
}

// Returns null when the JSON cannot be mapped, so a test can report that with QVERIFY before it
// reads the account.
std::shared_ptr<Account> accountFrom(const QJsonObject& json) {
    const auto model = kit::JsonMapper::model<AccountAPIModelV1>(json);
    if (!model.ok())
        return nullptr;
    return model.value().account();
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Gives the first result row as text, column by column, with SQL NULL spelled as the word NULL. A
// query without rows gives an empty list, which fails a comparison instead of crashing.
QStringList row(kit::Sql sql) {
    QStringList out;
    RecordStore::inDatabase([&](kit::Database& db) {
        const auto result = db.query(sql);
        if (!result.rows.empty())
            for (const auto& v : result.rows.front())
                out.append(v.isNull() ? QStringLiteral("NULL") : v.toText());
    });
    return out;
}

} // namespace

class TestAccount : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void modelMakesAnUnsavedAccount();
    void birthDateWithoutTimeIsMidnightUtc();
    void photoIsAUrlOnlyFromText_data();
    void photoIsAUrlOnlyFromText();
    void savedRowHoldsTheStoredForms();
    void rowsTheTableRefuses_data();
    void rowsTheTableRefuses();
    void mergeCopiesServerFields();

private:
    // Owns the directory holding the database file, so it has to outlive the open database.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAccount::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    StorageService().openDatabaseAtPath(m_dir->filePath(StorageService::DatabaseFileName));
    // The open call's outcome is not looked at above, so this check is what stops a test from
    // running without a database.
    QVERIFY(RecordStore::isOpen());
}

void TestAccount::cleanup() {
    // Closed first, because resetting the directory deletes the database file with it.
    RecordStore::close();
    m_dir.reset();
}

void TestAccount::modelMakesAnUnsavedAccount() {
    QJsonObject json = user();
    // The account reads postCode. This similar key must have no effect, so 7000 is still expected
    // below.
    json.insert(QStringLiteral("post_code"), QStringLiteral("ignored"));
    const auto a = accountFrom(json);
    QVERIFY(a);
    QVERIFY(!a->isStored());
    QCOMPARE(a->identifier(), QStringLiteral("42"));
    QCOMPARE(a->customerIdentifier(), std::optional<QString>(QStringLiteral("7")));
    QCOMPARE(a->account(), std::optional<QString>(QStringLiteral("ann@example.com")));
    QCOMPARE(a->email(), a->account());
    QCOMPARE(a->firstName(), std::optional<QString>(QStringLiteral("Ann")));
    QCOMPARE(a->middleName(), std::optional<QString>(QStringLiteral("Bea")));
    QCOMPARE(a->lastName(), std::optional<QString>(QStringLiteral("Cole")));
    QCOMPARE(a->dob(), utc(1980, 5, 1));
    QCOMPARE(a->city(), std::optional<QString>(QStringLiteral("Hobart")));
    QCOMPARE(a->state(), std::optional<QString>(QStringLiteral("TAS")));
    QCOMPARE(a->postCode(), std::optional<QString>(QStringLiteral("7000")));
    QCOMPARE(a->country(), std::optional<QString>(QStringLiteral("AU")));
    QCOMPARE(a->gender(), std::optional<QString>(QStringLiteral("F")));
    QCOMPARE(a->photoURL(), QUrl(QStringLiteral("https://cdn.example/ann.jpg")));
    QCOMPARE(a->serverCreatedAt(), utc(2014, 12, 1, 9, 5, 0));
    // 03:04:05 at +01:00 is 02:04:05 in UTC.
    QCOMPARE(a->serverUpdatedAt(), utc(2015, 1, 2, 2, 4, 5));
    QCOMPARE(a->cleartextAuthenticationToken(),
             std::optional<QString>(QStringLiteral("clear-token")));
    // Mapping leaves the token in clear and sets no local timestamps. Encrypting is a separate
    // step, and createdAt and updatedAt are filled in by save.
    QVERIFY(!a->encryptedAuthenticationToken());
    QVERIFY(!a->createdAt().isValid());
    QVERIFY(!a->updatedAt().isValid());
}

void TestAccount::birthDateWithoutTimeIsMidnightUtc() {
    // Members' dates of birth come as a calendar date alone; the sign-in reads them.
    QJsonObject json = user();
    // Midnight must be taken in UTC: read as local time in a zone at UTC+10, this date would
    // become 1991-05-13T14:00Z, a day early.
    json.insert(QStringLiteral("dob"), QStringLiteral("1991-05-14"));
    const auto a = accountFrom(json);
    QVERIFY(a);
    QCOMPARE(a->dob(), utc(1991, 5, 14));
}

void TestAccount::photoIsAUrlOnlyFromText_data() {
    QTest::addColumn<QJsonValue>("photo");
    QTest::addColumn<QUrl>("expected");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QUrl();
    QTest::newRow("number") << QJsonValue(12) << QUrl();
    QTest::newRow("text") << QJsonValue(QStringLiteral("https://cdn.example/p.png"))
                          << QUrl(QStringLiteral("https://cdn.example/p.png"));
}

// A photo of the wrong JSON type gives an empty URL, and the rest of the account is still mapped.
void TestAccount::photoIsAUrlOnlyFromText() {
    QFETCH(QJsonValue, photo);
    QFETCH(QUrl, expected);
    QJsonObject json = user();
    json.insert(QStringLiteral("photo"), photo);
    const auto a = accountFrom(json);
    QVERIFY(a);
    QCOMPARE(a->photoURL(), expected);
}

void TestAccount::savedRowHoldsTheStoredForms() {
    auto a = accountFrom(user());
    // The length is passed because the token contains a zero byte. Without it QByteArray would
    // stop there and keep two bytes of the four.
    a->setEncryptedAuthenticationToken(QByteArray("\x03\x01\x00\xff", 4));
    QCOMPARE(a->save(), RecordSaveResult::Succeeded);
    QCOMPARE(a->createdAt(), a->updatedAt());
    // typeof shows the storage class SQLite really used: the date is text and the token a blob.
    // The final 1 is SQL's true for the two timestamps being equal.
    QCOMPARE(
        row("SELECT identifier, account, customerIdentifier, dob, typeof(dob), "
            "serverCreatedAt, serverUpdatedAt, photoURL, typeof(encryptedAuthenticationToken), "
            "createdAt = updatedAt FROM Account"),
        QStringList({"42", "ann@example.com", "7", "1980-05-01T00:00:00Z", "text",
                     "2014-12-01T09:05:00Z", "2015-01-02T02:04:05Z", "https://cdn.example/ann.jpg",
                     "blob", "1"}));
    // The clear token is not stored anywhere in the row.
    QVERIFY(!row("SELECT * FROM Account").join(QLatin1Char('|')).contains(QLatin1String("clear")));

    const QDateTime created = a->createdAt();
    // Lets go of the saved object so that the load below has to build a new one from the row.
    a.reset();
    auto back = RecordStore::load<Account>(QStringLiteral("42"));
    QVERIFY(back);
    QCOMPARE(back->dob(), utc(1980, 5, 1));
    QCOMPARE(back->encryptedAuthenticationToken(),
             std::optional<QByteArray>(QByteArray("\x03\x01\x00\xff", 4)));
    QVERIFY(!back->cleartextAuthenticationToken());
    // Compared in whole seconds, so a fraction of a second lost in storage does not matter.
    QCOMPARE(back->createdAt().toSecsSinceEpoch(), created.toSecsSinceEpoch());
    QCOMPARE(back->save(), RecordSaveResult::NoChanges);
    // Compares shared pointers, so the query must hand back the very object that is already
    // loaded, not a second copy of the row.
    QCOMPARE(RecordStore::firstOrderedBy<Account>("createdAt"), back);
}

// Each value names a key to leave out of the JSON. The empty one selects the duplicate case, where
// nothing is left out and another row is saved first.
void TestAccount::rowsTheTableRefuses_data() {
    QTest::addColumn<QString>("without");
    QTest::newRow("customer_id") << "customer_id";
    QTest::newRow("created_at") << "created_at";
    QTest::newRow("updated_at") << "updated_at";
    QTest::newRow("email") << "email";
    QTest::newRow("a second row for the same login and customer") << QString();
}

void TestAccount::rowsTheTableRefuses() {
    QFETCH(QString, without);
    if (without.isEmpty())
        QCOMPARE(accountFrom(user())->save(), RecordSaveResult::Succeeded);
    QJsonObject json = user();
    // The new id 43 rules out a clash on the identifier. What still collides is the e-mail
    // together with customer 7.
    if (without.isEmpty())
        json.insert(QStringLiteral("id"), 43);
    else
        json.remove(without);
    const auto a = accountFrom(json);
    QVERIFY(a);
    int notices = 0;
    // Registered after the first save, whose own notice would otherwise be counted. A refused save
    // must announce nothing.
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        QString(), Account::staticRecordClass().noticeObject(),
        [&](const kit::Notification&) { ++notices; });
    QCOMPARE(a->save(), RecordSaveResult::Failed);
    QCOMPARE(notices, 0);
    QCOMPARE(row("SELECT count(*) FROM Account"),
             QStringList{without.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")});
}

// The server's values win even when absent, so a missing middle name clears the stored one. Tokens
// and createdAt are the exception: without a token from the server, the local ones stay.
void TestAccount::mergeCopiesServerFields() {
    auto stored = accountFrom(user());
    stored->setEncryptedAuthenticationToken(QByteArray("old"));
    QCOMPARE(stored->save(), RecordSaveResult::Succeeded);
    const QDateTime created = stored->createdAt();

    QJsonObject json = user();
    json.remove(QStringLiteral("middle_name"));
    json.remove(QStringLiteral("token"));
    json.insert(QStringLiteral("city"), QStringLiteral("Perth"));
    const auto server = accountFrom(json);
    stored->setCleartextAuthenticationToken(QStringLiteral("kept"));
    stored->mergeUpdatesFromServerAccount(*server);
    QVERIFY(!stored->middleName());
    QCOMPARE(stored->city(), std::optional<QString>(QStringLiteral("Perth")));
    QCOMPARE(stored->encryptedAuthenticationToken(), std::optional<QByteArray>("old"));
    QCOMPARE(stored->cleartextAuthenticationToken(), std::optional<QString>("kept"));
    QCOMPARE(stored->createdAt(), created);
    QCOMPARE(stored->save(), RecordSaveResult::Succeeded);
    QCOMPARE(row("SELECT middleName, city, encryptedAuthenticationToken FROM Account"),
             QStringList({"NULL", "Perth", "old"}));

    // Once the server account does carry an encrypted token, the merge takes it.
    server->setEncryptedAuthenticationToken(QByteArray("new"));
    stored->mergeUpdatesFromServerAccount(*server);
    QCOMPARE(stored->encryptedAuthenticationToken(), std::optional<QByteArray>("new"));
}

// The Q_OBJECT class is declared in this source file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestAccount)
#include "tst_account.moc"
