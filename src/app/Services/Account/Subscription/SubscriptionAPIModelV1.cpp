/*
 * Describes how the reply's subscription object is read into typed fields, then copies those
 * fields into a new record.
 */
#include "Services/Account/Subscription/SubscriptionAPIModelV1.h"

#include "Services/Account/Subscription/Subscription.h"

void SubscriptionAPIModelV1::describe(kit::JsonMapping<SubscriptionAPIModelV1>& m) {
    using Self = SubscriptionAPIModelV1;
    // Adds the base model's own mapping, which this static method hides and which would otherwise
    // be left out.
    VLBaseAPIModel::describe(m);
    // The last name is the key in the reply, given where it differs from the property's. An "id"
    // of 42 is kept as the text "42".
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            kit::JsonTransformers::integerText());
    m.field(&Self::price, QStringLiteral("price"));
    m.field(&Self::currency, QStringLiteral("currency"));
    m.field(&Self::userPrice, QStringLiteral("userPrice"), QStringLiteral("user_price"));
    m.field(&Self::userCurrency, QStringLiteral("userCurrency"), QStringLiteral("user_currency"));
    m.field(&Self::userCurrencySymbol, QStringLiteral("userCurrencySymbol"),
            QStringLiteral("user_currency_symbol"));
    m.field(&Self::status, QStringLiteral("status"));
    m.field(&Self::expiry, QStringLiteral("expiry"), QString(), _dateTransformer());
    m.field(&Self::serverTime, QStringLiteral("serverTime"), QStringLiteral("server_time"),
            _dateTransformer());
    m.field(&Self::nextBillingPeriodAmount, QStringLiteral("nextBillingPeriodAmount"));
    m.field(&Self::pauseMonthsLeft, QStringLiteral("pauseMonthsLeft"),
            QStringLiteral("pause_months_left"));
}

// Most absent values stay absent in the record, so a missing price differs from a price of 0. The
// identifier and the two dates have no optional form there: they become an empty text and invalid
// dates, which readers must expect.
std::shared_ptr<Subscription> SubscriptionAPIModelV1::subscription() const {
    auto s = std::make_shared<Subscription>();
    s->setIdentifier(identifier.valueOr(QString()));
    s->setPrice(price.optional());
    s->setCurrency(currency.optional());
    s->setUserPrice(userPrice.optional());
    s->setUserCurrency(userCurrency.optional());
    s->setUserCurrencySymbol(userCurrencySymbol.optional());
    s->setStatus(status.optional());
    s->setExpiry(expiry.valueOr(QDateTime()));
    s->setServerTime(serverTime.valueOr(QDateTime()));
    s->setPauseMonthsLeft(pauseMonthsLeft.optional());
    return s;
}
