/*
 * Paints a progress veil with a growing clear sector and repaints when the progress or the corner
 * radius is set, skipping a progress equal to the current one.
 */
#include "kit/ui/CircularProgressView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kit {

CircularProgressView::CircularProgressView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CircularProgressView::setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void CircularProgressView::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void CircularProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The circle takes 80% of the shorter side: 80 pixels across in a 100 by 120 view.
    const double side = std::min(bounds.width(), bounds.height()) * 0.8;
    QRectF circle(0, 0, side, side);
    circle.moveCenter(bounds.center());

    QPainterPath veil;
    veil.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    QPainterPath done;
    done.moveTo(circle.center());
    // Qt angles run counter-clockwise from three o'clock: a negative sweep turns clockwise.
    done.arcTo(circle, 90, -360.0 * m_progress);
    done.closeSubpath();
    // Subtracting the sector leaves what lies under it uncovered. At 0.25 the sweep is -90
    // degrees, which clears the quarter from twelve to three o'clock.
    painter.fillPath(veil.subtracted(done), QColor(0, 0, 0, 140));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
    painter.drawEllipse(circle);
}

} // namespace kit
