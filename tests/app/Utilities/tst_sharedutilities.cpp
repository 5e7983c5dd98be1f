/*
 * Checks the helpers that the application shares: an in-process key-value store, two user
 * switches, string lookup in translation tables, document paths, file attributes, and small
 * formatting, image, threading and dictionary functions. Much of this state is global to the
 * process, so init points the defaults file and the documents root into a new temporary directory,
 * and cleanup resets the bundle before that directory goes. Tests that expect a failure open a log
 * capture first and count the lines it collects. The data-driven tests keep their cases in a
 * matching _data slot, where each row is one rule.
 */
#include "App/SharedData.h"
#include "Services/Brand/VLTranslationService.h"
#include "Utilities/UserConfigService.h"
#include "Utilities/VLHelper.h"
#include "Utilities/VortelaneStringUtils.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/UserDefaults.h"

#include "support/AppTestEnvironment.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <sys/xattr.h>

namespace {

// Creates missing parent folders first, since opening a file does not. Existing content is
// replaced, and the file is flushed and closed when it goes out of scope, so the caller can read
// it at once.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestSharedUtilities : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sharedDataKeysAndAccess();
    void sharedDataIsSafeAcrossThreads();
    void userSettingsNotifyOnlyOnChange_data();
    void userSettingsNotifyOnlyOnChange();
    void translationLooksUpAppTableThenCommon_data();
    void translationLooksUpAppTableThenCommon();
    void translationOfTheBundledTables();
    void documentsAndDownloadDirectories();
    void directoryCreationAndItsFailure();
    void skipBackupAttribute();
    void formattedDuration_data();
    void formattedDuration();
    void colorizeImage();
    void executeOnMainThread();
    void sizeStringForBounds_data();
    void sizeStringForBounds();
    void stringAndDictionaryHelpers();

private:
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function and each data row. The defaults file and documents root are set
// anew each time, so a switch stored or a root changed by one test does not reach the next.
void TestSharedUtilities::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Root);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    kit::UserDefaults::standard().setStorageFile(m_dir->filePath(QStringLiteral("defaults.ini")));
    VortelaneUtility::setDocumentsRoot(m_dir->filePath(QStringLiteral("Documents")));
}

// The directory goes last, because the bundle root and the defaults file may still point into it.
void TestSharedUtilities::cleanup() {
    kit::Bundle::main().reset();
    m_env.reset();
    m_dir.reset();
}

void TestSharedUtilities::sharedDataKeysAndAccess() {
    // The key texts are spelled out, so a changed constant fails here even if the code using it
    // still agrees with itself.
    QCOMPARE(SharedData::LaunchBoundsKey, QStringLiteral("LaunchBounds"));
    QCOMPARE(SharedData::LaunchScaleKey, QStringLiteral("LaunchScale"));
    QCOMPARE(SharedData::LaunchOrientationKey, QStringLiteral("LaunchOrientation"));
    QCOMPARE(SharedData::ReachabilityKey, QStringLiteral("Reachability"));
    QCOMPARE(SharedData::ResetPasswordTokenKey,
             QStringLiteral("AccountService_resetPasswordToken"));
    QCOMPARE(SharedData::ResetPasswordBackgroundLaunchKey,
             QStringLiteral("AccountService_resetPasswordBackgroundLaunch"));
    QCOMPARE(SharedData::CustomerFetchResultKey,
             QStringLiteral("com.vortelane.SharedData.pellum_CustomerFetchResult"));
    // The status is stored as a plain int, so its numbers matter to whoever reads the value back.
    QCOMPARE(int(ReachabilityStatusNotReachable), 0);
    QCOMPARE(int(ReachabilityStatusViaWiFi), 1);
    QCOMPARE(int(ReachabilityStatusViaWWAN), 2);

    auto& shared = SharedData::shared();
    QCOMPARE(&shared, &SharedData::shared());
    // The test needs the store to start empty: this check and the final size of 1 both depend on
    // it.
    QVERIFY(!shared.contains(SharedData::ReachabilityKey));
    // A missing key reads as an invalid QVariant, which differs from a stored 0, the value for not
    // reachable.
    QVERIFY(!shared.value(SharedData::ReachabilityKey).isValid());
    shared.setValue(SharedData::ReachabilityKey, int(ReachabilityStatusViaWiFi));
    shared.setValue(SharedData::LaunchBoundsKey, QRectF(0, 0, 320, 568));
    QCOMPARE(shared.value(SharedData::ReachabilityKey).toInt(), 1);
    QCOMPARE(shared.data().value(SharedData::LaunchBoundsKey).toRectF(), QRectF(0, 0, 320, 568));
    shared.removeValue(SharedData::ReachabilityKey);
    QVERIFY(!shared.contains(SharedData::ReachabilityKey));
    // Two keys were set and one removed, so only the launch bounds are left.
    QCOMPARE(shared.data().size(), 1);
}

// Four threads read single values and copies of the whole map while the main thread inserts,
// replaces and removes. A reader may find the key absent or holding 0, 1 or 2; anything else
// counts as a bad read.
void TestSharedUtilities::sharedDataIsSafeAcrossThreads() {
    // The main thread writes while workers read, as reachability readers do.
    std::atomic<bool> stop = false;
    std::atomic<int> badReads = 0;
    std::vector<std::unique_ptr<QThread>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back(QThread::create([&] {
            while (!stop) {
                // The value is read once and then tested, so the checks apply to one reading even
                // if the main thread changes the store in between.
                const QVariant v = SharedData::shared().value(SharedData::ReachabilityKey);
                if (v.isValid() && (v.toInt() < 0 || v.toInt() > 2))
                    ++badReads;
                SharedData::shared().data();
            }
        }));
        readers.back()->start();
    }
    for (int i = 0; i < 20000; ++i) {
        SharedData::shared().setValue(SharedData::ReachabilityKey, i % 3);
        SharedData::shared().setValue(QStringLiteral("k%1").arg(i % 50), QString::number(i));
        // Removing the key on every seventh pass lets readers meet it both present and absent.
        if (i % 7 == 0)
            SharedData::shared().removeValue(SharedData::ReachabilityKey);
    }
    // Must come before the waits, as the readers loop until they see it. The threads use stop and
    // badReads by reference, so they have to end before this function returns.
    stop = true;
    for (auto& t : readers)
        QVERIFY(t->wait(10000));
    QCOMPARE(badReads.load(), 0);
    // The last pass, i = 19999, gives 19999 % 50 = 49, so k49 holds the final write.
    QCOMPARE(SharedData::shared().value(QStringLiteral("k49")).toString(), QStringLiteral("19999"));
}

void TestSharedUtilities::userSettingsNotifyOnlyOnChange_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("cellular"); // which switch
    QTest::newRow("allowCellularDownloads") << "v1_allowCellularDownloads" << true;
    QTest::newRow("autoDownloadMusic") << "v1_autoMusicDownload" << false;
}

void TestSharedUtilities::userSettingsNotifyOnlyOnChange() {
    QFETCH(QString, key);
    QFETCH(bool, cellular);
    // One test body serves both switches: the row's flag picks the getter and setter pair, and key
    // names the entry expected in the file.
    const std::function<bool()> get = cellular ? &UserConfigService::allowCellularDownloads
                                               : &UserConfigService::autoDownloadMusic;
    const std::function<void(bool)> set = cellular ? &UserConfigService::setAllowCellularDownloads
                                                   : &UserConfigService::setAutoDownloadMusic;
    int notices = 0;
    // The observer counts notices, so each step below can tell a real change from a repeated
    // value. The notice is posted without a sender object.
    auto observation = kit::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("com.vortelane.UserConfigService.user_config_changed"), nullptr,
        [&](const kit::Notification& n) {
            QVERIFY(n.object == nullptr);
            ++notices;
        });

    QCOMPARE(get(), false); // missing: NO
    set(false);
    // A missing switch already reads as false, so storing false changes nothing and sends no
    // notice. From there true gives the first notice, a second true none, and false the second.
    QCOMPARE(notices, 0);
    set(true);
    QCOMPARE(notices, 1);
    QCOMPARE(get(), true);
    set(true);
    QCOMPARE(notices, 1);
    set(false);
    QCOMPARE(notices, 2);

    // Stored under its own key, and on disk at once.
    set(true);
    // Reads the ini file through a separate QSettings, so the value must have left the defaults
    // object already.
    QSettings file(m_dir->filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    QCOMPARE(file.value(key).toBool(), true);
}

void TestSharedUtilities::translationLooksUpAppTableThenCommon_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("app table") << "greeting"
                               << "Hello from the studio";
    QTest::newRow("app table wins over Common") << "both"
                                                << "studio text";
    QTest::newRow("only in Common") << "common.only"
                                    << "Common text";
    QTest::newRow("in neither") << "missing.key"
                                << "missing.key";
    // The application table maps this key to itself, which counts as no translation, so the lookup
    // goes on to Common.
    QTest::newRow("translated to itself") << "self.key"
                                          << "Common for self";
}

void TestSharedUtilities::translationLooksUpAppTableThenCommon() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString root = m_dir->filePath(QStringLiteral("bundle"));
    // The table's file name is the application name, space included, which is how the service
    // built below finds it.
    writeFile(root + QStringLiteral("/strings/Studio Name.strings.json"),
              R"({"greeting": "Hello from the studio", "both": "studio text",
                  "self.key": "self.key"})");
    writeFile(root + QStringLiteral("/strings/Common.strings.json"),
              R"({"both": "common text", "common.only": "Common text",
                  "self.key": "Common for self"})");
    // The root is set before the service is built, so its lookups meet the two tables just
    // written.
    kit::Bundle::main().setResourceRoot(root);

    const VLTranslationService service(QStringLiteral("Studio Name"));
    QCOMPARE(service.applicationName(), QStringLiteral("Studio Name"));
    QCOMPARE(service.localizedStringForKey(key, QString(), std::nullopt), expected);
}

// Uses the bundle's own resources, as no test root is set here and cleanup undoes the one set by
// other tests.
void TestSharedUtilities::translationOfTheBundledTables() {
    auto& shared = VLTranslationService::shared();
    QCOMPARE(shared.applicationName(),
             kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName")));
    QVERIFY(kit::Bundle::main().pathForResource(QStringLiteral("Common"),
                                                QStringLiteral("strings.json")));
    const QString key = QStringLiteral("welcome.program_retrieve.unsuccessful.alert.close_button");
    // A failed lookup returns the key, so a result that differs from the key shows that a
    // translation was found, without fixing its wording.
    QVERIFY(shared.localizedStringForKey(key) != key);
    QCOMPARE(shared.localizedStringForKey(QStringLiteral("no.such.key")),
             QStringLiteral("no.such.key"));
}

void TestSharedUtilities::documentsAndDownloadDirectories() {
    const QString documents = m_dir->filePath(QStringLiteral("Documents"));
    QCOMPARE(VortelaneUtility::applicationDocumentsDirectory(), QUrl::fromLocalFile(documents));
    QCOMPARE(
        VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(QStringLiteral("x")),
        QUrl::fromLocalFile(documents + QStringLiteral("/x")));
    QCOMPARE(VortelaneUtility::downloadDirectory(),
             QUrl::fromLocalFile(documents + QStringLiteral("/Downloads")));
    // Asking for a path only computes it; making the folder is left to
    // createDirectoryPathIfMissing.
    QVERIFY(!QFileInfo::exists(documents)); // nothing is created

    // The default is the app's own data folder, never the user's Documents.
    VortelaneUtility::setDocumentsRoot(QString());
    const auto fallback = VortelaneUtility::applicationDocumentsDirectory();
    QVERIFY(fallback);
    QCOMPARE(fallback->toLocalFile(),
             QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(fallback->toLocalFile() !=
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TestSharedUtilities::directoryCreationAndItsFailure() {
    LogCapture log;
    const QString nested = m_dir->filePath(QStringLiteral("Documents/Downloads/a/b"));
    // None of the four levels exists yet, so the call has to create the parents as well.
    VortelaneUtility::createDirectoryPathIfMissing(QUrl::fromLocalFile(nested));
    QVERIFY(QFileInfo(nested).isDir());
    VortelaneUtility::createDirectoryPathIfMissing(QUrl::fromLocalFile(nested)); // already there
    QVERIFY(log.systemLines().isEmpty());

    const QString aFile = m_dir->filePath(QStringLiteral("plain-file"));
    writeFile(aFile, "x");
    // A folder cannot be made below a regular file, so this fails on any system. The function
    // returns nothing, which leaves the single log line as the only sign of the failure.
    VortelaneUtility::createDirectoryPathIfMissing(
        QUrl::fromLocalFile(aFile + QStringLiteral("/sub")));
    QCOMPARE(log.systemLines().size(), 1);
    QVERIFY2(log.systemLines().first().startsWith(QStringLiteral("ERROR: ")),
             qPrintable(log.systemLines().first()));
}

void TestSharedUtilities::skipBackupAttribute() {
    LogCapture log;
    const QString missing = m_dir->filePath(QStringLiteral("missing.mp3"));
    // A missing file gives false without a log line, unlike a failed attempt on an existing file,
    // which logs one.
    QVERIFY(!VortelaneUtility::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(missing)));
    QVERIFY(log.systemLines().isEmpty()); // not tried

    const QString track = m_dir->filePath(QStringLiteral("track.mp3"));
    writeFile(track, "audio");
    const bool ok = VortelaneUtility::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(track));
    char value[16] = {};
    // Reads the attribute straight from the file system. The returned size does not count a
    // terminator unless one was stored, so the comparison below accepts exactly the five bytes of
    // "false".
    const ssize_t size = ::getxattr(QFile::encodeName(track).constData(),
                                    VortelaneUtility::SkipBackupAttribute, value, sizeof(value));
    if (!ok) {
        // A file system without user attributes: the failure is reported, never hidden.
        QCOMPARE(log.systemLines().size(), 1);
        QVERIFY(log.systemLines().first().startsWith(
            QStringLiteral("Error excluding track.mp3 from backup ")));
        QSKIP("this file system keeps no user attributes");
    }
    QCOMPARE(QByteArray(value, int(size)), QByteArray("false"));
}

void TestSharedUtilities::formattedDuration_data() {
    QTest::addColumn<quint64>("seconds");
    QTest::addColumn<bool>("showZero");
    QTest::addColumn<QString>("expected"); // null text: nothing
    // A null QString stands for an empty optional, so the row expects no text at all, which is
    // different from an empty text.
    QTest::newRow("0") << quint64(0) << false << QString();
    QTest::newRow("0 shown") << quint64(0) << true << "0:00";
    QTest::newRow("1") << quint64(1) << false << "0:01";
    QTest::newRow("59") << quint64(59) << false << "0:59";
    QTest::newRow("60") << quint64(60) << true << "1:00";
    QTest::newRow("3600") << quint64(3600) << false << "60:00";
    // Minutes never roll over into hours: 3725 = 62 * 60 + 5.
    QTest::newRow("3725") << quint64(3725) << false << "62:05";
    // This is 2^32 + 5, which 32-bit arithmetic would cut to 5 and show as 0:05. In full it is
    // 71582788 * 60 + 21.
    QTest::newRow("beyond 32 bits") << quint64(4294967301ULL) << false << "71582788:21";
    QTest::newRow("largest") << quint64(18446744073709551615ULL) << false
                             << "307445734561825860:15";
}

void TestSharedUtilities::formattedDuration() {
    QFETCH(quint64, seconds);
    QFETCH(bool, showZero);
    QFETCH(QString, expected);
    const auto text = VortelaneUtility::formattedDuration(seconds, showZero);
    QCOMPARE(text.has_value(), !expected.isNull());
    if (text)
        QCOMPARE(*text, expected);
    // Leaving out the flag must act like false, so the rows with false are run through the short
    // form too.
    if (!showZero)
        QCOMPARE(VortelaneUtility::formattedDuration(seconds), text);
}

void TestSharedUtilities::colorizeImage() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::white);
    image.setPixelColor(1, 0, Qt::black);
    image.setPixelColor(0, 1, Qt::transparent);
    image.setPixelColor(1, 1, QColor(128, 128, 128));
    // Each channel is multiplied by the tint: grey 128 under red gives 128 * 255 / 255 = 128 in
    // red and 0 in green and blue. Alpha comes from the source image.
    const QImage tinted = VortelaneUtility::colorizeImage(image, Qt::red);
    QCOMPARE(tinted.size(), QSize(2, 2));
    QCOMPARE(tinted.pixelColor(0, 0), QColor(255, 0, 0)); // white takes the colour
    QCOMPARE(tinted.pixelColor(1, 0), QColor(0, 0, 0));   // black stays black
    QCOMPARE(tinted.pixelColor(0, 1).alpha(), 0);         // outside the mask: clear
    QCOMPARE(tinted.pixelColor(1, 1), QColor(128, 0, 0)); // multiplied

    // Sized in points, at scale 1.
    QImage retina(8, 6, QImage::Format_ARGB32);
    retina.fill(Qt::white);
    retina.setDevicePixelRatio(2);
    // At ratio 2 the 8x6 pixels cover 4x3 points, and the result has one pixel per point.
    const QImage fromRetina = VortelaneUtility::colorizeImage(retina, Qt::blue);
    QCOMPARE(fromRetina.size(), QSize(4, 3));
    QCOMPARE(fromRetina.devicePixelRatio(), 1.0);
    // The last pixel of the 4x3 result, so the tint must reach the far corner.
    QCOMPARE(fromRetina.pixelColor(3, 2), QColor(0, 0, 255));
}

void TestSharedUtilities::executeOnMainThread() {
    bool inline_ = false;
    VortelaneUtility::vl_executeOnMainThread([&] { inline_ = true; });
    QVERIFY(inline_);                             // on the main thread: at once
    VortelaneUtility::vl_executeOnMainThread({}); // no block: nothing

    std::atomic<bool> ranOnMain = false;
    std::atomic<bool> sawResultAfterReturn = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // A plain bool is enough: the main thread writes it while the worker waits inside the
        // call, and the worker reads it only afterwards.
        bool ran = false;
        VortelaneUtility::vl_executeOnMainThread([&] {
            ran = true;
            ranOnMain = kit::main::isMainThread();
        });
        sawResultAfterReturn = ran; // the caller waited for the block
    }));
    worker->start();
    // The main thread has to keep running its event loop here. Waiting on the worker directly
    // would block both sides, as the worker itself waits for its block to run on this thread.
    QTRY_VERIFY(worker->isFinished());
    QVERIFY(ranOnMain);
    QVERIFY(sawResultAfterReturn);
}

// Orientations 1 and 2 are portrait, 3 and 4 landscape and 0 unknown. Width and height are swapped
// only when from and to are known and lie in different groups.
void TestSharedUtilities::sizeStringForBounds_data() {
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("iPhone 5 portrait")
        << QRectF(0, 0, 320, 568) << 2.0 << 1 << 1 << "320x568-568h@2x";
    // From 1 to 4 crosses the groups, so 320x568 becomes 568x320. The -568h part stays, although
    // the height is now 320.
    QTest::newRow("iPhone 5 to landscape")
        << QRectF(0, 0, 320, 568) << 2.0 << 1 << 4 << "568x320-568h@2x";
    QTest::newRow("iPhone 6") << QRectF(0, 0, 375, 667) << 2.0 << 1 << 1 << "375x667-750h@2x";
    // Scale 1 adds no @ suffix, and this size has no -h part.
    QTest::newRow("iPad") << QRectF(0, 0, 768, 1024) << 1.0 << 1 << 1 << "768x1024";
    // From 3 to 2 also crosses the groups, so the swap works in both directions.
    QTest::newRow("landscape to portrait")
        << QRectF(0, 0, 1024, 768) << 2.0 << 3 << 2 << "768x1024@2x";
    QTest::newRow("landscape to landscape")
        << QRectF(0, 0, 1024, 768) << 1.0 << 3 << 4 << "1024x768";
    QTest::newRow("unknown from: never swapped")
        << QRectF(0, 0, 320, 568) << 2.0 << 0 << 4 << "320x568-568h@2x";
    QTest::newRow("unknown to: never swapped")
        << QRectF(0, 0, 320, 568) << 2.0 << 1 << 0 << "320x568-568h@2x";
    QTest::newRow("scale 3") << QRectF(0, 0, 414, 736) << 3.0 << 1 << 1 << "414x736@3x";
    // 320.5 lies exactly between two integers and goes to the even one, 320; rounding halves up
    // would give 321.
    QTest::newRow("rounds halves like printf")
        << QRectF(0, 0, 320.5, 480) << 1.0 << 1 << 1 << "320x480";
}

void TestSharedUtilities::sizeStringForBounds() {
    QFETCH(QRectF, bounds);
    QFETCH(double, scale);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    QCOMPARE(VortelaneUtility::sizeStringForBounds(bounds, scale, from, to), expected);
}

void TestSharedUtilities::stringAndDictionaryHelpers() {
    // Only the ends are trimmed; the space between a and b stays.
    QCOMPARE(vl_trim(QStringLiteral(" \t a b \n\r")), QStringLiteral("a b"));
    QVERIFY(vl_isEmpty(QStringLiteral("  \n \t\r\n ")));
    QVERIFY(vl_isEmpty(QString()));
    QVERIFY(!vl_isNotEmpty(QStringLiteral("\n")));
    QVERIFY(vl_isNotEmpty(QStringLiteral(" x ")));

    QVariantMap properties;
    // Despite its name, the function adds the key for an invalid QVariant too, with a null value,
    // and an empty optional ends up the same way in the JSON.
    vl_setValueIfNotNil(properties, QVariant(), QStringLiteral("missing"));
    vl_setValueIfNotNil(properties, QVariant(QString()), QStringLiteral("empty"));
    vl_setValueIfNotNil(properties, QVariant(42), QStringLiteral("number"));
    vl_setValueIfNotNil(properties, std::optional<QString>(), QStringLiteral("noText"));
    vl_setValueIfNotNil(properties, std::optional<QString>(QStringLiteral("t")),
                        QStringLiteral("text"));
    QVERIFY(properties.contains(QStringLiteral("missing"))); // the null marker, not nothing
    QVERIFY(properties.value(QStringLiteral("missing")).isNull());
    const QJsonObject json = QJsonObject::fromVariantMap(properties);
    QCOMPARE(json.value(QLatin1String("missing")).type(), QJsonValue::Null);
    QCOMPARE(json.value(QLatin1String("noText")).type(), QJsonValue::Null);
    // toString returns its argument when the value is not a string, so a JSON null would give "x"
    // here. The null QString must instead arrive as an empty JSON string, apart from a missing
    // value.
    QCOMPARE(json.value(QLatin1String("empty")).toString(QStringLiteral("x")), QString());
    QCOMPARE(json.value(QLatin1String("empty")).type(), QJsonValue::String);
    QCOMPARE(json.value(QLatin1String("number")).toInt(), 42);
    QCOMPARE(json.value(QLatin1String("text")).toString(), QStringLiteral("t"));
}

QTEST_MAIN(TestSharedUtilities)
#include "tst_sharedutilities.moc"
