#pragma once

#include <memory>

class EssentialsClass;
class EssentialsClassService;
class EssentialsExerciseService;
class EssentialsGuideService;
class EssentialsRoutineService;
class Playlist;
class PlaylistCache;
class PlaylistService;
namespace kit {
class Database;
}

/// Stores a class detail from the server whole: the class with its routines, exercises,
/// exercise columns, guides and (when given) its playlist, all of it or nothing. The one
/// writer of a whole class: the catalogue sync stores class details with it.
///
/// Before the writes, the owners and order are set on the records: each routine's class and
/// position, each exercise's routine, class and position, each column's exercise and
/// position, and the guide keys (EssentialsKeys::classKey, EssentialsKeys::routineKey). The
/// stored routines, exercises and columns that the class no longer has are removed. Nothing
/// written goes into the stores' caches (WriteCaching::Skip), and entries it replaces are
/// dropped: the caches keep what screens read. Main thread only (the stores' rule); the
/// stores must outlive the writer.
class EssentialsClassWriter {
public:
    EssentialsClassWriter(EssentialsClassService& classes, EssentialsRoutineService& routines,
                          EssentialsExerciseService& exercises, EssentialsGuideService& guides,
                          PlaylistService& playlists, PlaylistCache& playlistCache);
    EssentialsClassWriter(const EssentialsClassWriter&) = delete;
    EssentialsClassWriter& operator=(const EssentialsClassWriter&) = delete;

    /// Writes everything in one transaction on the open database (inside a database block).
    /// False when any write failed: the transaction is rolled back and the stores' cached
    /// entries of the class, its routines, exercises, guides and playlist are dropped, so that
    /// no cache answers what the file does not hold.
    bool write(const std::shared_ptr<EssentialsClass>& cls,
               const std::shared_ptr<Playlist>& playlist, kit::Database& db);
    /// `write` inside a database block and one notice batch; false also when the database
    /// is not open.
    bool save(const std::shared_ptr<EssentialsClass>& cls,
              const std::shared_ptr<Playlist>& playlist = nullptr);

private:
    bool writeAll(const std::shared_ptr<EssentialsClass>& cls,
                  const std::shared_ptr<Playlist>& playlist, kit::Database& db);
    void forgetCaches(const EssentialsClass& cls, const std::shared_ptr<Playlist>& playlist);

    EssentialsClassService& m_classes;
    EssentialsRoutineService& m_routines;
    EssentialsExerciseService& m_exercises;
    EssentialsGuideService& m_guides;
    PlaylistService& m_playlists;
    PlaylistCache& m_playlistCache;
};
