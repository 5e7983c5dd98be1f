/*
 * Declares the stored fields of a guide and copies one guide's content over another. The field
 * table is built on the first call and shared by every later one.
 */
#include "Essentials/Model/EssentialsGuide.h"

using kit::field;

const kit::RecordClass& EssentialsGuide::staticRecordClass() {
    using G = EssentialsGuide;
    static const kit::RecordClass cls = kit::RecordClass::make<G>(
        QStringLiteral("EssentialsGuide"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &G::identifier, &G::setIdentifier),
         field(QStringLiteral("title"), &G::title, &G::setTitle),
         field(QStringLiteral("body"), &G::body, &G::setBody),
         field(QStringLiteral("artworkURL"), &G::artworkURL, &G::setArtworkURL),
         field(QStringLiteral("videoURL"), &G::videoURL, &G::setVideoURL), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}

// This replaces the key as well, so the guide takes the identity of `server`. The created and
// updated dates are not copied here.
void EssentialsGuide::applyServerChanges(const EssentialsGuide& server) {
    m_identifier = server.m_identifier;
    m_artworkURL = server.m_artworkURL;
    m_body = server.m_body;
    m_title = server.m_title;
    m_videoURL = server.m_videoURL;
}
