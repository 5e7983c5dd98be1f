/*
 * Works out the allowed orientations from the shared config at each call, so a changed feature
 * counts at the next query; no config means portrait.
 */
#include "Launch/VortelaneNavigationController.h"

#include "Services/Config/ConfigService.h"

#include "kit/ui/Screen.h"

int VortelaneNavigationController::supportedInterfaceOrientations() const {
    const auto config = ConfigService::shared().config();
    return config && config->boolFeatureForKey(RotationFeature)
               ? kit::InterfaceOrientationMaskAllButUpsideDown
               : kit::InterfaceOrientationMaskPortrait;
}
