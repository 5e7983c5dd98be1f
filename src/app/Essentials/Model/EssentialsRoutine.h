#pragma once

#include "Services/Storage/VLRecord.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class EssentialsExercise;
class EssentialsGuide;

/// A routine of a class, with its guide and exercise rows attached in memory.
class EssentialsRoutine : public VLRecord {
public:
    using Exercises = QList<std::shared_ptr<EssentialsExercise>>;

    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    QString classIdentifier() const { return m_classIdentifier; }
    void setClassIdentifier(const QString& v) { m_classIdentifier = v; }
    /// The routine's index in its class, from 0, in the server's order.
    quint64 position() const { return m_position; }
    void setPosition(quint64 v) { m_position = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QString shortDescription() const { return m_shortDescription; }
    void setShortDescription(const QString& v) { m_shortDescription = v; }
    QString longDescription() const { return m_longDescription; }
    void setLongDescription(const QString& v) { m_longDescription = v; }
    quint64 totalTimeSeconds() const { return m_totalTimeSeconds; }
    void setTotalTimeSeconds(quint64 v) { m_totalTimeSeconds = v; }
    QUrl videoURL() const { return m_videoURL; }
    void setVideoURL(const QUrl& v) { m_videoURL = v; }
    /// In memory only: the guide "routine_<id>", or null.
    std::shared_ptr<EssentialsGuide> guide() const { return m_guide; }
    void setGuide(const std::shared_ptr<EssentialsGuide>& v) { m_guide = v; }
    /// In memory only: the exercise rows in position order.
    Exercises exercises() const { return m_exercises; }
    void setExercises(const Exercises& v) { m_exercises = v; }

    /// Copies every server field of `server`, then its guide and exercise objects.
    void applyServerChanges(const EssentialsRoutine& server);

private:
    QString m_identifier;
    QString m_classIdentifier;
    quint64 m_position = 0;
    QString m_title;
    QString m_shortDescription;
    QString m_longDescription;
    quint64 m_totalTimeSeconds = 0;
    QUrl m_videoURL;
    std::shared_ptr<EssentialsGuide> m_guide;
    Exercises m_exercises;
};
