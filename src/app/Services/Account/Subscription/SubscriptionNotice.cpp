/*
 * Maps a notice's identifier, time and type to stored fields and assigns the identifier on insert.
 */
#include "Services/Account/Subscription/SubscriptionNotice.h"

#include <QUuid>

using kit::field;

const kit::RecordClass& SubscriptionNotice::staticRecordClass() {
    using S = SubscriptionNotice;
    static const kit::RecordClass cls = kit::RecordClass::make<S>(
        QStringLiteral("SubscriptionNotice"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &S::identifier, &S::setIdentifier),
         field(QStringLiteral("time"), &S::time, &S::setTime),
         field(QStringLiteral("type"), &S::type, &S::setType)});
    return cls;
}

bool SubscriptionNotice::willInsert() {
    // A fresh UUID overwrites any earlier identifier; time and type are left as the caller set
    // them.
    m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return true;
}
