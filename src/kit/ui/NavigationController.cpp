/*
 * Keeps a stack of screens and turns each change of it into paired appearance callbacks, an
 * optional slide and a refreshed bar. The calls that change the stack build a new list for
 * replaceStack, which notes the screens that left, rewrites m_stack and calls update. There step
 * compares the top of the stack with m_shown and starts a transition when they differ. A change
 * made inside a callback only asks for another pass, so transitions follow each other and never
 * nest. Screens that left are deleted later from the event loop, once no transition or
 * disappearance refers to them.
 */
#include "kit/ui/NavigationController.h"

#include "kit/core/Log.h"
#include "kit/ui/Animation.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Toolbar.h"

#include <QCoreApplication>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kit {

namespace {

/// Holds the screens' views; the shown one fills it.
class ContentView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Hidden views are skipped because installView sizes a view when it is shown. The test is
    // isHidden, not isVisible, so a view already shown inside a window that is not yet on screen
    // is sized too.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children())
            if (auto* view = qobject_cast<QWidget*>(child); view && !view->isHidden())
                view->setGeometry(rect());
    }
};

} // namespace

NavigationController::NavigationController(ViewController* root, QObject* parent)
    : ViewController(parent) {
    // The root goes on the stack without an update, as there is no view to put it in yet;
    // forwardViewLoaded installs it later.
    if (root) {
        adopt(root);
        m_stack.append(root);
    }
}

NavigationController::~NavigationController() {
    // An animation stopped midway does not emit finished, so no did-appear or did-disappear is
    // sent from a half-destroyed controller.
    if (m_transition && m_transition->animation)
        m_transition->animation->stop();
    m_transition.reset();
}

// Entries are QPointers that turn null when a screen is deleted elsewhere. Leaving those out here
// lets the callers count and index live screens only.
QList<ViewController*> NavigationController::viewControllers() const {
    QList<ViewController*> list;
    for (const auto& controller : m_stack)
        if (controller)
            list.append(controller.data());
    return list;
}

ViewController* NavigationController::topViewController() const {
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

void NavigationController::pushViewController(ViewController* controller, bool animated) {
    if (!controller)
        return;
    auto list = viewControllers();
    if (list.contains(controller)) {
        Log::error(QStringLiteral("NavigationController: a screen cannot be pushed twice"));
        return;
    }
    if (!canAdopt(controller))
        return;
    list.append(controller);
    replaceStack(list, animated, Direction::Push);
}

// The returned pointer outlives the call because the deletion waits for the event loop, even when
// the pop is not animated.
ViewController* NavigationController::popViewController(bool animated) {
    auto list = viewControllers();
    if (list.size() < 2)
        return nullptr;
    ViewController* popped = list.takeLast();
    replaceStack(list, animated, Direction::Pop);
    return popped;
}

QList<ViewController*> NavigationController::popToRootViewController(bool animated) {
    auto list = viewControllers();
    if (list.size() < 2)
        return {};
    const QList<ViewController*> popped = list.mid(1);
    replaceStack(list.mid(0, 1), animated, Direction::Pop);
    return popped;
}

void NavigationController::setViewControllers(const QList<ViewController*>& controllers,
                                              bool animated) {
    QList<ViewController*> list;
    for (ViewController* controller : controllers)
        if (controller && !list.contains(controller) && canAdopt(controller))
            list.append(controller);
    const auto old = viewControllers();
    // The slide runs backwards when the new top was already on the stack: from A, B, C to A, B is
    // a pop, from A, B, C to A, D is a push.
    const bool backwards = !list.isEmpty() && old.contains(list.last());
    replaceStack(list, animated, backwards ? Direction::Pop : Direction::Push);
}

bool NavigationController::canAdopt(ViewController* controller) const {
    auto* other = qobject_cast<NavigationController*>(controller->parent());
    // The parent alone does not decide: a screen popped from another controller keeps that parent
    // until it is swept, and may still be taken over here. The other sweep then skips it, since
    // its parent has changed.
    if (other && other != this && other->viewControllers().contains(controller)) {
        Log::error(QStringLiteral("NavigationController: the screen is on another stack"));
        return false;
    }
    return true;
}

void NavigationController::adopt(ViewController* controller) {
    if (controller->parent() != this)
        controller->setParent(this);
    // Screens that stay on the stack are adopted again at each change, so the connection has to be
    // unique or one item change would refresh the bar several times.
    connect(controller->navigationItem(), &NavigationItem::changed, this,
            &NavigationController::onNavigationItemChanged, Qt::UniqueConnection);
}

void NavigationController::replaceStack(const QList<ViewController*>& controllers, bool animated,
                                        Direction direction) {
    // Compared before m_stack is cleared, while the old screens can still be listed. An entry in
    // m_removed is only a candidate: sweep checks again whether the screen came back.
    for (ViewController* old : viewControllers())
        if (!controllers.contains(old))
            m_removed.append(old);
    m_stack.clear();
    for (ViewController* controller : controllers) {
        adopt(controller);
        m_stack.append(controller);
    }
    m_pendingDirection = direction;
    update(animated);
}

NavigationBar* NavigationController::navigationBar() {
    view();
    return m_bar;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    Q_UNUSED(animated);
    m_barHidden = hidden;
    if (m_bar)
        m_bar->setVisible(!hidden);
    updateBarPlacement();
}

int NavigationController::topLayoutGuideLength() const {
    return m_bar && !m_barHidden && m_bar->isTranslucent() ? NavigationBar::kHeight : 0;
}

void NavigationController::updateBarPlacement() {
    if (!m_bar || !m_barSpace)
        return;
    // The space and the top guide complement each other. A shown opaque bar gives a space of 44
    // and a guide of 0, a shown translucent one a space of 0 and a guide of 44, and a hidden bar
    // gives 0 for both.
    m_barSpace->setFixedHeight(!m_barHidden && !m_bar->isTranslucent() ? NavigationBar::kHeight
                                                                       : 0);
    QWidget* root = m_bar->parentWidget();
    m_bar->setGeometry(0, 0, root->width(), NavigationBar::kHeight);
    m_bar->raise();
    // Activating the layout now gives the shown view its final size before noteTopGuide sends an
    // event built from that size.
    if (QLayout* layout = root->layout())
        layout->activate();
    if (m_shown && m_shown->isViewLoaded())
        noteTopGuide(m_shown->view());
}

void NavigationController::noteTopGuide(QWidget* view) {
    static const char* const property = "kitTopLayoutGuide";
    const int guide = topLayoutGuideLength();
    const QVariant seen = view->property(property);
    view->setProperty(property, guide);
    // The guide last seen is stored on the view itself. A view seen for the first time only
    // records it; one that saw 44 and now finds 0 gets the event, synchronously.
    if (seen.isValid() && seen.toInt() != guide) {
        QResizeEvent event(view->size(), view->size());
        QCoreApplication::sendEvent(view, &event);
    }
}

Toolbar* NavigationController::toolbar() {
    view();
    return m_toolbar;
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    const bool unchanged = hidden == m_toolbarHidden;
    m_toolbarHidden = hidden;
    // Before the view is loaded only the flag is kept, and loadView builds the toolbar from it.
    if (!m_toolbar)
        return;
    // Asked again for the state it is in or sliding to: a slide under way goes on to its end
    // (started again from where it is, it would never get there when asked often).
    if (unchanged && animated)
        return;
    if (!hidden)
        m_toolbar->show();
    QPointer<NavigationController> self(this);
    QPointer<Toolbar> toolbar(m_toolbar);
    // The maximum height is animated because the layout owns the toolbar's geometry: as the limit
    // falls to 0, the content view above takes the freed room. Hiding has to wait for the end of
    // the slide, or the toolbar would vanish at its start. The guarded pointers cover a controller
    // or toolbar destroyed before then.
    Animation::animate(
        animated ? ToolbarDuration : 0,
        [&] { Animation::setProperty(m_toolbar, "maximumHeight", hidden ? 0 : Toolbar::Height); },
        [self, toolbar](bool) {
            // A later call may have shown it again meanwhile.
            if (self && toolbar && self->m_toolbarHidden)
                toolbar->hide();
        });
    if (hidden && !animated)
        m_toolbar->hide();
    // The bar and the screen above it take their new heights now, not at the next layout pass.
    if (QLayout* layout = m_toolbar->parentWidget()->layout())
        layout->activate();
}

void NavigationController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar is not in the layout: it lies over the views, and the space above them is as
    // high as an opaque bar.
    m_barSpace = new QWidget(root);
    m_barSpace->setFixedHeight(0);
    // Created before the content view, the bar starts out beneath it; updateBarPlacement at the
    // end raises it above.
    m_bar = new NavigationBar(root);
    m_bar->setVisible(!m_barHidden);
    connect(m_bar, &NavigationBar::backTriggered, this, [this] { popViewController(true); });
    connect(m_bar, &NavigationBar::translucentChanged, this, [this] { updateBarPlacement(); });
    m_content = new ContentView(root);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_toolbar = new Toolbar(root);
    m_toolbar->setMaximumHeight(m_toolbarHidden ? 0 : Toolbar::Height);
    m_toolbar->setVisible(!m_toolbarHidden);
    root->installEventFilter(this);
    layout->addWidget(m_barSpace);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_toolbar);
    setView(root);
    updateBarPlacement();
}

bool NavigationController::eventFilter(QObject* watched, QEvent* event) {
    // A hidden toolbar keeps the width of the screen, so items made for it fit when it shows.
    if (m_toolbar && watched == m_toolbar->parent() && event->type() == QEvent::Resize &&
        m_toolbar->isHidden())
        m_toolbar->resize(static_cast<QWidget*>(watched)->width(), m_toolbar->height());
    // The bar is outside the layout, so its width follows the root here. The event still goes on
    // to the base class.
    if (m_bar && watched == m_bar->parent() && event->type() == QEvent::Resize)
        m_bar->setGeometry(0, 0, static_cast<QWidget*>(watched)->width(), NavigationBar::kHeight);
    return ViewController::eventFilter(watched, event);
}

// Installs the screen on top of a stack that was filled before the view existed.
void NavigationController::forwardViewLoaded() {
    update(false);
}

// Leaving takes two phases. In the first, step moves m_shown to m_leaving and sends
// will-disappear; in the second, the remembered screen gets its did-disappear. The sweep is
// scheduled again because a removed screen was held back while it was m_leaving.
void NavigationController::forwardAppearance(bool appearing, bool did, bool animated) {
    if (appearing && !did) {
        m_inHierarchy = true;
        update(animated);
    } else if (!appearing && !did) {
        m_inHierarchy = false;
        update(animated);
    } else if (!appearing && did && m_leaving) {
        ViewController* leaving = m_leaving;
        m_leaving = nullptr;
        leaving->sendDidDisappear(animated);
        scheduleSweep();
    }
}

void NavigationController::forwardRotation(bool will, int orientation, double duration) {
    if (!m_shown)
        return;
    if (will)
        m_shown->sendWillRotate(orientation, duration);
    else
        m_shown->sendDidRotate(orientation);
}

// A call from inside a callback only stores its flag and sets m_again, and the running loop makes
// another pass. Several such calls collapse into one pass that uses the last flag and the stack as
// it then stands.
void NavigationController::update(bool animated) {
    m_pendingAnimated = animated;
    if (m_settling) {
        m_again = true;
        return;
    }
    m_settling = true;
    do {
        m_again = false;
        step();
    } while (m_again);
    m_settling = false;
    scheduleSweep();
}

void NavigationController::step() {
    // A running transition ends first, so its did callbacks come before the will callbacks of the
    // next. The normal end of a slide takes this path too: finished calls update, the transition
    // completes here, and the unchanged target then only refreshes the bar.
    if (m_transition)
        finishTransition();
    if (!isViewLoaded())
        return;
    ViewController* target = topViewController();
    if (target) {
        target->view();
        if (topViewController() != target)
            return; // its viewDidLoad changed the stack: m_again is set
    }
    // Off screen, the new top is still installed and the bar updated, but it gets no appearance
    // callbacks until the controller appears.
    if (!m_inHierarchy) {
        if (m_shown) {
            m_leaving = m_shown;
            m_shown = nullptr;
            m_leaving->sendWillDisappear(m_pendingAnimated);
        }
        installView(target);
        hideAllViewsBut(target);
        updateBar();
        return;
    }
    // Screens below the top may have changed, which can alter the back button and its title.
    if (target == m_shown) {
        updateBar();
        return;
    }
    // Copied before the callbacks below, which may change the stack and overwrite both pending
    // values while this transition still needs its own.
    const bool animated = m_pendingAnimated;
    const bool push = m_pendingDirection == Direction::Push;
    ViewController* from = m_shown;
    QPointer<ViewController> guardedTarget = target;
    if (from)
        from->sendWillDisappear(animated);
    if (guardedTarget)
        guardedTarget->sendWillAppear(animated);
    m_shown = guardedTarget;
    m_transition = Transition{from, guardedTarget, animated, nullptr};
    installView(guardedTarget);
    updateBar();

    // Without an old screen, as on first appearance, or without a width to slide across, the
    // transition completes at once.
    const bool slide = animated && !Animation::isInstant() && from && guardedTarget &&
                       from->isViewLoaded() && m_content->width() > 0;
    if (!slide) {
        finishTransition();
        return;
    }
    const int width = m_content->width();
    QWidget* fromView = from->view();
    QWidget* toView = guardedTarget->view();
    fromView->show();
    (push ? toView : fromView)->raise();
    auto* group = new QParallelAnimationGroup(this);
    auto slideView = [&](QWidget* view, int startX, int endX) {
        auto* move = new QPropertyAnimation(view, "pos", group);
        move->setDuration(static_cast<int>(TransitionDuration * 1000));
        move->setStartValue(QPoint(startX, 0));
        move->setEndValue(QPoint(endX, 0));
        move->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(move);
        view->move(startX, 0);
    };
    // The lower view moves a third as far as the upper one. At a width of 320, a push brings the
    // new view from 320 to 0 and the old one from 0 to -106; a pop runs the new view from -106 to
    // 0 and the old one from 0 to 320.
    slideView(toView, push ? width : -width / 3, 0);
    slideView(fromView, 0, push ? -width / 3 : width);
    m_transition->animation = group;
    connect(group, &QAbstractAnimation::finished, this, [this] { update(m_pendingAnimated); });
    group->start();
}

void NavigationController::finishTransition() {
    // Copied and reset before any callback runs, so the transition cannot be completed twice.
    Transition transition = *m_transition;
    m_transition.reset();
    if (transition.animation) {
        // Disconnected first so that stopping cannot call back into update. Deletion is deferred
        // because this may run inside the group's own finished signal.
        transition.animation->disconnect(this);
        transition.animation->stop();
        transition.animation->deleteLater();
    }
    if (m_content)
        hideAllViewsBut(m_shown);
    if (transition.from)
        transition.from->sendDidDisappear(transition.animated);
    if (transition.to)
        transition.to->sendDidAppear(transition.animated);
}

void NavigationController::installView(ViewController* controller) {
    if (!controller || !m_content)
        return;
    QWidget* view = controller->view();
    if (view->parentWidget() != m_content)
        view->setParent(m_content);
    view->setGeometry(m_content->rect());
    // Changing a widget's parent hides it, so it has to be shown again.
    view->show();
    view->raise();
    noteTopGuide(view);
}

void NavigationController::hideAllViewsBut(ViewController* controller) {
    QWidget* keep = controller && controller->isViewLoaded() ? controller->view() : nullptr;
    for (QObject* child : m_content->children())
        if (auto* view = qobject_cast<QWidget*>(child); view && view != keep) {
            view->hide();
            // A slide leaves the old view off its place, for example at -106, so it is put back at
            // the origin for its next use.
            view->move(0, 0);
        }
    if (keep)
        keep->setGeometry(m_content->rect());
}

void NavigationController::updateBar() {
    if (!m_bar)
        return;
    const auto list = viewControllers();
    ViewController* top = list.isEmpty() ? nullptr : list.last();
    NavigationItem* item = top ? top->navigationItem() : nullptr;
    m_bar->setTitle(item ? item->title() : QString());
    m_bar->setRightItems(item ? item->rightBarButtonItems() : QList<BarButtonItem*>{});
    // With more than one screen listed there is a top, so item is only read when it was fetched
    // from one.
    const bool back = list.size() > 1 && !item->hidesBackButton();
    if (back) {
        const QString previous = list.at(list.size() - 2)->title();
        m_bar->setBackButtonTitle(previous.isEmpty() ? QStringLiteral("Back") : previous);
    }
    m_bar->setBackButtonVisible(back);
}

void NavigationController::onNavigationItemChanged() {
    ViewController* top = topViewController();
    const auto* item = qobject_cast<NavigationItem*>(sender());
    // Screens below the top also report changes, but the bar shows only the top's item. Theirs are
    // read when they become the top.
    if (top && item && item->parent() == top)
        updateBar();
}

void NavigationController::scheduleSweep() {
    if (m_sweepScheduled || m_removed.isEmpty())
        return;
    m_sweepScheduled = true;
    // The zero timer fires from the event loop, after the current callbacks have returned, and is
    // dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { sweep(); });
}

void NavigationController::sweep() {
    m_sweepScheduled = false;
    // Callbacks are still running, as when one of them spins its own event loop, so deletion is
    // put off.
    if (m_settling) {
        scheduleSweep();
        return;
    }
    const auto removed = m_removed;
    m_removed.clear();
    for (const auto& controller : removed) {
        // Skips screens already deleted, taken over by another parent, or back on the stack, such
        // as one popped and pushed again before the timer fired.
        if (!controller || controller->parent() != this || m_stack.contains(controller))
            continue;
        const bool busy =
            controller == m_shown || controller == m_leaving ||
            (m_transition && (m_transition->from == controller || m_transition->to == controller));
        if (busy) {
            m_removed.append(controller);
            continue;
        }
        if (controller->isViewLoaded())
            controller->view()->hide();
        controller->deleteLater();
    }
    // Busy screens wait: the end of their transition or disappearance sweeps again.
}

} // namespace kit
