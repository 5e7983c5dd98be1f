#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kit {

class NavigationController;
class NavigationItem;

/// One screen: a view built on first use, and the callbacks of its life on screen. The
/// appear and disappear callbacks come from the container that shows the screen (a
/// `NavigationController` or the `Window`), never from QWidget show or hide events, in the
/// platform's order. Subclasses build their view in `loadView` (or fill the default one in
/// `viewDidLoad`). Main thread only.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    /// The view, loaded now when it was not: `loadView`, then `viewDidLoad` (once).
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    NavigationItem* navigationItem();
    QString title() const;
    void setTitle(const QString& title);

    /// The navigation controller whose stack holds this screen (until it is deleted after
    /// its removal); null otherwise.
    NavigationController* navigationController() const;
    /// How far from the top of the view a translucent navigation bar lies over it (0 when
    /// none does): content that must not sit under the bar starts there.
    int topLayoutGuideLength() const;

    /// Orientations the screen supports, a mask of 1 << orientation (default: every
    /// orientation but upside down).
    virtual int supportedInterfaceOrientations() const;
    virtual bool prefersStatusBarHidden() const { return false; }

protected:
    /// Builds the view; the default makes an empty one. Call setView from overrides.
    virtual void loadView();
    void setView(QWidget* view);

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    /// The device is about to turn (an animated resize of `duration` seconds follows).
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) {
        Q_UNUSED(orientation);
        Q_UNUSED(duration);
    }
    virtual void didRotateFromInterfaceOrientation(int fromOrientation) {
        Q_UNUSED(fromOrientation);
    }

private:
    friend class NavigationController;
    friend class PageViewController;
    friend class Window;
    friend class Screen;

    // Containers call these: the screen's own callback, then its children's.
    void sendWillAppear(bool animated);
    void sendDidAppear(bool animated);
    void sendWillDisappear(bool animated);
    void sendDidDisappear(bool animated);
    void sendWillRotate(int orientation, double duration);
    void sendDidRotate(int fromOrientation);

    /// Hooks for containers to pass the callbacks on to the child they show.
    virtual void forwardAppearance(bool appearing, bool did, bool animated) {
        Q_UNUSED(appearing);
        Q_UNUSED(did);
        Q_UNUSED(animated);
    }
    virtual void forwardRotation(bool will, int orientation, double duration) {
        Q_UNUSED(will);
        Q_UNUSED(orientation);
        Q_UNUSED(duration);
    }
    /// Runs after `viewDidLoad`.
    virtual void forwardViewLoaded() {}

    QPointer<QWidget> m_view;
    NavigationItem* m_navigationItem = nullptr;
    bool m_loading = false;
};

} // namespace kit
