#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>

namespace kit {

/// Interface orientations, with the platform's numbers.
enum InterfaceOrientation {
    InterfaceOrientationUnknown = 0,
    InterfaceOrientationPortrait = 1,
    InterfaceOrientationPortraitUpsideDown = 2,
    InterfaceOrientationLandscapeRight = 3,
    InterfaceOrientationLandscapeLeft = 4,
};

/// Masks of supported orientations: bit 1 << orientation.
enum InterfaceOrientationMask {
    InterfaceOrientationMaskPortrait = 1 << InterfaceOrientationPortrait,                     // 2
    InterfaceOrientationMaskPortraitUpsideDown = 1 << InterfaceOrientationPortraitUpsideDown, // 4
    InterfaceOrientationMaskLandscapeRight = 1 << InterfaceOrientationLandscapeRight,         // 8
    InterfaceOrientationMaskLandscapeLeft = 1 << InterfaceOrientationLandscapeLeft,           // 16
    InterfaceOrientationMaskAllButUpsideDown = InterfaceOrientationMaskPortrait |
                                               InterfaceOrientationMaskLandscapeRight |
                                               InterfaceOrientationMaskLandscapeLeft, // 26
};

/// The simulated device the app runs on: its bounds in points, its scale and its status-bar
/// orientation. The bounds are the key window's content size (one point per logical pixel);
/// without a window they are the profile's size in the current orientation. Rotating
/// resizes the window to the profile's size for the new orientation. Main thread only.
class Screen : public QObject {
    Q_OBJECT
public:
    struct Profile {
        QSizeF portraitSize; ///< points, width < height
        double scale = 1;
    };
    /// The default device: a 375 x 667 point phone at scale 2.
    static Profile phone() { return {QSizeF(375, 667), 2.0}; }

    static Screen& main();

    /// Changes the device; resizes the key window to it (in the current orientation).
    void setProfile(const Profile& profile);

    QRectF bounds() const;
    double scale() const { return m_profile.scale; }
    int statusBarOrientation() const { return m_orientation; }
    /// The profile's size for an orientation (width and height swapped in landscape).
    QSizeF sizeForOrientation(int orientation) const;

    /// Turns the device. Refused (false) for an unknown orientation or one the key window's
    /// root screen does not support. The root screen hears `willRotateToInterfaceOrientation`
    /// before the resize and `didRotateFromInterfaceOrientation` after it.
    bool rotate(int orientation, double duration = 0.3);

    /// Back to the phone profile in portrait (for tests).
    void reset();

signals:
    void orientationChanged(int orientation);

private:
    friend class Window;
    Screen() = default;
    /// The key window changed size (by a user or a rotation): landscape when wider than
    /// tall.
    void windowResized(const QSizeF& size);

    Profile m_profile = phone();
    int m_orientation = InterfaceOrientationPortrait;
};

} // namespace kit
