/*
 * Resolves the content stores of one composition root into references, so that a test's saves and
 * syncs run over the same instances. The constructor settles the artwork prefetcher first and
 * resolves the stores after it.
 */
#include "support/ContentStores.h"

#include "Essentials/Sync/EssentialsSyncService.h"
#include "Services/Account/AccountService.h"
#include "Services/Customer/CustomerService.h"

namespace {

RecordingPrefetcher* registerPrefetcher(AppRoot& root, ContentStores::Artwork artwork) {
    if (artwork == ContentStores::Artwork::Queued)
        return nullptr;
    // The cast makes the factory return the base pointer, the type the service is registered
    // under.
    root.add<ArtworkPrefetcher>(AppRoot::Stage::Workers, [] {
        return static_cast<ArtworkPrefetcher*>(new RecordingPrefetcher);
    });
    // The downcast holds because the factory just registered makes a RecordingPrefetcher; it
    // relies on the root answering with that registration.
    return static_cast<RecordingPrefetcher*>(&root.service<ArtworkPrefetcher>());
}

} // namespace

// Members are initialised in the order the struct declares them. The prefetcher must stay declared
// before the stores, or they would be resolved before it is registered.
ContentStores::ContentStores(AppRoot& appRoot, Artwork artwork)
    : root(appRoot), prefetcher(registerPrefetcher(appRoot, artwork)),
      playlistCache(root.service<PlaylistCache>()),
      exercises(root.service<EssentialsExerciseService>()),
      guides(root.service<EssentialsGuideService>()),
      routines(root.service<EssentialsRoutineService>()),
      summaries(root.service<EssentialsClassSummaryService>()),
      playlists(root.service<PlaylistService>()), classes(root.service<EssentialsClassService>()),
      writer(root.service<EssentialsClassWriter>()) {}

bool ContentStores::saveWholeClass(const std::shared_ptr<EssentialsClass>& cls,
                                   const std::shared_ptr<Playlist>& playlist) {
    return writer.save(cls, playlist);
}

std::unique_ptr<EssentialsSyncService> ContentStores::makeSync(const QString& detailQueuePath) {
    return std::make_unique<EssentialsSyncService>(summaries, classes, playlists, writer,
                                                   root.service<CustomerService>(),
                                                   root.service<AccountService>(), detailQueuePath);
}
