#pragma once

#include "Services/API/VLBaseAPIModel.h"

#include <QDateTime>
#include <QString>

#include <memory>

class Subscription;

/// The "subscription" object of a reply.
struct SubscriptionAPIModelV1 : VLBaseAPIModel {
    kit::JsonField<QString> identifier; ///< "id", a number, kept as decimal text
    kit::JsonField<double> price;
    kit::JsonField<QString> currency;
    kit::JsonField<double> userPrice;
    kit::JsonField<QString> userCurrency;
    kit::JsonField<QString> userCurrencySymbol;
    kit::JsonField<QString> status;
    kit::JsonField<QDateTime> expiry;
    kit::JsonField<QDateTime> serverTime;
    kit::JsonField<double> nextBillingPeriodAmount; ///< read, not kept
    kit::JsonField<qint64> pauseMonthsLeft;

    static void describe(kit::JsonMapping<SubscriptionAPIModelV1>& m);

    /// A new, unsaved Subscription with this model's values.
    std::shared_ptr<Subscription> subscription() const;
};
