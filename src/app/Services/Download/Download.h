#pragma once

#include "Services/Storage/VLRecord.h"

#include <QString>
#include <QUrl>

/// The record of one file in flight. It lives in the download service's memory while its
/// transfer runs and is stored once the transfer has failed or has moved to another
/// session, so that the next start can restart it; it is deleted when its file is placed.
class Download : public VLRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    /// The download identifier of `url`: the lower-case SHA-256 hex of the URL's text, a
    /// dot, and the URL's path extension (empty when none). Also the file's name.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QUrl url() const { return m_url; }
    void setUrl(const QUrl& v) { m_url = v; }
    /// The name of the session that runs the transfer, or ran it last.
    QString session() const { return m_session; }
    void setSession(const QString& v) { m_session = v; }
    quint64 bytes() const { return m_bytes; }
    void setBytes(quint64 v) { m_bytes = v; }
    bool error() const { return m_error; }
    void setError(bool v) { m_error = v; }
    qint64 errorCode() const { return m_errorCode; }
    void setErrorCode(qint64 v) { m_errorCode = v; }

private:
    QString m_identifier;
    QUrl m_url;
    QString m_session;
    quint64 m_bytes = 0;
    bool m_error = false;
    qint64 m_errorCode = 0;
};
