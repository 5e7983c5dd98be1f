/*
 * Checks what the launch code decides from stored state: an account, stored programs and a reset
 * token go in, and a Launch value comes out through a promise. The data-driven tests cover the
 * mapping from template to storyboard and the table of decisions. The others run against the
 * environment's server and look at the programs sync, its promise and the moment of delivery.
 * Tests write to shared storage, so init() builds a fresh environment for each test row and
 * cleanup() drops it.
 */
#include "App/SharedData.h"
#include "Launch/Launch.h"
#include "Launch/LaunchDirector.h"
#include "Launch/TemplateService.h"
#include "Services/Programs/Program.h"

#include "support/AppTestEnvironment.h"
#include "support/LaunchTestData.h"

#include <QTest>

using Programs = QList<std::shared_ptr<Program>>;

class TestLaunchDirector : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void templates_data();
    void templates();
    void decisions_data();
    void decisions();
    void programsPromiseSettlesWithTheSync();
    void everyDecisionStartsOneSync();
    void promiseIsFulfilledOnReturnAndDeliversLater();

private:
    std::unique_ptr<AppTestEnvironment> m_environment;
};

void TestLaunchDirector::init() {
    m_environment = std::make_unique<AppTestEnvironment>();
    // When this check fails, Qt Test does not run the test function, so no test works on a
    // half-built environment.
    QVERIFY2(m_environment->isReady(), qPrintable(m_environment->errorString()));
}

void TestLaunchDirector::cleanup() {
    // Destroying it here, not on the next assignment in init(), keeps two environments from
    // existing at once: make_unique would build the new one before the old one is released.
    m_environment.reset();
}

void TestLaunchDirector::templates_data() {
    QTest::addColumn<std::optional<QString>>("identifier");
    QTest::addColumn<std::optional<QString>>("storyboard");
    const std::optional<QString> none;
    QTest::newRow("ESSENTIALS") << std::optional<QString>("ESSENTIALS")
                                << std::optional<QString>("Essentials");
    QTest::newRow("UNIVERSAL") << std::optional<QString>("UNIVERSAL")
                               << std::optional<QString>("Universal");
    // Matching is case-sensitive: "essentials" finds nothing although "ESSENTIALS" does.
    QTest::newRow("lower case") << std::optional<QString>("essentials") << none;
    QTest::newRow("other") << std::optional<QString>("OTHER") << none;
    // An empty identifier and a missing one are different optional values, so each has its own
    // row.
    QTest::newRow("empty") << std::optional<QString>("") << none;
    QTest::newRow("none") << none << none;
}

void TestLaunchDirector::templates() {
    QFETCH(std::optional<QString>, identifier);
    QFETCH(std::optional<QString>, storyboard);
    QCOMPARE(TemplateService::storyboardForTemplateIdentifier(identifier), storyboard);
}

void TestLaunchDirector::decisions_data() {
    QTest::addColumn<int>("account");           // 0 none, 1 with token, 2 row without token
    QTest::addColumn<QString>("firstTemplate"); // empty: no program stored
    QTest::addColumn<bool>("resetToken");
    QTest::addColumn<bool>("requiresLogin");
    QTest::addColumn<bool>("requiresPrograms");
    QTest::addColumn<std::optional<QString>>("storyboard");
    const std::optional<QString> none;
    const std::optional<QString> essentials(QStringLiteral("Essentials"));

    QTest::newRow("account, programs")
        << 1 << "ESSENTIALS" << false << false << false << essentials;
    QTest::newRow("account, programs, universal")
        << 1 << "UNIVERSAL" << false << false << false << std::optional<QString>("Universal");
    QTest::newRow("account, lower-case template")
        << 1 << "essentials" << false << false << false << none;
    QTest::newRow("account, other template") << 1 << "OTHER" << false << false << false << none;
    QTest::newRow("account, no programs") << 1 << "" << false << false << true << none;
    // The stored template would map to Essentials, but a required login leaves the storyboard
    // unset.
    QTest::newRow("no account, programs") << 0 << "ESSENTIALS" << false << true << false << none;
    // An account row without a token is treated like no account: login is required.
    QTest::newRow("signed out, programs") << 2 << "ESSENTIALS" << false << true << false << none;
    QTest::newRow("no account, no programs") << 0 << "" << false << true << true << none;
    QTest::newRow("reset, account, programs")
        << 1 << "ESSENTIALS" << true << false << false << essentials;
    QTest::newRow("reset, no account, no programs") << 0 << "" << true << true << true << none;
}

void TestLaunchDirector::decisions() {
    QFETCH(int, account);
    QFETCH(QString, firstTemplate);
    QFETCH(bool, resetToken);
    QFETCH(bool, requiresLogin);
    QFETCH(bool, requiresPrograms);
    QFETCH(std::optional<QString>, storyboard);

    if (account == 1)
        QVERIFY(LaunchTestData::storeAccount(QStringLiteral("tok")));
    else if (account == 2)
        QVERIFY(LaunchTestData::storeAccount(std::nullopt));
    if (!firstTemplate.isEmpty()) {
        // Stored out of order: the first program is the one with the lowest ordinal.
        QVERIFY(LaunchTestData::storeProgram(QStringLiteral("9"), 1, QStringLiteral("OTHER")));
        // Ordinal 0 is stored second. With "UNIVERSAL" in this place, taking programs in the order
        // they were stored would find "OTHER" and give no storyboard instead of "Universal".
        QVERIFY(LaunchTestData::storeProgram(QStringLiteral("8"), 0, firstTemplate));
    }
    if (resetToken)
        SharedData::shared().setValue(SharedData::ResetPasswordTokenKey, QStringLiteral("rt-1"));

    const auto promise = LaunchDirector().launch();
    QVERIFY(promise.isFulfilled());
    const Launch launch = promise.value();
    QCOMPARE(launch.requiresLogin, requiresLogin);
    // The check depends on the login alone: it is pending for a signed-in account even when no
    // programs are stored.
    QCOMPARE(launch.subscriptionCheckPending, !requiresLogin);
    QCOMPARE(launch.requiresPrograms, requiresPrograms);
    // The sync's promise is handed out only when the launch has to wait for programs; with stored
    // programs the optional stays empty.
    QCOMPARE(launch.programsPromise.has_value(), requiresPrograms);
    QCOMPARE(launch.storyboardName, storyboard);
    QCOMPARE(launch.updatePassword, resetToken);
    QCOMPARE(launch.updatePasswordToken,
             resetToken ? std::optional<QString>("rt-1") : std::optional<QString>());
    // The token stays for later decisions.
    QCOMPARE(SharedData::shared().contains(SharedData::ResetPasswordTokenKey), resetToken);
}

void TestLaunchDirector::programsPromiseSettlesWithTheSync() {
    const Launch launch = LaunchDirector().launch().value();
    // Nothing is stored in this test, so programs are required and the optional is set. The check
    // must come before the dereference below.
    QVERIFY(launch.programsPromise);
    const auto programs = *launch.programsPromise;
    QTRY_VERIFY_WITH_TIMEOUT(!programs.isPending(), 15000);
    QVERIFY(programs.isFulfilled());
    // The demo studio's programs, in the server's order.
    QCOMPARE(programs.value().size(), 2);
    QCOMPARE(programs.value().first()->masterTemplate(), QStringLiteral("ESSENTIALS"));
    QCOMPARE(LaunchDirector().determineStoryboardNameForPrograms(programs.value()),
             std::optional<QString>("Essentials"));
    // An empty list gives no storyboard, so callers may pass the result of a sync that found
    // nothing.
    QCOMPARE(LaunchDirector().determineStoryboardNameForPrograms({}), std::nullopt);
}

void TestLaunchDirector::everyDecisionStartsOneSync() {
    QVERIFY(LaunchTestData::storeAccount(QStringLiteral("tok")));
    // With an account and a program stored, no launch has to wait for programs, yet each one still
    // syncs.
    QVERIFY(LaunchTestData::storeProgram(QStringLiteral("8"), 0, QStringLiteral("ESSENTIALS")));
    auto& server = m_environment->server();
    server.clearRequests();
    // The returned promises are dropped on purpose: the requests go out anyway, and two launches
    // in a row are not merged into one sync.
    LaunchDirector().launch();
    LaunchDirector().launch();
    QTRY_COMPARE(server.requests(QStringLiteral("/customers/programs")).size(), 2);
    QVERIFY(m_environment->settle());
    // Deciding sends nothing else.
    QCOMPARE(server.requests().size(), 2);
}

void TestLaunchDirector::promiseIsFulfilledOnReturnAndDeliversLater() {
    const auto promise = LaunchDirector().launch();
    QVERIFY(promise.isFulfilled());
    int delivered = 0;
    // The callback writes to a local variable by reference, so the test has to wait for the
    // delivery before it returns.
    promise.then([&](const Launch&) { ++delivered; });
    QCOMPARE(delivered, 0); // asynchronously, on the main queue
    QTRY_COMPARE(delivered, 1);
    QVERIFY(m_environment->settle());
    // The wait above ends at the first delivery; only this second look would notice another one.
    QCOMPARE(delivered, 1);
}

QTEST_MAIN(TestLaunchDirector)
#include "tst_launchdirector.moc"
