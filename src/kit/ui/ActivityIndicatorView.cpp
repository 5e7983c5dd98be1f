/*
 * Draws a ring of twelve spokes whose brightest one moves round while a timer runs. The timer id
 * doubles as the animating state: starting sets it, stopping clears it, and painting reads it.
 * Each tick advances m_phase and asks for a repaint.
 */
#include "kit/ui/ActivityIndicatorView.h"

#include <QPainter>

#include <cmath>

namespace kit {

namespace {
constexpr int Spokes = 12;
}

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget* parent)
    : QWidget(parent), m_style(style),
      m_color(style == Style::Gray ? QColor(110, 110, 110) : QColor(Qt::white)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    setVisible(!m_hidesWhenStopped);
}

void ActivityIndicatorView::startAnimating() {
    // A second start keeps the running timer; overwriting its id would leave a timer that
    // stopAnimating() could not kill.
    if (!m_timer)
        m_timer = startTimer(80);
    show();
    update();
}

void ActivityIndicatorView::stopAnimating() {
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    if (m_hidesWhenStopped)
        hide();
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    if (!isAnimating())
        setVisible(!hides);
}

QSize ActivityIndicatorView::sizeHint() const {
    return m_style == Style::WhiteLarge ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double thickness = std::max(1.5, radius / 6.0);
    for (int spoke = 0; spoke < Spokes; ++spoke) {
        // Steps behind the brightest spoke; adding Spokes keeps the remainder from going negative.
        // At phase 2, spoke 2 has age 0 and full opacity, while spoke 1 has age 11 and 1 - 0.77 =
        // 0.23.
        const int age = (spoke - m_phase + Spokes) % Spokes;
        QColor color = m_color;
        color.setAlphaF(color.alphaF() * (isAnimating() ? 1.0 - age * 0.07 : 0.5));
        painter.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
        const double angle = spoke * 2 * M_PI / Spokes;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The line stops half a thickness short of the radius so that its round cap stays inside
        // the widget.
        painter.drawLine(centre + direction * (radius * 0.5),
                         centre + direction * (radius - thickness / 2));
    }
}

void ActivityIndicatorView::timerEvent(QTimerEvent*) {
    m_phase = (m_phase + 1) % Spokes;
    update();
}

} // namespace kit
