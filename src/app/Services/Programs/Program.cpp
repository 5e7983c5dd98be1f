/*
 * Ties a program record to the record store: the field table names what is stored and through
 * which getter and setter, with the identifier as key. A server copy is merged field by field, and
 * two hooks of the record layer stamp the dates. A new server field needs an entry in both the
 * table and the merge, or it is not stored or not updated.
 */
#include "Services/Programs/Program.h"

using kit::field;

const kit::RecordClass& Program::staticRecordClass() {
    using P = Program;
    // Built once, on the first call, even when threads race for it. The two dates have no entry
    // here, so they are not stored.
    static const kit::RecordClass cls = kit::RecordClass::make<P>(
        QStringLiteral("Program"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &P::identifier, &P::setIdentifier),
         field(QStringLiteral("ordinal"), &P::ordinal, &P::setOrdinal),
         field(QStringLiteral("name"), &P::name, &P::setName),
         field(QStringLiteral("masterTemplate"), &P::masterTemplate, &P::setMasterTemplate),
         field(QStringLiteral("templateKey"), &P::templateKey, &P::setTemplateKey),
         field(QStringLiteral("customerTemplateIdentifier"), &P::customerTemplateIdentifier,
               &P::setCustomerTemplateIdentifier),
         field(QStringLiteral("unlockTitle"), &P::unlockTitle, &P::setUnlockTitle),
         field(QStringLiteral("unlockBody"), &P::unlockBody, &P::setUnlockBody),
         field(QStringLiteral("unlockArtwork"), &P::unlockArtwork, &P::setUnlockArtwork),
         field(QStringLiteral("unlockVideo"), &P::unlockVideo, &P::setUnlockVideo)});
    return cls;
}

void Program::mergeUpdatesFromServerProgram(const Program& server) {
    m_identifier = server.m_identifier;
    // The ordinal is merged too, so a program that moved in the server's list also moves in the
    // stored order once it is saved.
    m_ordinal = server.m_ordinal;
    m_name = server.m_name;
    m_masterTemplate = server.m_masterTemplate;
    m_templateKey = server.m_templateKey;
    m_customerTemplateIdentifier = server.m_customerTemplateIdentifier;
    m_unlockTitle = server.m_unlockTitle;
    m_unlockBody = server.m_unlockBody;
    m_unlockArtwork = server.m_unlockArtwork;
    m_unlockVideo = server.m_unlockVideo;
}

bool Program::willInsert() {
    m_createdAt = QDateTime::currentDateTimeUtc();
    m_updatedAt = m_createdAt;
    return true;
}

bool Program::willUpdate() {
    m_updatedAt = QDateTime::currentDateTimeUtc();
    return true;
}
