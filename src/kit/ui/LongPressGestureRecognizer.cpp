/*
 * Recognises a long press on a widget by filtering its events. A left press starts a single-shot
 * timer; if it runs out before a release, too much movement, a hide or a change of the enabled
 * state, begin reports Began. Moves then report Changed, and the gesture closes with Ended or
 * Cancelled. Resets to Possible and the change to Failed are set directly and emit no signal.
 */
#include "kit/ui/LongPressGestureRecognizer.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace kit {

LongPressGestureRecognizer::LongPressGestureRecognizer(QWidget* view)
    : QObject(view), m_view(view), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    // Passes the member's initial value on to the timer as its interval.
    setMinimumPressDuration(m_minimumPressDuration);
    connect(m_timer, &QTimer::timeout, this, &LongPressGestureRecognizer::begin);
    if (view)
        view->installEventFilter(this);
}

void LongPressGestureRecognizer::setMinimumPressDuration(double seconds) {
    m_minimumPressDuration = std::max(0.0, seconds);
    // The timer counts in milliseconds: 0.5 seconds becomes 500.
    m_timer->setInterval(static_cast<int>(std::lround(m_minimumPressDuration * 1000)));
}

void LongPressGestureRecognizer::begin() {
    if (!m_view || !m_view->isVisible() || !m_view->isEnabled())
        return;
    // The press is a hold now, not a tap: the button lets go without clicking.
    if (auto* button = qobject_cast<QAbstractButton*>(m_view.data()))
        button->setDown(false);
    setState(Began);
}

void LongPressGestureRecognizer::setState(State state) {
    // The state is stored before the signal goes out, so slots run with the new one in place.
    m_state = state;
    emit stateChanged(state);
}

bool LongPressGestureRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view)
        return false;
    const bool recognised = m_state == Began || m_state == Changed;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_state = Possible;
            m_pressPoint = mouse->position().toPoint();
            m_timer->start();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (recognised) {
            setState(Changed);
            return true; // the button must not take the press back
        }
        const QPoint moved = mouse->position().toPoint() - m_pressPoint;
        // The distance is a straight line from the press point: 6 across and 8 down count as 10.
        // Once stopped, the timer stays off until the next press, even if the pointer comes back.
        if (m_timer->isActive() && std::hypot(moved.x(), moved.y()) > m_allowableMovement) {
            m_timer->stop();
            m_state = Failed;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        // A release before the timeout leaves a plain click to the widget.
        m_timer->stop();
        if (recognised)
            setState(Ended);
        m_state = Possible;
        return false; // the button is no longer down: it clicks nothing
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A hidden or disabled widget may not get the release, so the hold ends here.
        m_timer->stop();
        if (recognised)
            setState(Cancelled);
        m_state = Possible;
        return false;
    default:
        return false;
    }
}

} // namespace kit
