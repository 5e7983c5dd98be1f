#include "kit/ui/ActivityIndicatorView.h"

#include <QPainter>
#include <QTimerEvent>

namespace kit {

namespace {
constexpr int Spokes = 12;
constexpr int StepMilliseconds = 80;
} // namespace

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(!m_hidesWhenStopped);
}

void ActivityIndicatorView::startAnimating() {
    if (m_timer == 0)
        m_timer = startTimer(StepMilliseconds);
    show();
}

void ActivityIndicatorView::stopAnimating() {
    if (m_timer != 0) {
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

void ActivityIndicatorView::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ActivityIndicatorView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_phase = (m_phase + 1) % Spokes;
    update();
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(m_color, qMax<qreal>(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < Spokes; ++i) {
        QColor color = m_color;
        // The spoke at the phase is the brightest; the others fade behind it.
        const int age = (m_phase - i + Spokes) % Spokes;
        color.setAlphaF(isAnimating() ? 1.0 - age / qreal(Spokes) * 0.85 : 0.4);
        pen.setColor(color);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter.rotate(360.0 / Spokes);
    }
}

} // namespace kit
