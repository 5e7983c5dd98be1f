/*
 * Checks that a later start of a program can reach the running one over a local socket and hand it
 * a message, and that the socket lies in a folder only its user may enter. It also covers the
 * backup attribute and the desktop entry. The channel tests share one course: one channel claims a
 * name, another channel or a raw socket of that name sends, and a spy on messageReceived counts
 * what arrives. Socket paths follow from the environment, so init sets a fresh runtime folder
 * before each test, and a test that needs other folders must change the environment before it asks
 * for a path.
 */
#include "kit/desktop/BackupExclusion.h"
#include "kit/desktop/DesktopEntry.h"
#include "kit/desktop/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using kit::DesktopEntry;
using kit::InstanceChannel;
using Claim = kit::InstanceChannel::Claim;

class TestInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function; it is not a test itself.
    void init();
    void laterStartHandsItsURLOver();
    void withoutARunningInstanceNothingIsHandedOver();
    void socketLeftByADeadInstanceIsReplaced();
    void claimingALiveChannelLeavesItToTheRunningInstance();
    void withoutARuntimeFolderTheSocketIsInAPrivateFolder();
    void aFolderOthersMayEnterIsNeverUsed();
    void peersOfAnotherUserAreRefused();
    void backupExclusionSetsTheAttribute();
    void oversizedMessageIsDropped();
    void desktopEntryContent();
    void desktopEntryInstall();
    void desktopEntryRefusesABadScheme();

private:
    /// No runtime folder, and `temp` as the temporary folder (until the next init).
    static void withoutRuntimeFolder(const QTemporaryDir& temp);

    // Owns the runtime folder of the current test. It has to outlive the test body, as the
    // environment holds only its path; replacing it removes the folder of the test before.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

// The environment keeps only the path, so the caller must keep `temp` alive while any channel uses
// it.
void TestInstanceChannel::withoutRuntimeFolder(const QTemporaryDir& temp) {
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toUtf8());
}

void TestInstanceChannel::init() {
    // TMPDIR goes first, because QTemporaryDir creates its folder there. A test that called
    // withoutRuntimeFolder leaves it pointing at a folder that was removed when that test ended.
    qunsetenv("TMPDIR");
    m_runtime = std::make_unique<QTemporaryDir>();
    // Owner-only access, 0700, is a precondition: a runtime folder that others may enter is passed
    // over, and the socket would then not be where the tests expect it.
    QFile::setPermissions(m_runtime->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestInstanceChannel::laterStartHandsItsURLOver() {
    InstanceChannel running(QStringLiteral("com.example.test"));
    QCOMPARE(running.claim(), Claim::Listening);
    QVERIFY(running.serverPath().startsWith(m_runtime->path()));
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    InstanceChannel later(QStringLiteral("com.example.test"));
    QVERIFY(later.sendToRunningInstance(QStringLiteral("harbour-alpha://reset/abc")));
    // Both ends live in this one thread, so arrival is awaited: QTRY_COMPARE runs the event loop
    // between its tries.
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("harbour-alpha://reset/abc"));

    // A later start without a URL hands over an empty message.
    QVERIFY(later.sendToRunningInstance(QString()));
    QTRY_COMPARE(received.count(), 2);
    // A null and an empty QString compare equal, so the count above is what shows that a message
    // really came.
    QCOMPARE(received.at(1).at(0).toString(), QString());
}

void TestInstanceChannel::withoutARunningInstanceNothingIsHandedOver() {
    InstanceChannel alone(QStringLiteral("com.example.alone"));
    // Nobody has claimed this name and the runtime folder is new, so there is no socket to connect
    // to and the send must report failure.
    QVERIFY(!alone.sendToRunningInstance(QStringLiteral("x://reset/y"), 200));
}

void TestInstanceChannel::socketLeftByADeadInstanceIsReplaced() {
    const QString path = InstanceChannel::serverPathForName(QStringLiteral("com.example.dead"));
    {
        // A plain file takes the place of the dead socket: the path is occupied, so a bind to it
        // would fail, yet nothing answers a connection. The inner scope closes the file before the
        // claim.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    InstanceChannel channel(QStringLiteral("com.example.dead"));
    QCOMPARE(channel.claim(), Claim::Listening);
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);
    // The sender is a temporary that is gone at the end of this statement, so the message has to
    // reach the listener without its sender staying alive.
    QVERIFY(InstanceChannel(QStringLiteral("com.example.dead")).sendToRunningInstance("m"));
    QTRY_COMPARE(received.count(), 1);
}

void TestInstanceChannel::claimingALiveChannelLeavesItToTheRunningInstance() {
    InstanceChannel running(QStringLiteral("com.example.live"));
    QCOMPARE(running.claim(), Claim::Listening);
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    // A second start finds the live instance: it neither listens nor removes its socket.
    InstanceChannel second(QStringLiteral("com.example.live"));
    QCOMPARE(second.claim(), Claim::RunningElsewhere);
    QVERIFY(!second.isListening());
    // Sending after the claim is the proof that the claim left the socket file in place; otherwise
    // `running` could not be reached by its name any more.
    QVERIFY(second.sendToRunningInstance(QStringLiteral("x://reset/live")));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("x://reset/live"));
}

void TestInstanceChannel::withoutARuntimeFolderTheSocketIsInAPrivateFolder() {
    // As under su, ssh or cron: no runtime folder.
    const QTemporaryDir temp;
    withoutRuntimeFolder(temp);

    const QString path = InstanceChannel::serverPathForName(QStringLiteral("com.example.su"));
    // The fallback folder is named after the channel and the user id, so users sharing one
    // temporary folder do not collide: user 1000 gets com.example.su-1000.
    const QString folder =
        QDir(temp.path()).filePath(QStringLiteral("com.example.su-%1").arg(::getuid()));
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    struct stat info {};
    // No channel exists yet, so asking for the path has already created the folder. lstat does not
    // follow a symbolic link, so a link planted under this name would fail the S_ISDIR check.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and keeps the permissions; 0755, for example, would fail
    // here.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    // The mode alone is not enough: a folder with mode 0700 could still belong to another user.
    QCOMPARE(info.st_uid, ::getuid());

    InstanceChannel running(QStringLiteral("com.example.su"));
    QCOMPARE(running.claim(), Claim::Listening);
    QSignalSpy received(&running, &InstanceChannel::messageReceived);
    QVERIFY(InstanceChannel(QStringLiteral("com.example.su")).sendToRunningInstance("m"));
    QTRY_COMPARE(received.count(), 1);
}

void TestInstanceChannel::aFolderOthersMayEnterIsNeverUsed() {
    // As under su, ssh or cron: no runtime folder.
    const QTemporaryDir temp;
    withoutRuntimeFolder(temp);

    // Someone made the folder first, open to everyone.
    const QString folder =
        QDir(temp.path()).filePath(QStringLiteral("com.example.open-%1").arg(::getuid()));
    QVERIFY(QDir().mkpath(folder));
    // The umask cuts the mode mkpath gives, so chmod sets 0777 explicitly.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    // An empty path means that no acceptable folder was found. The open folder is neither
    // tightened and used nor replaced by another one, and the claim and the send below fail
    // because of it.
    QCOMPARE(InstanceChannel::serverPathForName(QStringLiteral("com.example.open")), QString());
    InstanceChannel channel(QStringLiteral("com.example.open"));
    QCOMPARE(channel.claim(), Claim::Failed);
    QVERIFY(!channel.sendToRunningInstance(QStringLiteral("x://reset/secret"), 200));
    QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // A runtime folder others may enter is passed over the same way.
    qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
    // The temporary folder fallback leads to this same open folder, so an empty path is a valid
    // answer too. The added slash limits the match to paths inside the folder.
    QVERIFY(!InstanceChannel::serverPathForName(QStringLiteral("com.example.open"))
                 .startsWith(folder + QLatin1Char('/')));
}

void TestInstanceChannel::peersOfAnotherUserAreRefused() {
    // This process keeps its own id, so trusting the next one up (1001 for user 1000) makes each
    // of its own connections come from a stranger. No second account is needed.
    const uid_t stranger = ::getuid() + 1;
    // A listener that trusts only another user takes nothing from this one...
    InstanceChannel running(QStringLiteral("com.example.peer"), stranger);
    QCOMPARE(running.claim(), Claim::Listening);
    QSignalSpy received(&running, &InstanceChannel::messageReceived);
    // A raw socket makes no check of its own, so the refusal seen here can only come from the
    // listener.
    QLocalSocket socket;
    socket.connectToServer(running.serverPath());
    QVERIFY(socket.waitForConnected(2000));
    socket.write("x://reset/token\n");
    socket.waitForBytesWritten(2000);
    // Connecting succeeds even for a stranger; the refusal shows as the listener closing the
    // connection. Waiting for that first keeps the zero count from merely meaning that nothing was
    // handled yet.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.count(), 0);

    // ...and a sender that trusts only another user hands nothing to this one's listener.
    InstanceChannel listener(QStringLiteral("com.example.peer2"));
    QCOMPARE(listener.claim(), Claim::Listening);
    QSignalSpy heard(&listener, &InstanceChannel::messageReceived);
    InstanceChannel sender(QStringLiteral("com.example.peer2"), stranger);
    // Failed, not RunningElsewhere: someone answers on the socket, but not the trusted user. The
    // live socket is not taken over either, as the listener check below shows.
    QCOMPARE(sender.claim(), Claim::Failed);
    QVERIFY(!sender.sendToRunningInstance(QStringLiteral("x://reset/token")));
    QVERIFY(listener.isListening());
    QCOMPARE(heard.count(), 0);
}

void TestInstanceChannel::backupExclusionSetsTheAttribute() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("item"));
    QString error;
    // The item does not exist yet, so the call must fail and fill in the error text.
    QVERIFY(!kit::BackupExclusion::exclude(path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QDir().mkpath(path));
    // Some file systems refuse user attributes; that says nothing about the code, so the test is
    // skipped with the reason.
    if (!kit::BackupExclusion::exclude(path, &error))
        QSKIP(qPrintable(QStringLiteral("no user attributes here: %1").arg(error)));
    char value[16] = {};
    // getxattr returns the length without a terminating zero, here 5 for "false". On failure it
    // returns -1, and QByteArray then measures the zeroed buffer, gets an empty array and the
    // comparison fails.
    const auto size = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.robots.backup",
                                 value, sizeof(value));
    QCOMPARE(QByteArray(value, int(size)), QByteArray("false"));
}

void TestInstanceChannel::oversizedMessageIsDropped() {
    InstanceChannel running(QStringLiteral("com.example.big"));
    QCOMPARE(running.claim(), Claim::Listening);
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    QLocalSocket socket;
    socket.connectToServer(running.serverPath());
    QVERIFY(socket.waitForConnected(2000));
    // Ten bytes over the limit and no line end, so the listener has to give up on size alone
    // instead of waiting for the rest.
    socket.write(QByteArray(InstanceChannel::MaximumMessageSize + 10, 'a'));
    QVERIFY(socket.waitForBytesWritten(2000));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.count(), 0);

    // The channel still takes the next start's message.
    QVERIFY(InstanceChannel(QStringLiteral("com.example.big")).sendToRunningInstance("ok"));
    // The count is one, not two: the dropped message is not delivered late.
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("ok"));
}

void TestInstanceChannel::desktopEntryContent() {
    // The path holds a space, a double quote and a dollar sign. Quoting puts a backslash before
    // the last two, and the string rules of desktop files double that backslash, so the quote is
    // written as two backslashes and a quote. The %u stays outside the quotes so that it is still
    // replaced by the URL.
    const QString text =
        DesktopEntry::content(QStringLiteral("harbour-alpha"), QStringLiteral("Harbour"),
                              QStringLiteral("/opt/my apps/vl\"$x"));
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/harbour-alpha;\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    // The program is one quoted argument; the reserved characters are escaped.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/my apps/vl\\\\\"\\\\$x\" %u\n")));
}

void TestInstanceChannel::desktopEntryInstall() {
    QTemporaryDir home;
    // Neither folder of this path exists yet; install has to create both.
    const QString folder = home.filePath(QStringLiteral("share/applications"));
    QVERIFY(DesktopEntry::install(folder, QStringLiteral("com.vortelane.preview"),
                                  QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                  QStringLiteral("/usr/bin/vortelane")));
    QFile file(QDir(folder).filePath(QStringLiteral("com.vortelane.preview.pellum-alpha.desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("MimeType=x-scheme-handler/pellum-alpha;"));
    // A second start finds it in place.
    QVERIFY(DesktopEntry::install(folder, QStringLiteral("com.vortelane.preview"),
                                  QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                  QStringLiteral("/usr/bin/vortelane")));
    // A folder that cannot be made: no entry, no harm.
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    // A plain file where a parent folder is needed makes creating the folder fail even for root,
    // which a read-only folder would not.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QVERIFY(!DesktopEntry::install(home.filePath(QStringLiteral("blocker/applications")),
                                   QStringLiteral("com.vortelane.preview"),
                                   QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                   QStringLiteral("/usr/bin/vortelane")));
}

void TestInstanceChannel::desktopEntryRefusesABadScheme() {
    QTemporaryDir home;
    // The scheme becomes part of a file name and of the MimeType line, so a leading hyphen, an
    // empty scheme, path separators and spaces must be refused before anything is written.
    for (const QString& scheme : {QStringLiteral("-alpha"), QStringLiteral(""),
                                  QStringLiteral("a/../b"), QStringLiteral("a b")}) {
        QVERIFY2(!DesktopEntry::install(home.path(), QStringLiteral("com.vortelane.preview"),
                                        scheme, QStringLiteral("V"), QStringLiteral("/bin/v")),
                 qPrintable(scheme));
    }
    QVERIFY(QDir(home.path()).entryList(QDir::Files).isEmpty());
}

QTEST_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
