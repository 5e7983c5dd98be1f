/*
 * Checks how a later start of the program hands its URL to the instance already running, and how a
 * desktop entry that claims a URL scheme is written. The channel tests keep both ends in one
 * process: a listening channel on one side and, on the other, a second channel of the same name or
 * a bare local socket. A signal spy collects what arrives, and since delivery needs the event
 * loop, arrivals are awaited with the QTRY macros instead of being compared at once. The entry
 * tests need no channel and write into temporary folders.
 */
#include "App/DesktopEntry.h"
#include "App/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void laterStartHandsItsURLOver();
    void withoutARunningInstanceNothingIsHandedOver();
    void socketLeftByADeadInstanceIsReplaced();
    void oversizedMessageIsDropped();
    void desktopEntryContent();
    void desktopEntryInstall();
    void desktopEntryRefusesABadScheme();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestInstanceChannel::init() {
    // The assignment deletes the folder of the previous test with whatever is left in it, so a
    // socket from one test is not found by the next.
    m_runtime = std::make_unique<QTemporaryDir>();
    // The XDG rules ask for a runtime folder that only its owner can enter.
    QFile::setPermissions(m_runtime->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Has to be set before a test makes its channel: the socket's path is expected to start with
    // this folder.
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
}

void TestInstanceChannel::laterStartHandsItsURLOver() {
    InstanceChannel running(QStringLiteral("com.example.test"));
    QVERIFY(running.listen());
    QVERIFY(running.serverPath().startsWith(m_runtime->path()));
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    InstanceChannel later(QStringLiteral("com.example.test"));
    QVERIFY(later.sendToRunningInstance(QStringLiteral("harbour-alpha://reset/abc")));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("harbour-alpha://reset/abc"));

    // A later start without a URL hands over an empty message.
    QVERIFY(later.sendToRunningInstance(QString()));
    // An empty message still counts as one, so the count goes from 1 to 2. The same sender object
    // is used twice, so a send must not use it up.
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(1).at(0).toString(), QString());
}

void TestInstanceChannel::withoutARunningInstanceNothingIsHandedOver() {
    InstanceChannel alone(QStringLiteral("com.example.alone"));
    QVERIFY(!alone.sendToRunningInstance(QStringLiteral("x://reset/y"), 200));
}

void TestInstanceChannel::socketLeftByADeadInstanceIsReplaced() {
    const QString path = InstanceChannel::serverPathForName(QStringLiteral("com.example.dead"));
    {
        // A plain file is enough to occupy the socket's path. The inner block closes it before the
        // channel tries to listen there.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    InstanceChannel channel(QStringLiteral("com.example.dead"));
    QVERIFY(channel.listen());
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);
    // listen() returning true is not proof enough; a message that gets through shows the channel
    // really answers at the path the file had taken.
    QVERIFY(InstanceChannel(QStringLiteral("com.example.dead")).sendToRunningInstance("m"));
    QTRY_COMPARE(received.count(), 1);
}

void TestInstanceChannel::oversizedMessageIsDropped() {
    InstanceChannel running(QStringLiteral("com.example.big"));
    QVERIFY(running.listen());
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    QLocalSocket socket;
    socket.connectToServer(running.serverPath());
    QVERIFY(socket.waitForConnected(2000));
    // Written through a bare socket, so that the limit tested is the listener's own and not one
    // the sending side might apply.
    socket.write(QByteArray(InstanceChannel::MaximumMessageSize + 10, 'a'));
    QVERIFY(socket.waitForBytesWritten(2000));
    // The listener is expected to hang up. Once it has, a count of 0 shows that no shortened
    // message was passed on either.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.count(), 0);

    // The channel still takes the next start's message.
    QVERIFY(InstanceChannel(QStringLiteral("com.example.big")).sendToRunningInstance("ok"));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("ok"));
}

void TestInstanceChannel::desktopEntryContent() {
    // The path holds a space, a double quote and a dollar sign. In the expected file text the last
    // two each follow two backslashes: quoting adds one, and it is doubled because string values
    // are unescaped first.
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
    const QString folder = home.filePath(QStringLiteral("share/applications"));
    QVERIFY(DesktopEntry::install(folder, QStringLiteral("com.vortelane.preview"),
                                  QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                  QStringLiteral("/usr/bin/vortelane")));
    // The file name joins the identifier and the scheme, so entries for two schemes of one program
    // do not overwrite each other.
    QFile file(QDir(folder).filePath(QStringLiteral("com.vortelane.preview.pellum-alpha.desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("MimeType=x-scheme-handler/pellum-alpha;"));
    // A second start finds it in place.
    QVERIFY(DesktopEntry::install(folder, QStringLiteral("com.vortelane.preview"),
                                  QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                  QStringLiteral("/usr/bin/vortelane")));
    // A folder that cannot be made: no entry, no harm.
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    // A regular file where a parent folder is needed makes the creation fail whatever the user's
    // rights, even for root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QVERIFY(!DesktopEntry::install(home.filePath(QStringLiteral("blocker/applications")),
                                   QStringLiteral("com.vortelane.preview"),
                                   QStringLiteral("pellum-alpha"), QStringLiteral("Vortelane"),
                                   QStringLiteral("/usr/bin/vortelane")));
}

void TestInstanceChannel::desktopEntryRefusesABadScheme() {
    QTemporaryDir home;
    // The scheme becomes part of the file name, so a slash in it could lead out of the folder, and
    // a URL scheme has to begin with a letter.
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
