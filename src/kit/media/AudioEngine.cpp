#include "kit/media/AudioEngine.h"

#include "kit/media/GStreamerAudioEngine.h"

namespace kit {

// Builds the GStreamer engine with the default options of its constructor.
std::unique_ptr<AudioEngine> AudioEngine::create() {
    return std::make_unique<GStreamerAudioEngine>();
}

} // namespace kit
