#pragma once

#include <QString>

class AppRoot;

/// Registers the app's storyboards with the storyboard registry: "Launch" (the welcome
/// screen), "Login" (sign-in, with the password-reset scenes), "Essentials" (the Discover
/// grid, with its "Guide" and "Unlock" scenes), "Audio" (the full music player), and
/// "Universal", whose one screen says that this version does not show the template and leads
/// to the settings. The factories hand the root's services to the screens they make; the
/// root clears the registry when it goes.
class AppStoryboards {
public:
    static inline const QString Launch = QStringLiteral("Launch");
    static inline const QString Login = QStringLiteral("Login");
    static inline const QString RequestingPasswordReset = QStringLiteral("RequestingPasswordReset");
    static inline const QString RequestedPasswordReset = QStringLiteral("RequestedPasswordReset");
    static inline const QString UpdatePassword = QStringLiteral("UpdatePassword");
    static inline const QString Essentials = QStringLiteral("Essentials");
    static inline const QString Universal = QStringLiteral("Universal");

    static void registerStoryboards(AppRoot& root);
};
