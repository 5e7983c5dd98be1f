#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

/// The studio server's class catalogue: classes (summary fields, detail with routines,
/// exercises and guides), playlists and tracks, either read from catalogue.json or generated
/// in memory for a large catalogue. Immutable once built; the server swaps whole catalogues.
class StudioCatalogue {
public:
    struct Class {
        qint64 id = 0;
        qint64 programId = 0;
        qint64 customerId = 0;
        qint64 released = 0; ///< seconds since 1970, UTC (the catalogue keeps whole seconds)
        qint64 created = 0;
        qint64 updated = 0;
        bool archived = false;
        QList<qint64> purchasedBy; ///< members who bought the class
        /// The detail as served (routines, guide, playlist...). Empty for a generated class,
        /// whose detail is made when asked for.
        QJsonObject detail;
    };
    enum class Field { UpdatedAt, ReleaseDate };
    enum class Order { Newer, Older };

    /// Reads the "classes", "playlists" and "tracks" of a catalogue file's object. A class
    /// belongs to the studio of its program (`programCustomers`: program id to studio id).
    bool load(const QJsonObject& root, const QHash<qint64, qint64>& programCustomers,
              QString* error = nullptr);

    /// A catalogue of `count` classes of one studio, spread over its programs (id and template
    /// key each), made from `seed`: the same arguments give the same catalogue. The tracks of
    /// `tracks` (a loaded catalogue's, may be empty) fill the generated playlists.
    static StudioCatalogue generate(int count, quint64 seed, qint64 customerId,
                                    const QList<std::pair<qint64, QString>>& programs,
                                    const QJsonArray& tracks);

    int size() const { return int(m_classes.size()); }

    /// The studio's classes that are not archived and whose `field` lies at or after
    /// (`Newer`, ordered oldest first) or at or before (`Older`, newest first) `boundMs`
    /// (milliseconds since 1970; none: no bound); at most `limit` of them (0: all). Ties of
    /// the field are ordered by id the same way.
    QList<const Class*> list(qint64 customerId, Field field, Order order,
                             std::optional<qint64> boundMs, qint64 limit) const;
    /// The studio's archived classes, by id.
    QList<const Class*> archived(qint64 customerId) const;
    const Class* classById(qint64 id) const;

    /// The summary object of a listing.
    static QJsonObject summary(const Class& c);
    /// The whole detail object as stored, without member-specific keys.
    QJsonObject detail(const Class& c) const;

    /// The playlist object (tracks as objects) when a class of the studio names it.
    std::optional<QJsonObject> playlist(qint64 id, qint64 customerId) const;
    QJsonArray tracks() const { return m_trackList; }
    /// Whether the member bought a class that plays this playlist.
    bool playlistPurchasedBy(qint64 playlistId, qint64 memberId) const;

    static QString dateText(qint64 secs);

private:
    void index();

    std::vector<Class> m_classes;
    QHash<qint64, qsizetype> m_byId;
    /// Per studio: positions in m_classes of its live classes ordered by (field, id).
    QHash<qint64, std::vector<qsizetype>> m_byUpdated;
    QHash<qint64, std::vector<qsizetype>> m_byReleased;
    QHash<qint64, QJsonObject> m_playlists; ///< as in the file: "tracks" holds track ids
    QHash<qint64, QList<qint64>> m_playlistCustomers;
    QHash<qint64, QList<qsizetype>> m_playlistClasses; ///< positions of the classes playing it
    QHash<qint64, QJsonObject> m_tracks;
    QJsonArray m_trackList;
    // A generated catalogue makes details and playlists on demand.
    bool m_generated = false;
    quint64 m_seed = 0;
    QHash<qint64, QString> m_templates; ///< program id to template key (generated)
};
