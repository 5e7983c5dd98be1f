#pragma once

#include "Services/Storage/VLRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsGuide;
class EssentialsRoutine;

/// The stored detail of one class, with its routines and guide attached in memory.
class EssentialsClass : public VLRecord {
public:
    using Routines = QList<std::shared_ptr<EssentialsRoutine>>;

    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }
    /// Stores the release date and both server times as date text too.
    void setupDateFields() const override;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    /// The server's mark that this detail is complete.
    bool complete() const { return m_complete; }
    void setComplete(bool v) { m_complete = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    /// The server's status text; stored and copied, never interpreted.
    QString status() const { return m_status; }
    void setStatus(const QString& v) { m_status = v; }
    QDateTime releaseDate() const { return m_releaseDate; }
    void setReleaseDate(const QDateTime& v) { m_releaseDate = v; }
    QString programIdentifier() const { return m_programIdentifier; }
    void setProgramIdentifier(const QString& v) { m_programIdentifier = v; }
    QString playlistIdentifier() const { return m_playlistIdentifier; }
    void setPlaylistIdentifier(const QString& v) { m_playlistIdentifier = v; }
    /// "INTEGRATED", "NONE", another mode, or null.
    QString playlistMode() const { return m_playlistMode; }
    void setPlaylistMode(const QString& v) { m_playlistMode = v; }
    quint64 totalTimeSeconds() const { return m_totalTimeSeconds; }
    void setTotalTimeSeconds(quint64 v) { m_totalTimeSeconds = v; }
    QUrl artworkURL() const { return m_artworkURL; }
    void setArtworkURL(const QUrl& v) { m_artworkURL = v; }
    bool purchased() const { return m_purchased; }
    void setPurchased(bool v) { m_purchased = v; }
    QDateTime serverCreatedAt() const { return m_serverCreatedAt; }
    void setServerCreatedAt(const QDateTime& v) { m_serverCreatedAt = v; }
    QDateTime serverUpdatedAt() const { return m_serverUpdatedAt; }
    void setServerUpdatedAt(const QDateTime& v) { m_serverUpdatedAt = v; }
    /// In memory only: the routines in position order.
    Routines routines() const { return m_routines; }
    void setRoutines(const Routines& v) { m_routines = v; }
    /// In memory only: the guide "class_<id>", or null.
    std::shared_ptr<EssentialsGuide> guide() const { return m_guide; }
    void setGuide(const std::shared_ptr<EssentialsGuide>& v) { m_guide = v; }

    /// Copies every server field of `server`, then its guide and routine objects.
    void applyServerChanges(const EssentialsClass& server);

private:
    QString m_identifier;
    bool m_complete = false;
    QString m_title;
    QString m_status;
    QDateTime m_releaseDate;
    QString m_programIdentifier;
    QString m_playlistIdentifier;
    QString m_playlistMode;
    quint64 m_totalTimeSeconds = 0;
    QUrl m_artworkURL;
    bool m_purchased = false;
    QDateTime m_serverCreatedAt;
    QDateTime m_serverUpdatedAt;
    Routines m_routines;
    std::shared_ptr<EssentialsGuide> m_guide;
};
