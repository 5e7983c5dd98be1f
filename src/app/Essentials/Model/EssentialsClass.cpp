/*
 * Binds a class detail to its stored columns and merges a fetched copy into an existing record.
 * The column table pairs each stored name with a getter and setter, while routines and guide have
 * no column and travel only as shared pointers. Neither the table nor the merge saves anything by
 * itself.
 */
#include "Essentials/Model/EssentialsClass.h"

#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsKeys.h"
#include "Essentials/Model/EssentialsRoutine.h"

using kit::field;

const kit::RecordClass& EssentialsClass::staticRecordClass() {
    using C = EssentialsClass;
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    // "identifier" is named as the key; a new persistent member needs an entry here as well as a
    // line in applyServerChanges.
    static const kit::RecordClass cls = kit::RecordClass::make<C>(
        QStringLiteral("EssentialsClass"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &C::identifier, &C::setIdentifier),
         field(QStringLiteral("complete"), &C::complete, &C::setComplete),
         field(QStringLiteral("title"), &C::title, &C::setTitle),
         field(QStringLiteral("status"), &C::status, &C::setStatus),
         field(QStringLiteral("releaseDate"), &C::releaseDate, &C::setReleaseDate),
         field(QStringLiteral("programIdentifier"), &C::programIdentifier,
               &C::setProgramIdentifier),
         field(QStringLiteral("playlistIdentifier"), &C::playlistIdentifier,
               &C::setPlaylistIdentifier),
         field(QStringLiteral("playlistMode"), &C::playlistMode, &C::setPlaylistMode),
         field(QStringLiteral("totalTimeSeconds"), &C::totalTimeSeconds, &C::setTotalTimeSeconds),
         field(QStringLiteral("artworkURL"), &C::artworkURL, &C::setArtworkURL), createdAtColumn(),
         updatedAtColumn(),
         field(QStringLiteral("serverCreatedAt"), &C::serverCreatedAt, &C::setServerCreatedAt),
         field(QStringLiteral("serverUpdatedAt"), &C::serverUpdatedAt, &C::setServerUpdatedAt),
         field(QStringLiteral("purchased"), &C::purchased, &C::setPurchased)});
    return cls;
}

void EssentialsClass::setupDateFields() const {
    // Fills the set only while it is unset, so repeated calls keep the first one.
    if (!_dateFields)
        _dateFields = EssentialsKeys::serverDateFields();
}

// Overwrites without merging: a null or empty value in `server` replaces the one held here. The
// key is copied too, and the createdAt and updatedAt stamps are left alone.
void EssentialsClass::applyServerChanges(const EssentialsClass& server) {
    m_identifier = server.m_identifier;
    m_complete = server.m_complete;
    m_title = server.m_title;
    m_status = server.m_status;
    m_releaseDate = server.m_releaseDate;
    m_programIdentifier = server.m_programIdentifier;
    m_playlistIdentifier = server.m_playlistIdentifier;
    m_playlistMode = server.m_playlistMode;
    m_totalTimeSeconds = server.m_totalTimeSeconds;
    m_artworkURL = server.m_artworkURL;
    m_purchased = server.m_purchased;
    m_serverCreatedAt = server.m_serverCreatedAt;
    m_serverUpdatedAt = server.m_serverUpdatedAt;
    // Copies pointers, not objects: afterwards both records share the same guide and routines, and
    // a change made through one shows in the other.
    m_guide = server.m_guide;
    m_routines = server.m_routines;
}
