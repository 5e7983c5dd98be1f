#pragma once

#include "Services/Storage/VLRecord.h"

#include <QString>
#include <QUrl>

/// The written guide of a class ("class_<class id>") or of a routine ("routine_<routine
/// id>"); the key comes from its owner, never from the server's own guide id.
class EssentialsGuide : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QString body() const { return m_body; }
    void setBody(const QString& v) { m_body = v; }
    QUrl artworkURL() const { return m_artworkURL; }
    void setArtworkURL(const QUrl& v) { m_artworkURL = v; }
    QUrl videoURL() const { return m_videoURL; }
    void setVideoURL(const QUrl& v) { m_videoURL = v; }

    /// Copies the key and the four server fields of `server`, absent values included.
    void applyServerChanges(const EssentialsGuide& server);

private:
    QString m_identifier;
    QString m_title;
    QString m_body;
    QUrl m_artworkURL;
    QUrl m_videoURL;
};
