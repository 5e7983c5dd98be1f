/*
 * Answers class look-ups from a memory cache backed by the record store; a full look-up also
 * attaches the routines and guide that two other stores hold. Saves merge a server copy onto the
 * stored record and then replace or drop the cache entry. Record notices come back to the same
 * object: inserts and updates queue artwork, deletes evict. The routine store reaches the cache as
 * well, through the delegate link that the constructor sets and the destructor withdraws.
 */
#include "Essentials/Store/EssentialsClassService.h"

#include "App/AppRoot.h"

#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Store/ArtworkPrefetcher.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/EssentialsSettings.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/core/MemoryPressure.h"
#include "kit/store/RecordStore.h"

namespace {
constexpr std::size_t CacheLimit = 256;
} // namespace

EssentialsClassService& EssentialsClassService::shared() {
    return AppRoot::current().service<EssentialsClassService>();
}

EssentialsClassService::EssentialsClassService(EssentialsRoutineService& routines,
                                               EssentialsGuideService& guides,
                                               PlaylistService& playlists,
                                               ServiceLink<ArtworkPrefetcher> prefetcher)
    : m_routines(routines), m_guides(guides), m_playlists(playlists),
      m_prefetcher(std::move(prefetcher)), m_cache(CacheLimit) {
    m_routines.setInvalidationDelegate(this);
    auto& center = kit::NotificationCenter::defaultCenter();
    const void* type = EssentialsClass::staticRecordClass().noticeObject();
    // The callbacks capture `this` and reach m_cache. The observations are declared after m_cache,
    // so they are destroyed before it.
    m_inserted = center.addObserver(kit::RecordInsertNotification, type,
                                    [this](const kit::Notification& n) { handleAddedClass(n); });
    m_deleted = center.addObserver(kit::RecordDeleteNotification, type,
                                   [this](const kit::Notification& n) { handleDeletedClass(n); });
    m_updated = center.addObserver(kit::RecordUpdateNotification, type,
                                   [this](const kit::Notification& n) { handleUpdatedClass(n); });
    m_lowMemory = center.addObserver(kit::LowMemoryNotification, nullptr,
                                     [this](const kit::Notification&) { memoryWarning(); });
}

EssentialsClassService::~EssentialsClassService() {
    // Clears the link only while it still points here; if another delegate has been set since,
    // that one stays registered.
    if (m_routines.invalidationDelegate() == this)
        m_routines.setInvalidationDelegate(nullptr);
}

QString EssentialsClassService::cacheKeyForClassIdentifier(const QString& identifier) {
    return EssentialsKeys::classKey(identifier);
}

std::shared_ptr<EssentialsClass>
EssentialsClassService::classWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    const QString key = cacheKeyForClassIdentifier(*identifier);
    // A miss and a cached null both become null here, so either one leads to the database.
    std::shared_ptr<EssentialsClass> cls = m_cache.object(key).value_or(nullptr);
    if (!cls) {
        cls = kit::RecordStore::load<EssentialsClass>(*identifier);
        if (!cls)
            return nullptr;
        m_cache.setObject(key, cls);
    }
    // Runs on a cache hit too, so a changed routine list or guide shows up even when the class
    // entry was never evicted. The cached object itself is changed, which anyone already holding
    // this pointer also sees.
    cls->setRoutines(m_routines.routinesWithClassIdentifier(cls->identifier()));
    cls->setGuide(m_guides.guideWithIdentifier(EssentialsKeys::classKey(cls->identifier())));
    return cls;
}

std::shared_ptr<EssentialsClass>
EssentialsClassService::classWithIdentifier(const std::optional<QString>& identifier,
                                            bool cachedOnly) {
    if (!cachedOnly)
        return classWithIdentifier(identifier);
    if (!identifier)
        return nullptr;
    // The entry carries whatever routines and guide were last set on it, which can be older than
    // what the other stores now answer.
    return m_cache.object(cacheKeyForClassIdentifier(*identifier)).value_or(nullptr);
}

std::shared_ptr<EssentialsClass>
EssentialsClassService::classRowWithIdentifier(const QString& identifier) {
    if (auto cached = m_cache.object(cacheKeyForClassIdentifier(identifier)).value_or(nullptr))
        return cached;
    // Caching this bare row would let the `cachedOnly` look-up hand out a class whose routines
    // were never attached.
    return kit::RecordStore::load<EssentialsClass>(identifier);
}

kit::RecordSaveResult
EssentialsClassService::saveClass(const std::shared_ptr<EssentialsClass>& serverClass,
                                  WriteCaching caching) {
    if (!serverClass)
        return kit::RecordSaveResult::Failed;
    std::shared_ptr<EssentialsClass> target = serverClass;
    // With Cache, the merge lands on the cached instance when there is one, and the full look-up
    // has already attached its routines and guide. With Skip, the row is loaded past m_cache.
    const auto stored = caching == WriteCaching::Cache
                            ? classWithIdentifier(serverClass->identifier())
                            : kit::RecordStore::load<EssentialsClass>(serverClass->identifier());
    // The two pointers are equal when a caller saves the cached instance itself; there is nothing
    // to merge then, and it is saved as it stands. With no stored class, the server copy is what
    // gets inserted.
    if (stored && stored != serverClass) {
        stored->applyServerChanges(*serverClass);
        target = stored;
    }
    const kit::RecordSaveResult result = target->save();
    const QString key = cacheKeyForClassIdentifier(target->identifier());
    // Dropped before the result is looked at: the merge has already changed the object in memory,
    // so after a failed save an entry left here would answer values the database does not hold.
    // With Skip, this also removes the entry the save has outdated.
    m_cache.removeObject(key);
    if (caching == WriteCaching::Cache && ModelHelper::successForSaveResult(result))
        m_cache.setObject(key, target);
    return result;
}

kit::Promise<std::shared_ptr<EssentialsClass>>
EssentialsClassService::fetchClassDetailsForIdentifier(const QString& identifier) {
    return EssentialsClassAPI().v1_fetchClass(identifier).withoutReason();
}

QStringList EssentialsClassService::identifiersForIncompleteClasses() {
    QStringList identifiers;
    for (const auto& cls : kit::RecordStore::where<EssentialsClass>("complete = ?", {false}))
        identifiers.append(cls->identifier());
    return identifiers;
}

// Pairs routines and tracks by index. With 5 routines and 5 tracks, position 4 gives the fifth
// track and position 5 gives null; with 4 tracks, each of the 5 routines gets null, even those at
// positions 0 to 3.
std::shared_ptr<Track> EssentialsClassService::trackForRoutine(const EssentialsRoutine& routine) {
    const auto cls = classWithIdentifier(routine.classIdentifier());
    if (!cls || cls->playlistMode() != EssentialsKeys::PlaylistModeIntegrated)
        return nullptr;
    const auto playlist = m_playlists.playlistWithIdentifier(cls->playlistIdentifier());
    if (!playlist)
        return nullptr;
    const auto tracks = playlist->tracks();
    // The range test is made on the unsigned position, before the cast to a signed index below, so
    // a very large position is turned away rather than wrapped.
    if (tracks.size() != cls->routines().size() || routine.position() >= quint64(tracks.size()))
        return nullptr;
    return tracks.at(qsizetype(routine.position()));
}

void EssentialsClassService::invalidate(const QString& identifier) {
    invalidateCacheForClassWithIdentifier(identifier);
}

void EssentialsClassService::invalidateCacheForClassWithIdentifier(const QString& identifier) {
    // Objects already handed out live on through their shared pointers; the next full look-up
    // loads the row again.
    m_cache.removeObject(cacheKeyForClassIdentifier(identifier));
}

void EssentialsClassService::memoryWarning() {
    m_cache.removeAllObjects();
}

void EssentialsClassService::prefetchArtwork(const kit::Notification& notice) {
    if (!EssentialsSettings::prefetchesArtwork())
        return;
    // Asked for at each notice rather than kept, since the link may answer null at one time and a
    // prefetcher at another.
    ArtworkPrefetcher* p = m_prefetcher.get();
    if (!p)
        return;
    QList<QUrl> urls;
    for (const auto& cls : kit::recordsInNotice<EssentialsClass>(notice.userInfo))
        urls.append(cls->artworkURL());
    // One call for the whole notice lets the prefetcher queue the URLs together. Classes without
    // artwork need no filter here, as an empty URL is ignored by contract.
    p->fetchArtworkForURLs(urls);
}

void EssentialsClassService::handleAddedClass(const kit::Notification& notice) {
    prefetchArtwork(notice);
}

void EssentialsClassService::handleUpdatedClass(const kit::Notification& notice) {
    // Leaves the cache alone: saveClass has its own handling of the entry it wrote.
    prefetchArtwork(notice);
}

void EssentialsClassService::handleDeletedClass(const kit::Notification& notice) {
    // Evicts the details but leaves the artwork image; the summary store asks for image removal
    // when a summary is deleted.
    for (const auto& cls : kit::recordsInNotice<EssentialsClass>(notice.userInfo))
        invalidateCacheForClassWithIdentifier(cls->identifier());
}
