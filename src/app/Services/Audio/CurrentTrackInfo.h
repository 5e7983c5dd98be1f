#pragma once

#include <memory>

class Track;

/// A snapshot of the audio service's current track, position and 1-based index.
struct CurrentTrackInfo {
    /// The current track; null when there is none.
    std::shared_ptr<Track> track;
    /// The engine's seconds played when the snapshot was made.
    double amountPlayed = 0;
    /// The current index + 1.
    unsigned trackIndex = 0;
};
