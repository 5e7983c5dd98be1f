#pragma once

#include <functional>

class QWidget;

namespace kit {

/// View transitions.
class Transition {
public:
    /// Makes `changes` to `view` at once and fades from the view's old look to the new one
    /// over `duration` seconds (a snapshot of the old look lies on top and fades out). With
    /// `Animation` instant, or a view that is not shown, nothing fades. `completion` runs on
    /// the main queue when the fade ends.
    static void crossDissolve(QWidget* view, double duration, const std::function<void()>& changes,
                              std::function<void(bool finished)> completion = {});

    /// The snapshot fading out over `view` now; null when none (for tests).
    static QWidget* runningSnapshot(QWidget* view);
};

} // namespace kit
