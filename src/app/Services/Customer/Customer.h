#pragma once

#include "Services/Brand/Brand.h"

#include <QJsonObject>

#include <memory>

/// A customer fetched for the preview app: its brand, built from the server's reply, and the
/// reply's icon, launch-screen and welcome-screen objects as the server sent them.
struct Customer {
    std::shared_ptr<Brand> brand;
    /// "display_name", "url_76x76@2x" and whatever else the server sends.
    QJsonObject icon;
    QJsonObject launchScreens;
    /// "url_" followed by a launch size text, to the URL text of that size's welcome image.
    QJsonObject welcomeScreens;
};
