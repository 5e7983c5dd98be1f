/*
 * Shows one page at a time and slides to a neighbour by drag, wheel, arrow key or call. The
 * pager's view turns input into calls on the controller, which asks the data source for the
 * neighbour and holds it as m_incoming beside m_current. One number, the page offset, positions
 * both pages through place(), whether a drag or an animation sets it. turn() starts a change and
 * finishTurn() makes the incoming page the current one; a released drag either enters turn() or
 * slides back. m_turns numbers these runs, so that an animation's end is ignored once a newer run
 * has begun, and m_transitioning holds off new gestures meanwhile.
 */
#include "kit/ui/PageViewController.h"

#include "kit/ui/Animation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWheelEvent>

namespace kit {

/// The pages' host: slides them by `pageOffset` and watches drags over every page (a
/// filter on the application sees presses that land on the pages' own widgets).
class PageViewController::PagerView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal pageOffset READ pageOffset WRITE setPageOffset)
public:
    // The filter needs no removal by hand: Qt drops it when this object is destroyed.
    explicit PagerView(PageViewController* pager) : m_pager(pager) {
        setFocusPolicy(Qt::StrongFocus);
        qApp->installEventFilter(this);
        // The arrow keys turn the pages wherever the keyboard is in the window (the pages'
        // rows, a button of the screen around them), except in a text, which keeps them
        // (it claims them first); only while the pages are shown (Qt takes no shortcut of a
        // hidden widget).
        for (const auto& [key, direction] :
             {std::pair{Qt::Key_Right, Direction::Forward}, {Qt::Key_Left, Direction::Reverse}}) {
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WindowShortcut);
            // The copy in the capture list is needed because, before C++20, a lambda cannot
            // capture a structured binding directly.
            connect(shortcut, &QShortcut::activated, this,
                    [this, direction = direction] { m_pager->keyTurn(direction); });
        }
    }

    qreal pageOffset() const { return m_offset; }
    // Called directly during a drag and, as the property's setter, by animations; either way both
    // pages move at once.
    void setPageOffset(qreal offset) {
        m_offset = offset;
        m_pager->place(offset);
    }

protected:
    // Returning false lets the event go on to the page's widget, true keeps it from it. Only this
    // view and the widgets inside it are looked at, as the filter sees the events of the whole
    // application.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (widget != this && !isAncestorOf(widget)))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                m_dragging = false;
                // Global, because the press and the moves may arrive in the coordinates of
                // different widgets.
                m_pressX = mouse->globalPosition().x();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_pressed)
                return false;
            const qreal dx = mouse->globalPosition().x() - m_pressX;
            // A move of 10 pixels is still a press, 11 starts the drag. During a running turn no
            // drag starts.
            if (!m_dragging && std::abs(dx) > DragSlop && !m_pager->isTransitioning())
                m_dragging = true;
            if (m_dragging)
                m_pager->dragMoved(dx);
            // Once a drag is on, the widget under the pointer gets no more moves, so it does not
            // scroll or select along with it.
            return m_dragging;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !m_pressed)
                return false;
            m_pressed = false;
            if (!m_dragging)
                return false;
            // The release that ends a drag is swallowed, so a button under the pointer does not
            // take it for a click.
            m_dragging = false;
            m_pager->dragEnded(mouse->globalPosition().x() - m_pressX);
            return true;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint pixels = wheel->pixelDelta();
            const QPoint angle = wheel->angleDelta();
            // Devices without pixel deltas report eighths of a degree: a usual wheel step of 120
            // becomes 80 here.
            const qreal dx = !pixels.isNull() ? pixels.x() : angle.x() / 1.5;
            const qreal dy = !pixels.isNull() ? pixels.y() : angle.y() / 1.5;
            if (std::abs(dx) <= std::abs(dy))
                return false; // vertical scrolling belongs to the page
            m_pager->wheelScrolled(dx, wheel->phase());
            return true;
        }
        default:
            return false;
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Keys given to the pages' own view (the shortcuts above take them first in a window
        // that has the keyboard).
        if (event->modifiers() & ~Qt::KeypadModifier)
            QWidget::keyPressEvent(event);
        else if (event->key() == Qt::Key_Right)
            m_pager->keyTurn(Direction::Forward);
        else if (event->key() == Qt::Key_Left)
            m_pager->keyTurn(Direction::Reverse);
        else
            QWidget::keyPressEvent(event);
    }
    // Page sizes and positions depend on the view's width, so they are worked out again, even in
    // the middle of a slide.
    void resizeEvent(QResizeEvent*) override { m_pager->place(m_offset); }

private:
    static constexpr qreal DragSlop = 10;
    PageViewController* m_pager;
    qreal m_offset = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    qreal m_pressX = 0;
};

PageViewController::PageViewController(qreal interPageSpacing, QObject* parent)
    : ViewController(parent), m_spacing(interPageSpacing) {}

// Qt deletes a widget's children along with it, which would take the page views from under their
// controllers. A view that has moved to another parent is left alone.
PageViewController::~PageViewController() {
    // The pages are not ours: their views leave the pager's view before it goes.
    for (ViewController* page : {m_current.data(), m_incoming.data()})
        if (page && page->isViewLoaded() && m_pagerView &&
            page->view()->parentWidget() == m_pagerView) {
            page->view()->hide();
            page->view()->setParent(nullptr);
        }
}

void PageViewController::loadView() {
    m_pagerView = new PagerView(this);
    setView(m_pagerView);
    // A page set before the view existed was only remembered; it gets its place in the view here.
    if (m_current)
        install(m_current);
    place(0);
}

// Gives -1 without a page or a data source; otherwise the answer is the data source's.
int PageViewController::currentIndex() {
    if (!m_current || !m_dataSource)
        return -1;
    return m_dataSource->indexOfViewController(this, m_current);
}

void PageViewController::install(ViewController* page) {
    if (!page || !m_pagerView)
        return;
    QWidget* pageView = page->view();
    // setParent() hides the widget it moves, so show() has to follow it.
    if (pageView->parentWidget() != m_pagerView)
        pageView->setParent(m_pagerView);
    pageView->show();
}

// A positive offset moves towards the next page. With a width of 400 and a spacing of 20 the
// stride is 420: at offset 100 the current page is at -100 and a forward neighbour at 320; at
// offset -100 they are at 100 and, for a reverse neighbour, -320. At a full stride the incoming
// page sits exactly at 0.
void PageViewController::place(qreal offset) {
    if (!m_pagerView)
        return;
    const QSize size = m_pagerView->size();
    const qreal stride = size.width() + m_spacing;
    if (m_current && m_current->isViewLoaded())
        m_current->view()->setGeometry(QRectF(-offset, 0, size.width(), size.height()).toRect());
    if (m_incoming && m_incoming->isViewLoaded()) {
        const qreal x = (m_incomingDirection == Direction::Forward ? stride : -stride) - offset;
        m_incoming->view()->setGeometry(QRectF(x, 0, size.width(), size.height()).toRect());
    }
}

void PageViewController::forwardAppearance(bool appearing, bool did, bool animated) {
    // Set at the "will" stage already and even without a page, so turns send appearance calls only
    // between the container's will-appear and its will-disappear.
    m_onScreen = appearing;
    if (!m_current)
        return;
    if (appearing)
        did ? m_current->sendDidAppear(animated) : m_current->sendWillAppear(animated);
    else
        did ? m_current->sendDidDisappear(animated) : m_current->sendWillDisappear(animated);
}

// A null page is ignored and its completion is not called. The delegate is not told of turns made
// this way; the completion is their only report.
void PageViewController::setViewController(ViewController* page, Direction direction, bool animated,
                                           std::function<void(bool)> completion) {
    if (!page)
        return;
    turn(page, direction, animated, false, std::move(completion));
}

// True means that a turn was started, not that it has ended. Refused while another turn runs and
// at the last page, where the data source has no next one.
bool PageViewController::goToNext(bool animated) {
    if (m_transitioning || !m_current || !m_dataSource)
        return false;
    ViewController* next = m_dataSource->viewControllerAfter(this, m_current);
    if (!next)
        return false;
    turn(next, Direction::Forward, animated, true, {});
    return true;
}

bool PageViewController::goToPrevious(bool animated) {
    if (m_transitioning || !m_current || !m_dataSource)
        return false;
    ViewController* previous = m_dataSource->viewControllerBefore(this, m_current);
    if (!previous)
        return false;
    turn(previous, Direction::Reverse, animated, true, {});
    return true;
}

// The result is not needed: at either end, or during a turn, the key simply does nothing.
void PageViewController::keyTurn(Direction direction) {
    direction == Direction::Forward ? goToNext(true) : goToPrevious(true);
}

void PageViewController::turn(ViewController* page, Direction direction, bool animated,
                              bool byMember, std::function<void(bool)> completion) {
    // Taken before anything else, so that the end of an older animation no longer matches and
    // leaves the state to this turn.
    const quint64 number = ++m_turns;
    QPointer<ViewController> previous = m_current;
    if (page == m_current.data()) {
        m_incoming = nullptr;
        place(0);
        if (completion)
            completion(true);
        return;
    }
    // A turn still running ends where it was going.
    if (m_incoming && m_incoming != page && m_pagerView) {
        if (m_incoming->isViewLoaded())
            m_incoming->view()->hide();
    }
    // Off screen, the pages change without appearance calls; the container passes them on itself
    // when it appears.
    const bool shown = m_onScreen && isViewLoaded();
    if (shown && previous)
        previous->sendWillDisappear(animated);
    if (shown)
        page->sendWillAppear(animated);
    // Set before place() runs below, which reads the incoming page and its direction to find its
    // side.
    m_incoming = page;
    m_incomingDirection = direction;
    install(page);
    // Without a view there is nothing to slide: the page becomes current at once and loadView()
    // installs it later.
    if (!m_pagerView || !animated || Animation::isInstant()) {
        finishTurn(previous, true, byMember, completion, true);
        return;
    }
    m_transitioning = true;
    const qreal stride = m_pagerView->width() + m_spacing;
    const qreal target = direction == Direction::Forward ? stride : -stride;
    // Puts the new page beside the current one at the present offset: 0 for a key or a call, the
    // dragged distance after a drag. Released at offset 150 with a stride of 420, the slide covers
    // only the remaining 270.
    place(m_pagerView->pageOffset());
    // The controller may be destroyed before the animation ends; the callback then finds null
    // here.
    QPointer<PageViewController> self(this);
    Animation::animate(
        TurnDuration, [&] { Animation::setProperty(m_pagerView, "pageOffset", target); },
        [self, number, previous, byMember, completion](bool finished) {
            if (!self || self->m_turns != number) {
                // A turn that was overtaken still answers its caller, with false.
                if (completion)
                    completion(false);
                return;
            }
            self->finishTurn(previous, true, byMember, completion, finished);
        });
}

void PageViewController::finishTurn(ViewController* previous, bool completed, bool byMember,
                                    const std::function<void(bool)>& completion, bool finished) {
    m_transitioning = false;
    const bool shown = m_onScreen && isViewLoaded();
    // The calls below run code of others, which may delete the old page; the guarded pointer then
    // turns null.
    QPointer<ViewController> before(previous);
    if (completed) {
        if (previous && previous != m_incoming && previous->isViewLoaded() && m_pagerView &&
            previous->view()->parentWidget() == m_pagerView)
            previous->view()->hide();
        // The pages change roles before the offset returns to 0. The new page is at 0 as the
        // incoming one at a full stride and at 0 again as the current one at offset 0, so nothing
        // jumps; the other way round, the old page would be put back in view.
        m_current = m_incoming;
        m_incoming = nullptr;
    } else {
        if (m_incoming && m_incoming->isViewLoaded())
            m_incoming->view()->hide();
        m_incoming = nullptr;
    }
    if (m_pagerView) {
        m_pagerView->setProperty("pageOffset", 0.0);
        place(0);
    }
    if (shown) {
        if (completed) {
            // The old page has gone before the new one has arrived, the same order as the "will"
            // calls in turn().
            if (before)
                before->sendDidDisappear(true);
            if (m_current)
                m_current->sendDidAppear(true);
        }
    }
    // Runs after the state has settled, so the completion already sees the new current page; the
    // delegate follows it.
    if (completion)
        completion(finished);
    if (byMember && m_delegate)
        m_delegate->didFinishAnimating(this, finished, before, completed);
}

// A leftward drag, with negative dx, goes forward. A move of -90 gives offset 90 with a neighbour
// but only 30 without one. No appearance calls are sent here; turn() sends them once the release
// has decided, so a cancelled drag has none to take back.
void PageViewController::dragMoved(qreal dx) {
    if (!m_current || !m_pagerView)
        return;
    const Direction direction = dx < 0 ? Direction::Forward : Direction::Reverse;
    // The neighbour is looked up when the drag starts and again when it crosses its starting point
    // to the other side. While there is none, each move asks again.
    if (!m_dragging || m_incomingDirection != direction || !m_incoming) {
        if (m_incoming && m_incoming->isViewLoaded())
            m_incoming->view()->hide();
        m_incoming = nullptr;
        if (m_dataSource)
            m_incoming = direction == Direction::Forward
                             ? m_dataSource->viewControllerAfter(this, m_current)
                             : m_dataSource->viewControllerBefore(this, m_current);
        m_incomingDirection = direction;
        if (m_incoming)
            install(m_incoming);
        m_dragging = true;
    }
    // Without a neighbour the page only gives a little.
    m_pagerView->setPageOffset(m_incoming ? -dx : -dx / 3);
}

void PageViewController::dragEnded(qreal dx) {
    m_dragging = false;
    if (!m_pagerView)
        return;
    ViewController* target = m_incoming;
    // The drag must pass a third of the width: at 390 wide, 130 pixels still slide back and 131
    // turn the page.
    const bool far = std::abs(dx) > m_pagerView->width() / 3.0;
    if (target && far) {
        // turn() takes it from where the finger left it.
        m_incoming = nullptr;
        turn(target, m_incomingDirection, true, true, {});
        return;
    }
    // Cancelled: the page slides back.
    const quint64 number = ++m_turns;
    QPointer<ViewController> previous = m_current;
    // Shared by the instant and the animated way back. The delegate hears of a turn that ended
    // without completing, but only if a neighbour had been pulled in.
    auto settle = [this, previous, target] {
        if (m_incoming && m_incoming->isViewLoaded())
            m_incoming->view()->hide();
        m_incoming = nullptr;
        m_transitioning = false;
        place(0);
        if (m_delegate && target)
            m_delegate->didFinishAnimating(this, true, previous, false);
    };
    if (Animation::isInstant()) {
        m_pagerView->setPageOffset(0);
        settle();
        return;
    }
    // Keeps drags, keys and the wheel from starting something new until the page is back in place.
    m_transitioning = true;
    QPointer<PageViewController> self(this);
    Animation::animate(
        TurnDuration, [&] { Animation::setProperty(m_pagerView, "pageOffset", 0.0); },
        [self, number, settle](bool) {
            // settle() uses the controller, so it may run only while that lives, and only if no
            // newer turn has taken over the incoming page.
            if (self && self->m_turns == number)
                settle();
        });
}

// Adds up horizontal movement until it reaches WheelTurnDistance; movements in opposite directions
// cancel each other. As with a drag, a negative sum goes forward.
void PageViewController::wheelScrolled(qreal dx, Qt::ScrollPhase phase) {
    if (phase == Qt::ScrollBegin) {
        m_wheel = 0;
        m_wheelSpent = false;
    }
    // After a turn, the rest of the gesture, including its momentum, is ignored until the next
    // ScrollBegin. Movement during a running turn is not counted.
    if (m_transitioning || (m_wheelSpent && phase != Qt::NoScrollPhase))
        return;
    m_wheel += dx;
    if (std::abs(m_wheel) < WheelTurnDistance)
        return;
    const bool forward = m_wheel < 0;
    // Starts the next sum from zero, so what went beyond the distance does not count towards
    // another turn.
    m_wheel = 0;
    // One turn per touchpad gesture; a wheel without phases turns again as it goes on.
    m_wheelSpent = phase != Qt::NoScrollPhase;
    forward ? goToNext(true) : goToPrevious(true);
}

} // namespace kit

#include "PageViewController.moc"
