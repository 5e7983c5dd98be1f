/*
 * Builds a painted switch on the checked state of `QAbstractButton`, which stays the only record
 * of on or off; a flag raised around changes from code separates them from the user's.
 */
#include "kit/ui/Switch.h"

#include <QPainter>
#include <QPainterPath>

namespace kit {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_settingFromCode)
            emit valueChanged(on);
    });
}

void Switch::setOn(bool on) {
    // `setChecked` emits `toggled` before it returns, so the flag has to be up around the call.
    m_settingFromCode = true;
    setChecked(on);
    m_settingFromCode = false;
}

void Switch::setOnTintColor(const QColor& color) {
    m_onTint = color;
    update();
}

void Switch::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel outline is not cut off at the widget's edge.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(isOn() ? QPen(m_onTint, 1) : QPen(QColor(0xe5, 0xe5, 0xe5), 1));
    painter.setBrush(isOn() ? m_onTint : m_background);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    // At 51 x 31 the track is 50 x 30 and the knob 26, so its left edge is at 2.5 when off and
    // 22.5 when on.
    const qreal x = isOn() ? track.right() - inset - knob : track.left() + inset;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace kit
