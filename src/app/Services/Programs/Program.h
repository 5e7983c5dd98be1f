#pragma once

#include "kit/store/RecordClass.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

/// One of the studio's programs, stored in the server's order (`ordinal`).
class Program : public kit::Record {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    /// Position in the server's list, from 0.
    quint64 ordinal() const { return m_ordinal; }
    void setOrdinal(quint64 v) { m_ordinal = v; }
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    /// "ESSENTIALS" or "UNIVERSAL".
    QString masterTemplate() const { return m_masterTemplate; }
    void setMasterTemplate(const QString& v) { m_masterTemplate = v; }
    /// The row layout key of the program's exercise rows ("TEMPLATE_A" ... "TEMPLATE_D").
    QString templateKey() const { return m_templateKey; }
    void setTemplateKey(const QString& v) { m_templateKey = v; }
    QString customerTemplateIdentifier() const { return m_customerTemplateIdentifier; }
    void setCustomerTemplateIdentifier(const QString& v) { m_customerTemplateIdentifier = v; }
    QString unlockTitle() const { return m_unlockTitle; }
    void setUnlockTitle(const QString& v) { m_unlockTitle = v; }
    QString unlockBody() const { return m_unlockBody; }
    void setUnlockBody(const QString& v) { m_unlockBody = v; }
    QUrl unlockArtwork() const { return m_unlockArtwork; }
    void setUnlockArtwork(const QUrl& v) { m_unlockArtwork = v; }
    QUrl unlockVideo() const { return m_unlockVideo; }
    void setUnlockVideo(const QUrl& v) { m_unlockVideo = v; }
    /// In memory only.
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }

    /// Copies every server field of `server` onto this record, empty values included; the
    /// two dates stay. Does not save.
    void mergeUpdatesFromServerProgram(const Program& server);

protected:
    bool willInsert() override;
    bool willUpdate() override;

private:
    QString m_identifier;
    quint64 m_ordinal = 0;
    QString m_name;
    QString m_masterTemplate;
    QString m_templateKey;
    QString m_customerTemplateIdentifier;
    QString m_unlockTitle;
    QString m_unlockBody;
    QUrl m_unlockArtwork;
    QUrl m_unlockVideo;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};
