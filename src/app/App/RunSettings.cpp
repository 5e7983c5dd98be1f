/*
 * Turns two environment variables into kit-wide settings. An audio value other than "silent",
 * ignoring case and outer spaces, selects the default output.
 */
#include "App/RunSettings.h"

#include "kit/media/GStreamerAudioEngine.h"
#include "kit/ui/StartupTrace.h"

#include <QtGlobal>

void RunSettings::applyToKit() {
    using Output = kit::GStreamerAudioEngine::Options::Output;
    const bool silent = qgetenv(AudioOutputVariable).trimmed().toLower() == "silent";
    kit::GStreamerAudioEngine::setStandardOutput(silent ? Output::Silent : Output::Default);
    // Only presence counts: even an empty value or "0" turns the markers on.
    kit::StartupTrace::setPrintsMarkers(qEnvironmentVariableIsSet(FirstFrameMarkerVariable));
}
