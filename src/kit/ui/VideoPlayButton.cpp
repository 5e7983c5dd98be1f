/*
 * Draws a round button in two layers: the `Button` base paints the content, and a child `RingView`
 * that lets touches through lies on top with the outline. Each resize rounds the corners anew and
 * fits the ring to the button, while painting adds a triangle when there is no title to serve as
 * glyph.
 */
#include "kit/ui/VideoPlayButton.h"

#include <QPainter>
#include <QPainterPath>

namespace kit {

namespace {
/// The circular outline of the button, drawn over its content.
class RingView : public QWidget {
public:
    explicit RingView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half its width would be cut off at the edge. At 60 wide
        // the inset is 1, the circle 58 across and the radius 29.
        const qreal inset = VideoPlayButton::RingWidth / 2;
        const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QColor color(Qt::white);
        color.setAlphaF(0.5);
        painter.setPen(QPen(color, VideoPlayButton::RingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal radius = width() / 2.0 - inset;
        painter.drawRoundedRect(circle, radius, radius);
    }
};
} // namespace

VideoPlayButton::VideoPlayButton(QWidget* parent, Ring ring) : Button({}, parent) {
    setTitleColor(QColor(Qt::white), ControlState::Normal);
    if (ring == Ring::Drawn) {
        m_ring = new RingView(this);
        m_ring->setGeometry(rect());
        m_ring->raise();
    }
}

void VideoPlayButton::resizeEvent(QResizeEvent* event) {
    Button::resizeEvent(event);
    if (!m_ring)
        return;
    // Half the width makes a full circle when the button is square.
    setCornerRadius(width() / 2.0);
    m_ring->setGeometry(rect());
    m_ring->raise();
}

void VideoPlayButton::paintEvent(QPaintEvent* event) {
    Button::paintEvent(event);
    if (!title().isEmpty())
        return;
    // No glyph from the theme: a play triangle, its centre of mass on the button's centre.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) * 0.36;
    const QPointF centre = QRectF(rect()).center();
    // 0.866 is about half the root of 3, the height of an equilateral triangle of side 1. A button
    // of 100 x 100 has side 36 and h about 31.2: the left edge lies at 39.6 and the tip at 70.8, a
    // third and two thirds of h from the centre.
    const qreal h = side * 0.866;
    QPainterPath triangle;
    triangle.moveTo(centre.x() - h / 3, centre.y() - side / 2);
    triangle.lineTo(centre.x() + 2 * h / 3, centre.y());
    triangle.lineTo(centre.x() - h / 3, centre.y() + side / 2);
    triangle.closeSubpath();
    painter.fillPath(triangle, effectiveTitleColor());
}

} // namespace kit
