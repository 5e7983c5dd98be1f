#pragma once

/// The settings of a run that come from the environment and that the kit needs: the app
/// reads them and hands them to the kit (the kit reads none of the app's variables).
///   VL_AUDIO_OUTPUT=silent      the audio engine plays into a sink that is heard nowhere
///   VL_FIRST_FRAME_MARKER (set) the first frame and first Discover tile are announced on
///                               standard output ("first-frame", "first-tile")
namespace RunSettings {

inline constexpr const char* AudioOutputVariable = "VL_AUDIO_OUTPUT";
inline constexpr const char* FirstFrameMarkerVariable = "VL_FIRST_FRAME_MARKER";

/// Reads the variables and hands them to the kit. The composition root calls it when it is
/// made, before any service.
void applyToKit();

} // namespace RunSettings
