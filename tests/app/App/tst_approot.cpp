#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Download/DownloadService.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"
#include "Services/Storage/SecureDataService.h"

#include "kit/core/Log.h"
#include "kit/media/GStreamerAudioEngine.h"
#include "kit/net/ImageDownloader.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewController.h"

#include "support/AppTestEnvironment.h"
#include "support/ThreadCensus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <thread>
#include <vector>

namespace {

QStringList g_events;

/// A service that notes when it is made and when it goes, and may use another on its way out.
template <int N> struct Probe {
    Probe() { g_events.append(QStringLiteral("make %1").arg(N)); }
    ~Probe() {
        if (usesConfigurationOnTeardown)
            ConfigService::shared().config();
        g_events.append(QStringLiteral("drop %1").arg(N));
    }
    bool usesConfigurationOnTeardown = false;
};

/// A service of a later-torn-down stage that holds links to two workers, one made with it and
/// one made on first use, and notes on its way out whether they still answer.
struct LinkHolder {
    ServiceLink<Probe<2>> made;
    ServiceLink<Probe<6>> lazy;
    ~LinkHolder() {
        g_events.append(made.get() ? QStringLiteral("made answers") : QStringLiteral("made gone"));
        g_events.append(lazy.get() ? QStringLiteral("lazy answers") : QStringLiteral("lazy gone"));
    }
};

constexpr const char* ReregisterFlag = "--register-after-made";

/// Child mode: registers a service again once it has been made (a test substituting too
/// late), which must stop the program rather than drop the made instance.
int registerAfterMade() {
    AppRoot root;
    root.add<Probe<1>>(AppRoot::Stage::Services);
    root.service<Probe<1>>();
    root.add<Probe<1>>(AppRoot::Stage::Services);
    return 0;
}

} // namespace

class TestAppRoot : public QObject {
    Q_OBJECT
private slots:
    void init() { g_events.clear(); }

    void sharedAnswersTheLiveRootsInstance();
    void servicesAreMadeOnFirstUseOnceAcrossThreads();
    void teardownGoesStageByStageLaterMadeFirst();
    void linksFollowTheirCollaboratorsLife();
    void aMadeServiceCannotBeReplaced();
    void theRootClosesTheDatabaseAndForgetsTheStoryboards();
    void theEnvironmentSettlesOnlyOnceLateWorkIsDone();
    void noThreadOutlivesTheRoot();
    void theRootHandsTheRunSettingsToTheKit_data();
    void theRootHandsTheRunSettingsToTheKit();
};

void TestAppRoot::sharedAnswersTheLiveRootsInstance() {
    {
        AppTestEnvironment environment(AppTestEnvironment::Root);
        QVERIFY(AppRoot::exists());
        QCOMPARE(&ConfigService::shared(), &environment.root().service<ConfigService>());
        QCOMPARE(&BrandService::shared(), &environment.root().service<BrandService>());
        SharedData::shared().setValue(QStringLiteral("left"), 1);
    }
    QVERIFY(!AppRoot::exists());
    AppTestEnvironment environment(AppTestEnvironment::Root);
    // A fresh root starts from nothing: nothing from the dropped one is left over.
    QVERIFY(!SharedData::shared().contains(QStringLiteral("left")));
}

void TestAppRoot::servicesAreMadeOnFirstUseOnceAcrossThreads() {
    AppRoot root;
    root.add<Probe<1>>(AppRoot::Stage::Services);
    QVERIFY(!root.isMade<Probe<1>>());
    QVERIFY(g_events.isEmpty());

    std::vector<std::thread> threads;
    std::vector<Probe<1>*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&root, &seen, i] { seen[i] = &root.service<Probe<1>>(); });
    for (auto& thread : threads)
        thread.join();
    for (auto* probe : seen)
        QCOMPARE(probe, seen.front());
    QCOMPARE(g_events, QStringList{QStringLiteral("make 1")});
}

void TestAppRoot::teardownGoesStageByStageLaterMadeFirst() {
    {
        AppRoot root;
        root.add<Probe<1>>(AppRoot::Stage::Storage);
        root.add<Probe<2>>(AppRoot::Stage::Workers);
        root.add<Probe<3>>(AppRoot::Stage::Services);
        root.add<Probe<4>>(AppRoot::Stage::Services);
        root.add<Probe<5>>(AppRoot::Stage::Presentation);
        root.onTeardown(AppRoot::Stage::Workers,
                        [] { g_events.append(QStringLiteral("workers stopped")); });
        root.onTeardown(AppRoot::Stage::Storage,
                        [] { g_events.append(QStringLiteral("storage closed")); });

        // Made in an order unlike the stages; a worker reads the configuration on its way out.
        root.service<Probe<1>>();
        root.service<Probe<3>>();
        root.service<Probe<2>>().usesConfigurationOnTeardown = true;
        root.service<Probe<4>>();
        root.service<Probe<5>>();
        g_events.clear();
    }
    QCOMPARE(g_events, (QStringList{"drop 5", "drop 2", "workers stopped", "drop 4", "drop 3",
                                    "drop 1", "storage closed"}));
}

void TestAppRoot::linksFollowTheirCollaboratorsLife() {
    {
        AppRoot root;
        root.add<Probe<2>>(AppRoot::Stage::Workers);
        root.add<Probe<6>>(AppRoot::Stage::Workers);
        root.add<LinkHolder>(AppRoot::Stage::Services, [&root] {
            return new LinkHolder{root.link<Probe<2>>(), root.lazyLink<Probe<6>>()};
        });
        LinkHolder& holder = root.service<LinkHolder>();
        // The plain link's worker is made with the holder; the lazy one's at its first use.
        QCOMPARE(g_events, QStringList{QStringLiteral("make 2")});
        QCOMPARE(holder.made.get(), &root.service<Probe<2>>());
        QVERIFY(!root.isMade<Probe<6>>());
        Probe<6>* lazy = holder.lazy.get();
        QVERIFY(lazy);
        QCOMPARE(lazy, &root.service<Probe<6>>());
        QCOMPARE(g_events, (QStringList{"make 2", "make 6"}));
        g_events.clear();
    }
    // The workers go first; the holder, torn down after them, finds both links empty.
    QCOMPARE(g_events, (QStringList{"drop 6", "drop 2", "made gone", "lazy gone"}));
    // A link made by nothing answers nothing; one to an object of the caller's answers it.
    QVERIFY(!ServiceLink<Probe<2>>().get());
    Probe<2> own;
    QCOMPARE(ServiceLink<Probe<2>>::to(own).get(), &own);
}

void TestAppRoot::aMadeServiceCannotBeReplaced() {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(ReregisterFlag)});
    child.start();
    QVERIFY(child.waitForFinished(60000));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    QVERIFY2(child.readAllStandardError().contains("registered again after it was made"),
             "the child did not stop with the message");
}

void TestAppRoot::theRootClosesTheDatabaseAndForgetsTheStoryboards() {
    {
        AppTestEnvironment environment(AppTestEnvironment::Studio);
        QVERIFY2(environment.isReady(), qPrintable(environment.errorString()));
        QVERIFY(kit::RecordStore::isOpen());
        kit::Storyboard::registerStoryboard(QStringLiteral("Probe"),
                                            [] { return new kit::ViewController; });
        QVERIFY(kit::Storyboard::contains(QStringLiteral("Probe")));
    }
    QVERIFY(!kit::RecordStore::isOpen());
    QVERIFY(!kit::Storyboard::contains(QStringLiteral("Probe")));
}

void TestAppRoot::theEnvironmentSettlesOnlyOnceLateWorkIsDone() {
    AppTestEnvironment environment(AppTestEnvironment::Studio);
    QVERIFY2(environment.isReady(), qPrintable(environment.errorString()));
    // A reply that comes late, and a handler that sends the next request when it arrives.
    environment.server().scriptNext(QStringLiteral("/customers/programs"),
                                    StudioReply::fromRoute(300));
    bool second = false;
    ProgramService::shared()
        .syncPrograms()
        .then([](const QList<std::shared_ptr<Program>>&) {
            return ProgramService::shared().syncPrograms();
        })
        .then([&](const QList<std::shared_ptr<Program>>&) { second = true; });
    QVERIFY(environment.settle());
    QVERIFY(second);
    QCOMPARE(environment.server().requests(QStringLiteral("/customers/programs")).size(), 2);
}

void TestAppRoot::noThreadOutlivesTheRoot() {
    // Qt keeps one thread for the process's D-Bus connections from their first use (the media
    // controls use the session bus): it is started before the census.
    QDBusConnection::sessionBus();
    const ThreadCensus before = ThreadCensus::take();
    // Two roots in a row, each with its workers busy: the log's writer, the CPU pool (image
    // decoding), the secure data service's keychain worker, the catalogue sync's queues, the
    // download service's transfer sessions and the audio engine's threads.
    for (int round = 0; round < 2; ++round) {
        {
            AppTestEnvironment environment(AppTestEnvironment::Studio);
            QVERIFY2(environment.isReady(), qPrintable(environment.errorString()));
            kit::Log::information(QStringLiteral("round %1").arg(round));
            bool decoded = false;
            kit::ImageDownloader::shared().download(
                QUrl(environment.server().baseUrl().toString() +
                     QStringLiteral("/media/classes/1001.jpg")),
                kit::HttpPriority::Normal,
                [&](const kit::ImageDownloadResult& result) { decoded = result.succeeded(); });
            bool encrypted = false;
            SecureDataService::shared()
                .encryptPlaintextInBackground(QStringLiteral("a token"))
                .then([&](const std::optional<QByteArray>& bytes) { encrypted = bool(bytes); });
            environment.root().service<EssentialsSyncService>();
            DownloadService::shared();
            AudioService::shared();
            QTRY_VERIFY(decoded);
            QTRY_VERIFY(encrypted);
            QVERIFY(environment.settle());
            // The workers ran on threads of their own: the log's writer and the keychain
            // worker at least.
            const QStringList running = ThreadCensus::take().newSince(before);
            QVERIFY2(running.filter(QStringLiteral("kit.log")).size() == 1 &&
                         running.filter(QStringLiteral("securedata")).size() == 1,
                     qPrintable(running.join(QStringLiteral(", "))));
        }
        QVERIFY(!AppRoot::exists());
        QStringList left;
        QTRY_VERIFY2((left = ThreadCensus::take().newSince(before)).isEmpty(),
                     qPrintable(left.join(QStringLiteral(", "))));
    }
}

void TestAppRoot::theRootHandsTheRunSettingsToTheKit_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("silent");
    QTest::newRow("silent") << QByteArray("silent") << true;
    QTest::newRow("any case, spaces around") << QByteArray(" Silent ") << true;
    QTest::newRow("default") << QByteArray("default") << false;
    QTest::newRow("not set") << QByteArray() << false;
}

void TestAppRoot::theRootHandsTheRunSettingsToTheKit() {
    QFETCH(QByteArray, value);
    QFETCH(bool, silent);
    const QByteArray kept = qgetenv("VL_AUDIO_OUTPUT");
    const auto restore = qScopeGuard([&] { qputenv("VL_AUDIO_OUTPUT", kept); });
    if (value.isNull())
        qunsetenv("VL_AUDIO_OUTPUT");
    else
        qputenv("VL_AUDIO_OUTPUT", value);
    AppRoot root;
    using Output = kit::GStreamerAudioEngine::Options::Output;
    QCOMPARE(kit::GStreamerAudioEngine::Options::standard().output,
             silent ? Output::Silent : Output::Default);
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], ReregisterFlag) == 0)
        return registerAfterMade();
    QApplication app(argc, argv);
    TestAppRoot test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_approot.moc"
