#pragma once

#include "Services/Storage/VLRecord.h"

#include <QString>

/// The place of one track in one playlist. Saved without a key, it gets the record layer's
/// random key; join records are never updated, only deleted and made anew.
class PlaylistTrack : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString pk() const { return m_pk; }
    void setPk(const QString& v) { m_pk = v; }
    QString playlistIdentifier() const { return m_playlistIdentifier; }
    void setPlaylistIdentifier(const QString& v) { m_playlistIdentifier = v; }
    QString trackIdentifier() const { return m_trackIdentifier; }
    void setTrackIdentifier(const QString& v) { m_trackIdentifier = v; }
    /// The track's 0-based index in the playlist.
    quint64 position() const { return m_position; }
    void setPosition(quint64 v) { m_position = v; }

private:
    QString m_pk;
    QString m_playlistIdentifier;
    QString m_trackIdentifier;
    quint64 m_position = 0;
};
