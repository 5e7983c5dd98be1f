#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

namespace kit {

/// Block-style view animations. Changes made inside `animate` to an animatable property
/// (through `setProperty`, e.g. `ImageView::setOpacity`) move to their new value over the
/// block's duration; everything else changes at once. With the global instant switch on
/// (tests), every change lands at once and completions still run asynchronously. Main
/// thread only.
class Animation {
public:
    enum class Curve { EaseInOut, EaseIn, EaseOut, Linear };

    struct Options {
        double duration = 0.25; ///< seconds
        double delay = 0;       ///< seconds before the changes start moving
        /// Spring damping ratio (1 is critical damping); none for a plain curve.
        std::optional<double> springDamping;
        double springVelocity = 0;
        Curve curve = Curve::EaseInOut;
    };

    /// The global switch: on, animations finish at once (for tests).
    static void setInstant(bool instant);
    static bool isInstant();

    /// Runs `changes` now, inside an animation block; `completion` runs on the main queue
    /// when the animations started in the block have ended (at once when there are none):
    /// finished is false when one of them was replaced by a newer change or lost its target.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(const Options& options, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});

    /// The options of the innermost running animation block; none outside a block, when the
    /// block's duration is 0 or when instant is on.
    static std::optional<Options> current();

    /// Sets a property of `target`: animated with the current block's options, else at once.
    /// A running animation of the same property stops where it is and the new one starts
    /// from there.
    static void setProperty(QObject* target, const QByteArray& property, const QVariant& value);

    /// The easing curve that stands in for the given options.
    static QEasingCurve easingCurve(const Options& options);

    /// Animations started by `setProperty` that are still running (for tests).
    static int runningCount();
};

} // namespace kit
