/*
 * Drives ProgramService's sync against the test environment's HTTP server and checks both what the
 * returned promise holds and what ends up in the Program table. A test queues a reply for
 * /customers/programs with scriptNext, runs syncNow and compares storedNames or rowCount with the
 * expected rows. Without a queued reply the server answers with its two demo programs. The service
 * and the record store are reached through global access, so the tests depend on a new
 * environment, starting with no stored programs, being set up before they run.
 */
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"

#include "kit/store/RecordStore.h"

#include "support/AppTestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The id goes out as a JSON number, while the model hands it back as text: 42 is later loaded as
// "42". There is no unlock_content here, so a test that needs it inserts it.
QJsonObject program(qint64 id, const QString& name, qint64 templateId = 7) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("master_template"), QStringLiteral("ESSENTIALS")},
            {QStringLiteral("template_key"), QStringLiteral("TEMPLATE_A")},
            {QStringLiteral("customer_template_id"), templateId}};
}

// Puts the list in the envelope the sync expects, result true and response.programs. The elements
// are not checked, so a test can also pass one that is not an object.
StudioReply programsReply(const QJsonArray& programs) {
    return StudioReply::json(QJsonObject{
        {QStringLiteral("result"), true},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("programs"), programs}}}});
}

// Gives identifier:name:ordinal for each program in the order of programs(), so one comparison
// covers content, position and number. Program 501 in front reads "501:Core Flow:0".
QStringList storedNames() {
    QStringList names;
    for (const auto& p : ProgramService::shared().programs())
        names.append(QStringLiteral("%1:%2:%3").arg(p->identifier(), p->name()).arg(p->ordinal()));
    return names;
}

// Starts a sync and runs the event loop until the promise settles or 15 seconds have passed. The
// promise is returned either way, so callers check isFulfilled or isRejected themselves.
kit::Promise<QList<std::shared_ptr<Program>>> syncNow() {
    auto promise = ProgramService::shared().syncPrograms();
    // On failure the QTRY macro leaves its function with a bare return, which does not compile in
    // one that returns a promise. The lambda gives it a void function to leave.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!promise.isPending(), 15000); }();
    return promise;
}

/// The number of Program rows in the file.
qint64 rowCount() {
    // Stays -1 when the query fails, so that a failed count cannot pass for an empty table.
    qint64 count = -1;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        const auto r = db.query("SELECT COUNT(*) FROM Program");
        if (r.ok)
            count = r.rows.front().front().toInteger();
    });
    return count;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so even the rows of
// failedSyncKeepsStoredPrograms have an environment of their own.
class TestProgramService : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_env = std::make_unique<AppTestEnvironment>();
        // A failed check in init makes Qt Test skip the test function, so nothing runs against an
        // environment that did not start.
        QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    }
    // Without this, init would build the next environment while the previous one still exists,
    // because the assignment destroys the old object last.
    void cleanup() { m_env.reset(); }

    void syncsTheStudiosPrograms();
    void syncMergesMovesAndDeletes();
    void mapsIdentifiersAndUnlockContent();
    void programMissingRequiredValueIsNotStored();
    void emptyListDeletesEveryProgram();
    void failedSyncKeepsStoredPrograms_data();
    void failedSyncKeepsStoredPrograms();
    void programWithIdentifier();

private:
    std::unique_ptr<AppTestEnvironment> m_env;
};

void TestProgramService::syncsTheStudiosPrograms() {
    // The demo studio's own programs, over real HTTP.
    const auto promise = syncNow();
    QVERIFY(promise.isFulfilled());
    QCOMPARE(promise.value().size(), 2);
    QCOMPARE(storedNames(),
             (QStringList{QStringLiteral("501:Core Flow:0"), QStringLiteral("502:Tide Cycle:1")}));
    const auto first = ProgramService::shared().firstProgram();
    QVERIFY(first);
    QCOMPARE(first->identifier(), QStringLiteral("501"));
    QCOMPARE(first->masterTemplate(), QStringLiteral("ESSENTIALS"));
    QCOMPARE(first->templateKey(), QStringLiteral("TEMPLATE_A"));
    QCOMPARE(first->customerTemplateIdentifier(), QStringLiteral("7"));
    QCOMPARE(first->unlockTitle(), QStringLiteral("Unlock Core Flow"));
    // Put together from the server's own base URL, so the check holds wherever the test server
    // listens.
    QCOMPARE(first->unlockVideo().toString(), m_env->server().baseUrl().toString() +
                                                  QStringLiteral("/media/programs/core-flow.mp4"));
    // "video_url": null leaves the video empty.
    QVERIFY(ProgramService::shared().programs().at(1)->unlockVideo().isEmpty());
    QVERIFY(m_env->server().lastRequest(QStringLiteral("/customers/programs")));
}

// The second reply is merged into the rows of the first by id, and covers a rename, a move, an
// insert and a deletion in one sync.
void TestProgramService::syncMergesMovesAndDeletes() {
    m_env->server().scriptNext(
        QStringLiteral("/customers/programs"),
        programsReply({program(1, QStringLiteral("A")), program(2, QStringLiteral("B")),
                       program(4, QStringLiteral("D"))}));
    QVERIFY(syncNow().isFulfilled());
    QCOMPARE(storedNames(), (QStringList{QStringLiteral("1:A:0"), QStringLiteral("2:B:1"),
                                         QStringLiteral("4:D:2")}));
    // Held across the second sync, so that the later pointer and createdAt checks look at the very
    // object loaded before it.
    const auto storedB = kit::RecordStore::load<Program>(QStringLiteral("2"));
    const QDateTime created = storedB->createdAt();

    // B renamed and moved to the front, C new, D gone.
    m_env->server().scriptNext(
        QStringLiteral("/customers/programs"),
        programsReply({program(2, QStringLiteral("B2")), program(1, QStringLiteral("A")),
                       program(3, QStringLiteral("C"))}));
    const auto promise = syncNow();
    QVERIFY(promise.isFulfilled());
    // Ordinals follow the place in the latest reply: 2 goes from 1 to 0, 1 goes from 0 to 1, and 3
    // takes the 2 that the deleted 4 had.
    QCOMPARE(storedNames(), (QStringList{QStringLiteral("2:B2:0"), QStringLiteral("1:A:1"),
                                         QStringLiteral("3:C:2")}));
    // Counted in the table itself: a row for 4 that programs() merely left out would show up here
    // as a fourth.
    QCOMPARE(rowCount(), 3);
    QCOMPARE(ProgramService::shared().firstProgram()->identifier(), QStringLiteral("2"));
    // The stored object was updated in place, not replaced.
    QCOMPARE(kit::RecordStore::load<Program>(QStringLiteral("2")).get(), storedB.get());
    QCOMPARE(storedB->createdAt(), created);
    QCOMPARE(promise.value().size(), 3);
    QCOMPARE(promise.value().at(2)->ordinal(), quint64(2));
}

// The programs differ in unlock_content: 42 lacks the key, 43 has it as null and 44 has an object.
// Missing and null must both read back as empty values.
void TestProgramService::mapsIdentifiersAndUnlockContent() {
    QJsonObject withNullUnlock = program(43, QStringLiteral("N"));
    withNullUnlock.insert(QStringLiteral("unlock_content"), QJsonValue());
    QJsonObject withUnlock = program(44, QStringLiteral("U"));
    withUnlock.insert(
        QStringLiteral("unlock_content"),
        QJsonObject{{QStringLiteral("title"), QStringLiteral("T")},
                    {QStringLiteral("body"), QStringLiteral("<p>B</p>")},
                    {QStringLiteral("photo_url"), QStringLiteral("https://x.example/a.jpg")}});
    m_env->server().scriptNext(
        QStringLiteral("/customers/programs"),
        programsReply({program(42, QStringLiteral("P"), 7), withNullUnlock, withUnlock}));
    QVERIFY(syncNow().isFulfilled());
    const auto p = kit::RecordStore::load<Program>(QStringLiteral("42"));
    QVERIFY(p);
    QCOMPARE(p->customerTemplateIdentifier(), QStringLiteral("7"));
    for (const auto& id : {QStringLiteral("42"), QStringLiteral("43")}) {
        const auto q = kit::RecordStore::load<Program>(id);
        QVERIFY(q);
        QVERIFY(q->unlockTitle().isEmpty());
        QVERIFY(q->unlockBody().isEmpty());
        QVERIFY(q->unlockArtwork().isEmpty());
        QVERIFY(q->unlockVideo().isEmpty());
    }
    const auto u = kit::RecordStore::load<Program>(QStringLiteral("44"));
    QCOMPARE(u->unlockTitle(), QStringLiteral("T"));
    QCOMPARE(u->unlockBody(), QStringLiteral("<p>B</p>"));
    QCOMPARE(u->unlockArtwork(), QUrl(QStringLiteral("https://x.example/a.jpg")));
}

void TestProgramService::programMissingRequiredValueIsNotStored() {
    // The null name only fills the parameter. Removing the key leaves a reply with no name at all,
    // rather than one with an empty name.
    QJsonObject nameless = program(2, QString());
    nameless.remove(QStringLiteral("name"));
    m_env->server().scriptNext(QStringLiteral("/customers/programs"),
                               programsReply({program(1, QStringLiteral("A")), nameless}));
    const auto promise = syncNow();
    QVERIFY(promise.isFulfilled());
    // The promise lists both programs although one row is stored, so its size does not tell how
    // many were saved.
    QCOMPARE(promise.value().size(), 2);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(storedNames(), QStringList{QStringLiteral("1:A:0")});
}

// An empty array is a valid answer meaning that there are no programs. A missing or null list
// counts as a failure and deletes nothing, as failedSyncKeepsStoredPrograms checks.
void TestProgramService::emptyListDeletesEveryProgram() {
    QVERIFY(syncNow().isFulfilled());
    QCOMPARE(rowCount(), 2);
    m_env->server().scriptNext(QStringLiteral("/customers/programs"), programsReply({}));
    const auto promise = syncNow();
    QVERIFY(promise.isFulfilled());
    QVERIFY(promise.value().isEmpty());
    QCOMPARE(rowCount(), 0);
    QVERIFY(!ProgramService::shared().firstProgram());
}

void TestProgramService::failedSyncKeepsStoredPrograms_data() {
    QTest::addColumn<StudioReply>("reply");
    // The status is 200, so the sync has to look into the body to see the refusal.
    QTest::newRow("result false") << StudioReply::failure(200, QStringLiteral("no"));
    QTest::newRow("no response") << StudioReply::json(
        QJsonObject{{QStringLiteral("result"), true}});
    QTest::newRow("response null") << StudioReply::json(
        QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("response"), QJsonValue()}});
    QTest::newRow("no programs") << StudioReply::json(
        QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("response"), QJsonObject()}});
    QTest::newRow("programs null") << StudioReply::json(QJsonObject{
        {QStringLiteral("result"), true},
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("programs"), QJsonValue()}}}});
    QTest::newRow("a program not an object") << programsReply({QStringLiteral("x")});
    QTest::newRow("status 500") << StudioReply::failure(500, QStringLiteral("down"));
    QTest::newRow("html") << StudioReply::raw(200, "text/html", "<html></html>");
    QTest::newRow("dropped") << StudioReply::drop();
}

// The first sync stores two programs that could be lost; the failing one must leave their
// identifiers, names and ordinals as they were.
void TestProgramService::failedSyncKeepsStoredPrograms() {
    QFETCH(StudioReply, reply);
    QVERIFY(syncNow().isFulfilled());
    const QStringList before = storedNames();
    QCOMPARE(before.size(), 2);
    // Queued twice, because a repeated request would otherwise get the demo programs and the sync
    // would succeed.
    m_env->server().scriptNext(QStringLiteral("/customers/programs"), reply);
    m_env->server().scriptNext(QStringLiteral("/customers/programs"), reply); // a resend
    const auto promise = syncNow();
    QVERIFY(promise.isRejected());
    QVERIFY(!promise.error());
    QCOMPARE(storedNames(), before);
}

// The caller gets an object for an unknown, an absent and a stored identifier alike. For an
// unknown one it is a blank program that carries the identifier and is not stored.
void TestProgramService::programWithIdentifier() {
    const auto unknown = ProgramService::shared().programWithIdentifier(QStringLiteral("99"));
    QVERIFY(unknown);
    QCOMPARE(unknown->identifier(), QStringLiteral("99"));
    QVERIFY(unknown->name().isEmpty());
    QVERIFY(unknown->templateKey().isEmpty());
    QVERIFY(!unknown->isStored());
    QCOMPARE(rowCount(), 0);
    QVERIFY(ProgramService::shared().programWithIdentifier(std::nullopt)->identifier().isEmpty());

    QVERIFY(syncNow().isFulfilled());
    const auto stored = ProgramService::shared().programWithIdentifier(QStringLiteral("502"));
    QCOMPARE(stored->name(), QStringLiteral("Tide Cycle"));
    // The same pointer: the service and the record store hand out one shared object for a stored
    // program.
    QCOMPARE(stored.get(), kit::RecordStore::load<Program>(QStringLiteral("502")).get());
}

// Supplies main with an application object, whose event loop syncNow waits on. The moc include is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestProgramService)
#include "tst_programservice.moc"
