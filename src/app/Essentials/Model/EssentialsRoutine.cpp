/*
 * Declares the stored fields of a routine and copies one routine's state over another. The guide
 * and the exercise rows are not in the field table, so storing the routine's own fields does not
 * cover them.
 */
#include "Essentials/Model/EssentialsRoutine.h"

#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsGuide.h"

using kit::field;

const kit::RecordClass& EssentialsRoutine::staticRecordClass() {
    using R = EssentialsRoutine;
    static const kit::RecordClass cls = kit::RecordClass::make<R>(
        QStringLiteral("EssentialsRoutine"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &R::identifier, &R::setIdentifier),
         field(QStringLiteral("classIdentifier"), &R::classIdentifier, &R::setClassIdentifier),
         field(QStringLiteral("position"), &R::position, &R::setPosition),
         field(QStringLiteral("title"), &R::title, &R::setTitle),
         field(QStringLiteral("longDescription"), &R::longDescription, &R::setLongDescription),
         field(QStringLiteral("shortDescription"), &R::shortDescription, &R::setShortDescription),
         field(QStringLiteral("totalTimeSeconds"), &R::totalTimeSeconds, &R::setTotalTimeSeconds),
         field(QStringLiteral("videoURL"), &R::videoURL, &R::setVideoURL), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

// The key is replaced too, along with the class identifier and the position, so `server` must have
// those set before this is called.
void EssentialsRoutine::applyServerChanges(const EssentialsRoutine& server) {
    m_identifier = server.m_identifier;
    m_position = server.m_position;
    m_classIdentifier = server.m_classIdentifier;
    m_title = server.m_title;
    m_shortDescription = server.m_shortDescription;
    m_longDescription = server.m_longDescription;
    m_totalTimeSeconds = server.m_totalTimeSeconds;
    m_videoURL = server.m_videoURL;
    // The pointers are copied, not the objects: both routines then share one guide and the same
    // rows. A null guide or an empty list in `server` clears what was attached here.
    m_guide = server.m_guide;
    m_exercises = server.m_exercises;
}
