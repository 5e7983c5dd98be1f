/*
 * Ties each stored field name of a Download to its getter and setter, so the record store can read
 * and write it.
 */
#include "Services/Download/Download.h"

using kit::field;

const kit::RecordClass& Download::staticRecordClass() {
    using D = Download;
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid for recordClass() too.
    static const kit::RecordClass cls = kit::RecordClass::make<D>(
        QStringLiteral("Download"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &D::identifier, &D::setIdentifier),
         field(QStringLiteral("url"), &D::url, &D::setUrl),
         field(QStringLiteral("session"), &D::session, &D::setSession),
         field(QStringLiteral("bytes"), &D::bytes, &D::setBytes),
         field(QStringLiteral("error"), &D::error, &D::setError),
         field(QStringLiteral("errorCode"), &D::errorCode, &D::setErrorCode), createdAtColumn(),
         updatedAtColumn()});
    return cls;
}
