// The Secret Service keychain against a real gnome-keyring. CTest runs this binary twice
// (see keychain.cmake): inside tests/support/with-keyring.sh, and with a session bus address
// that leads nowhere, where every call must fail without writing anything anywhere.

#include "Services/Storage/SecureDataService.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/security/SecretServiceKeychain.h"

#include "support/LogCapture.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <thread>

using kit::Keychain;
using kit::SecretServiceKeychain;

namespace {

// Items are addressed by this string together with an account. secret-tool sees the two as the
// attributes "server" and "user".
const QString Service = QStringLiteral("com.vortelane.tests.keychain");

// Just the exact text "1" selects the run without a service. An unset variable or another value
// counts as the keyring run.
bool noServiceRun() {
    return qEnvironmentVariable("VL_KEYCHAIN_NO_SERVICE") == QLatin1String("1");
}

// A fresh UUID per call keeps the items of one test apart from those of another and from leftovers
// in the keyring, so a first read can expect NotFound.
QString uniqueAccount() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

/// What the Secret Service itself holds for the item, read with libsecret's own tool.
std::optional<QByteArray> lookUpWithSecretTool(const QString& service, const QString& account) {
    // A separate process reads the item, so the check does not rest on the class under test.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                               service, QStringLiteral("user"), account});
    // A tool that is missing, crashes, exits with an error or takes longer than 20 seconds gives
    // nullopt, just like an absent item. A test that expects nullopt therefore first finds a value
    // through the same tool.
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

} // namespace

// QtTest runs the slots in the order declared here. The slot after the locking one does not meet
// the locked keyring, because init() skips it in the keyring run.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void storesReadsReplacesAndRemovesItems();
    void binaryValuesAndCallsFromOtherThreads();
    void masterPasswordLivesInTheKeyringAcrossInstances();
    // Leaves the keyring locked (it cannot be unlocked without a prompt): keep it last.
    void lockedKeyringNeitherReplacesNorUsesTheMasterPassword();
    void unavailableWithoutSecretService();
};

// QtTest calls this before each test slot, and a QSKIP here skips the body of that slot.
void TestSecretServiceKeychain::init() {
    // The slot is recognised by its name as text, so renaming it means changing this string too.
    // Otherwise it would be skipped in the run without a service and executed inside the keyring
    // session.
    const bool noServiceCase =
        QLatin1String(QTest::currentTestFunction()) == "unavailableWithoutSecretService";
    // The kind of run and the kind of slot must agree. In the run without a service just one slot
    // passes, and in the keyring run just that one is skipped.
    if (noServiceRun() != noServiceCase)
        QSKIP(noServiceCase ? "runs as tst_secretservicekeychain_noservice"
                            : "runs inside the keyring session");
    if (noServiceCase)
        return;
    const QString status = qEnvironmentVariable("VL_KEYRING_STATUS");
    if (status.isEmpty())
        QSKIP("not started through tests/support/with-keyring.sh");
    // Text other than "ready" is taken as the reason why there is no keyring and is shown in the
    // skip message.
    if (status != QLatin1String("ready"))
        QSKIP(qPrintable(QStringLiteral("no gnome-keyring: %1").arg(status)));
}

void TestSecretServiceKeychain::storesReadsReplacesAndRemovesItems() {
    SecretServiceKeychain keychain;
    const QString account = uniqueAccount();
    // An absent item must read as NotFound, not Unavailable: this tells a working but empty
    // keyring from one that cannot be reached.
    QCOMPARE(keychain.read(Service, account).status, Keychain::ReadStatus::NotFound);

    QVERIFY(keychain.write(Service, account, "first value"));
    auto found = keychain.read(Service, account);
    QCOMPARE(found.status, Keychain::ReadStatus::Found);
    QCOMPARE(found.value, QByteArray("first value"));
    QCOMPARE(lookUpWithSecretTool(Service, account), std::optional<QByteArray>("first value"));

    // A second write to the same account replaces the value. The letter outside ASCII shows that
    // the bytes are neither converted nor cut on the way.
    QVERIFY(keychain.write(Service, account, "second välue"));
    QCOMPARE(keychain.read(Service, account).value, QByteArray("second välue"));
    QCOMPARE(lookUpWithSecretTool(Service, account), std::optional<QByteArray>("second välue"));
    // The same account under another service is a different item, so the service has to take part
    // in the search.
    QCOMPARE(keychain.read(Service + QStringLiteral(".other"), account).status,
             Keychain::ReadStatus::NotFound);

    QVERIFY(keychain.remove(Service, account));
    QCOMPARE(keychain.read(Service, account).status, Keychain::ReadStatus::NotFound);
    QCOMPARE(lookUpWithSecretTool(Service, account), std::nullopt);
    // Removing an item that is already gone counts as success. Without a Secret Service the same
    // call returns false, as the last test checks.
    QVERIFY(keychain.remove(Service, account));
}

void TestSecretServiceKeychain::binaryValuesAndCallsFromOtherThreads() {
    SecretServiceKeychain keychain;
    const QString account = uniqueAccount();
    // The length is given because the value begins with a zero byte: measured as a C string it
    // would be empty. Four raw bytes and the six characters of " bytes" make 10.
    const QByteArray binary("\x00\xff\xfe\x80 bytes", 10);
    QVERIFY(keychain.write(Service, account, binary));

    // The vector has its final size before the threads start, so each thread writes to its own
    // element and no element moves.
    std::vector<Keychain::ReadResult> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = keychain.read(Service, account); });
    // The joins come before the checks: the results are complete only then, and destroying a
    // thread that is still joinable would end the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        QCOMPARE(result.status, Keychain::ReadStatus::Found);
        QCOMPARE(result.value, binary);
    }
    QVERIFY(keychain.remove(Service, account));
}

void TestSecretServiceKeychain::masterPasswordLivesInTheKeyringAcrossInstances() {
    const QString bundleId = QStringLiteral("com.vortelane.tests.") + uniqueAccount();
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleIdentifier"), bundleId);
    // The guard resets the bundle also when a failed check returns early, so the made-up
    // identifier does not reach the next test.
    auto cleanup = qScopeGuard([] { kit::Bundle::main().reset(); });
    auto keychain = std::make_shared<SecretServiceKeychain>();
    std::optional<QByteArray> blob;
    {
        // This service is destroyed before the next one is created, so the later decryption
        // depends on what the keyring holds.
        SecureDataService service(keychain);
        blob = service.encryptPlaintext(QStringLiteral("the token"));
        QVERIFY(blob);
    }
    const auto master = lookUpWithSecretTool(bundleId, SecureDataService::KeychainAccount);
    QVERIFY(master);
    // 24 characters ending in "==" are the Base64 form of 16 bytes: 15 bytes give 20 characters,
    // and the last byte gives two more and the padding.
    QCOMPARE(master->size(), 24);
    QVERIFY(master->endsWith("=="));

    SecureDataService nextLaunch(std::make_shared<SecretServiceKeychain>());
    QCOMPARE(nextLaunch.decryptPlaintext(blob),
             std::optional<QString>(QStringLiteral("the token")));
    // Decrypting must leave the stored password as it was. A new one would make the blobs written
    // earlier unreadable.
    QCOMPARE(lookUpWithSecretTool(bundleId, SecureDataService::KeychainAccount), master);
    // The same off the main thread, as API requests read it.
    const auto later = nextLaunch.decryptPlaintextInBackground(blob);
    QTRY_VERIFY(!later.isPending());
    QCOMPARE(later.value(), std::optional<QString>(QStringLiteral("the token")));
    QVERIFY(keychain->remove(bundleId, SecureDataService::KeychainAccount));
}

void TestSecretServiceKeychain::lockedKeyringNeitherReplacesNorUsesTheMasterPassword() {
    const QString bundleId = QStringLiteral("com.vortelane.tests.") + uniqueAccount();
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleIdentifier"), bundleId);
    auto cleanup = qScopeGuard([] { kit::Bundle::main().reset(); });
    std::optional<QByteArray> blob;
    {
        // The master password is stored while the keyring is still open, and the blob made with it
        // serves as the probe once the keyring is locked.
        SecureDataService service(std::make_shared<SecretServiceKeychain>());
        blob = service.encryptPlaintext(QStringLiteral("the token"));
        QVERIFY(blob);
    }

    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    // The alias "default" is resolved to the path of the collection behind it, because Lock takes
    // object paths, not aliases.
    const QDBusMessage alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    QCOMPARE(alias.type(), QDBusMessage::ReplyMessage);
    const auto collection = alias.arguments().value(0).value<QDBusObjectPath>();
    const QDBusMessage lock = secrets.call(QStringLiteral("Lock"),
                                           QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    QCOMPARE(lock.type(), QDBusMessage::ReplyMessage);

    // A locked keyring may answer a read as if there were no item, but no new password can
    // be stored in it: the service fails and the stored password stays the only one.
    SecureDataService locked(std::make_shared<SecretServiceKeychain>());
    QCOMPARE(locked.encryptPlaintext(QStringLiteral("another token")), std::nullopt);
    QCOMPARE(locked.decryptPlaintext(blob), std::nullopt);
    const auto later = locked.decryptPlaintextInBackground(blob);
    QTRY_VERIFY(!later.isPending());
    QCOMPARE(later.value(), std::nullopt);

    // QtDBus can send a map of strings as an argument only after its type has been registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QMap<QString, QString> attributes{
        {QStringLiteral("server"), bundleId},
        {QStringLiteral("user"), SecureDataService::KeychainAccount}};
    const QDBusMessage search =
        secrets.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
    QCOMPARE(search.type(), QDBusMessage::ReplyMessage);
    // SearchItems answers with two lists, the unlocked items first and the locked ones second.
    // Zero and one mean that the original password is still there, locked, and that no second item
    // was stored beside it.
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(search.arguments().value(0)).size(), 0);
    QCOMPARE(qdbus_cast<QList<QDBusObjectPath>>(search.arguments().value(1)).size(), 1);
}

void TestSecretServiceKeychain::unavailableWithoutSecretService() {
    // Nothing may be written to a plain file instead: watch the folders a fallback would use.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());

    LogCapture log;
    SecretServiceKeychain keychain(5000);
    const QString account = uniqueAccount();
    QCOMPARE(keychain.read(Service, account).status, Keychain::ReadStatus::Unavailable);
    QVERIFY(!keychain.write(Service, account, "value"));
    // Reading again after the failed write shows that the object did not keep the value in memory
    // and hand it out as if it were stored.
    QCOMPARE(keychain.read(Service, account).status, Keychain::ReadStatus::Unavailable);
    QVERIFY(!keychain.remove(Service, account));
    QVERIFY(log.contains(QStringLiteral("Keychain read failed")));
    QVERIFY(log.contains(QStringLiteral("Keychain write failed")));

    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleIdentifier"), Service);
    SecureDataService service(std::make_shared<SecretServiceKeychain>(5000));
    // A blob made with a password that could not be stored would be unreadable later, so
    // encryption has to fail here.
    QCOMPARE(service.encryptPlaintext(QStringLiteral("the token")), std::nullopt);
    const auto later = service.decryptPlaintextInBackground(QByteArray("some encrypted bytes"));
    QTRY_VERIFY(!later.isPending());
    QCOMPARE(later.value(), std::nullopt);
    kit::Bundle::main().reset();

    // The config and data folders lie inside this home, so one recursive search covers all three.
    // Hidden files count, empty folders do not.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secretservicekeychain.moc"
