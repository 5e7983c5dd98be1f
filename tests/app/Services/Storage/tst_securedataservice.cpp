/*
 * Checks SecureDataService, which encrypts text under a master password kept in a keychain item
 * and decrypts the resulting blobs. Most tests give it a MemoryKeychain and judge it from two
 * sides: by the text or blob it returns, and by the keychain's item, read and write counts. The
 * constructor already makes a password if the keychain answers and has none, so a test that needs
 * a known password writes VectorMaster first. The background tests use read counts and pending
 * promises to tell a kept text from a new decryption. The last two tests reach the service through
 * AppRoot instead.
 */
#include "Services/Storage/SecureDataService.h"

#include "App/AppRoot.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/security/EncryptedBlob.h"

#include "support/AppTestEnvironment.h"
#include "support/HeldKeychain.h"
#include "support/LogCapture.h"
#include "support/MemoryKeychain.h"

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

using kit::Keychain;

namespace {

// Names the keychain item together with Account: init puts it into the main bundle, and the
// service looks its password up under it.
const QString BundleId = QStringLiteral("com.vortelane.tests.secure");
const QString Account = QStringLiteral("d09e7b2c4f1a83e56b0c9d24e7f18a3b");

// A blob made with the openssl command line for this master password (the commands are in
// tests/kit/security/tst_security.cpp).
const QByteArray VectorMaster = "AAECAwQFBgcICQoLDA0ODw==";
// The text inside VectorBlob, encrypted under VectorMaster. The three belong together and can only
// be changed as a set.
const QString VectorToken = QStringLiteral("3f9c2a7e5b1d4c8a9e0f6b2d7c4a1e8f5b3d9c2a");
const QByteArray VectorBlob =
    QByteArray::fromHex("03010102030405060708a1a2a3a4a5a6a7a8101112131415161718191a1b1c1d1e1f"
                        "bb0e06d93a5e6641433d671fa1d77a7aeb43fe1f7a156c46b990f57d0618f53a"
                        "b40b4b075c0d42817c5a2906c0f9dc10"
                        "9f41b7af9e6b21a18159cb834cf92a21e464ff76c681897e491d891c46af0f59");

/// The promise's text once it has settled (nothing for nothing, a rejection or a time-out).
std::optional<QString> settled(const kit::Promise<std::optional<QString>>& promise) {
    // Waiting runs the event loop, which a result handed back to this thread needs in order to
    // arrive. The state is tested before value(), so that is read only from a fulfilled promise.
    if (!QTest::qWaitFor([&] { return !promise.isPending(); }, 15000) || !promise.isFulfilled())
        return std::nullopt;
    return promise.value();
}

} // namespace

class TestSecureDataService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void masterPasswordIsMadeOnceInTheNamedItem();
    void existingMasterPasswordStaysAndDecryptsTheVector();
    void tokensRoundTrip_data();
    void tokensRoundTrip();
    void badBlobsGiveNothing_data();
    void badBlobsGiveNothing();
    void noBytesGiveNothingWithoutTheKeychain();
    void decryptedBytesThatAreNotTextGiveNothing();
    void unavailableKeychainNeverMakesOrUsesAPassword();
    void emptyMasterItemIsAFailureAndStays();
    void concurrentFirstUseMakesOnePassword();
    void backgroundDecryptionKeepsTheLastTextUntilForgotten();
    void forgettingDuringADecryptionKeepsNothing();
    void secretsNeverReachTheLog();
    void sharedInstanceUsesTheRootsKeychain();
    void theRootsInstanceForgetsWhenTheStoredTokenChanges();

private:
    // Handed to the service under test and kept here too, so a test can switch availability and
    // read the counters while the service is using it.
    std::shared_ptr<MemoryKeychain> m_keychain;
};

// The identifier has to be in place before a service is made, because the constructor already
// looks for its item under it. Each test starts with a new, empty keychain.
void TestSecureDataService::init() {
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleIdentifier"), BundleId);
    m_keychain = std::make_shared<MemoryKeychain>();
}

void TestSecureDataService::cleanup() {
    // The main bundle belongs to the whole process, so a changed identifier would otherwise
    // outlive the test.
    kit::Bundle::main().reset();
    m_keychain.reset();
}

void TestSecureDataService::masterPasswordIsMadeOnceInTheNamedItem() {
    SecureDataService service(m_keychain);
    // The constructor alone has made the item; nothing has been encrypted yet.
    QCOMPARE(m_keychain->itemCount(), 1);
    const auto item = m_keychain->read(BundleId, Account);
    QCOMPARE(item.status, Keychain::ReadStatus::Found);
    // The password is 16 bytes in Base64: five groups of three bytes and one byte left over make
    // six groups of four characters, 24 in all, the last padded with "==".
    QCOMPARE(item.value.size(), 24);
    QVERIFY(item.value.endsWith("=="));
    // By default Qt skips characters that are not Base64, so a damaged password could still
    // decode. This option makes it fail instead.
    const auto raw =
        QByteArray::fromBase64Encoding(item.value, QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(raw);
    QCOMPARE(raw.decoded.size(), 16);

    // Taken after the first service is made, so the second service and both encryptions must use
    // the existing item to leave the count unchanged.
    const int writes = m_keychain->writeCount();
    SecureDataService again(m_keychain);
    QVERIFY(service.encryptPlaintext(QStringLiteral("token")));
    QVERIFY(again.encryptPlaintext(QStringLiteral("token")));
    QCOMPARE(m_keychain->writeCount(), writes);
    QCOMPARE(m_keychain->read(BundleId, Account).value, item.value);

    // Another bundle identifier is another item.
    kit::Bundle::main().setInfoValue(QStringLiteral("CFBundleIdentifier"), QStringLiteral("x.y"));
    SecureDataService other(m_keychain);
    QCOMPARE(m_keychain->itemCount(), 2);
    QVERIFY(m_keychain->read(QStringLiteral("x.y"), Account).value != item.value);
}

// The password is written before the service is made, and the service must adopt it. The one write
// counted at the end is the test's own.
void TestSecureDataService::existingMasterPasswordStaysAndDecryptsTheVector() {
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    // Decrypting a blob made by another tool checks the format itself. A round trip alone would
    // also pass if encryption and decryption shared the same mistake.
    QCOMPARE(service.decryptPlaintext(VectorBlob), std::optional<QString>(VectorToken));
    QVERIFY(service.encryptPlaintext(VectorToken));
    QCOMPARE(m_keychain->read(BundleId, Account).value, VectorMaster);
    QCOMPARE(m_keychain->writeCount(), 1);
}

// The sizes are 66 fixed bytes plus the text padded to the next multiple of 16, with a whole block
// added when it already fits. So 40 bytes become 48 and give 114, 48 become 64 and give 130, 0
// become 16 and give 82, and 17 become 32 and give 98.
void TestSecureDataService::tokensRoundTrip_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("size");
    QTest::newRow("40 characters") << QString(40, QLatin1Char('t')) << 114;
    QTest::newRow("48 characters") << QString(48, QLatin1Char('t')) << 130;
    // Empty but not null: it has to come back as an empty text, not as nothing.
    QTest::newRow("empty") << QString(QLatin1String("")) << 82;
    QTest::newRow("non-ASCII") << QStringLiteral("jeton-é-✓-𝄞") << 98; // 17 UTF-8 bytes
}

void TestSecureDataService::tokensRoundTrip() {
    QFETCH(QString, token);
    QFETCH(int, size);
    SecureDataService service(m_keychain);
    const auto first = service.encryptPlaintext(token);
    const auto second = service.encryptPlaintext(token);
    QVERIFY(first && second);
    QCOMPARE(first->size(), size);
    // The same text under the same password must give different blobs, so stored blobs do not show
    // that two tokens are equal.
    QVERIFY(*first != *second);
    const auto master = m_keychain->read(BundleId, Account).value;
    // Decrypts without the service, which shows that the item's bytes are the password just as
    // they stand. The "-" matches no row, so a failed decryption fails the comparison instead of
    // reading an empty optional.
    QCOMPARE(kit::EncryptedBlob::decrypt(*first, master).value_or("-"), token.toUtf8());
    QCOMPARE(service.decryptPlaintext(first), std::optional<QString>(token));
    QCOMPARE(service.decryptPlaintext(second), std::optional<QString>(token));
}

void TestSecureDataService::badBlobsGiveNothing_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("message");
    QByteArray changed = VectorBlob;
    // Index 60 of the 114 bytes lies in the ciphertext. XOR with a nonzero value always changes
    // the byte, whatever it was.
    changed[60] = char(changed[60] ^ 0x80);
    QByteArray version = VectorBlob;
    version[0] = 4;
    QTest::newRow("changed ciphertext") << changed << QStringLiteral("HMAC Mismatch");
    QTest::newRow("changed HMAC") << VectorBlob.first(VectorBlob.size() - 1) + "x"
                                  << QStringLiteral("HMAC Mismatch");
    QTest::newRow("first byte not 3") << version << QStringLiteral("Unknown header");
    // 50 bytes are fewer than the 66 that surround even an empty ciphertext.
    QTest::newRow("truncated") << VectorBlob.first(50) << kit::EncryptedBlob::InvalidLengthMessage;
    // 40 + 32 + 16 makes 88 bytes. That is above the minimum, but it leaves 22 after the 66 fixed
    // ones, which is not a multiple of 16.
    QTest::newRow("not whole blocks")
        << VectorBlob.first(40) + VectorBlob.last(32) + QByteArray(16, 'a')
        << kit::EncryptedBlob::InvalidLengthMessage;
}

// The matching password is stored, so a failure comes from the blob and not from a wrong key. The
// message tells which check stopped it.
void TestSecureDataService::badBlobsGiveNothing() {
    QFETCH(QByteArray, blob);
    QFETCH(QString, message);
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    kit::Error error;
    QCOMPARE(service.decryptPlaintext(blob, &error), std::nullopt);
    QCOMPARE(error.message, message);
}

void TestSecureDataService::noBytesGiveNothingWithoutTheKeychain() {
    SecureDataService service(m_keychain);
    // Taken after construction, which reads the keychain itself. Absent or empty input must be
    // answered before the password is asked for.
    const int reads = m_keychain->readCount();
    QCOMPARE(service.decryptPlaintext(std::nullopt), std::nullopt);
    QCOMPARE(service.decryptPlaintext(QByteArray()), std::nullopt);
    QCOMPARE(m_keychain->readCount(), reads);
}

// The bytes are encrypted through EncryptedBlob, because encryptPlaintext takes text. Decryption
// itself then succeeds, and only the conversion to text fails.
void TestSecureDataService::decryptedBytesThatAreNotTextGiveNothing() {
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    // Three ways to break UTF-8: bytes that never occur in it, a two-byte sequence cut after its
    // first byte, and an encoded surrogate, U+D800.
    for (const QByteArray& bytes :
         {QByteArray("\xff\xfe token"), QByteArray("abc\xc3"), QByteArray("\xed\xa0\x80")}) {
        const auto blob = kit::EncryptedBlob::encrypt(bytes, VectorMaster);
        QVERIFY(blob);
        kit::Error error;
        QCOMPARE(service.decryptPlaintext(blob, &error), std::nullopt);
        QCOMPARE(error.message, QStringLiteral("Invalid UTF-8"));
    }
}

// An unavailable keychain must not be taken for a missing item. A password made at that point
// could replace an existing one, and blobs encrypted under the old one could no longer be read.
void TestSecureDataService::unavailableKeychainNeverMakesOrUsesAPassword() {
    m_keychain->setAvailable(false);
    SecureDataService service(m_keychain);
    kit::Error error;
    QCOMPARE(service.encryptPlaintext(VectorToken, &error), std::nullopt);
    QCOMPARE(error.message, QStringLiteral("Keychain unavailable"));
    QCOMPARE(service.decryptPlaintext(VectorBlob), std::nullopt);

    // An item that exists but cannot be read right now is not replaced either.
    m_keychain->setAvailable(true);
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    m_keychain->setAvailable(false);
    QCOMPARE(service.encryptPlaintext(VectorToken), std::nullopt);
    QCOMPARE(service.decryptPlaintext(VectorBlob), std::nullopt);
    // The one write is the test's own, so the failed calls wrote nothing.
    QCOMPARE(m_keychain->writeCount(), 1);

    // The same service object works again once the keychain answers, so an earlier failure is not
    // held on to.
    m_keychain->setAvailable(true);
    QCOMPARE(service.decryptPlaintext(VectorBlob), std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->read(BundleId, Account).value, VectorMaster);
}

// An item that is found but empty is neither used as a password nor treated as missing. The
// service refuses to encrypt, and the one write remains the test's.
void TestSecureDataService::emptyMasterItemIsAFailureAndStays() {
    QVERIFY(m_keychain->write(BundleId, Account, QByteArray()));
    SecureDataService service(m_keychain);
    QCOMPARE(service.encryptPlaintext(VectorToken), std::nullopt);
    QCOMPARE(m_keychain->writeCount(), 1);
    QCOMPARE(m_keychain->read(BundleId, Account).status, Keychain::ReadStatus::Found);
}

// Several threads need the first password at the same moment. One password must be stored, and
// every thread's blob must open with it, including those of threads that lost the race.
void TestSecureDataService::concurrentFirstUseMakesOnePassword() {
    // Made while the keychain is away, so that no password exists when the threads start.
    m_keychain->setAvailable(false);
    SecureDataService service(m_keychain);
    m_keychain->setAvailable(true);

    // Line the threads' first reads up, so that all of them see "not found" together
    // (bounded, so that a service that serialises the reads themselves still goes on).
    constexpr int Threads = 6;
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    m_keychain->setReadHook([&] {
        std::unique_lock lock(mutex);
        // Once all have arrived, later reads go straight through, such as another look at the item
        // after the first "not found".
        if (waiting >= Threads)
            return;
        ++waiting;
        arrived.notify_all();
        // Waiting releases the mutex, so the other threads can count themselves in. The predicate
        // covers early wake-ups and lets the last to arrive pass without waiting.
        arrived.wait_for(lock, std::chrono::seconds(2), [&] { return waiting >= Threads; });
    });

    // Sized before the threads start: each writes only its own element and the vector never grows,
    // so no lock is needed.
    std::vector<std::optional<QByteArray>> blobs(Threads);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while the threads are running.
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back(
            [&, i] { blobs[i] = service.encryptPlaintext(QStringLiteral("token %1").arg(i)); });
    for (auto& thread : threads)
        thread.join();
    // The hook refers to locals of this function, so it is taken out once the threads have ended
    // and before the keychain is read again.
    m_keychain->setReadHook({});

    QCOMPARE(m_keychain->writeCount(), 1);
    const auto master = m_keychain->read(BundleId, Account).value;
    for (int i = 0; i < Threads; ++i) {
        QVERIFY(blobs[i]);
        QCOMPARE(kit::EncryptedBlob::decrypt(*blobs[i], master).value_or("-"),
                 QStringLiteral("token %1").arg(i).toUtf8());
    }
}

// A decryption costs one keychain read and a kept text costs none, so the read count shows which
// of the two answered.
void TestSecureDataService::backgroundDecryptionKeepsTheLastTextUntilForgotten() {
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    const auto other = service.encryptPlaintext(QStringLiteral("tok-other"));
    QVERIFY(other);
    QByteArray tampered = VectorBlob;
    tampered[40] = char(tampered[40] ^ 1);
    // The expected running total. The comparisons below advance it as they go, so their order
    // matters.
    int reads = m_keychain->readCount();

    // The first decryption reads the keychain; the same bytes again are answered at once.
    QCOMPARE(settled(service.decryptPlaintextInBackground(VectorBlob)),
             std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->readCount(), ++reads);
    const auto again = service.decryptPlaintextInBackground(VectorBlob);
    // Asked before the event loop runs again: settled would wait for a new decryption as well and
    // hide the difference.
    QVERIFY(!again.isPending());
    QCOMPARE(settled(again), std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->readCount(), reads);

    // Only the last text is kept: other bytes take its place.
    QCOMPARE(settled(service.decryptPlaintextInBackground(*other)),
             std::optional<QString>(QStringLiteral("tok-other")));
    QCOMPARE(settled(service.decryptPlaintextInBackground(VectorBlob)),
             std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->readCount(), reads += 2);

    // Bytes that do not decrypt keep nothing and leave the kept text alone.
    QVERIFY(!settled(service.decryptPlaintextInBackground(tampered)));
    QVERIFY(!settled(service.decryptPlaintextInBackground(tampered)));
    // A time-out would also look like nothing to settled. Two more reads show that both requests
    // went to the keychain, so the failure was not remembered either.
    QCOMPARE(m_keychain->readCount(), reads += 2);
    QVERIFY(!service.decryptPlaintextInBackground(VectorBlob).isPending());

    // Forgotten (a sign-out, a new token): the next request reads the keychain again.
    service.forgetDecryptedText();
    const auto afterForget = service.decryptPlaintextInBackground(VectorBlob);
    QVERIFY(afterForget.isPending());
    QCOMPARE(settled(afterForget), std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->readCount(), ++reads);
}

// Covers a forget that arrives between the start of a decryption and its result. A late result
// must not bring back a text that was to be forgotten.
void TestSecureDataService::forgettingDuringADecryptionKeepsNothing() {
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    {
        HeldKeychain held(*m_keychain);
        const auto pending = service.decryptPlaintextInBackground(VectorBlob);
        // Waits until the background read has reached the keychain. Forgetting earlier could come
        // before the decryption had begun and would not test this case.
        QTRY_COMPARE(held.reads(), 1);
        // Signed out while the keychain was being read: the text still reaches the caller
        // that asked, and is not kept.
        service.forgetDecryptedText();
        held.release();
        QCOMPARE(settled(pending), std::optional<QString>(VectorToken));
    }
    // Counted after the held read is over, so the one extra read below belongs to the second
    // request alone.
    const int reads = m_keychain->readCount();
    const auto next = service.decryptPlaintextInBackground(VectorBlob);
    QVERIFY(next.isPending());
    QCOMPARE(settled(next), std::optional<QString>(VectorToken));
    QCOMPARE(m_keychain->readCount(), reads + 1);
}

void TestSecureDataService::secretsNeverReachTheLog() {
    // Made before the service, so that lines logged during its construction are captured too.
    LogCapture capture;
    QVERIFY(m_keychain->write(BundleId, Account, VectorMaster));
    SecureDataService service(m_keychain);
    const auto blob = service.encryptPlaintext(VectorToken);
    QVERIFY(blob);
    QVERIFY(service.decryptPlaintext(blob));
    QByteArray changed = *blob;
    changed[40] = char(changed[40] ^ 1);
    QVERIFY(!service.decryptPlaintext(changed));
    QVERIFY(!service.decryptPlaintext(kit::EncryptedBlob::encrypt("\xff", VectorMaster)));
    m_keychain->setAvailable(false);
    QVERIFY(!service.encryptPlaintext(VectorToken));

    // These messages show that the failures were logged and captured. Without them, the checks for
    // absent secrets would also pass on an empty log.
    QVERIFY(capture.contains(QStringLiteral("HMAC Mismatch")));
    QVERIFY(capture.contains(QStringLiteral("unavailable")));
    const QString all = (capture.lines() + capture.systemLines()).join(QLatin1Char('\n'));
    QVERIFY(!all.contains(VectorToken));
    QVERIFY(!all.contains(QString::fromLatin1(VectorMaster)));
    // Raw bytes are usually printed as hex or Base64, so the blob is searched for in both forms.
    QVERIFY(!all.contains(QString::fromLatin1(blob->toHex())));
    QVERIFY(!all.contains(QString::fromLatin1(blob->toBase64())));
}

void TestSecureDataService::sharedInstanceUsesTheRootsKeychain() {
    AppTestEnvironment environment(AppTestEnvironment::Root);
    // Registered before the first request for a Keychain, so that the shared service is built on
    // this one. The cast below relies on the factory making a MemoryKeychain.
    environment.root().add<Keychain>(AppRoot::Stage::Storage, [] { return new MemoryKeychain; });
    auto& keychain = static_cast<MemoryKeychain&>(environment.root().service<Keychain>());
    SecureDataService& shared = SecureDataService::shared();
    QCOMPARE(&shared, &SecureDataService::shared());
    // Made in the background: creating the shared instance does not wait for the keychain.
    QTRY_COMPARE(keychain.read(BundleId, Account).status, Keychain::ReadStatus::Found);
    const auto blob = shared.encryptPlaintext(VectorToken);
    QVERIFY(blob);
    QCOMPARE(shared.decryptPlaintext(blob), std::optional<QString>(VectorToken));
}

void TestSecureDataService::theRootsInstanceForgetsWhenTheStoredTokenChanges() {
    AppTestEnvironment environment(AppTestEnvironment::Root);
    environment.root().add<Keychain>(AppRoot::Stage::Storage, [] { return new MemoryKeychain; });
    auto& keychain = static_cast<MemoryKeychain&>(environment.root().service<Keychain>());
    // Written before shared() is first called, because the new service would otherwise make a
    // password of its own, and VectorBlob opens only with this one.
    QVERIFY(keychain.write(BundleId, Account, VectorMaster));
    auto& center = kit::NotificationCenter::defaultCenter();

    // A service that was not made has kept nothing: the notice does not make it.
    center.post(SecureDataService::StoredTokenChangedNotification);
    QVERIFY(!environment.root().isMade<SecureDataService>());

    SecureDataService& shared = SecureDataService::shared();
    QCOMPARE(settled(shared.decryptPlaintextInBackground(VectorBlob)),
             std::optional<QString>(VectorToken));
    // Shows that the text is being kept, without which the check after the notice would prove
    // nothing.
    QVERIFY(!shared.decryptPlaintextInBackground(VectorBlob).isPending());
    center.post(SecureDataService::StoredTokenChangedNotification);
    // No event loop runs between the post and this request, so the text must already be forgotten
    // when post returns.
    const auto afterChange = shared.decryptPlaintextInBackground(VectorBlob);
    QVERIFY(afterChange.isPending());
    QCOMPARE(settled(afterChange), std::optional<QString>(VectorToken));
}

// The tests need an event loop for settled and the QTRY macros but no windows, so a main without
// GUI support is enough.
QTEST_GUILESS_MAIN(TestSecureDataService)
#include "tst_securedataservice.moc"
