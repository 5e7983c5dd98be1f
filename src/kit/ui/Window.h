#pragma once

#include "kit/ui/ViewController.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kit {

/// The app's main window: it shows its root screen's view over its whole content, sized to
/// the simulated device (`Screen`). The key window is the one made key last; `Screen`
/// measures it.
///
/// The desktop's ways back lead one screen back wherever a navigation bar of the window
/// shows its back button, as a tap on it would: Escape, Alt+Left, Backspace (unless the
/// focused widget takes it, as a text field does) and the mouse's back button; a held key
/// goes back once. While an alert is shown they go to the alert instead (Escape answers it
/// with its cancel button).
/// Main thread only.
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    static Window* keyWindow();

    ViewController* rootViewController() const { return m_root; }
    /// Takes ownership. The old root disappears and is deleted later; the new one appears
    /// when the window is visible (else when it is made key and visible).
    void setRootViewController(ViewController* controller);

    /// Makes this the key window and shows it.
    void makeKeyAndVisible();

    /// Shows the window with the answer of `image` over its whole content, as the system
    /// shows an app's launch image while the app starts, and calls `shown` once that frame
    /// has been drawn (or after a short wait when the window is not drawn at all). `image` is
    /// asked for when the frame is first drawn, so that an image decoding on a worker can
    /// finish while the window is being made. The root view controller, once set, takes the
    /// image's place.
    void showLaunchImage(std::function<QImage()> image, std::function<void()> shown);

    void setBackgroundColor(const QColor& color);

    /// Goes back one screen as the innermost shown back button of the window would; false
    /// (and nothing happens) when none is shown or an alert is up.
    bool goBack();
    /// Whether `event` is one of the keys that lead back.
    static bool isBackKey(const QKeyEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appearRoot();

    QPointer<ViewController> m_root;
    QPointer<QWidget> m_launchView;
    bool m_rootAppeared = false;
};

} // namespace kit
