/*
 * Keeps the catalogue's class summaries behind a memory cache and reads them in three ways: single
 * records through the cache, whole ordered lists past it, and light tiles by a direct SQL query
 * that makes no records. Saves and deletes go through the record store and then bring the cache
 * entry into line. Record notices, observed from construction on, queue artwork for new and
 * changed summaries and clear up after deleted ones.
 */
#include "Essentials/Store/EssentialsClassSummaryService.h"

#include "App/AppRoot.h"

#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Store/ArtworkPrefetcher.h"
#include "Essentials/Store/EssentialsSettings.h"
#include "Services/Storage/ModelHelper.h"

#include "kit/core/Iso8601.h"
#include "kit/store/Database.h"
#include "kit/store/RecordStore.h"

namespace {
constexpr std::size_t CacheLimit = 4096;

/// Seconds since 1970 of a stored date text ("yyyy-MM-ddTHH:mm:ssZ", as the record layer
/// writes dates), read without a date parser; any other text goes through the full reader.
qint64 storedSeconds(const QString& text) {
    // Reads `count` ASCII digits from `from`; a sign, a space or a digit of another script gives
    // false. It does no bounds check of its own, so the length must be known beforehand.
    const auto digits = [&text](int from, int count, int& value) {
        value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test has to stay first: the && chain stops there for shorter text, before any index
    // is read.
    if (text.size() == 20 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' &&
        text[13] == u':' && text[16] == u':' && text[19] == u'Z' && digits(0, 4, year) &&
        digits(5, 2, month) && digits(8, 2, day) && digits(11, 2, hour) && digits(14, 2, minute) &&
        digits(17, 2, second)) {
        // Whole days since 1970 times 86400, plus the time of day: "1970-01-02T01:01:01Z" gives
        // 86400 + 3600 + 60 + 1 = 90061. Julian days are 64-bit, so the product does not overflow
        // an int, and dates before 1970 come out negative. An impossible date such as 30 February,
        // or a second of 60, falls through to the full reader.
        const QDate date(year, month, day);
        if (date.isValid() && hour < 24 && minute < 60 && second < 60)
            return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + hour * 3600 +
                   minute * 60 + second;
    }
    const auto parsed = kit::Iso8601::parse(text);
    // Unreadable text gives 0, which a caller can't tell from 1970-01-01T00:00:00Z.
    return parsed ? parsed->toSecsSinceEpoch() : 0;
}
} // namespace

EssentialsClassSummaryService& EssentialsClassSummaryService::shared() {
    return AppRoot::current().service<EssentialsClassSummaryService>();
}

EssentialsClassSummaryService::EssentialsClassSummaryService(
    ServiceLink<ArtworkPrefetcher> prefetcher)
    : m_prefetcher(std::move(prefetcher)), m_cache(CacheLimit) {
    // The callbacks use m_cache and m_prefetcher; both are declared before the observations and so
    // outlive them on destruction.
    auto& center = kit::NotificationCenter::defaultCenter();
    const void* type = EssentialsClassSummary::staticRecordClass().noticeObject();
    m_inserted =
        center.addObserver(kit::RecordInsertNotification, type,
                           [this](const kit::Notification& n) { handleAddedClassSummary(n); });
    m_updated =
        center.addObserver(kit::RecordUpdateNotification, type,
                           [this](const kit::Notification& n) { handleUpdatedClassSummary(n); });
    m_deleted =
        center.addObserver(kit::RecordDeleteNotification, type,
                           [this](const kit::Notification& n) { handleDeletedClassSummary(n); });
}

QString EssentialsClassSummaryService::cacheKeyForSummaryIdentifier(const QString& identifier) {
    return EssentialsKeys::summaryCacheKey(identifier);
}

EssentialsClassSummaryService::Summaries EssentialsClassSummaryService::summaries() {
    // Within one release date by identifier, as the grid orders its tiles.
    return kit::RecordStore::allOrderedBy<EssentialsClassSummary>(
        "releaseDate DESC, identifier ASC");
}

QList<EssentialsClassSummaryTile>
EssentialsClassSummaryService::summaryTiles(std::optional<int> limit) {
    QList<EssentialsClassSummaryTile> tiles;
    // The block fills `tiles` by reference, so it must have finished before the list is returned.
    // A given limit is clamped at 0: -5 becomes LIMIT 0 and yields no rows, where passing it on
    // would lift the limit as -1 does.
    kit::RecordStore::inDatabase([&tiles, limit](kit::Database& db) {
        // LIMIT -1: every row.
        // Row by row: a large catalogue's rows are not all held at once beside the tiles.
        const bool ok = db.queryEach(
            "SELECT identifier, artworkURL, releaseDate FROM EssentialsClassSummary "
            "ORDER BY releaseDate DESC, identifier ASC LIMIT ?",
            {kit::SqlValue(qint64(limit ? std::max(0, *limit) : -1))},
            [&tiles](const kit::SqlRow& row) {
                // The indexes follow the SELECT list, so a change to its columns has to be matched
                // here. A NULL artwork column becomes an empty string.
                tiles.append({row[0].toText(), row[1].isNull() ? QString() : row[1].toText(),
                              storedSeconds(row[2].toText())});
            });
        // A query that fails partway may already have added rows; they are discarded so that a
        // cut-off catalogue is not shown as a whole one. The caller sees an empty list, the same
        // as for no summaries.
        if (!ok)
            tiles.clear();
    });
    return tiles;
}

std::shared_ptr<EssentialsClassSummary>
EssentialsClassSummaryService::summaryWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    const QString key = cacheKeyForSummaryIdentifier(*identifier);
    if (auto cached = m_cache.object(key))
        return *cached;
    auto summary = kit::RecordStore::load<EssentialsClassSummary>(*identifier);
    // A miss is not remembered, so a summary stored later is found by the next look-up.
    if (summary)
        m_cache.setObject(key, summary);
    return summary;
}

std::shared_ptr<EssentialsClassSummary>
EssentialsClassSummaryService::summaryWithIdentifierUncached(const QString& identifier) {
    if (auto cached = m_cache.object(cacheKeyForSummaryIdentifier(identifier)))
        return *cached;
    return kit::RecordStore::load<EssentialsClassSummary>(identifier);
}

kit::RecordSaveResult
EssentialsClassSummaryService::saveSummary(const std::shared_ptr<EssentialsClassSummary>& summary) {
    if (!summary)
        return kit::RecordSaveResult::Failed;
    std::shared_ptr<EssentialsClassSummary> target = summary;
    // The merge starts from the stored row, not from a cached object that may differ from it. With
    // no stored row, the given summary is inserted itself.
    if (auto stored = kit::RecordStore::load<EssentialsClassSummary>(summary->identifier());
        stored && stored != summary) {
        stored->applyServerChanges(*summary);
        target = stored;
    }
    const kit::RecordSaveResult result = target->save();
    const QString key = cacheKeyForSummaryIdentifier(target->identifier());
    // Goes before the result is checked, so a failed save leaves no entry behind and the next
    // look-up reads the database again.
    m_cache.removeObject(key);
    if (ModelHelper::successForSaveResult(result))
        m_cache.setObject(key, target);
    return result;
}

kit::RecordSaveResult EssentialsClassSummaryService::deleteSummary(
    const std::shared_ptr<EssentialsClassSummary>& summary) {
    if (!summary)
        return kit::RecordSaveResult::Failed;
    // Prefers the cached or stored record over the caller's object, which may be a copy that was
    // never saved; the caller's own is the fallback when neither exists.
    auto target = summaryWithIdentifier(summary->identifier());
    if (!target)
        target = summary;
    const kit::RecordSaveResult result = target->deleteRecord();
    // Needed whatever the result: the look-up above may itself have just put the record into the
    // cache.
    m_cache.removeObject(cacheKeyForSummaryIdentifier(summary->identifier()));
    return result;
}

std::optional<QDateTime> EssentialsClassSummaryService::earliestReleaseDateForClassSummary() {
    // Ascending order puts the earliest date in the first row, so one record is enough. An empty
    // table gives nothing.
    const auto first = kit::RecordStore::firstOrderedBy<EssentialsClassSummary>("releaseDate ASC");
    if (!first)
        return std::nullopt;
    return first->releaseDate();
}

std::optional<QDateTime> EssentialsClassSummaryService::latestUpdatedAtForClassSummary() {
    // The same one-row read in descending order, so the newest server time comes first.
    const auto first =
        kit::RecordStore::firstOrderedBy<EssentialsClassSummary>("serverUpdatedAt DESC");
    if (!first)
        return std::nullopt;
    return first->serverUpdatedAt();
}

void EssentialsClassSummaryService::invalidateCacheForSummaryIdentifier(const QString& identifier) {
    m_cache.removeObject(cacheKeyForSummaryIdentifier(identifier));
}

void EssentialsClassSummaryService::prefetchArtwork(const kit::Notification& notice) {
    if (!EssentialsSettings::prefetchesArtwork())
        return;
    ArtworkPrefetcher* p = m_prefetcher.get();
    if (!p)
        return;
    // Gathers the notice's URLs into one list, so that a sync storing many summaries in a batch
    // makes one request to the prefetcher instead of one per summary.
    QList<QUrl> urls;
    for (const auto& summary : kit::recordsInNotice<EssentialsClassSummary>(notice.userInfo))
        urls.append(summary->artworkURL());
    p->fetchArtworkForURLs(urls);
}

void EssentialsClassSummaryService::handleAddedClassSummary(const kit::Notification& notice) {
    prefetchArtwork(notice);
}

void EssentialsClassSummaryService::handleUpdatedClassSummary(const kit::Notification& notice) {
    prefetchArtwork(notice);
}

void EssentialsClassSummaryService::handleDeletedClassSummary(const kit::Notification& notice) {
    // No early return on null, unlike in prefetchArtwork: the cache entries must go even without a
    // prefetcher. The prefetch setting isn't consulted either, so images fetched while it was on
    // are still removed after it is turned off.
    ArtworkPrefetcher* p = m_prefetcher.get();
    for (const auto& summary : kit::recordsInNotice<EssentialsClassSummary>(notice.userInfo)) {
        if (p)
            p->removeArtworkForURL(summary->artworkURL());
        m_cache.removeObject(cacheKeyForSummaryIdentifier(summary->identifier()));
    }
}
