#pragma once

#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <optional>

class QAbstractAnimation;

namespace kit {

class NavigationBar;

/// A stack of screens with a navigation bar at the top and a toolbar at the bottom (hidden
/// until shown). The stack changes at once; the screen on top then appears through a
/// transition: will-disappear of the old screen, will-appear of the new one, then
/// did-disappear of the old and did-appear of the new, after the slide when animated (at once
/// when `Animation` is instant). Callbacks run only while the controller itself is on screen
/// (its own appearance passes them to the screen on top).
///
/// Callbacks may change the stack again: the running transition completes its pairs first and
/// a new one follows from the screen then shown to the new top. Setting a stack whose top is
/// the screen already shown fires nothing. The new top screen's view loads synchronously in
/// the call that made it the top (once this controller's own view is loaded; `viewDidLoad`
/// may change the stack too). The controller owns its screens: a screen that leaves the
/// stack is deleted later (deleteLater), unless it is back on the stack by then; it is never
/// deleted inside a callback.
///
/// The screens' views fill the room between the top and the toolbar; an opaque navigation
/// bar takes the top of it, a translucent one lies over the top of the views (which then
/// show through it), and screens keep their content below it with `topLayoutGuideLength`.
/// Main thread only.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController* root = nullptr, QObject* parent = nullptr);
    ~NavigationController() override;

    QList<ViewController*> viewControllers() const;
    ViewController* topViewController() const;
    /// The screen shown now (appeared or appearing); null while off screen.
    ViewController* visibleViewController() const { return m_shown; }

    void pushViewController(ViewController* controller, bool animated);
    /// Pops the top screen; nothing (null) at the root. The popped screen is deleted later.
    ViewController* popViewController(bool animated);
    /// Pops every screen but the root; returns the popped ones (deleted later).
    QList<ViewController*> popToRootViewController(bool animated);
    /// Replaces the stack (null and repeated entries, and screens on another navigation
    /// controller's stack, are dropped).
    void setViewControllers(const QList<ViewController*>& controllers, bool animated);

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);
    /// How far a shown, translucent navigation bar reaches over the top of the screens'
    /// views: its height, or 0 when the bar is hidden or opaque. When it changes while the
    /// shown view keeps its size, that view gets a resize event of its own size, so that a
    /// screen laying itself out on resize places its content again.
    int topLayoutGuideLength() const;

    /// The toolbar at the bottom, hidden until shown; screens put item views in it and find
    /// them again by tag.
    Toolbar* toolbar();
    /// Whether the toolbar is (or is becoming) hidden.
    bool isToolbarHidden() const { return m_toolbarHidden; }
    /// Shows or hides the toolbar; animated, it slides over `ToolbarDuration` (its item views
    /// keep their size and are uncovered or covered by the screen above). Asking, animated,
    /// for the state it is in or sliding to changes nothing.
    void setToolbarHidden(bool hidden, bool animated);

    static constexpr double ToolbarDuration = 0.25;

    /// Duration of an animated push or pop, in seconds.
    static constexpr double TransitionDuration = 0.3;

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Direction { Push, Pop };
    struct Transition {
        QPointer<ViewController> from;
        QPointer<ViewController> to;
        bool animated = false;
        QPointer<QAbstractAnimation> animation;
    };

    void forwardAppearance(bool appearing, bool did, bool animated) override;
    void forwardRotation(bool will, int orientation, double duration) override;
    void forwardViewLoaded() override;

    /// False (logged) for a screen on another navigation controller's stack.
    bool canAdopt(ViewController* controller) const;
    /// Takes ownership and follows the screen's navigation item.
    void adopt(ViewController* controller);
    void replaceStack(const QList<ViewController*>& controllers, bool animated,
                      Direction direction);
    void update(bool animated);
    void step();
    void finishTransition();
    void installView(ViewController* controller);
    void hideAllViewsBut(ViewController* controller);
    void updateBar();
    /// Sizes the room an opaque bar takes and keeps the bar over the views.
    void updateBarPlacement();
    /// Sends `view` a resize event of its own size when the top layout guide changed since
    /// it last saw it.
    void noteTopGuide(QWidget* view);
    void scheduleSweep();
    void sweep();
    void onNavigationItemChanged();

    QList<QPointer<ViewController>> m_stack;
    QList<QPointer<ViewController>> m_removed;
    QPointer<ViewController> m_shown;
    QPointer<ViewController> m_leaving;
    std::optional<Transition> m_transition;
    bool m_inHierarchy = false;
    bool m_settling = false;
    bool m_again = false;
    bool m_pendingAnimated = false;
    Direction m_pendingDirection = Direction::Push;
    bool m_sweepScheduled = false;

    NavigationBar* m_bar = nullptr;
    QWidget* m_barSpace = nullptr;
    QWidget* m_content = nullptr;
    Toolbar* m_toolbar = nullptr;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
};

} // namespace kit
