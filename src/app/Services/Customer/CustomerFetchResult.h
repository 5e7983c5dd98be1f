#pragma once

#include <QImage>
#include <QMetaType>
#include <QUrl>

/// The customer picked in the preview app's picker, kept in SharedData under
/// "com.vortelane.SharedData.pellum_CustomerFetchResult" for the rest of the run. The welcome
/// screen shows its welcome image.
struct CustomerFetchResult {
    QUrl iconURL;
    QUrl welcomeURL;
    /// The downloaded welcome image (portrait) of the customer.
    QImage welcomeImage;
};

Q_DECLARE_METATYPE(CustomerFetchResult)
