#pragma once

#include <QString>

class AppRoot;

/// Registers the app's storyboards with the storyboard registry: "Launch" (the welcome
/// screen), and stand-ins for "Login" (with "UpdatePassword"), "Essentials" and "Universal"
/// until their screens are built. The factories hand the root's services to the screens
/// they make; "Audio" is the full music player. The root clears the registry when it goes.
class AppStoryboards {
public:
    static inline const QString Launch = QStringLiteral("Launch");
    static inline const QString Login = QStringLiteral("Login");
    static inline const QString UpdatePassword = QStringLiteral("UpdatePassword");
    static inline const QString Essentials = QStringLiteral("Essentials");
    static inline const QString Universal = QStringLiteral("Universal");

    static void registerStoryboards(AppRoot& root);
};
