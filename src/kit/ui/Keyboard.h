#pragma once

#include <QString>

namespace kit {

/// The notices of an on-screen keyboard, posted on the default notification centre with the
/// keyboard's frames in the payload. A desktop has no on-screen keyboard, so nothing posts
/// them there; screens observe them all the same, so that they make room where one shows.
struct Keyboard {
    /// Posted after the keyboard has come on screen.
    static inline const QString DidShowNotification = QStringLiteral("KeyboardDidShowNotification");
    /// Posted before the keyboard leaves the screen.
    static inline const QString WillHideNotification =
        QStringLiteral("KeyboardWillHideNotification");
    /// Payload key: the keyboard's frame when the movement began (a QRect in the
    /// coordinates of the key window's content).
    static inline const QString FrameBeginUserInfoKey =
        QStringLiteral("KeyboardFrameBeginUserInfoKey");
    /// Payload key: the keyboard's frame when the movement ends (a QRect, as above).
    static inline const QString FrameEndUserInfoKey = QStringLiteral("KeyboardFrameEndUserInfoKey");
};

} // namespace kit
