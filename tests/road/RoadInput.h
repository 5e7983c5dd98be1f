#pragma once

#include <QPoint>
#include <QString>

#include <memory>

/// A member's hands on a real X server: pointer moves, clicks, wheel turns and key presses
/// sent through the server (its XTEST extension), so that they reach the app exactly as a
/// person's input does: through the server, the window under the pointer and Qt's xcb
/// input handling. Positions are the screen's (global) pixels.
class RoadInput {
public:
    RoadInput();
    ~RoadInput();
    RoadInput(const RoadInput&) = delete;
    RoadInput& operator=(const RoadInput&) = delete;

    /// Whether the display and its XTEST extension answered; otherwise errorString says why.
    bool isReady() const;
    QString errorString() const;

    void moveTo(QPoint at);
    /// Moves there, presses and releases the left button.
    void click(QPoint at);
    /// Turns the wheel over `at`: positive steps scroll down, negative up.
    void wheel(QPoint at, int steps);

    /// AltLeft: Left with the left Alt key held (the desktop's "back").
    enum class Key { Right, Left, Return, Tab, AltLeft };
    void press(Key key);
    /// Types the text key by key (US keyboard, printable ASCII).
    void type(const QString& text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
