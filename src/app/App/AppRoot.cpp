#include "App/AppRoot.h"

#include "App/RunSettings.h"
#include "App/SharedData.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/EssentialsClassWriter.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"
#include "Essentials/Sync/EssentialsService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Essentials/View/Discover/EssentialsDiscoverSync.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Analytics/DurationService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Config/ConfigService.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Download/DownloadService.h"
#include "Services/Programs/ProgramService.h"
#include "Services/Storage/SecureDataService.h"
#include "Services/Storage/StorageService.h"

#include "kit/core/Bundle.h"
#include "kit/core/CpuPool.h"
#include "kit/core/Log.h"
#include "kit/core/MemoryPressure.h"
#include "kit/net/AnalyticsClient.h"
#include "kit/net/HttpClient.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"
#include "kit/security/SecretServiceKeychain.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/DownloaderImageLoader.h"
#include "kit/ui/Storyboard.h"

#include <QtGlobal>

#include <algorithm>

namespace {
std::atomic<AppRoot*> g_current = nullptr;

/// What image views load through while the root lives (kit::ImageLoading::shared()): the
/// root's image loader, asked for at each load, so that it is made on the first load and a
/// test can register its own on a fresh root before then.
class RootImageLoading final : public kit::ImageLoading {
public:
    explicit RootImageLoading(AppRoot& root) : m_root(root) {}

    Cancel loadImage(const QUrl& url, Priority priority, Completion completion) override {
        return m_root.service<kit::ImageLoading>().loadImage(url, priority, std::move(completion));
    }
    QImage cachedImage(const QUrl& url) override {
        return m_root.service<kit::ImageLoading>().cachedImage(url);
    }

private:
    AppRoot& m_root;
};
} // namespace

void AppRoot::registerServices() {
    // Foundation: read by everything else until the end.
    add<SharedData>(Stage::Foundation);
    add<ConfigService>(Stage::Foundation);
    add<BrandService>(Stage::Foundation);
    add<VLTranslationService>(Stage::Foundation, [] {
        return new VLTranslationService(
            kit::Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName")));
    });
    add<DurationService>(Stage::Foundation);

    // Storage: the database connection, the keychain (the desktop's Secret Service) and the
    // token encryption over it.
    add<StorageService>(Stage::Storage);
    add<kit::Keychain>(Stage::Storage, [] { return new kit::SecretServiceKeychain; });
    add<SecureDataService>(Stage::Storage, [this] {
        // The keychain is made first, so it is torn down after the service (whose destructor
        // waits for the keychain call under way): a link that does not own it is enough.
        return new SecureDataService(
            std::shared_ptr<kit::Keychain>(&service<kit::Keychain>(), [](kit::Keychain*) {}),
            SecureDataService::Inspection::InBackground);
    });
    onTeardown(Stage::Storage, [] { kit::RecordStore::close(); });

    // Services: state over storage and the network.
    add<AccountService>(Stage::Services, [this] {
        return new AccountService(lazyLink<SecureDataService>(), service<AnalyticsService>(),
                                  service<SharedData>());
    });
    alias<AuthenticationTokenSource, AccountService>(Stage::Services);
    add<ProgramService>(Stage::Services);
    add<AnalyticsService>(Stage::Services);
    add<CustomerService>(Stage::Services);
    // The content stores, each made with the stores it stands on (made first, torn down
    // last); the summary and class stores queue artwork with the root's prefetcher.
    add<PlaylistCache>(Stage::Services);
    add<PlaylistService>(Stage::Services, [this] {
        return new PlaylistService(service<PlaylistCache>(), lazyLink<DownloadService>());
    });
    add<EssentialsExerciseService>(Stage::Services);
    add<EssentialsGuideService>(Stage::Services);
    add<EssentialsRoutineService>(Stage::Services, [this] {
        return new EssentialsRoutineService(service<EssentialsExerciseService>(),
                                            service<EssentialsGuideService>());
    });
    add<EssentialsClassSummaryService>(Stage::Services, [this] {
        return new EssentialsClassSummaryService(link<ArtworkPrefetcher>());
    });
    add<EssentialsClassService>(Stage::Services, [this] {
        return new EssentialsClassService(service<EssentialsRoutineService>(),
                                          service<EssentialsGuideService>(),
                                          service<PlaylistService>(), link<ArtworkPrefetcher>());
    });
    // The one writer of a whole class detail.
    add<EssentialsClassWriter>(Stage::Services, [this] {
        return new EssentialsClassWriter(
            service<EssentialsClassService>(), service<EssentialsRoutineService>(),
            service<EssentialsExerciseService>(), service<EssentialsGuideService>(),
            service<PlaylistService>(), service<PlaylistCache>());
    });

    // Transport: the HTTP client of every API call and upload, installed as the kit's
    // shared client while the root lives; its teardown ends the requests still under way.
    add<kit::HttpClient>(Stage::Transport);
    // The image cache (in the user's cache folder), and the image downloader over that client
    // and cache (the artwork prefetcher's, and kit::ImageDownloader::shared() while the root
    // lives).
    add<kit::ImageCache>(Stage::Transport, [] { return new kit::ImageCache; });
    add<kit::ImageDownloader>(Stage::Transport, [this] {
        return new kit::ImageDownloader(service<kit::HttpClient>(), service<kit::ImageCache>());
    });
    // Where image views load from: that downloader, reached through kit::ImageLoading::shared()
    // while the root lives.
    add<kit::ImageLoading>(Stage::Transport, [this] {
        return new kit::DownloaderImageLoader(service<kit::ImageDownloader>());
    });
    add<RootImageLoading>(Stage::Transport, [this] { return new RootImageLoading(*this); });
    onTeardown(Stage::Transport, [] { kit::ImageLoading::setShared(nullptr); });

    // Workers: stopped before the services they call.
    // The log's writer (made with the root, so stopped last of the workers).
    add<kit::LogWriter>(Stage::Workers);
    add<kit::MemoryPressureMonitor>(Stage::Workers);
    // The download service's transfer sessions run on threads of their own and deliver into
    // the record layer: the service (made after the database is open) goes with the workers,
    // its sessions stopping before anything else is torn down.
    add<DownloadService>(Stage::Workers);
    // The artwork queue (the stores' prefetcher) and the catalogue sync with its stage queue
    // and class-detail queue; the sync, made later, stops first.
    add<EssentialsService>(Stage::Workers, [this] {
        return new EssentialsService(EssentialsService::defaultQueuePath(),
                                     service<kit::ImageDownloader>(), service<SharedData>());
    });
    alias<ArtworkPrefetcher, EssentialsService>(Stage::Workers);
    add<EssentialsSyncService>(Stage::Workers, [this] {
        return new EssentialsSyncService(
            service<EssentialsClassSummaryService>(), service<EssentialsClassService>(),
            service<PlaylistService>(), service<EssentialsClassWriter>(),
            service<CustomerService>(), service<AccountService>(),
            EssentialsSyncService::defaultDetailQueuePath());
    });
    // The audio engine's thread asks the audio service for the next track and the service
    // reports to analytics: the service (engine first) goes before those.
    add<AudioService>(Stage::Workers, [this] {
        return new AudioService(kit::AudioEngine::create(), service<DurationService>(),
                                service<AnalyticsService>());
    });
    onTeardown(Stage::Workers, [] { kit::AnalyticsClient::tearDown(); });

    // Presentation: the storyboard factories hand the root's services to new screens.
    onTeardown(Stage::Presentation, [] { kit::Storyboard::clear(); });
    // Where the content screens hand music and videos.
    add<EssentialsMedia>(Stage::Presentation,
                         [this] { return new EssentialsMedia(lazyLink<AudioService>()); });
    // How Discover reaches the catalogue sync.
    add<EssentialsDiscoverSync>(Stage::Presentation, [this] {
        return new EssentialsDiscoverSync(lazyLink<EssentialsSyncService>());
    });
}

AppRoot::AppRoot() {
    AppRoot* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        qFatal("AppRoot: a composition root lives already");
    RunSettings::applyToKit();
    m_cpuPool = std::make_unique<kit::CpuPool>();
    registerServices();
    service<kit::LogWriter>();
    kit::HttpClient::setShared(&service<kit::HttpClient>());
    kit::ImageDownloader::setShared(&service<kit::ImageDownloader>());
    kit::ImageLoading::setShared(&service<RootImageLoading>());
}

AppRoot::~AppRoot() {
    tearDown();
    m_cpuPool.reset(); // runs what was given to it, then its threads end
    g_current.store(nullptr);
}

AppRoot& AppRoot::current() {
    AppRoot* root = g_current.load();
    if (!root)
        qFatal("AppRoot: no composition root lives (make one before using the app's services)");
    return *root;
}

bool AppRoot::exists() {
    return g_current.load() != nullptr;
}

void AppRoot::onTeardown(Stage stage, std::function<void()> step) {
    m_teardownSteps[std::size_t(stage)].push_back(std::move(step));
}

void* AppRoot::instanceOf(std::type_index type, const char* name) {
    const auto found = m_entries.find(type);
    if (found == m_entries.end())
        qFatal("AppRoot: %s is not registered", name);
    Entry& entry = *found->second;
    if (entry.tornDown.load())
        qFatal("AppRoot: %s was asked for after its teardown", name);
    std::call_once(entry.made, [&] {
        entry.instance = entry.make();
        entry.sequence = m_nextSequence.fetch_add(1);
    });
    return entry.instance.get();
}

void AppRoot::checkNotMade(std::type_index type, const char* name) const {
    const auto found = m_entries.find(type);
    if (found != m_entries.end() && found->second->instance)
        qFatal("AppRoot: %s is registered again after it was made", name);
}

bool AppRoot::isMade(std::type_index type) const {
    const auto found = m_entries.find(type);
    return found != m_entries.end() && found->second->instance && !found->second->tornDown.load();
}

void AppRoot::tearDown() {
    constexpr std::array order = {Stage::Presentation, Stage::Workers, Stage::Services,
                                  Stage::Transport,    Stage::Storage, Stage::Foundation};
    for (const Stage stage : order) {
        // Work on the pool may read services (rows read the brand's fonts while they are
        // built): what is under way finishes before a stage goes.
        kit::CpuPool::waitForDone();
        std::vector<Entry*> made;
        for (auto& [type, entry] : m_entries) {
            if (entry->stage != stage)
                continue;
            if (entry->instance)
                made.push_back(entry.get());
            else
                entry->tornDown.store(true); // never made once its stage is gone
        }
        std::sort(made.begin(), made.end(),
                  [](const Entry* a, const Entry* b) { return a->sequence > b->sequence; });
        for (Entry* entry : made) {
            entry->tornDown.store(true);
            entry->instance.reset();
        }
        for (auto& step : m_teardownSteps[std::size_t(stage)])
            step();
    }
}
