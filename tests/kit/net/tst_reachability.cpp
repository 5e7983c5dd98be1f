/*
 * Checks how a host and a system state turn into a status number, and how a forced status travels
 * to a started monitor's handlers and signal. The numbers are 0 for not reachable, 1 for Wi-Fi and
 * 2 for cellular. The forced status is shared by the whole process, so it is withdrawn after each
 * test. A monitor reports nothing until it is started, gives its first report later from the event
 * loop, and then passes on changes within the forceStatus call.
 */
#include "kit/net/Reachability.h"

#include <QSignalSpy>
#include <QTest>

using namespace kit;

using R = kit::Reachability::Link;
using M = kit::Reachability::Medium;
// Test columns and QFETCH carry values through Qt's metatype system, which learns both enums here.
Q_DECLARE_METATYPE(R)
Q_DECLARE_METATYPE(M)

class TestReachability : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and data row, even a failed one, so a forced
    // status cannot leak into systemStatusIsAValidValue.
    void cleanup() { Reachability::forceStatus(std::nullopt); }
    void statusFromSystemState_data();
    void statusFromSystemState();
    void forcedStatusReachesHandlers();
    void systemStatusIsAValidValue();
};

void TestReachability::statusFromSystemState_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("available");
    QTest::addColumn<R>("reachability");
    QTest::addColumn<M>("medium");
    QTest::addColumn<bool>("metered");
    QTest::addColumn<int>("status");

    const QString host = QStringLiteral("api.example.com");
    QTest::newRow("online over wi-fi") << host << true << R::Online << M::WiFi << false << 1;
    QTest::newRow("online over ethernet") << host << true << R::Online << M::Ethernet << false << 1;
    QTest::newRow("online over cellular") << host << true << R::Online << M::Cellular << false << 2;
    // The metered flag outweighs the medium: Wi-Fi with metered set gives 2, where the same link
    // without it gives 1.
    QTest::newRow("metered link counts as cellular")
        << host << true << R::Online << M::WiFi << true << 2;
    QTest::newRow("local network") << host << true << R::Site << M::Ethernet << false << 1;
    QTest::newRow("disconnected") << host << true << R::Disconnected << M::Unknown << false << 0;
    QTest::newRow("this machine only") << host << true << R::Local << M::Unknown << false << 0;
    // An unknown state counts as reachable and gives 1, with or without a backend; only a known
    // lack of network gives 0.
    QTest::newRow("backend cannot tell") << host << true << R::Unknown << M::Unknown << false << 1;
    QTest::newRow("no backend") << QString() << false << R::Unknown << M::Unknown << false << 1;
    QTest::newRow("loopback while disconnected")
        << QStringLiteral("127.0.0.1") << true << R::Disconnected << M::Unknown << false << 1;
    QTest::newRow("localhost on cellular")
        << QStringLiteral("localhost") << true << R::Online << M::Cellular << false << 1;
    QTest::newRow("ipv6 loopback")
        << QStringLiteral("[::1]") << true << R::Disconnected << M::Unknown << false << 1;
}

void TestReachability::statusFromSystemState() {
    QFETCH(QString, host);
    QFETCH(bool, available);
    QFETCH(R, reachability);
    QFETCH(M, medium);
    QFETCH(bool, metered);
    QFETCH(int, status);
    Reachability::SystemState state;
    state.available = available;
    state.reachability = reachability;
    state.medium = medium;
    state.metered = metered;
    QCOMPARE(Reachability::statusFor(host, state), status);
}

void TestReachability::forcedStatusReachesHandlers() {
    Reachability::forceStatus(Reachability::ViaWiFi);
    Reachability monitor(QStringLiteral("api.example.com"));
    QList<int> reports;
    QList<int> others;
    monitor.setHandler(QStringLiteral("Reachability"), [&](int s) { reports.append(s); });
    monitor.setHandler(QStringLiteral("Other"), [&](int s) { others.append(s); });
    QSignalSpy spy(&monitor, &Reachability::statusChanged);

    Reachability::forceStatus(Reachability::ViaWWAN); // not started: no report
    QVERIFY(reports.isEmpty());

    monitor.startNotifier();
    QVERIFY(reports.isEmpty()); // the first report comes on the main queue
    // The value is 2, not 1, because the status is read at the start, after ViaWWAN had replaced
    // ViaWiFi.
    QTRY_COMPARE(reports, QList<int>{2});

    Reachability::forceStatus(Reachability::ViaWWAN); // unchanged: nothing
    Reachability::forceStatus(Reachability::NotReachable);
    Reachability::forceStatus(Reachability::ViaWiFi);
    QCOMPARE(reports, (QList<int>{2, 0, 1}));
    QCOMPARE(monitor.status(), 1);
    // The spy was attached before the start, so it counts the first report too: 2, 0 and 1 make
    // three signals.
    QCOMPARE(spy.size(), 3);

    monitor.removeHandler(QStringLiteral("Reachability"));
    QVERIFY(!monitor.hasHandler(QStringLiteral("Reachability")));
    Reachability::forceStatus(Reachability::ViaWWAN);
    QCOMPARE(reports.size(), 3);
    QCOMPARE(others, (QList<int>{2, 0, 1, 2}));

    monitor.stopNotifier();
    Reachability::forceStatus(Reachability::NotReachable);
    QCOMPARE(others.size(), 4);
}

void TestReachability::systemStatusIsAValidValue() {
    Reachability monitor;
    const int status = monitor.status();
    QVERIFY(status >= 0 && status <= 2);
    // Loopback does not depend on the machine's network, so an exact value can be expected here,
    // unlike above.
    QCOMPARE(Reachability(QStringLiteral("127.0.0.1")).status(), 1);
    // Lies outside 0 to 2, so a match below proves that the handler ran.
    int reported = -1;
    monitor.setHandler(QStringLiteral("Reachability"), [&](int s) { reported = s; });
    monitor.startNotifier();
    QTRY_COMPARE(reported, status);
}

QTEST_MAIN(TestReachability)
#include "tst_reachability.moc"
