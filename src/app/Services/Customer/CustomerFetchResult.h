#pragma once

#include "Services/Customer/Customer.h"

#include <QImage>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

/// The customer picked in the preview app's picker, kept in SharedData under
/// "com.vortelane.SharedData.pellum_CustomerFetchResult" for the rest of the run. The welcome
/// screen shows its welcome image.
struct CustomerFetchResult {
    std::shared_ptr<const Customer> customer;
    /// The app icon's URL text (http or https only); none when the server gave none.
    std::optional<QString> iconURL;
    /// The welcome image's URL text for this device (http or https only); none when the
    /// server has none for its size.
    std::optional<QString> welcomeURL;
    /// The downloaded welcome image (portrait) of the customer, set by the screen that
    /// downloads it.
    QImage welcomeImage;
};

Q_DECLARE_METATYPE(CustomerFetchResult)
