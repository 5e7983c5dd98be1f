/*
 * Draws a spinner of twelve fading strokes. The timer id doubles as the running state: starting
 * and stopping set and clear it, each tick advances the phase, and painting derives every stroke's
 * opacity from that phase.
 */
#include "Views/Picker/PickerActivityIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {
constexpr int Spokes = 12;
constexpr int StepMilliseconds = 80;
} // namespace

PickerActivityIndicator::PickerActivityIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void PickerActivityIndicator::startAnimating() {
    // A repeated start keeps the running timer; a second one would overwrite the id and could no
    // longer be killed.
    if (m_timer == 0)
        m_timer = startTimer(StepMilliseconds);
    show();
    raise();
}

void PickerActivityIndicator::stopAnimating() {
    if (m_timer != 0)
        killTimer(m_timer);
    m_timer = 0;
    hide();
}

void PickerActivityIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_phase = (m_phase + 1) % Spokes;
    update();
}

void PickerActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < Spokes; ++i) {
        // Adding Spokes keeps the remainder from going negative: phase 0 and spoke 11 give age 1.
        // Alpha falls from 1.0 at age 0 to 0.23 at age 11.
        const int age = (m_phase - i + Spokes) % Spokes;
        QColor colour = Qt::gray;
        colour.setAlphaF(1.0 - 0.07 * age);
        painter.setPen(QPen(colour, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.rotate(360.0 / Spokes);
    }
}
