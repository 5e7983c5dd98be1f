/*
 * Keeps a simulated device's size and orientation in step with the key window. `rotate` and
 * `setProfile` resize the window, and `windowResized` takes a changed window size back into the
 * orientation. Without a window, the profile and the orientation alone decide the bounds.
 */
#include "kit/ui/Screen.h"

#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
bool isLandscape(int orientation) {
    return orientation == InterfaceOrientationLandscapeLeft ||
           orientation == InterfaceOrientationLandscapeRight;
}
} // namespace

Screen& Screen::main() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static Screen* screen = new Screen;
    return *screen;
}

void Screen::setProfile(const Profile& profile) {
    m_profile = profile;
    if (auto* window = Window::keyWindow())
        window->resize(sizeForOrientation(m_orientation).toSize());
}

QRectF Screen::bounds() const {
    if (auto* window = Window::keyWindow())
        return QRectF(QPointF(0, 0), QSizeF(window->size()));
    return QRectF(QPointF(0, 0), sizeForOrientation(m_orientation));
}

QSizeF Screen::sizeForOrientation(int orientation) const {
    return isLandscape(orientation) ? m_profile.portraitSize.transposed() : m_profile.portraitSize;
}

bool Screen::rotate(int orientation, double duration) {
    if (orientation < InterfaceOrientationPortrait ||
        orientation > InterfaceOrientationLandscapeLeft)
        return false;
    auto* window = Window::keyWindow();
    ViewController* root = window ? window->rootViewController() : nullptr;
    // Orientation 3 tests bit 8, which the mask 26 contains; orientation 2 tests bit 4, which it
    // lacks.
    if (root && !(root->supportedInterfaceOrientations() & (1 << orientation)))
        return false;
    if (orientation == m_orientation)
        return true;
    const int from = m_orientation;
    if (root)
        root->sendWillRotate(orientation, duration);
    // Set before the resize, so that `windowResized` finds the shape already matching; otherwise
    // it would emit a second signal and turn LandscapeLeft into LandscapeRight.
    m_orientation = orientation;
    if (window)
        window->resize(sizeForOrientation(orientation).toSize());
    emit orientationChanged(orientation);
    if (root)
        root->sendDidRotate(from);
    return true;
}

void Screen::reset() {
    m_orientation = InterfaceOrientationPortrait;
    setProfile(phone());
}

void Screen::windowResized(const QSizeF& size) {
    const bool wide = size.width() > size.height();
    // A square counts as portrait, and a window that stays tall keeps an upside-down orientation.
    if (wide == isLandscape(m_orientation))
        return;
    m_orientation = wide ? InterfaceOrientationLandscapeRight : InterfaceOrientationPortrait;
    emit orientationChanged(m_orientation);
}

} // namespace kit
