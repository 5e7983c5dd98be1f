/*
 * Checks the system log client against a logger that the test itself binds to a socket in a
 * temporary folder. Lines go out through send(), and the logger's receive() gives back the bytes
 * that arrived. The tests also count connection attempts, which shows when the client keeps a
 * connection, holds off after a failure or connects anew. They share one socket path, so each
 * logger has to free it before the next can bind there.
 */
#include "kit/core/SystemLog.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

using kit::SystemLog;

namespace {

/// A system logger of the test's own: a datagram socket bound at a path.
class Logger {
public:
    explicit Logger(const QByteArray& path) : m_path(path) {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zero fill also ends the path, whose bytes are copied below without a terminator.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // Bound only if the socket was made as well; tests ask isListening() before they send.
        m_bound = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address),
                                          sizeof address) == 0;
    }
    // Closing a Unix socket leaves its file in place, and a later bind at the same path would
    // fail, so the file is removed too.
    ~Logger() {
        if (m_socket >= 0)
            ::close(m_socket);
        ::unlink(m_path.constData());
    }
    bool isListening() const { return m_bound; }

    /// The next line that reached the logger; empty when none comes within 10 s.
    QByteArray receive() {
        pollfd ready{m_socket, POLLIN, 0};
        // poll gives 0 on a timeout and -1 on an error; both count as no line.
        if (::poll(&ready, 1, 10000) != 1)
            return {};
        char buffer[2048];
        // A datagram socket keeps message borders, so one call reads one message and never parts
        // of two.
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    QByteArray m_path;
    int m_socket = -1;
    bool m_bound = false;
};

} // namespace

class TestSystemLog : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row; without the folder no socket could be bound.
    void init() { QVERIFY(m_dir.isValid()); }

    void linesReachTheLoggerWithTheirPriority_data();
    void linesReachTheLoggerWithTheirPriority();
    void withoutALoggerOneConnectionIsTriedAndNothingIsSaid();
    void aLoggerThatComesBackIsReachedAfterTheRetryInterval();

private:
    QByteArray socketPath() const { return QFile::encodeName(m_dir.filePath("log")); }

    QTemporaryDir m_dir;
};

void TestSystemLog::linesReachTheLoggerWithTheirPriority_data() {
    QTest::addColumn<int>("priority");
    // LOG_ERR is 3, which gives <11>, and LOG_DEBUG is 7, which gives <15>.
    QTest::addColumn<QByteArray>("prefix");
    // The user facility (8) plus the level.
    QTest::newRow("error") << LOG_ERR << QByteArray("<11>");
    QTest::newRow("warning") << LOG_WARNING << QByteArray("<12>");
    QTest::newRow("notice") << LOG_NOTICE << QByteArray("<13>");
    QTest::newRow("information") << LOG_INFO << QByteArray("<14>");
    QTest::newRow("debug") << LOG_DEBUG << QByteArray("<15>");
}

void TestSystemLog::linesReachTheLoggerWithTheirPriority() {
    QFETCH(int, priority);
    QFETCH(QByteArray, prefix);
    Logger logger(socketPath());
    QVERIFY(logger.isListening());
    SystemLog log(socketPath());
    // The socket holds datagrams until they are read, so both lines can be sent before the first
    // is received. The check mark tests that text travels as UTF-8.
    QVERIFY(log.send(priority, QStringLiteral("Version: 1.2, Build: 7 ✓")));
    QVERIFY(log.send(priority, QStringLiteral("second line")));
    const QByteArray first = logger.receive();
    QVERIFY2(first.startsWith(prefix), first.constData());
    // "<priority>Mmm dd hh:mm:ss program[pid]: text", as the system logger reads it.
    const QRegularExpression form(QStringLiteral(
        R"(^<\d+>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d tst_systemlog\[(\d+)\]: (.*)$)"));
    const auto match = form.match(QString::fromUtf8(first));
    QVERIFY2(match.hasMatch(), first.constData());
    QCOMPARE(match.captured(1).toLongLong(), qint64(::getpid()));
    QCOMPARE(match.captured(2), QStringLiteral("Version: 1.2, Build: 7 ✓"));
    QVERIFY(logger.receive().endsWith("]: second line"));
    // Both lines went over one connection.
    QCOMPARE(log.connectionAttempts(), 1);
}

void TestSystemLog::withoutALoggerOneConnectionIsTriedAndNothingIsSaid() {
    SystemLog log(socketPath());
    // The first line fails to connect; the other 199 are dropped without another try.
    for (int i = 0; i < 200; ++i)
        QVERIFY(!log.send(LOG_INFO, QStringLiteral("line %1").arg(i)));
    QCOMPARE(log.connectionAttempts(), 1);
    // A logger that starts later is not looked for again within the retry interval.
    Logger logger(socketPath());
    QVERIFY(logger.isListening());
    QVERIFY(!log.send(LOG_INFO, QStringLiteral("still dropped")));
    QCOMPARE(log.connectionAttempts(), 1);
}

void TestSystemLog::aLoggerThatComesBackIsReachedAfterTheRetryInterval() {
    // With an interval of zero, the next line after a failure may try to connect at once.
    SystemLog log(socketPath(), std::chrono::milliseconds(0));
    QVERIFY(!log.send(LOG_INFO, QStringLiteral("nobody listens")));
    {
        // The inner block ends this logger before the next line is sent: its destructor closes the
        // socket and removes the file.
        Logger logger(socketPath());
        QVERIFY(logger.isListening());
        QVERIFY(log.send(LOG_INFO, QStringLiteral("first")));
        QVERIFY(logger.receive().endsWith("]: first"));
    }
    // The logger went away: the line is dropped, and the connection with it.
    QVERIFY(!log.send(LOG_INFO, QStringLiteral("lost")));
    Logger restarted(socketPath());
    QVERIFY(restarted.isListening());
    QVERIFY(log.send(LOG_INFO, QStringLiteral("again")));
    QVERIFY(restarted.receive().endsWith("]: again"));
    // The attempts are the failed one at the start, the one for "first" and the one for "again".
    // "lost" fails on the old connection and makes no attempt of its own.
    QCOMPARE(log.connectionAttempts(), 3);
}

QTEST_GUILESS_MAIN(TestSystemLog)
#include "tst_systemlog.moc"
