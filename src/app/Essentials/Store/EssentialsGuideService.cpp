/*
 * Reads guides through a cache and merges incoming ones onto their stored records. Class and
 * routine guides share this one cache and are told apart by their identifiers, which the class
 * writer builds with `EssentialsKeys`. A save first drops the cached entry and then puts the saved
 * object back if caching is wanted and the save succeeded.
 */
#include "Essentials/Store/EssentialsGuideService.h"

#include "App/AppRoot.h"

#include "Essentials/Model/EssentialsGuide.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/store/RecordStore.h"

namespace {
constexpr std::size_t CacheLimit = 2048;
} // namespace

EssentialsGuideService& EssentialsGuideService::shared() {
    return AppRoot::current().service<EssentialsGuideService>();
}

EssentialsGuideService::EssentialsGuideService() : m_cache(CacheLimit) {}

QString EssentialsGuideService::cacheKeyForGuideIdentifier(const QString& identifier) {
    return QStringLiteral("guide_") + identifier;
}

std::shared_ptr<EssentialsGuide>
EssentialsGuideService::guideWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    const QString key = cacheKeyForGuideIdentifier(*identifier);
    if (auto cached = m_cache.object(key))
        return *cached;
    auto guide = kit::RecordStore::load<EssentialsGuide>(*identifier);
    // A missing guide is not cached, so each lookup of one queries the store again.
    if (guide)
        m_cache.setObject(key, guide);
    return guide;
}

kit::RecordSaveResult
EssentialsGuideService::saveGuide(const std::shared_ptr<EssentialsGuide>& guide,
                                  WriteCaching caching) {
    if (!guide)
        return kit::RecordSaveResult::NoChanges;
    std::shared_ptr<EssentialsGuide> target = guide;
    // Bypasses the cache, so a save with `WriteCaching::Skip` leaves no entry behind.
    if (auto stored = kit::RecordStore::load<EssentialsGuide>(guide->identifier());
        stored && stored != guide) {
        stored->applyServerChanges(*guide);
        target = stored;
    }
    const kit::RecordSaveResult result = target->save();
    const QString key = cacheKeyForGuideIdentifier(target->identifier());
    // Removed even when the save failed, so the next read takes the stored state.
    m_cache.removeObject(key);
    if (caching == WriteCaching::Cache && ModelHelper::successForSaveResult(result))
        m_cache.setObject(key, target);
    return result;
}

void EssentialsGuideService::invalidateGuideWithIdentifier(
    const std::optional<QString>& identifier) {
    if (identifier)
        m_cache.removeObject(cacheKeyForGuideIdentifier(*identifier));
}
