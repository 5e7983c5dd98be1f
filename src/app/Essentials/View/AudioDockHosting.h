#pragma once

#include <QRect>

#include <functional>

class QWidget;

namespace kit {
class ViewController;
}

/// A screen that carries the audio dock in its navigation toolbar.
class AudioDockHost {
public:
    virtual ~AudioDockHost() = default;
    /// The dock was tapped: the host opens the full player.
    virtual void openAudioPlayer() = 0;
    /// The audio state changed: the host looks at its dock again.
    virtual void playerStateChanged() = 0;
};

/// How dock hosts reach the audio player: whether it plays, how a dock is made and handed
/// its host, and the full player screen. The composition root holds one; the audio service
/// and its dock bind it. `playing` asks the audio service; until a dock is bound, none is made.
struct AudioDockBinding {
    AudioDockBinding();

    /// The tag by which a host finds its dock among the toolbar's views.
    static constexpr int StaticTag = 313370;

    /// Whether the audio engine is playing (a paused or stopped player is not).
    std::function<bool()> playing;
    /// A new dock of the given frame (the toolbar's bounds).
    std::function<QWidget*(const QRect& frame)> makeDock;
    /// Makes `host` the dock's delegate (held weakly by the dock).
    std::function<void(QWidget* dock, AudioDockHost* host)> setDelegate;
};

namespace AudioDockHosting {

/// On each appearance and each state change: hides the host's navigation toolbar, animated,
/// unless audio plays (and shows it while it plays); finds the toolbar's dock by its tag or
/// adds a new one covering the toolbar; and makes `host` the dock's delegate. Returns the
/// dock (null when none could be made or the screen is in no navigation controller).
QWidget* showAudioDock(kit::ViewController* screen, AudioDockHost* host);

/// Pushes the "Audio" storyboard's initial screen (the full player), animated; logged and
/// nothing else when that storyboard is not there.
void openAudioPlayer(kit::ViewController* screen);

} // namespace AudioDockHosting
