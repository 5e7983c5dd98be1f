/*
 * Checks the hash, key derivation and AES functions, the encrypted blob format built on them, and
 * the in-memory keychain. The primitives are compared with known vectors, and the blob with one
 * made by openssl, so that encrypt and decrypt cannot pass by sharing the same mistake. Other blob
 * tests damage that vector or build a blob by hand and check which error decrypt reports. They
 * rely on one layout: 2 header bytes, two salts of 8 bytes, an IV of 16, the ciphertext, and an
 * HMAC of 32 bytes over everything before it. The tests share constants only, so their order does
 * not matter.
 */
#include "kit/security/Crypto.h"
#include "kit/security/EncryptedBlob.h"

#include "support/MemoryKeychain.h"

#include <QTest>

using namespace kit;

namespace {

// fromHex skips characters that are not hex digits, so a typing error in a vector shows up as a
// shorter array and not as an error here.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The blob below was made with the openssl command line, from a fixed password, salts and IV:
//
//   PW='AAECAwQFBgcICQoLDA0ODw=='   # Base64 of the bytes 00..0f, the shape of a master password
//   TOKEN='3f9c2a7e5b1d4c8a9e0f6b2d7c4a1e8f5b3d9c2a'
//   KDF="openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt pass:$PW -kdfopt iter:15707"
//   EK=$($KDF -kdfopt hexsalt:0102030405060708 PBKDF2 | tr -d : | tr A-F a-f)
//   HK=$($KDF -kdfopt hexsalt:a1a2a3a4a5a6a7a8 PBKDF2 | tr -d : | tr A-F a-f)
//   IV=101112131415161718191a1b1c1d1e1f
//   CT=$(printf %s "$TOKEN" | openssl enc -aes-256-cbc -K $EK -iv $IV | xxd -p | tr -d '\n')
//   HEAD=03010102030405060708a1a2a3a4a5a6a7a8$IV
//   SIGN="openssl dgst -sha256 -binary -mac HMAC -macopt hexkey:$HK"
//   MAC=$(printf %s $HEAD$CT | xxd -r -p | $SIGN | xxd -p | tr -d '\n')
//   echo $HEAD$CT$MAC
const char* const VectorPassword = "AAECAwQFBgcICQoLDA0ODw==";
// Encrypted as text, not as the bytes its digits would stand for. Its 40 characters are padded
// with 8 bytes, which gives 48 bytes of ciphertext.
const char* const VectorToken = "3f9c2a7e5b1d4c8a9e0f6b2d7c4a1e8f5b3d9c2a";
// One password gives two separate keys, because the encryption key and the HMAC key are derived
// with different salts.
const char* const VectorEncryptionSalt = "0102030405060708";
const char* const VectorHmacSalt = "a1a2a3a4a5a6a7a8";
const char* const VectorIv = "101112131415161718191a1b1c1d1e1f";
// Having the derived key on its own lets a fault in the key derivation show up apart from faults
// in the blob format.
const char* const VectorEncryptionKey =
    "d01187c7d9b627f080bdac34f5ffed7a8d224c66d55181ac2dd42e579288a837";
// The pieces follow the layout: version, options, encryption salt, HMAC salt, IV, three blocks of
// ciphertext on two lines, and the HMAC.
const char* const VectorBlob = "03"
                               "01"
                               "0102030405060708"
                               "a1a2a3a4a5a6a7a8"
                               "101112131415161718191a1b1c1d1e1f"
                               "bb0e06d93a5e6641433d671fa1d77a7aeb43fe1f7a156c46b990f57d0618f53a"
                               "b40b4b075c0d42817c5a2906c0f9dc10"
                               "9f41b7af9e6b21a18159cb834cf92a21e464ff76c681897e491d891c46af0f59";

} // namespace

// A slot whose name ends in _data fills a table, and the slot of the same name without that ending
// runs once for each row.
class TestSecurity : public QObject {
    Q_OBJECT
private slots:
    void digestsAndKeyDerivationMatchPublishedVectors();
    void aesCbcMatchesPublishedVectorAndRejectsBadInput();
    void constantTimeEqualAndWipe();
    void randomBytesAreFresh();

    void blobMatchesIndependentVector();
    void blobSizes_data();
    void blobSizes();
    void blobRoundTripsWithFreshSaltsAndIv();
    void everyChangedByteIsRejected();
    void wrongPasswordIsHmacMismatch();
    void malformedBlobs_data();
    void malformedBlobs();
    void badPaddingBehindValidHmacIsRejected();

    void memoryKeychainOutcomes();
};

void TestSecurity::digestsAndKeyDerivationMatchPublishedVectors() {
    // FIPS 180-2 "abc".
    QCOMPARE(Crypto::sha256("abc"),
             hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // RFC 4231, test case 2.
    QCOMPARE(Crypto::hmacSha256("Jefe", "what do ya want for nothing?").value_or(QByteArray()),
             hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // An empty key and an empty message are valid input and must give a digest. Where a call
    // fails, value_or turns the result into an empty array, which cannot equal the expected bytes.
    QCOMPARE(Crypto::hmacSha256({}, {}).value_or(QByteArray()),
             hex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
    // RFC 6070 (HMAC-SHA1) and the matching HMAC-SHA256 vector.
    QCOMPARE(Crypto::pbkdf2("password", "salt", 2, 20, Crypto::Digest::Sha1).value_or(QByteArray()),
             hex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"));
    QCOMPARE(
        Crypto::pbkdf2("password", "salt", 1, 32, Crypto::Digest::Sha256).value_or(QByteArray()),
        hex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
    // This ties the round count used by the blob to the 15707 rounds given to openssl. Changing
    // the constant breaks this check, just as it would break reading existing blobs.
    QCOMPARE(Crypto::pbkdf2(VectorPassword, hex(VectorEncryptionSalt), EncryptedBlob::Rounds, 32,
                            Crypto::Digest::Sha1)
                 .value_or(QByteArray()),
             hex(VectorEncryptionKey));
    // Zero rounds must be refused and not yield a key.
    QVERIFY(!Crypto::pbkdf2("password", "salt", 0, 32, Crypto::Digest::Sha1));
}

void TestSecurity::aesCbcMatchesPublishedVectorAndRejectsBadInput() {
    // NIST SP 800-38A, F.2.5 (first block), followed by one block of PKCS#7 padding.
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a");
    const auto cipher = Crypto::aes256CbcEncrypt(key, iv, plain);
    QVERIFY(cipher);
    // The plaintext fills one block exactly, so PKCS#7 adds a whole block of padding: 16 + 16 =
    // 32.
    QCOMPARE(cipher->size(), 32);
    // In CBC the first block of ciphertext does not depend on what follows it, so it can be
    // compared with the published value although padding was added.
    QCOMPARE(cipher->first(16), hex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));
    QCOMPARE(Crypto::aes256CbcDecrypt(key, iv, *cipher).value_or(QByteArray()), plain);

    // The first block alone decrypts to a block ending in 0x2a: not valid padding.
    QVERIFY(!Crypto::aes256CbcDecrypt(key, iv, cipher->first(16)));
    // 20 bytes are no multiple of the 16-byte block.
    QVERIFY(!Crypto::aes256CbcDecrypt(key, iv, cipher->first(20)));
    // Even an empty plaintext encrypts to one block of padding, so an empty ciphertext cannot be
    // genuine.
    QVERIFY(!Crypto::aes256CbcDecrypt(key, iv, {}));
    // The key must have exactly 32 bytes and the IV exactly 16. One byte less is refused, not
    // filled up.
    QVERIFY(!Crypto::aes256CbcEncrypt(key.first(31), iv, plain));
    QVERIFY(!Crypto::aes256CbcEncrypt(key, iv.first(15), plain));
    QCOMPARE(Crypto::aes256CbcEncrypt(key, iv, {}).value_or(QByteArray()).size(), 16);
}

void TestSecurity::constantTimeEqualAndWipe() {
    QVERIFY(Crypto::constantTimeEqual("abcd", "abcd"));
    QVERIFY(Crypto::constantTimeEqual({}, {}));
    // The two failing cases differ in kind: equal lengths with a different last byte, and a common
    // beginning with different lengths.
    QVERIFY(!Crypto::constantTimeEqual("abcd", "abce"));
    QVERIFY(!Crypto::constantTimeEqual("abcd", "abc"));

    QByteArray secret("key material");
    Crypto::wipe(secret);
    QVERIFY(secret.isEmpty());

    QByteArray shared("kept");
    // Both arrays share one buffer until one of them is modified. A wipe that overwrote the bytes
    // without detaching first would clear the other array too.
    QByteArray copy = shared;
    Crypto::wipe(copy);
    QCOMPARE(shared, QByteArray("kept")); // only the wiped copy changes
}

void TestSecurity::randomBytesAreFresh() {
    const auto a = Crypto::randomBytes(32);
    const auto b = Crypto::randomBytes(32);
    QVERIFY(a && b);
    QCOMPARE(a->size(), 32);
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality means that the
    // source repeats itself.
    QVERIFY(*a != *b);
    // Zero bytes is a valid request with an empty result. The fallback "x" keeps a failure from
    // looking like that result.
    QCOMPARE(Crypto::randomBytes(0).value_or(QByteArray("x")), QByteArray());
    QVERIFY(!Crypto::randomBytes(-1));
}

void TestSecurity::blobMatchesIndependentVector() {
    // This overload takes the salts and the IV from the caller, which makes the output repeatable.
    // The shorter overload used further down draws new ones for each call.
    const auto blob = EncryptedBlob::encrypt(VectorToken, VectorPassword, hex(VectorEncryptionSalt),
                                             hex(VectorHmacSalt), hex(VectorIv));
    QVERIFY(blob);
    QCOMPARE(blob->toHex(), QByteArray(VectorBlob));
    // 34 bytes of header, salts and IV, 48 of ciphertext and 32 of HMAC make 114.
    QCOMPARE(blob->size(), 114);

    Error error;
    QCOMPARE(EncryptedBlob::decrypt(hex(VectorBlob), VectorPassword, &error).value_or(QByteArray()),
             QByteArray(VectorToken));
}

void TestSecurity::blobSizes_data() {
    QTest::addColumn<int>("tokenLength");
    QTest::addColumn<int>("blobSize");
    // The sum is the fixed front, the padded ciphertext and the HMAC. Padding adds at least one
    // byte: 15 bytes become 16, while 16 become 32.
    QTest::newRow("empty") << 0 << 34 + 16 + 32;
    QTest::newRow("15") << 15 << 34 + 16 + 32;
    QTest::newRow("16: a whole padding block") << 16 << 34 + 32 + 32;
    QTest::newRow("40") << 40 << 114;
    // 48 bytes are already three whole blocks, so a fourth holds the padding: 34 + 64 + 32 = 130.
    QTest::newRow("48") << 48 << 130;
}

void TestSecurity::blobSizes() {
    QFETCH(int, tokenLength);
    QFETCH(int, blobSize);
    const QByteArray token(tokenLength, 'a');
    const auto blob = EncryptedBlob::encrypt(token, "pw");
    QVERIFY(blob);
    QCOMPARE(blob->size(), blobSize);
    QCOMPARE(blob->at(0), char(3));
    QCOMPARE(blob->at(1), char(1));
    // The fallback "-" matters for the empty row, where a failed decryption would otherwise look
    // like the empty token.
    QCOMPARE(EncryptedBlob::decrypt(*blob, "pw").value_or(QByteArray("-")), token);
}

void TestSecurity::blobRoundTripsWithFreshSaltsAndIv() {
    const QByteArray token = QStringLiteral("tökén ✓").toUtf8();
    const auto a = EncryptedBlob::encrypt(token, VectorPassword);
    const auto b = EncryptedBlob::encrypt(token, VectorPassword);
    QVERIFY(a && b);
    // The same token and password must not give the same blob twice, or equal secrets could be
    // recognised by comparing blobs.
    QVERIFY(*a != *b);
    // Offsets follow the layout: bytes 2 to 9, then 10 to 17, then the IV in 18 to 33.
    QVERIFY(a->sliced(2, 8) != b->sliced(2, 8));   // encryption key salt
    QVERIFY(a->sliced(10, 8) != b->sliced(10, 8)); // HMAC key salt
    QVERIFY(a->sliced(18, 16) != b->sliced(18, 16));
    QVERIFY(a->sliced(2, 8) != a->sliced(10, 8)); // the two salts are drawn separately
    QCOMPARE(EncryptedBlob::decrypt(*a, VectorPassword).value_or(QByteArray()), token);
    QCOMPARE(EncryptedBlob::decrypt(*b, VectorPassword).value_or(QByteArray()), token);
}

void TestSecurity::everyChangedByteIsRejected() {
    const QByteArray blob = hex(VectorBlob);
    for (int i = 0; i < blob.size(); ++i) {
        QByteArray changed = blob;
        // Flipping the lowest bit changes the byte whatever its value, while the length stays
        // valid, so the length check cannot hide the result.
        changed[i] = char(changed[i] ^ 0x01);
        Error error;
        QVERIFY2(!EncryptedBlob::decrypt(changed, VectorPassword, &error),
                 qPrintable(QString::number(i)));
        // Bytes 0 and 1 are judged before the HMAC. From byte 2 on, the change hits the signed
        // data, the salt from which the HMAC key is derived, or the HMAC itself, and these cases
        // end in the same message.
        QCOMPARE(error.message,
                 i < 2 ? QStringLiteral("Unknown header") : QStringLiteral("HMAC Mismatch"));
    }
}

void TestSecurity::wrongPasswordIsHmacMismatch() {
    Error error;
    // This password differs from the right one in a single character. It leads to another HMAC
    // key, so a wrong password is reported in the same way as changed data.
    QVERIFY(!EncryptedBlob::decrypt(hex(VectorBlob), "AAECAwQFBgcICQoLDA0ODg==", &error));
    QCOMPARE(error.message, QStringLiteral("HMAC Mismatch"));
    QCOMPARE(error.domain, EncryptedBlob::ErrorDomain);
}

void TestSecurity::malformedBlobs_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("message");
    const QByteArray valid = hex(VectorBlob);
    const QString length = EncryptedBlob::InvalidLengthMessage;
    QTest::newRow("empty") << QByteArray() << length;
    QTest::newRow("one byte") << valid.first(1) << length;
    QTest::newRow("header only") << valid.first(34) << length;
    // 34 + 32 = 66 bytes have the right ends but no ciphertext. The smallest valid blob has 82
    // bytes, and the next row stays one below that.
    QTest::newRow("header and HMAC, no block") << valid.first(34) + valid.last(32) << length;
    QTest::newRow("one byte short of a block") << valid.first(81) << length;
    // Without the 66 fixed bytes, 47 are left here and 49 in the next row, and neither is a
    // multiple of 16.
    QTest::newRow("last byte cut") << valid.first(valid.size() - 1) << length;
    QTest::newRow("one extra byte") << valid + '\0' << length;
    QTest::newRow("version 2") << QByteArray(1, 2) + valid.sliced(1)
                               << QStringLiteral("Unknown header");
    QTest::newRow("options 0") << valid.first(1) + QByteArray(1, 0) + valid.sliced(2)
                               << QStringLiteral("Unknown header");
    // This input is too short and also has a wrong version. The header message wins, so the
    // version is looked at before the length, whereas the single valid byte above gives the length
    // message.
    QTest::newRow("short with a bad version")
        << QByteArray("\x04\x01", 2) << QStringLiteral("Unknown header");
}

void TestSecurity::malformedBlobs() {
    QFETCH(QByteArray, blob);
    QFETCH(QString, message);
    Error error;
    QVERIFY(!EncryptedBlob::decrypt(blob, VectorPassword, &error));
    QCOMPARE(error.message, message);
}

void TestSecurity::badPaddingBehindValidHmacIsRejected() {
    // A correctly signed blob whose ciphertext decrypts to a block without valid padding.
    const QByteArray password = "pw";
    const QByteArray header = hex("0301"
                                  "0102030405060708"
                                  "a1a2a3a4a5a6a7a8") +
                              hex(VectorIv);
    // The keys are derived by hand, as the blob format does it, because encrypt itself produces
    // only correct padding.
    const auto encryptionKey =
        Crypto::pbkdf2(password, hex(VectorEncryptionSalt), 15707, 32, Crypto::Digest::Sha1);
    const auto hmacKey =
        Crypto::pbkdf2(password, hex(VectorHmacSalt), 15707, 32, Crypto::Digest::Sha1);
    QVERIFY(encryptionKey && hmacKey);
    // 16 zero bytes encrypt to two blocks, the second being padding. Cutting it off below leaves a
    // block that ends in 0, while valid PKCS#7 padding ends in a value from 1 to 16.
    const auto cipher =
        Crypto::aes256CbcEncrypt(*encryptionKey, hex(VectorIv), QByteArray(16, '\0'));
    QVERIFY(cipher);
    const QByteArray body = header + cipher->first(16); // plaintext block of zeros, no padding
    // The HMAC is computed over the shortened body, and the blob has 34 + 16 + 32 = 82 bytes.
    // Header, length and HMAC are therefore all in order, and just the padding is left to fail.
    const QByteArray blob = body + Crypto::hmacSha256(*hmacKey, body).value_or(QByteArray());
    Error error;
    QVERIFY(!EncryptedBlob::decrypt(blob, password, &error));
    QCOMPARE(error.message, EncryptedBlob::DecryptionFailedMessage);
}

void TestSecurity::memoryKeychainOutcomes() {
    MemoryKeychain keychain;
    QCOMPARE(keychain.read("svc", "acct").status, Keychain::ReadStatus::NotFound);
    QVERIFY(keychain.write("svc", "acct", "one"));
    QVERIFY(keychain.write("svc", "acct", "two"));
    const auto found = keychain.read("svc", "acct");
    QCOMPARE(found.status, Keychain::ReadStatus::Found);
    QCOMPARE(found.value, QByteArray("two"));
    QCOMPARE(keychain.read("other", "acct").status, Keychain::ReadStatus::NotFound);

    keychain.setAvailable(false);
    // The item still exists, yet the answer is Unavailable and not NotFound, so a caller does not
    // take an outage for an empty keychain and store a new secret.
    QCOMPARE(keychain.read("svc", "acct").status, Keychain::ReadStatus::Unavailable);
    QVERIFY(!keychain.write("svc", "acct", "three"));
    QVERIFY(!keychain.remove("svc", "acct"));
    keychain.setAvailable(true);
    // The refused write and remove must have left the old value untouched.
    QCOMPARE(keychain.read("svc", "acct").value, QByteArray("two"));

    QVERIFY(keychain.remove("svc", "acct"));
    // Removing twice succeeds both times, as with the Secret Service keychain.
    QVERIFY(keychain.remove("svc", "acct"));
    QCOMPARE(keychain.read("svc", "acct").status, Keychain::ReadStatus::NotFound);
    QCOMPARE(keychain.itemCount(), 0);
}

QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
