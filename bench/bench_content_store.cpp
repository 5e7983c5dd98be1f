// Reading and saving one large class (20 routines of 30 exercise rows of 4 cells, every
// routine and the class with a guide, a playlist of 8 tracks) through the content stores,
// against the same rows read and inserted with raw prepared sqlite3 statements. The read
// starts from cold caches every time. Each is repeated seven times in a shuffled order; prints
// one ratio of medians per goal at the end: within 2x.

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassWriter.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Storage/StorageService.h"
#include "Services/Storage/VLRecord.h"

#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"

#include "BenchRun.h"
#include "GoalReporter.h"
#include "support/AppTestEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The builders, the size checks after each read and the printed heading all draw on these sizes,
// so data and checks move together. 20 routines of 30 exercises give 600 exercise rows, and 4
// cells each give 2400 cells. With 20 routines, 21 guides, 8 tracks, 8 joins, one playlist and one
// class, insertRaw writes 3059 rows.
constexpr int Routines = 20;
constexpr int Exercises = 30;
constexpr int Cells = 4;
constexpr int Tracks = 8;
const QString ClassId = QStringLiteral("4242");
// serverClass and serverPlaylist must both carry this key, because both reads find the playlist
// through the identifier stored in the class.
const QString PlaylistId = QStringLiteral("77");

/// A fresh set of stores: every cache starts cold.
struct Stores {
    // The order of declaration matters: members are constructed from top to bottom and each
    // service takes references to ones above it. Destruction runs in reverse, so the writer goes
    // before the services it refers to.
    PlaylistCache playlistCache;
    EssentialsExerciseService exercises;
    EssentialsGuideService guides;
    EssentialsRoutineService routines{exercises, guides};
    PlaylistService playlists{playlistCache};
    EssentialsClassService classes{routines, guides, playlists};
    EssentialsClassWriter writer{classes, routines, exercises, guides, playlists, playlistCache};
};

// Fixed UTC instants keep the data the same on every run and in every time zone. The class uses
// offsets 1, 10 and 11, which puts its server creation before its release and its release before
// its last server update.
QDateTime date(int days) {
    return QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc()).addDays(days);
}

// The title is also put into the body and the artwork address, so passing a different title for
// each owner gives each guide different text. Titles must stay usable in a URL path, as "class"
// and "routine7" are.
std::shared_ptr<EssentialsGuide> guide(const QString& title) {
    auto g = std::make_shared<EssentialsGuide>();
    g->setTitle(title);
    g->setBody(QStringLiteral("A few lines of guidance for %1.").arg(title));
    g->setArtworkURL(QUrl(QStringLiteral("https://cdn.example/guides/%1.jpg").arg(title)));
    return g;
}

/// The unsaved class as the JSON models make it.
std::shared_ptr<EssentialsClass> serverClass() {
    // Builds the tree from the top down, filling each list completely before handing it to its
    // parent. Every call returns new objects, so a save never meets records left over from an
    // earlier round.
    auto cls = std::make_shared<EssentialsClass>();
    cls->setIdentifier(ClassId);
    cls->setComplete(true);
    cls->setTitle(QStringLiteral("Long endurance class"));
    cls->setStatus(QStringLiteral("PUBLISHED"));
    cls->setReleaseDate(date(10));
    cls->setProgramIdentifier(QStringLiteral("501"));
    cls->setPlaylistIdentifier(PlaylistId);
    cls->setPlaylistMode(QStringLiteral("OPEN"));
    // Equals the sum of the routines below: 20 routines of 270 seconds make 5400.
    cls->setTotalTimeSeconds(5400);
    cls->setArtworkURL(QUrl(QStringLiteral("https://cdn.example/classes/4242.jpg")));
    cls->setServerCreatedAt(date(1));
    cls->setServerUpdatedAt(date(11));
    cls->setGuide(guide(QStringLiteral("class")));
    EssentialsClass::Routines routines;
    for (int r = 0; r < Routines; ++r) {
        auto routine = std::make_shared<EssentialsRoutine>();
        routine->setIdentifier(QString::number(10000 + r));
        routine->setTitle(QStringLiteral("Routine %1").arg(r));
        routine->setShortDescription(QStringLiteral("Short"));
        routine->setLongDescription(QStringLiteral("A longer description of the routine."));
        routine->setTotalTimeSeconds(270);
        routine->setVideoURL(QUrl(QStringLiteral("https://cdn.example/videos/%1.mp4").arg(r)));
        routine->setGuide(guide(QStringLiteral("routine%1").arg(r)));
        EssentialsRoutine::Exercises rows;
        for (int e = 0; e < Exercises; ++e) {
            auto exercise = std::make_shared<EssentialsExercise>();
            // Leaves room for 100 exercises in each routine, so identifiers stay unique across the
            // class while Exercises is at most 100. Routine 0 ends at 1000029, routine 1 starts at
            // 1000100 and the last row of routine 19 is 1001929.
            exercise->setIdentifier(QString::number(1000000 + r * 100 + e));
            // Rows 0, 10 and 20 are dividers, so each routine of 30 has three.
            exercise->setDivider(e % 10 == 0);
            // Ten of the 30 rows (0, 3, up to 27) get a translucent shade and the other 20 leave
            // it unset, so both cases of the shade conversion are exercised.
            if (e % 3 == 0)
                exercise->setShade(QColor(0x20, 0x40, 0x60, 0x80));
            EssentialsExercise::Columns columns;
            for (int c = 0; c < Cells; ++c) {
                auto column = std::make_shared<EssentialsExerciseColumn>();
                column->setValue(QStringLiteral("cell %1.%2").arg(e).arg(c));
                // Positions count from 0 within one exercise. insertRaw numbers cells with its own
                // counter instead of reading this value, and the two agree because the cells are
                // appended in position order.
                column->setPosition(quint64(c));
                columns.append(column);
            }
            exercise->setColumns(columns);
            rows.append(exercise);
        }
        routine->setExercises(rows);
        routines.append(routine);
    }
    cls->setRoutines(routines);
    return cls;
}

// Genre and category are left unset, so the raw insert binds whatever the model returns by default
// for them. Track identifiers run from 500 to 507 and durations from 200 to 207 seconds.
std::shared_ptr<Playlist> serverPlaylist() {
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(PlaylistId);
    playlist->setTitle(QStringLiteral("Endurance mix"));
    playlist->setMode(QStringLiteral("OPEN"));
    playlist->setArtworkURL(QUrl(QStringLiteral("https://cdn.example/classes/4242.jpg")));
    Playlist::Tracks tracks;
    for (int t = 0; t < Tracks; ++t) {
        auto track = std::make_shared<Track>();
        track->setIdentifier(QString::number(500 + t));
        track->setTitle(QStringLiteral("Track %1").arg(t));
        track->setArtist(QStringLiteral("Artist"));
        track->setDurationSeconds(200 + quint64(t));
        track->setBpm(120);
        track->setAudioURL(QUrl(QStringLiteral("https://cdn.example/audio/%1.ogg").arg(t)));
        track->setBytes(3000000);
        tracks.append(track);
    }
    playlist->setTracks(tracks);
    return playlist;
}

/// The whole-class save of the app (its one writer of a class detail), in one transaction.
void saveThroughStores(Stores& s, const std::shared_ptr<EssentialsClass>& cls,
                       const std::shared_ptr<Playlist>& playlist) {
    // A failed save ends the process, since a time measured for an incomplete save, or a read of
    // missing rows, would make the ratios meaningless.
    if (!s.writer.save(cls, playlist))
        std::abort();
}

// A temporary directory with an opened database in it. The store is opened and closed through
// calls that keep no handle here, so a Database should not overlap with another one.
struct Database {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("bench.sqlite3")); }
    // Relies on dir being constructed first, as path() needs it. This open is also what gives the
    // raw side its tables: nothing there creates any, and preparing an INSERT against a missing
    // table would abort.
    Database() { StorageService().openDatabaseAtPath(path()); }
    // The destructor body runs before dir is destroyed, so the store is closed before
    // QTemporaryDir removes the file.
    ~Database() { kit::RecordStore::close(); }
};

// --- raw side ----------------------------------------------------------------------------

sqlite3* rawOpen(const QString& path) {
    // Opens without SQLITE_OPEN_CREATE, so the file must already have been made by Database. The
    // caller owns the connection and closes it after its statements are finalized.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    return db;
}

// The length of -1 makes SQLite read the text up to its terminating zero. SQL that does not
// compile, such as a column name that no longer matches the schema, aborts here before any row is
// handled. The caller must finalize the result.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    return st;
}

// Parameter indexes start at 1. A null QString becomes SQL NULL, while an empty but non-null one
// stays empty text, and columnText keeps the same distinction when reading back.
void bindText(sqlite3_stmt* st, int i, const QString& text) {
    if (text.isNull())
        sqlite3_bind_null(st, i);
    else
        sqlite3_bind_text16(st, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// Column indexes start at 0, unlike bind indexes.
QString columnText(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL)
        return {};
    // The byte count is halved to get the number of QChars. The QString constructor copies the
    // characters, which matters because SQLite's buffer is valid only until the statement is
    // stepped or reset again.
    return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, i)),
                   sqlite3_column_bytes16(st, i) / 2);
}

// For statements that return no rows: anything but SQLITE_DONE, including a constraint failure,
// aborts. The reset makes the statement ready for the next row but keeps its old bindings, so a
// caller has to bind every parameter again or the previous row's value is written.
void step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE)
        std::abort();
    sqlite3_reset(st);
}

// Owns one prepared INSERT per table, reused for all rows of that table. The bind indexes in
// insertRaw and insertGuide follow the column order written here, so adding or moving a column
// means renumbering them too.
struct RawStatements {
    explicit RawStatements(sqlite3* db) {
        cls = prepare(db, "INSERT INTO EssentialsClass (identifier, complete, title, status, "
                          "releaseDate, programIdentifier, playlistIdentifier, playlistMode, "
                          "totalTimeSeconds, artworkURL, createdAt, updatedAt, serverCreatedAt, "
                          "serverUpdatedAt, purchased) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        routine = prepare(db, "INSERT INTO EssentialsRoutine (identifier, classIdentifier, "
                              "position, title, longDescription, shortDescription, "
                              "totalTimeSeconds, videoURL, createdAt, updatedAt) "
                              "VALUES (?,?,?,?,?,?,?,?,?,?)");
        exercise = prepare(db, "INSERT INTO EssentialsExercise (identifier, classIdentifier, "
                               "routineIdentifier, position, shade, divider, createdAt, "
                               "updatedAt) VALUES (?,?,?,?,?,?,?,?)");
        column = prepare(db, "INSERT INTO EssentialsExerciseColumn (identifier, "
                             "exerciseIdentifier, position, value, createdAt, updatedAt) "
                             "VALUES (?,?,?,?,?,?)");
        guide = prepare(db, "INSERT INTO EssentialsGuide (identifier, title, body, artworkURL, "
                            "videoURL, createdAt, updatedAt) VALUES (?,?,?,?,?,?,?)");
        playlist = prepare(db, "INSERT INTO Playlist (identifier, title, mode, artworkURL, "
                               "createdAt, updatedAt) VALUES (?,?,?,?,?,?)");
        track = prepare(db, "INSERT INTO Track (identifier, title, artist, durationSeconds, bpm, "
                            "playCount, likesCount, genre, category, audioURL, bytes, createdAt, "
                            "updatedAt) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        join = prepare(db, "INSERT INTO PlaylistTrack (pk, playlistIdentifier, trackIdentifier, "
                           "position, createdAt, updatedAt) VALUES (?,?,?,?,?,?)");
    }
    ~RawStatements() {
        // Every statement must be listed here, because one left out would keep the connection
        // alive after sqlite3_close_v2.
        for (auto* st : {cls, routine, exercise, column, guide, playlist, track, join})
            sqlite3_finalize(st);
    }
    sqlite3_stmt *cls, *routine, *exercise, *column, *guide, *playlist, *track, *join;
};

// The key comes from the caller because a guide is stored under a key derived from its owner, the
// class or a routine, which readGuide must derive in the same way.
void insertGuide(RawStatements& s, const QString& key, const EssentialsGuide& g,
                 const QString& now) {
    bindText(s.guide, 1, key);
    bindText(s.guide, 2, g.title());
    bindText(s.guide, 3, g.body());
    bindText(s.guide, 4, g.artworkURL().toString(QUrl::FullyEncoded));
    // The guides built here have no video, so the column is bound to NULL explicitly; it still has
    // to be bound on each call because bindings survive a reset.
    bindText(s.guide, 5, QString());
    bindText(s.guide, 6, now);
    bindText(s.guide, 7, now);
    step(s.guide);
}

void insertRaw(sqlite3* db, const EssentialsClass& cls, const Playlist& playlist) {
    // The statements are prepared inside this function and finalized when it returns, so their
    // cost is part of the measured raw save, and they are gone before the caller closes the
    // connection.
    RawStatements s(db);
    // One timestamp is formatted once and shared by all rows of the save as both creation and
    // update time.
    const QString now = VLRecord::dateText(QDateTime::currentDateTimeUtc());
    // One transaction spans all rows, matching the single transaction of the store save. Without
    // it SQLite would commit every INSERT separately, and the comparison would mostly measure
    // those commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Positions are counted from 0 in list order: rp over the class, ep anew for each routine, cp
    // anew for each exercise. The reader's ORDER BY position depends on them to restore the order.
    sqlite3_int64 rp = 0;
    for (const auto& routine : cls.routines()) {
        sqlite3_int64 ep = 0;
        for (const auto& exercise : routine->exercises()) {
            sqlite3_int64 cp = 0;
            for (const auto& column : exercise->columns()) {
                // The key is built from the exercise identifier and the cell's position, so it has
                // to be bound before cp is advanced below. The first exercise gets keys for
                // positions 0 to 3.
                bindText(s.column, 1,
                         EssentialsKeys::exerciseColumnKey(exercise->identifier(), quint64(cp)));
                bindText(s.column, 2, exercise->identifier());
                sqlite3_bind_int64(s.column, 3, cp++);
                bindText(s.column, 4, column->value());
                bindText(s.column, 5, now);
                bindText(s.column, 6, now);
                step(s.column);
            }
            bindText(s.exercise, 1, exercise->identifier());
            bindText(s.exercise, 2, cls.identifier());
            bindText(s.exercise, 3, routine->identifier());
            sqlite3_bind_int64(s.exercise, 4, ep++);
            // Uses the model's own conversion, whose counterpart shadeFromColumnValue the reader
            // applies, so both sides agree on the stored form of a colour.
            const kit::SqlValue shade = EssentialsExercise::shadeColumnValue(exercise->shade());
            bindText(s.exercise, 5, shade.toText());
            sqlite3_bind_int64(s.exercise, 6, exercise->divider() ? 1 : 0);
            bindText(s.exercise, 7, now);
            bindText(s.exercise, 8, now);
            step(s.exercise);
        }
        // Dereferences the guide without a check, so every routine passed in must have one, as
        // must the class further down. serverClass sets them all.
        insertGuide(s, EssentialsKeys::routineKey(routine->identifier()), *routine->guide(), now);
        bindText(s.routine, 1, routine->identifier());
        bindText(s.routine, 2, cls.identifier());
        sqlite3_bind_int64(s.routine, 3, rp++);
        bindText(s.routine, 4, routine->title());
        bindText(s.routine, 5, routine->longDescription());
        bindText(s.routine, 6, routine->shortDescription());
        sqlite3_bind_int64(s.routine, 7, sqlite3_int64(routine->totalTimeSeconds()));
        bindText(s.routine, 8, routine->videoURL().toString(QUrl::FullyEncoded));
        bindText(s.routine, 9, now);
        bindText(s.routine, 10, now);
        step(s.routine);
    }
    bindText(s.cls, 1, cls.identifier());
    sqlite3_bind_int64(s.cls, 2, cls.complete());
    bindText(s.cls, 3, cls.title());
    bindText(s.cls, 4, cls.status());
    bindText(s.cls, 5, VLRecord::dateText(cls.releaseDate()));
    bindText(s.cls, 6, cls.programIdentifier());
    bindText(s.cls, 7, cls.playlistIdentifier());
    bindText(s.cls, 8, cls.playlistMode());
    sqlite3_bind_int64(s.cls, 9, sqlite3_int64(cls.totalTimeSeconds()));
    bindText(s.cls, 10, cls.artworkURL().toString(QUrl::FullyEncoded));
    bindText(s.cls, 11, now);
    bindText(s.cls, 12, now);
    bindText(s.cls, 13, VLRecord::dateText(cls.serverCreatedAt()));
    bindText(s.cls, 14, VLRecord::dateText(cls.serverUpdatedAt()));
    sqlite3_bind_int64(s.cls, 15, cls.purchased());
    step(s.cls);
    insertGuide(s, EssentialsKeys::classKey(cls.identifier()), *cls.guide(), now);
    sqlite3_int64 tp = 0;
    for (const auto& track : playlist.tracks()) {
        bindText(s.track, 1, track->identifier());
        bindText(s.track, 2, track->title());
        bindText(s.track, 3, track->artist());
        sqlite3_bind_int64(s.track, 4, sqlite3_int64(track->durationSeconds()));
        sqlite3_bind_int64(s.track, 5, sqlite3_int64(track->bpm()));
        // The play and like counts are written as zero rather than taken from the model.
        sqlite3_bind_int64(s.track, 6, 0);
        sqlite3_bind_int64(s.track, 7, 0);
        bindText(s.track, 8, track->genre());
        bindText(s.track, 9, track->category());
        bindText(s.track, 10, track->audioURL().toString(QUrl::FullyEncoded));
        sqlite3_bind_int64(s.track, 11, sqlite3_int64(track->bytes()));
        bindText(s.track, 12, now);
        bindText(s.track, 13, now);
        step(s.track);
        // A join row has no natural key of its own, so each gets a newly generated one, and that
        // generation counts towards the raw time.
        bindText(s.join, 1, kit::RecordStore::newRandomKey());
        bindText(s.join, 2, playlist.identifier());
        bindText(s.join, 3, track->identifier());
        sqlite3_bind_int64(s.join, 4, tp++);
        bindText(s.join, 5, now);
        bindText(s.join, 6, now);
        step(s.join);
    }
    bindText(s.playlist, 1, playlist.identifier());
    bindText(s.playlist, 2, playlist.title());
    bindText(s.playlist, 3, playlist.mode());
    bindText(s.playlist, 4, playlist.artworkURL().toString(QUrl::FullyEncoded));
    bindText(s.playlist, 5, now);
    bindText(s.playlist, 6, now);
    step(s.playlist);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

/// Plain rows of the raw read, with the same value types the records hold.
struct RawGuide {
    // readGuide fills this struct by position from a braced list, so the members must stay in this
    // order. The same holds for RawColumn and RawTrack, where the order differs from the SELECT.
    QString identifier, title, body;
    QUrl artworkURL, videoURL;
    QDateTime createdAt, updatedAt;
};
struct RawColumn {
    QString identifier, exerciseIdentifier, value;
    qint64 position = 0;
    QDateTime createdAt, updatedAt;
};
struct RawExercise {
    QString identifier, classIdentifier, routineIdentifier;
    qint64 position = 0;
    // Empty when the stored value yields no colour, which keeps an unshaded row distinct from any
    // real colour.
    std::optional<QColor> shade;
    bool divider = false;
    QDateTime createdAt, updatedAt;
    std::vector<RawColumn> columns;
};
struct RawRoutine {
    QString identifier, classIdentifier, title, longDescription, shortDescription;
    qint64 position = 0, totalTimeSeconds = 0;
    QUrl videoURL;
    QDateTime createdAt, updatedAt;
    RawGuide guide;
    std::vector<RawExercise> exercises;
};
struct RawTrack {
    QString identifier, title, artist, genre, category;
    qint64 durationSeconds = 0, bpm = 0, playCount = 0, likesCount = 0, bytes = 0;
    QUrl audioURL;
    QDateTime createdAt, updatedAt;
};
struct RawClass {
    QString identifier, title, status, programIdentifier, playlistIdentifier, playlistMode;
    bool complete = false, purchased = false;
    qint64 totalTimeSeconds = 0;
    QUrl artworkURL;
    QDateTime releaseDate, createdAt, updatedAt, serverCreatedAt, serverUpdatedAt;
    RawGuide guide;
    std::vector<RawRoutine> routines;
    QString playlistTitle, mode;
    std::vector<RawTrack> tracks;
};

// Dates are stored as text, so each one read costs a parse. Using the same conversion as the
// records keeps that cost on both sides of the ratio.
QDateTime columnDate(sqlite3_stmt* st, int i) {
    return VLRecord::dateFromText(columnText(st, i));
}

QUrl columnUrl(sqlite3_stmt* st, int i) {
    const QString text = columnText(st, i);
    // NULL becomes an empty QUrl without going through the URL parser.
    return text.isNull() ? QUrl() : QUrl(text);
}

// Prepares its SELECTs once and runs them for every read. The column numbers used in read and
// readGuide are positions in these lists, so the two must change together. The ORDER BY clauses
// are what return routines, exercises, cells and joins in saved order.
struct RawReader {
    explicit RawReader(sqlite3* db) {
        cls = prepare(db, "SELECT identifier, complete, title, status, releaseDate, "
                          "programIdentifier, playlistIdentifier, playlistMode, totalTimeSeconds, "
                          "artworkURL, createdAt, updatedAt, serverCreatedAt, serverUpdatedAt, "
                          "purchased FROM EssentialsClass WHERE identifier = ?");
        routines = prepare(db, "SELECT identifier, classIdentifier, position, title, "
                               "longDescription, shortDescription, totalTimeSeconds, videoURL, "
                               "createdAt, updatedAt FROM EssentialsRoutine WHERE "
                               "classIdentifier = ? ORDER BY position ASC");
        exercises = prepare(db, "SELECT identifier, classIdentifier, routineIdentifier, position, "
                                "shade, divider, createdAt, updatedAt FROM EssentialsExercise "
                                "WHERE routineIdentifier = ? ORDER BY position ASC");
        columns = prepare(db, "SELECT identifier, exerciseIdentifier, position, value, createdAt, "
                              "updatedAt FROM EssentialsExerciseColumn WHERE "
                              "exerciseIdentifier = ? ORDER BY position ASC");
        guide = prepare(db, "SELECT identifier, title, body, artworkURL, videoURL, createdAt, "
                            "updatedAt FROM EssentialsGuide WHERE identifier = ?");
        playlist = prepare(db, "SELECT identifier, title, mode, artworkURL, createdAt, updatedAt "
                               "FROM Playlist WHERE identifier = ?");
        joins = prepare(db, "SELECT pk, playlistIdentifier, trackIdentifier, position, createdAt, "
                            "updatedAt FROM PlaylistTrack WHERE playlistIdentifier = ? ORDER BY "
                            "position ASC");
        track = prepare(db, "SELECT identifier, title, artist, durationSeconds, bpm, playCount, "
                            "likesCount, genre, category, audioURL, bytes, createdAt, updatedAt "
                            "FROM Track WHERE identifier = ?");
    }
    ~RawReader() {
        for (auto* st : {cls, routines, exercises, columns, guide, playlist, joins, track})
            sqlite3_finalize(st);
    }

    // A key without a row gives a default RawGuide, not an error. The key is unique per owner, so
    // a single step is enough, and the reset ends the query so that the statement can be bound
    // again.
    RawGuide readGuide(const QString& key) {
        RawGuide g;
        bindText(guide, 1, key);
        if (sqlite3_step(guide) == SQLITE_ROW)
            g = {columnText(guide, 0), columnText(guide, 1), columnText(guide, 2),
                 columnUrl(guide, 3),  columnUrl(guide, 4),  columnDate(guide, 5),
                 columnDate(guide, 6)};
        sqlite3_reset(guide);
        return g;
    }

    // Reads from the top down, one query per parent. For the benchmark class that is 1 class, 1
    // routine, 20 exercise, 600 cell, 21 guide, 1 playlist, 1 join and 8 track queries, 653 in
    // all. A missing class aborts, while missing child rows only leave the lists shorter.
    RawClass read(const QString& id) {
        RawClass c;
        bindText(cls, 1, id);
        if (sqlite3_step(cls) != SQLITE_ROW)
            std::abort();
        c.identifier = columnText(cls, 0);
        c.complete = sqlite3_column_int64(cls, 1) != 0;
        c.title = columnText(cls, 2);
        c.status = columnText(cls, 3);
        c.releaseDate = columnDate(cls, 4);
        c.programIdentifier = columnText(cls, 5);
        c.playlistIdentifier = columnText(cls, 6);
        c.playlistMode = columnText(cls, 7);
        c.totalTimeSeconds = sqlite3_column_int64(cls, 8);
        c.artworkURL = columnUrl(cls, 9);
        c.createdAt = columnDate(cls, 10);
        c.updatedAt = columnDate(cls, 11);
        c.serverCreatedAt = columnDate(cls, 12);
        c.serverUpdatedAt = columnDate(cls, 13);
        c.purchased = sqlite3_column_int64(cls, 14) != 0;
        // The statement was stepped to its row but not to the end, so without this reset it would
        // stay active and hold its read transaction open.
        sqlite3_reset(cls);

        bindText(routines, 1, id);
        while (sqlite3_step(routines) == SQLITE_ROW) {
            RawRoutine r;
            r.identifier = columnText(routines, 0);
            r.classIdentifier = columnText(routines, 1);
            r.position = sqlite3_column_int64(routines, 2);
            r.title = columnText(routines, 3);
            r.longDescription = columnText(routines, 4);
            r.shortDescription = columnText(routines, 5);
            r.totalTimeSeconds = sqlite3_column_int64(routines, 6);
            r.videoURL = columnUrl(routines, 7);
            r.createdAt = columnDate(routines, 8);
            r.updatedAt = columnDate(routines, 9);
            c.routines.push_back(std::move(r));
        }
        sqlite3_reset(routines);
        // The routine rows are all collected before their children are queried, so the vector no
        // longer grows and the references taken here stay valid. Exercises and their cells follow
        // the same pattern.
        for (RawRoutine& r : c.routines) {
            bindText(exercises, 1, r.identifier);
            while (sqlite3_step(exercises) == SQLITE_ROW) {
                RawExercise e;
                e.identifier = columnText(exercises, 0);
                e.classIdentifier = columnText(exercises, 1);
                e.routineIdentifier = columnText(exercises, 2);
                e.position = sqlite3_column_int64(exercises, 3);
                const QString shade = columnText(exercises, 4);
                // The text goes through the model's parser, so the raw read pays for the colour
                // conversion as well.
                e.shade = EssentialsExercise::shadeFromColumnValue(kit::SqlValue(shade));
                e.divider = sqlite3_column_int64(exercises, 5) != 0;
                e.createdAt = columnDate(exercises, 6);
                e.updatedAt = columnDate(exercises, 7);
                r.exercises.push_back(std::move(e));
            }
            sqlite3_reset(exercises);
            for (RawExercise& e : r.exercises) {
                bindText(columns, 1, e.identifier);
                while (sqlite3_step(columns) == SQLITE_ROW)
                    e.columns.push_back({columnText(columns, 0), columnText(columns, 1),
                                         columnText(columns, 3), sqlite3_column_int64(columns, 2),
                                         columnDate(columns, 4), columnDate(columns, 5)});
                sqlite3_reset(columns);
            }
            r.guide = readGuide(EssentialsKeys::routineKey(r.identifier));
        }
        c.guide = readGuide(EssentialsKeys::classKey(id));

        bindText(playlist, 1, c.playlistIdentifier);
        if (sqlite3_step(playlist) == SQLITE_ROW) {
            c.playlistTitle = columnText(playlist, 1);
            c.mode = columnText(playlist, 2);
        }
        sqlite3_reset(playlist);
        // Join rows give the order of the tracks, and the tracks are then fetched one by one in
        // that order. An identifier without a Track row is skipped, which the track count check in
        // BM_ClassReadRaw would catch.
        std::vector<QString> trackIds;
        bindText(joins, 1, c.playlistIdentifier);
        while (sqlite3_step(joins) == SQLITE_ROW)
            trackIds.push_back(columnText(joins, 2));
        sqlite3_reset(joins);
        for (const QString& t : trackIds) {
            bindText(track, 1, t);
            if (sqlite3_step(track) == SQLITE_ROW)
                c.tracks.push_back(
                    {columnText(track, 0), columnText(track, 1), columnText(track, 2),
                     columnText(track, 7), columnText(track, 8), sqlite3_column_int64(track, 3),
                     sqlite3_column_int64(track, 4), sqlite3_column_int64(track, 5),
                     sqlite3_column_int64(track, 6), sqlite3_column_int64(track, 10),
                     columnUrl(track, 9), columnDate(track, 11), columnDate(track, 12)});
            sqlite3_reset(track);
        }
        return c;
    }

    sqlite3_stmt *cls, *routines, *exercises, *columns, *guide, *playlist, *joins, *track;
};

// --- benchmarks --------------------------------------------------------------------------

void BM_ClassReadStores(benchmark::State& state) {
    Database db;
    {
        // The inner scope destroys these stores and the saved models before timing starts, so
        // nothing they hold can serve the reads below.
        Stores s;
        saveThroughStores(s, serverClass(), serverPlaylist());
    }
    for (auto _ : state) {
        // Fresh stores, and nobody holds a record: every row is read again.
        Stores s;
        // Creating and destroying the stores and the records falls inside the loop body, so the
        // time covers setup, reading and release together.
        const auto cls = s.classes.classWithIdentifier(ClassId);
        const auto playlist = s.playlists.playlistWithIdentifier(cls->playlistIdentifier());
        // The checks follow the last routine to its last exercise and that one's cells, and abort
        // on a wrong count, so a read that stopped early cannot pass as a fast one.
        if (cls->routines().size() != Routines || playlist->tracks().size() != Tracks ||
            cls->routines().back()->exercises().size() != Exercises ||
            cls->routines().back()->exercises().back()->columns().size() != Cells)
            std::abort();
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(cls.get());
    }
}

void BM_ClassReadRaw(benchmark::State& state) {
    Database db;
    {
        Stores s;
        // The rows are written through the stores here too, so both read benchmarks read data
        // produced by the same code.
        saveThroughStores(s, serverClass(), serverPlaylist());
    }
    // The app's connection is closed before the raw one opens the same file, leaving the raw
    // reader as its only user.
    kit::RecordStore::close();
    sqlite3* raw = rawOpen(db.path());
    {
        // Statements are prepared once outside the loop, so the raw time holds only binding,
        // stepping and converting values. The enclosing scope finalizes them before the connection
        // is closed.
        RawReader reader(raw);
        for (auto _ : state) {
            // The result is freed at the end of each pass, inside the measured time, just as the
            // records are on the store side.
            const RawClass c = reader.read(ClassId);
            if (c.routines.size() != Routines || c.tracks.size() != Tracks ||
                c.routines.back().exercises.back().columns.size() != Cells)
                std::abort();
            benchmark::DoNotOptimize(c.routines.data());
        }
    }
    sqlite3_close_v2(raw);
}

void BM_ClassSaveStores(benchmark::State& state) {
    for (auto _ : state) {
        // Each pass saves into a new database, so every one inserts the same rows into an equally
        // empty file instead of updating those of the pass before. Setup and teardown run with the
        // clock stopped.
        state.PauseTiming();
        auto db = std::make_unique<Database>();
        auto cls = serverClass();
        auto playlist = serverPlaylist();
        auto stores = std::make_unique<Stores>();
        state.ResumeTiming();
        saveThroughStores(*stores, cls, playlist);
        state.PauseTiming();
        // Teardown order matters: the stores go first, then the models, and last the Database,
        // which closes the store and deletes the file. The unique_ptrs exist so that this happens
        // while timing is paused rather than at the end of the scope.
        stores.reset();
        cls.reset();
        playlist.reset();
        db.reset();
        state.ResumeTiming();
    }
}

void BM_ClassSaveRaw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Database>();
        // Creating the Database set up the tables; its connection is then closed so that the raw
        // connection works on the file alone.
        kit::RecordStore::close();
        sqlite3* raw = rawOpen(db->path());
        auto cls = serverClass();
        auto playlist = serverPlaylist();
        state.ResumeTiming();
        insertRaw(raw, *cls, *playlist);
        state.PauseTiming();
        // Has to come before db.reset(), which removes the directory holding the open file.
        sqlite3_close_v2(raw);
        db.reset();
        state.ResumeTiming();
    }
}

// Both sides of a ratio ask for the same number of iterations, 20 for reads and 10 for saves. The
// function names reappear as text in main's printRatio calls, so renaming one means changing both
// places.
BENCHMARK(BM_ClassReadStores)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(20));
BENCHMARK(BM_ClassReadRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(20));
BENCHMARK(BM_ClassSaveStores)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(10));
BENCHMARK(BM_ClassSaveRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::rounds(10));

} // namespace

int main(int argc, char** argv) {
    // Created first and therefore destroyed last, so the Qt application object outlives the
    // environment and everything the benchmarks create.
    QCoreApplication app(argc, argv);
    kit::Log::setMaximumLevel(kit::Log::Level::Information);
    // The stores reach the app's services (configuration, artwork prefetch) through the
    // composition root, as in the app.
    AppTestEnvironment env(AppTestEnvironment::Root);
    // Stops with exit code 1 before anything is measured if the environment could not be set up.
    if (!env.isReady()) {
        std::fprintf(stderr, "bench_content_store: %s\n", qPrintable(env.errorString()));
        return 1;
    }
    // Receives the addresses of argc and argv, so it can take its own options out of the command
    // line. The 7 is the number of repetitions.
    bench::initialize(&argc, argv, 7);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOne class of %d routines x %d rows x %d cells, %d tracks:\n", Routines,
                Exercises, Cells, Tracks);
    // Must follow the run, since the reporter needs the results of both benchmarks. The last
    // argument is the goal: a store median of 30 ms against a raw median of 20 ms is a ratio of
    // 1.5 and lies within 2.
    reporter.printRatio("class read from cold caches, stores / raw statements",
                        "BM_ClassReadStores", "BM_ClassReadRaw", 2);
    reporter.printRatio("whole-class save, stores / raw inserts", "BM_ClassSaveStores",
                        "BM_ClassSaveRaw", 2);
    return 0;
}
