/*
 * Ties a catalogue summary to its stored columns, keyed by identifier, and merges a newer server
 * copy into an existing record.
 */
#include "Essentials/Model/EssentialsClassSummary.h"

#include "Essentials/Model/EssentialsKeys.h"

using kit::field;

const kit::RecordClass& EssentialsClassSummary::staticRecordClass() {
    using S = EssentialsClassSummary;
    // Built on the first call and shared by every later one, so the returned reference stays
    // valid.
    static const kit::RecordClass cls = kit::RecordClass::make<S>(
        QStringLiteral("EssentialsClassSummary"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &S::identifier, &S::setIdentifier),
         field(QStringLiteral("title"), &S::title, &S::setTitle),
         field(QStringLiteral("releaseDate"), &S::releaseDate, &S::setReleaseDate),
         field(QStringLiteral("artworkURL"), &S::artworkText, &S::setArtworkText),
         field(QStringLiteral("programIdentifier"), &S::programIdentifier,
               &S::setProgramIdentifier),
         createdAtColumn(), updatedAtColumn(),
         field(QStringLiteral("serverCreatedAt"), &S::serverCreatedAt, &S::setServerCreatedAt),
         field(QStringLiteral("serverUpdatedAt"), &S::serverUpdatedAt, &S::setServerUpdatedAt)});
    return cls;
}

void EssentialsClassSummary::setupDateFields() const {
    // A list already set is kept. Its releaseDate, serverCreatedAt and serverUpdatedAt entries are
    // spelled like the columns above, so a rename has to change both.
    if (!_dateFields)
        _dateFields = EssentialsKeys::serverDateFields();
}

void EssentialsClassSummary::applyServerChanges(const EssentialsClassSummary& server) {
    // Nothing here compares the two keys, so the caller must pair records of the same class. A new
    // server field needs a line here too, or merged records keep its old value.
    m_title = server.m_title;
    m_releaseDate = server.m_releaseDate;
    m_artworkText = server.m_artworkText;
    m_programIdentifier = server.m_programIdentifier;
    m_serverCreatedAt = server.m_serverCreatedAt;
    m_serverUpdatedAt = server.m_serverUpdatedAt;
}
