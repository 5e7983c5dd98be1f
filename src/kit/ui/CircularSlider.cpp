/*
 * Draws a value as an arc with a handle and turns mouse drags back into values. Painting and
 * dragging share one mapping, a fraction of the full turn measured clockwise from the top. Each
 * paint records where it put the handle, and setValue compares the new position with that record
 * to decide how much to repaint. The setters send no signal; a drag emits valueChanged itself
 * after storing the value.
 */
#include "kit/ui/CircularSlider.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kit {

CircularSlider::CircularSlider(QWidget* parent) : QWidget(parent) {
    // Presses that mousePressEvent ignores stop here too, so a parent widget does not receive
    // them.
    setAttribute(Qt::WA_NoMousePropagation);
}

void CircularSlider::setMinimumValue(float value) {
    if (value == m_minimum)
        return;
    m_minimum = value;
    // A new bound can move the value without a signal: with 0 to 1 and a value of 0.5, a minimum
    // of 0.75 makes it 0.75.
    m_value = clamped(m_value);
    update();
}

void CircularSlider::setMaximumValue(float value) {
    if (value == m_maximum)
        return;
    m_maximum = value;
    m_value = clamped(m_value);
    update();
}

float CircularSlider::clamped(float value) const {
    // The range is tested first because std::clamp is undefined when the lower bound exceeds the
    // upper one.
    return m_maximum > m_minimum ? std::clamp(value, m_minimum, m_maximum) : m_minimum;
}

void CircularSlider::setValue(float value) {
    // The value is stored before any early return, so value() is exact even while the painted
    // handle lags behind.
    m_value = clamped(value);
    // A playing position moves the ring's end by a fraction of a pixel at a time: only the
    // stretch around the painted handle and the new one is painted again, and nothing until
    // the move is visible.
    if (!m_paintedHandle) {
        update();
        return;
    }
    const QPointF handle = handleCentre();
    const QPointF painted = *m_paintedHandle;
    const double distance = QLineF(painted, handle).length();
    // The painted position stays as it was, so small moves add up: with steps of 0.1 pixel the
    // third one, at 0.3, gets painted.
    if (distance < MinimumVisibleMove)
        return;
    // Half the wider of line and handle, plus 2 pixels of slack. A 5 point line with the plain
    // circle gives 4.5, so moves beyond 18 pixels repaint everything, as a longer arc can bulge
    // out of the rectangle between its ends.
    const double reach = std::max(m_lineWidth, handleDiameter()) / 2 + 2;
    if (distance > 4 * reach) {
        update();
        return;
    }
    const QRectF around =
        QRectF(painted, handle).normalized().adjusted(-reach, -reach, reach, reach);
    update(around.toAlignedRect());
}

void CircularSlider::setHandleType(HandleType type) {
    m_handleType = type;
    update();
}

void CircularSlider::setFilledColor(const QColor& color) {
    m_filledColor = color;
    update();
}

void CircularSlider::setUnfilledColor(const QColor& color) {
    m_unfilledColor = color;
    update();
}

void CircularSlider::setHandleColor(const QColor& color) {
    m_handleColor = color;
    update();
}

double CircularSlider::handleDiameter() const {
    return m_handleType == HandleType::BigCircle ? m_lineWidth + 5 : m_lineWidth;
}

double CircularSlider::radius() const {
    // Leaves room for half the line or handle and one more pixel: 200 by 200 with a 5 point line
    // gives 96.5. A tiny widget still gets 1.
    return std::max(1.0, std::min(width(), height()) / 2.0 -
                             std::max(m_lineWidth, handleDiameter()) / 2.0 - 1);
}

double CircularSlider::fraction() const {
    return m_maximum > m_minimum ? (m_value - m_minimum) / (m_maximum - m_minimum) : 0.0;
}

QPointF CircularSlider::pointForValue(float value) const {
    const double f = m_maximum > m_minimum ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) /
                                                 double(m_maximum - m_minimum)
                                           : 0.0;
    const double angle = f * 2 * M_PI; // clockwise from the top
    return QPointF(width() / 2.0 + radius() * std::sin(angle),
                   height() / 2.0 - radius() * std::cos(angle));
}

QPointF CircularSlider::handleCentre() const {
    return pointForValue(m_value);
}

void CircularSlider::paintEvent(QPaintEvent*) {
    m_paintedHandle = handleCentre();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double r = radius();
    const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    painter.setPen(QPen(m_unfilledColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    const double f = fraction();
    if (f > 0) {
        painter.setPen(QPen(m_filledColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
        // Qt's angles run counter-clockwise from three o'clock, in 1/16 degrees.
        painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
    }
    const double d = handleDiameter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_handleColor);
    painter.drawEllipse(handleCentre(), d / 2, d / 2);
}

void CircularSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press alone leaves the value as it is; the first move sets it.
    m_tracking = true;
    emit touchDown();
}

void CircularSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_tracking || m_maximum <= m_minimum)
        return;
    const QPointF d = event->position() - QPointF(width() / 2.0, height() / 2.0);
    if (std::hypot(d.x(), d.y()) < 1)
        return;                               // no direction at the centre
    // Swapping the arguments puts zero at the top: straight right gives pi/2, a fraction of 0.25,
    // and straight left gives -pi/2, which becomes 0.75.
    double angle = std::atan2(d.x(), -d.y()); // clockwise from the top, -pi to pi
    if (angle < 0)
        angle += 2 * M_PI;
    double f = angle / (2 * M_PI);
    // Crossing the top in one move would jump from one end to the other: stop at the end.
    const double before = fraction();
    // From 0.95 a move to 0.05 differs by 0.9, so the value stops at 1.0.
    if (std::abs(f - before) > 0.5)
        f = before > 0.5 ? 1.0 : 0.0;
    const float value = m_minimum + static_cast<float>(f) * (m_maximum - m_minimum);
    if (value == m_value)
        return;
    setValue(value);
    emit valueChanged(m_value);
}

void CircularSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    // Cleared before the signals, so a slot that asks isTracking() gets false.
    m_tracking = false;
    if (rect().contains(event->position().toPoint()))
        emit touchUpInside();
    else
        emit touchUpOutside();
}

} // namespace kit
