#pragma once

#include "Services/Storage/VLRecord.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

/// One entry of the catalogue grid. Its key is the class's server id as decimal text, the
/// same key as the EssentialsClass of that class.
class EssentialsClassSummary : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }
    /// Stores the release date and both server times as date text too.
    void setupDateFields() const override;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QDateTime releaseDate() const { return m_releaseDate; }
    void setReleaseDate(const QDateTime& v) { m_releaseDate = v; }
    QUrl artworkURL() const { return m_artworkText.isNull() ? QUrl() : QUrl(m_artworkText); }
    void setArtworkURL(const QUrl& v) {
        m_artworkText = v.isEmpty() ? QString() : v.toString(QUrl::FullyEncoded);
    }
    /// The artwork's address as the store keeps it (fully encoded; null when there is none).
    /// The record holds this form, so that a page of summaries is stored and compared without
    /// each address being parsed and written out again.
    QString artworkText() const { return m_artworkText; }
    void setArtworkText(const QString& v) { m_artworkText = v; }
    QString programIdentifier() const { return m_programIdentifier; }
    void setProgramIdentifier(const QString& v) { m_programIdentifier = v; }
    QDateTime serverCreatedAt() const { return m_serverCreatedAt; }
    void setServerCreatedAt(const QDateTime& v) { m_serverCreatedAt = v; }
    QDateTime serverUpdatedAt() const { return m_serverUpdatedAt; }
    void setServerUpdatedAt(const QDateTime& v) { m_serverUpdatedAt = v; }

    /// Copies the server fields of `server` onto this record, absent values included; the key
    /// and the local stamps stay. Does not save.
    void applyServerChanges(const EssentialsClassSummary& server);

private:
    QString m_identifier;
    QString m_title;
    QDateTime m_releaseDate;
    QString m_artworkText;
    QString m_programIdentifier;
    QDateTime m_serverCreatedAt;
    QDateTime m_serverUpdatedAt;
};
