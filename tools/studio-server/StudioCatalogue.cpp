/*
 * Holds a class catalogue in one vector and answers listings, details and playlists from tables of
 * positions into it. The vector is filled either by load, which checks a JSON object, or by
 * generate, which derives classes from a seed; both then call index, without which list, classById
 * and playlist find nothing. A generated class carries no detail, so detail and playlist compute
 * theirs again on request from the seed and the class id. Listings hand out pointers into the
 * vector, which last as long as the catalogue does.
 */
#include "StudioCatalogue.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QString Id = QStringLiteral("id");

/// Seconds since 1970 of an ISO-8601 date with time; fractions are cut.
std::optional<qint64> parseDate(const QJsonValue& value) {
    // A missing or non-string value fails here in the same way as malformed text, so load can test
    // one optional for both cases.
    const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch() / 1000;
}

// The splitmix64 step: neighbouring inputs give unrelated outputs and the same input gives the
// same output. The arithmetic is unsigned, so overflow wraps and is part of the result.
quint64 mix(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

int columnCount(const QString& templateKey) {
    if (templateKey == QLatin1String("TEMPLATE_B"))
        return 3;
    if (templateKey == QLatin1String("TEMPLATE_C"))
        return 4;
    if (templateKey == QLatin1String("TEMPLATE_D"))
        return 7;
    // An unlisted key gets two columns, and so does the empty key that detail passes when the
    // program has no template.
    return 2;
}

/// Floor and ceiling of milliseconds as whole seconds (also for times before 1970).
qint64 floorSecs(qint64 ms) {
    // Plain division cuts toward zero, so negative values are rounded up in size first: -1500
    // gives -((1500 + 999) / 1000) = -2, while 1500 gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}
qint64 ceilSecs(qint64 ms) {
    // Mirrors the floor around zero: 1500 gives -floorSecs(-1500) = 2, and -1500 gives -1.
    return -floorSecs(-ms);
}

} // namespace

// The text is in UTC and ends in Z; second 0 gives 1970-01-01T00:00:00Z.
QString StudioCatalogue::dateText(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

// Everything is read into locals and checked before a member changes, so a false return leaves the
// previous catalogue intact. The first problem found ends the load.
bool StudioCatalogue::load(const QJsonObject& root, const QHash<qint64, qint64>& programCustomers,
                           QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = QStringLiteral("catalogue.json: %1").arg(message);
        return false;
    };
    std::vector<Class> classes;
    for (const auto& value : root.value(QStringLiteral("classes")).toArray()) {
        QJsonObject o = value.toObject();
        Class c;
        c.id = o.value(Id).toInteger();
        c.programId = o.value(QStringLiteral("program_id")).toInteger();
        const auto released = parseDate(o.value(QStringLiteral("release_date")));
        const auto created = parseDate(o.value(QStringLiteral("created_at")));
        const auto updated = parseDate(o.value(QStringLiteral("updated_at")));
        // toInteger gives 0 for a missing or non-numeric id, so this test also catches those.
        if (c.id <= 0 || !released || !created || !updated)
            return fail(QStringLiteral("a class needs an id and its three dates"));
        if (!programCustomers.contains(c.programId))
            return fail(QStringLiteral("class %1 names an unknown program").arg(c.id));
        c.customerId = programCustomers.value(c.programId);
        c.released = *released;
        c.created = *created;
        c.updated = *updated;
        // take removes the key from the object as it reads it. The archive flag and the buyers
        // thus live in Class alone and do not appear in the detail that is served.
        c.archived = o.take(QStringLiteral("archived")).toBool();
        for (const auto& member : o.take(QStringLiteral("purchased_by")).toArray())
            c.purchasedBy.append(member.toInteger());
        c.detail = o;
        classes.push_back(std::move(c));
    }
    QHash<qint64, QJsonObject> tracks;
    // A repeated track id keeps its last object here, while m_trackList keeps the array as it was
    // given.
    for (const auto& value : root.value(QStringLiteral("tracks")).toArray())
        tracks.insert(value.toObject().value(Id).toInteger(), value.toObject());
    QHash<qint64, QJsonObject> playlists;
    for (const auto& value : root.value(QStringLiteral("playlists")).toArray()) {
        const QJsonObject p = value.toObject();
        // Checking the references now lets playlist() look tracks up later without handling a
        // missing one.
        for (const auto& t : p.value(QStringLiteral("tracks")).toArray())
            if (!tracks.contains(t.toInteger()))
                return fail(QStringLiteral("playlist %1 names an unknown track")
                                .arg(p.value(Id).toInteger()));
        playlists.insert(p.value(Id).toInteger(), p);
    }

    m_classes = std::move(classes);
    m_tracks = tracks;
    m_trackList = root.value(QStringLiteral("tracks")).toArray();
    m_playlists = playlists;
    // Must be set before index(), which takes the playlist id from a different place for generated
    // classes.
    m_generated = false;
    index();
    return true;
}

// Rebuilds the lookup tables from m_classes and has to run after any change to that vector. The
// tables hold positions rather than pointers, so a copied catalogue refers to its own classes.
void StudioCatalogue::index() {
    m_byId.clear();
    m_byUpdated.clear();
    m_byReleased.clear();
    m_playlistCustomers.clear();
    m_playlistClasses.clear();
    for (qsizetype i = 0; i < qsizetype(m_classes.size()); ++i) {
        const Class& c = m_classes[i];
        m_byId.insert(c.id, i);
        // A generated class has no stored detail to read, but its playlist carries the id of the
        // class, as detail() writes it. For a loaded class 0 means that it names no playlist.
        const qint64 playlist =
            m_generated
                ? c.id
                : c.detail.value(QStringLiteral("playlist")).toObject().value(Id).toInteger();
        // Several classes of a studio may share a playlist; the studio is entered once.
        if (playlist && !m_playlistCustomers.value(playlist).contains(c.customerId))
            m_playlistCustomers[playlist].append(c.customerId);
        // Classes without buyers are left out because playlistPurchasedBy could not find a member
        // in them.
        if (playlist && !c.purchasedBy.isEmpty())
            m_playlistClasses[playlist].append(i);
        // Archived classes leave here, after the id and playlist tables were filled: they drop out
        // of list() but classById and playlist() still find them.
        if (c.archived)
            continue;
        m_byUpdated[c.customerId].push_back(i);
        m_byReleased[c.customerId].push_back(i);
    }
    // The id breaks ties, so classes with the same second keep one fixed order. The binary
    // searches in list() depend on this sorting.
    for (auto& list : m_byUpdated)
        std::sort(list.begin(), list.end(), [this](qsizetype a, qsizetype b) {
            return std::pair(m_classes[a].updated, m_classes[a].id) <
                   std::pair(m_classes[b].updated, m_classes[b].id);
        });
    for (auto& list : m_byReleased)
        std::sort(list.begin(), list.end(), [this](qsizetype a, qsizetype b) {
            return std::pair(m_classes[a].released, m_classes[a].id) <
                   std::pair(m_classes[b].released, m_classes[b].id);
        });
}

StudioCatalogue StudioCatalogue::generate(int count, quint64 seed, qint64 customerId,
                                          const QList<std::pair<qint64, QString>>& programs,
                                          const QJsonArray& tracks) {
    StudioCatalogue catalogue;
    catalogue.m_generated = true;
    catalogue.m_seed = seed;
    catalogue.m_trackList = tracks;
    for (const auto& t : tracks)
        catalogue.m_tracks.insert(t.toObject().value(Id).toInteger(), t.toObject());
    // detail() needs the template key later to choose the number of columns, since the class
    // itself stores just the program id.
    for (const auto& [id, key] : programs)
        catalogue.m_templates.insert(id, key);
    catalogue.m_classes.reserve(std::max(count, 0));
    // Releases about every hour from 2020 on; updates up to 90 days later. Every tenth class
    // is released on the second of the one before it, every seventh updated on it.
    const qint64 start = QDateTime(QDate(2020, 1, 6), QTime(8, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        // The index is mixed before the seed is added, then the result is mixed again. Different
        // bit ranges of h feed the program, release, creation and update values below.
        const quint64 h = mix(seed ^ mix(quint64(i)));
        Class c;
        c.id = 100001 + i;
        // Without programs the class gets program 0, which also avoids a division by zero.
        c.programId = programs.isEmpty() ? 0 : programs[int(h % quint64(programs.size()))].first;
        c.customerId = customerId;
        // The jitter stays below 1800 seconds within a step of 3600, so releases rise strictly
        // with i until the ties below are made.
        c.released = start + qint64(i) * 3600 + qint64(h % 1800);
        // Between 86400 and 172799 seconds before the release. A release tied to its predecessor
        // moves back by less than two hours, so creation still comes first.
        c.created = c.released - 86400 - qint64((h >> 16) % 86400);
        c.updated = c.released + qint64((h >> 32) % (90 * 86400));
        if (i > 0 && i % 10 == 0)
            c.released = catalogue.m_classes.back().released;
        if (i > 0 && i % 7 == 0)
            c.updated = catalogue.m_classes.back().updated;
        // Runs after both ties, because an update time copied from the class before may lie ahead
        // of this class's release. Raising it keeps updated at or after released, at the price of
        // that tie.
        c.updated = std::max(c.updated, c.released);
        catalogue.m_classes.push_back(std::move(c));
    }
    catalogue.index();
    return catalogue;
}

// Cuts a range out of a sorted table by binary search, then walks it from the bound outward until
// the limit is reached. A studio without live classes gives an empty list.
QList<const StudioCatalogue::Class*> StudioCatalogue::list(qint64 customerId, Field field,
                                                           Order order,
                                                           std::optional<qint64> boundMs,
                                                           qint64 limit) const {
    QList<const Class*> out;
    const auto& table = field == Field::UpdatedAt ? m_byUpdated : m_byReleased;
    const auto it = table.constFind(customerId);
    if (it == table.constEnd())
        return out;
    const std::vector<qsizetype>& ordered = *it;
    auto key = [&](qsizetype i) {
        return field == Field::UpdatedAt ? m_classes[i].updated : m_classes[i].released;
    };
    const auto wanted = [&](qsizetype n) { return limit <= 0 || n < limit; };
    if (order == Order::Newer) {
        auto from = ordered.begin();
        if (boundMs) {
            // Class times are whole seconds, so a bound between two seconds is rounded up: at 1500
            // ms a class of second 1 is too early and second 2 is the first that fits.
            const qint64 bound = ceilSecs(*boundMs);
            from = std::lower_bound(ordered.begin(), ordered.end(), bound,
                                    [&](qsizetype i, qint64 b) { return key(i) < b; });
        }
        for (auto p = from; p != ordered.end() && wanted(out.size()); ++p)
            out.append(&m_classes[*p]);
    } else {
        auto to = ordered.end();
        if (boundMs) {
            // Rounded down for the opposite direction: at 1500 ms second 1 still fits and second 2
            // does not. upper_bound then stops one past the last fitting class, so ties on the
            // bound are included.
            const qint64 bound = floorSecs(*boundMs);
            to = std::upper_bound(ordered.begin(), ordered.end(), bound,
                                  [&](qint64 b, qsizetype i) { return b < key(i); });
        }
        for (auto p = to; p != ordered.begin() && wanted(out.size());) {
            // The position is one past the next class to take, so it steps back before it is read.
            --p;
            out.append(&m_classes[*p]);
        }
    }
    return out;
}

// Scans the whole vector, since index() leaves archived classes out of the sorted tables.
QList<const StudioCatalogue::Class*> StudioCatalogue::archived(qint64 customerId) const {
    QList<const Class*> out;
    for (const auto& c : m_classes)
        if (c.archived && c.customerId == customerId)
            out.append(&c);
    std::sort(out.begin(), out.end(), [](const Class* a, const Class* b) { return a->id < b->id; });
    return out;
}

// Finds archived classes too and does not check the studio; an unknown id gives nullptr.
const StudioCatalogue::Class* StudioCatalogue::classById(qint64 id) const {
    const auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &m_classes[*it];
}

QJsonObject StudioCatalogue::summary(const Class& c) {
    // The dates come from the whole seconds in Class, not from the detail. Name and picture fall
    // back to made-up values when the detail lacks them, as it does for a generated class: id
    // 100001 gets picture 1001 + 100001 % 28 = 1014.
    QJsonObject detail = c.detail;
    return {{Id, c.id},
            {QStringLiteral("name"), detail.contains(QStringLiteral("name"))
                                         ? detail.value(QStringLiteral("name"))
                                         : QJsonValue(QStringLiteral("Class %1").arg(c.id))},
            {QStringLiteral("release_date"), dateText(c.released)},
            {QStringLiteral("created_at"), dateText(c.created)},
            {QStringLiteral("updated_at"), dateText(c.updated)},
            {QStringLiteral("artwork_url"),
             detail.contains(QStringLiteral("artwork_url"))
                 ? detail.value(QStringLiteral("artwork_url"))
                 // A generated class shows one of the demo pictures under a link of its own.
                 : QJsonValue(QStringLiteral("{base}/media/classes/%1.jpg?class=%2")
                                  .arg(1001 + c.id % 28)
                                  .arg(c.id))},
            {QStringLiteral("program_id"), c.programId}};
}

QJsonObject StudioCatalogue::detail(const Class& c) const {
    if (!m_generated)
        return c.detail;
    // A generated class: a few routines of rows in its program's template.
    const quint64 h = mix(m_seed ^ mix(quint64(c.id) << 1));
    const int routineCount = 3 + int(h % 3);
    const int columns = columnCount(m_templates.value(c.programId));
    QJsonArray routines;
    qint64 total = 0;
    for (int r = 0; r < routineCount; ++r) {
        QJsonArray exercises;
        for (int e = 0; e < 4; ++e) {
            QJsonArray cols;
            for (int k = 0; k < columns; ++k)
                cols.append(QStringLiteral("Move %1.%2 col %3").arg(r + 1).arg(e + 1).arg(k + 1));
            // With r up to 4 and e up to 3 the added part stays below 100, so row ids do not
            // collide between classes: class 100001, r = 2, e = 3 gives 10000123.
            QJsonObject row{{Id, c.id * 100 + r * 10 + e}, {QStringLiteral("exercise_cols"), cols}};
            if (e % 2 == 1)
                row.insert(QStringLiteral("style"),
                           QJsonObject{{QStringLiteral("divider"), false},
                                       {QStringLiteral("shade"), QStringLiteral("#f4f0fb")}});
            exercises.append(row);
        }
        // Between 180 and 599 seconds. Each routine starts 8 bits further into h; with at most
        // five routines the shift ends at 32.
        const qint64 seconds = 180 + qint64((h >> (8 * r)) % 420);
        total += seconds;
        routines.append(QJsonObject{{Id, c.id * 10 + r},
                                    {QStringLiteral("name"), QStringLiteral("Part %1").arg(r + 1)},
                                    {QStringLiteral("short_description"),
                                     QStringLiteral("Block %1 of the class.").arg(r + 1)},
                                    {QStringLiteral("description"), QString()},
                                    {QStringLiteral("total_time"), seconds},
                                    {QStringLiteral("video_url"), QJsonValue::Null},
                                    {QStringLiteral("exercises"), exercises}});
    }
    // Taking the shared fields from summary() keeps a listing and the detail in agreement.
    const QJsonObject s = summary(c);
    return {{Id, c.id},
            {QStringLiteral("name"), s.value(QStringLiteral("name"))},
            {QStringLiteral("description"), QStringLiteral("A generated class.")},
            {QStringLiteral("status"), QStringLiteral("PUBLISHED")},
            {QStringLiteral("complete"), true},
            {QStringLiteral("program_id"), c.programId},
            {QStringLiteral("release_date"), s.value(QStringLiteral("release_date"))},
            {QStringLiteral("created_at"), s.value(QStringLiteral("created_at"))},
            {QStringLiteral("updated_at"), s.value(QStringLiteral("updated_at"))},
            {QStringLiteral("artwork_url"), s.value(QStringLiteral("artwork_url"))},
            {QStringLiteral("total_time"), total},
            {QStringLiteral("playlist"),
             QJsonObject{{Id, c.id}, {QStringLiteral("mode"), QStringLiteral("INTEGRATED")}}},
            {QStringLiteral("routines"), routines}};
}

std::optional<QJsonObject> StudioCatalogue::playlist(qint64 id, qint64 customerId) const {
    // An unknown playlist and one of another studio give the same empty answer.
    if (!m_playlistCustomers.value(id).contains(customerId))
        return std::nullopt;
    QJsonObject p;
    QList<qint64> trackIds;
    if (m_generated) {
        // The playlist id of a generated class is its class id.
        const Class* c = classById(id);
        if (!c)
            return std::nullopt;
        const QJsonArray routines = detail(*c).value(QStringLiteral("routines")).toArray();
        p = {{Id, id},
             {QStringLiteral("name"), QStringLiteral("Class %1 mix").arg(id)},
             {QStringLiteral("mode"), QStringLiteral("INTEGRATED")}};
        // One track per routine, and none when the catalogue was generated without tracks. With r
        // below 16, id * 16 + r differs for each pair, so playlists draw independently; a track
        // may still occur twice in one.
        for (qsizetype r = 0; r < routines.size() && !m_trackList.isEmpty(); ++r)
            trackIds.append(
                m_trackList
                    .at(qsizetype(mix(m_seed ^ quint64(id * 16 + r)) % quint64(m_trackList.size())))
                    .toObject()
                    .value(Id)
                    .toInteger());
    } else {
        p = m_playlists.value(id);
        for (const auto& t : p.value(QStringLiteral("tracks")).toArray())
            trackIds.append(t.toInteger());
    }
    QJsonArray tracks;
    for (qint64 t : trackIds)
        tracks.append(m_tracks.value(t));
    // Replaces the id list of a loaded playlist by the track objects. p is a copy, so m_playlists
    // keeps the ids.
    p.insert(QStringLiteral("tracks"), tracks);
    return p;
}

// Does not look at the studio. A generated catalogue has no buyers, so the answer there is false.
bool StudioCatalogue::playlistPurchasedBy(qint64 playlistId, qint64 memberId) const {
    for (qsizetype i : m_playlistClasses.value(playlistId))
        if (m_classes[i].purchasedBy.contains(memberId))
            return true;
    return false;
}
