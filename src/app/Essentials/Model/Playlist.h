#pragma once

#include "Services/Storage/VLRecord.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class Track;

/// A class's music playlist, with its tracks attached in memory in play order.
class Playlist : public VLRecord {
public:
    using Tracks = QList<std::shared_ptr<Track>>;

    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    /// "NONE", "OPEN", "INTEGRATED" or another mode.
    QString mode() const { return m_mode; }
    void setMode(const QString& v) { m_mode = v; }
    /// Not sent by the server: the class's artwork, set before the playlist is stored.
    QUrl artworkURL() const { return m_artworkURL; }
    void setArtworkURL(const QUrl& v) { m_artworkURL = v; }
    /// In memory only: the tracks in play order.
    Tracks tracks() const { return m_tracks; }
    void setTracks(const Tracks& v) { m_tracks = v; }

    /// Copies the title, the mode and the artwork URL of `server`; the attached tracks stay
    /// (the playlist store rebuilds them from the join records).
    void apply(const Playlist& server);

private:
    QString m_identifier;
    QString m_title;
    QString m_mode;
    QUrl m_artworkURL;
    Tracks m_tracks;
};
