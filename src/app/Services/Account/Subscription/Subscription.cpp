/*
 * Maps the subscription's properties to named record fields and stamps each row as it is inserted.
 */
#include "Services/Account/Subscription/Subscription.h"

using kit::field;

const kit::RecordClass& Subscription::staticRecordClass() {
    using S = Subscription;
    // Built once, on the first call, and shared by all instances. A new property needs an entry
    // here as well as its accessors, or it is not part of this mapping.
    static const kit::RecordClass cls = kit::RecordClass::make<S>(
        QStringLiteral("Subscription"), QStringLiteral("identifier"),
        {field(QStringLiteral("identifier"), &S::identifier, &S::setIdentifier),
         field(QStringLiteral("status"), &S::status, &S::setStatus),
         field(QStringLiteral("expiry"), &S::expiry, &S::setExpiry),
         field(QStringLiteral("serverTime"), &S::serverTime, &S::setServerTime),
         field(QStringLiteral("price"), &S::price, &S::setPrice),
         field(QStringLiteral("currency"), &S::currency, &S::setCurrency),
         field(QStringLiteral("userPrice"), &S::userPrice, &S::setUserPrice),
         field(QStringLiteral("userCurrency"), &S::userCurrency, &S::setUserCurrency),
         field(QStringLiteral("userCurrencySymbol"), &S::userCurrencySymbol,
               &S::setUserCurrencySymbol),
         field(QStringLiteral("pauseMonthsLeft"), &S::pauseMonthsLeft, &S::setPauseMonthsLeft),
         field(QStringLiteral("createdAt"), &S::createdAt, &S::setCreatedAt)});
    return cls;
}

bool Subscription::willInsert() {
    // Overwrites any value set earlier. As each successful fetch inserts a new row, this is the
    // device's time of the latest stored fetch, unlike serverTime.
    m_createdAt = QDateTime::currentDateTimeUtc();
    return true;
}
