/*
 * Sends pointer and key events to the X server through XTEST. The constructor keeps its connection
 * only if the extension answers, so a non-null display is what isReady() reports, and it has to be
 * true before any input is sent. The public methods break input down into presses and releases,
 * each sequence flushed so that it does not wait in Xlib's buffer.
 */
#include "road/RoadInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <utility>

struct RoadInput::Private {
    Display* display = nullptr;
    QString error;

    void button(unsigned int number) {
        XTestFakeButtonEvent(display, number, True, CurrentTime);
        XTestFakeButtonEvent(display, number, False, CurrentTime);
        XFlush(display);
    }

    void key(KeySym symbol, bool shift) {
        keyWithModifier(symbol, shift ? KeySym(XK_Shift_L) : KeySym(NoSymbol));
    }

    /// The key, with a modifier key held around it (NoSymbol: none).
    void keyWithModifier(KeySym symbol, KeySym modifier) {
        // 0 means that no key of the current layout carries the symbol; nothing is sent then, not
        // even the modifier.
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            return;
        const KeyCode modifierCode =
            modifier == NoSymbol ? KeyCode(0) : XKeysymToKeycode(display, modifier);
        // The modifier goes down first and up last, so the server sees the key inside it and no
        // modifier stays held afterwards.
        if (modifierCode)
            XTestFakeKeyEvent(display, modifierCode, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (modifierCode)
            XTestFakeKeyEvent(display, modifierCode, False, CurrentTime);
        XFlush(display);
    }
};

RoadInput::RoadInput() : d(std::make_unique<Private>()) {
    d->display = XOpenDisplay(nullptr);
    if (!d->display) {
        d->error = QStringLiteral("no X display to send input to (DISPLAY unset?)");
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d->display, &event, &error, &major, &minor)) {
        d->error = QStringLiteral("the X server has no XTEST extension");
        // Leaves the pointer null, so isReady() is false and the destructor does not close the
        // display a second time.
        XCloseDisplay(std::exchange(d->display, nullptr));
    }
}

RoadInput::~RoadInput() {
    if (d->display)
        XCloseDisplay(d->display);
}

bool RoadInput::isReady() const {
    return d->display != nullptr;
}

QString RoadInput::errorString() const {
    return d->error;
}

void RoadInput::moveTo(QPoint at) {
    // -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(d->display, -1, at.x(), at.y(), CurrentTime);
    XFlush(d->display);
}

void RoadInput::click(QPoint at) {
    moveTo(at);
    d->button(1);
}

void RoadInput::wheel(QPoint at, int steps) {
    moveTo(at);
    // X reports a wheel notch as a click of button 4 (up) or 5 (down), so -3 steps are three
    // clicks of button 4.
    for (int i = 0; i < std::abs(steps); ++i)
        d->button(steps > 0 ? 5 : 4);
}

void RoadInput::press(Key key) {
    switch (key) {
    case Key::Right:
        d->key(XK_Right, false);
        break;
    case Key::Left:
        d->key(XK_Left, false);
        break;
    case Key::Return:
        d->key(XK_Return, false);
        break;
    case Key::Tab:
        d->key(XK_Tab, false);
        break;
    case Key::AltLeft:
        d->keyWithModifier(XK_Left, XK_Alt_L);
        break;
    }
}

void RoadInput::type(const QString& text) {
    for (const QChar c : text) {
        // Latin-1 characters are their own key symbols.
        const KeySym symbol = KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(d->display, symbol);
        if (code == 0)
            continue;
        // On the key's second level (Shift) unless it is its first.
        const bool shift = XkbKeycodeToKeysym(d->display, code, 0, 0) != symbol;
        // "A" and "a" share a key whose first level is "a": "A" differs from it and gets Shift,
        // "a" does not.
        d->key(symbol, shift);
    }
}
