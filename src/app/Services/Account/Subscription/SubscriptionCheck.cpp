/*
 * Maps the record of one fetch outcome to its stored fields and gives each row its key on insert.
 */
#include "Services/Account/Subscription/SubscriptionCheck.h"

#include <QUuid>

using kit::field;

const kit::RecordClass& SubscriptionCheck::staticRecordClass() {
    using S = SubscriptionCheck;
    static const kit::RecordClass cls = kit::RecordClass::make<S>(
        QStringLiteral("SubscriptionCheck"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &S::identifier, &S::setIdentifier),
         field(QStringLiteral("time"), &S::time, &S::setTime),
         field(QStringLiteral("result"), &S::result, &S::setResult)});
    return cls;
}

bool SubscriptionCheck::willInsert() {
    // Replaces any identifier set before, so every insert makes a row of its own.
    m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return true;
}
