#pragma once

#include "Services/Storage/VLRecord.h"

#include <QString>
#include <QUrl>

/// A music track of a class playlist.
class Track : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QString artist() const { return m_artist; }
    void setArtist(const QString& v) { m_artist = v; }
    /// The length in whole seconds as the server states it.
    quint64 durationSeconds() const { return m_durationSeconds; }
    void setDurationSeconds(quint64 v) { m_durationSeconds = v; }
    quint64 bpm() const { return m_bpm; }
    void setBpm(quint64 v) { m_bpm = v; }
    quint64 playCount() const { return m_playCount; }
    void setPlayCount(quint64 v) { m_playCount = v; }
    quint64 likesCount() const { return m_likesCount; }
    void setLikesCount(quint64 v) { m_likesCount = v; }
    QString genre() const { return m_genre; }
    void setGenre(const QString& v) { m_genre = v; }
    QString category() const { return m_category; }
    void setCategory(const QString& v) { m_category = v; }
    /// Where the audio file is downloaded from.
    QUrl audioURL() const { return m_audioURL; }
    void setAudioURL(const QUrl& v) { m_audioURL = v; }
    /// The expected size of the audio file; 0 when the server gives none.
    quint64 bytes() const { return m_bytes; }
    void setBytes(quint64 v) { m_bytes = v; }
    /// In memory only: the length the audio engine measured.
    double calculatedDurationSeconds() const { return m_calculatedDurationSeconds; }
    void setCalculatedDurationSeconds(double v) { m_calculatedDurationSeconds = v; }

    /// Copies the server fields of `server` onto this track; the audio URL only when the
    /// server copy has one. The stamps and the measured length stay.
    void apply(const Track& server);

private:
    QString m_identifier;
    QString m_title;
    QString m_artist;
    quint64 m_durationSeconds = 0;
    quint64 m_bpm = 0;
    quint64 m_playCount = 0;
    quint64 m_likesCount = 0;
    QString m_genre;
    QString m_category;
    QUrl m_audioURL;
    quint64 m_bytes = 0;
    double m_calculatedDurationSeconds = 0;
};
