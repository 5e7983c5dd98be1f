#pragma once

#include "kit/ui/NavigationController.h"

/// The app's root navigation controller: the window's root screen from start-up on.
class VortelaneNavigationController : public kit::NavigationController {
    Q_OBJECT
public:
    static inline const QString RotationFeature = QStringLiteral("rotation");

    using kit::NavigationController::NavigationController;

    /// Every orientation but upside down when the feature "rotation" is on, else portrait.
    int supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }
};
