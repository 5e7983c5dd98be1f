/*
 * Matches swipes on a watched view against a fixed list of directions. The event filter turns a
 * press and its release, from the left mouse button or the first touch point, into a start and an
 * end point. That pair goes to swiped, which checks the pause and the direction and then advances
 * m_matched or sets it back. Mouse and touch share m_pressedAt, which is cleared before a pair is
 * handled.
 */
#include "kit/ui/SecretGestureRecognizer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace kit {

SecretGestureRecognizer::SecretGestureRecognizer(QWidget* view, QList<Direction> sequence,
                                                 QObject* parent)
    : QObject(parent), m_view(view), m_sequence(std::move(sequence)) {
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
    if (view) {
        view->setAttribute(Qt::WA_AcceptTouchEvents);
        view->installEventFilter(this);
    }
}

std::optional<SecretGestureRecognizer::Direction>
SecretGestureRecognizer::directionOf(const QPointF& from, const QPointF& to) {
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    // A move of (60, 20) is Right. A move of (60, 55) passes neither test, because each axis
    // strays more than 50 from the other, so diagonals have no direction.
    if (std::abs(dx) > MinimumDistance && std::abs(dy) <= MaximumDeviation)
        return dx > 0 ? Direction::Right : Direction::Left;
    if (std::abs(dy) > MinimumDistance && std::abs(dx) <= MaximumDeviation)
        return dy > 0 ? Direction::Down : Direction::Up;
    return std::nullopt;
}

bool SecretGestureRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressedAt = mouse->position();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_pressedAt) {
            const QPointF from = *m_pressedAt;
            m_pressedAt.reset();
            swiped(from, mouse->position());
        }
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (event->type() == QEvent::TouchBegin) {
            m_severalFingers = false;
            m_pressedAt.reset();
        }
        // Stays set until the next TouchBegin, so lifting the extra finger early does not turn the
        // touch back into a swipe.
        if (touch->pointCount() > 1)
            m_severalFingers = true;
        if (touch->pointCount() >= 1) {
            const QEventPoint& point = touch->point(0);
            if (event->type() == QEvent::TouchBegin)
                m_pressedAt = point.position();
            if (event->type() == QEvent::TouchEnd && m_pressedAt) {
                const QPointF from = *m_pressedAt;
                m_pressedAt.reset();
                if (m_severalFingers)
                    startOver();
                else
                    swiped(from, point.position());
            }
        }
        // Accepting the begin event is what makes Qt deliver the updates and the end to this view.
        // It also keeps Qt from synthesizing mouse events from the touch, which would count the
        // swipe twice.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
    case QEvent::Hide:
        m_pressedAt.reset();
        startOver();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void SecretGestureRecognizer::swiped(const QPointF& from, const QPointF& to) {
    // An empty sequence has no element for the lookups below.
    if (m_sequence.isEmpty())
        return;
    const qint64 now = m_clock();
    // The pause is measured between the ends of two swipes; the first one has no predecessor and
    // so no limit.
    if (m_matched > 0 && now - m_lastSwipeAt > MaximumInterval)
        startOver();
    const auto direction = directionOf(from, to);
    // A move of (4, 3) adds up to 7 and keeps the progress; (30, 0) exceeds 10 and drops it.
    if (!direction) {
        // A tap or a short drag is no swipe and leaves the sequence as it was.
        if ((to - from).manhattanLength() > 10)
            startOver();
        return;
    }
    m_lastSwipeAt = now;
    if (*direction != m_sequence.at(m_matched)) {
        // For the sequence Up, Down, entering Up, Up resets here and then counts the second Up as
        // the first step, leaving m_matched at 1.
        startOver();
        // The wrong swipe may be the first of a new attempt.
        if (*direction != m_sequence.front())
            return;
    }
    ++m_matched;
    if (m_matched < m_sequence.size())
        return;
    // Reset before the signal, so that a slot finds the recogniser ready for a new entry and
    // m_matched stays a valid index.
    startOver();
    if (m_requiresConfirmation)
        emit needsConfirmation();
    else
        emit recognized();
}

} // namespace kit
