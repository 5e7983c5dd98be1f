/*
 * Paints an icon tile in layers: background, image, then border. Each setter stores its value and
 * requests a repaint, and paintEvent reads all three, so the order of the setter calls does not
 * matter.
 */
#include "Views/Picker/PellumAppIconView.h"

#include <QPainter>
#include <QPainterPath>

PellumAppIconView::PellumAppIconView(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to the widget beneath, so a tap on the icon counts as a tap on its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PellumAppIconView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void PellumAppIconView::setBackgroundColor(const QColor& colour) {
    m_background = colour;
    update();
}

void PellumAppIconView::setBorderColor(const QColor& colour) {
    m_border = colour;
    update();
}

void PellumAppIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath outline;
    outline.addRoundedRect(bounds, CornerRadius, CornerRadius);
    painter.setClipPath(outline);
    painter.fillRect(bounds, m_background);
    if (!m_image.isNull()) {
        // Aspect fill: the image covers the tile, centred, its overflow clipped.
        QSizeF size = m_image.size();
        // A 200 by 100 image in a 72 by 72 tile grows to 144 by 72, and centring cuts 36 from each
        // side.
        size.scale(bounds.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(bounds.center());
        painter.drawImage(target, m_image);
    }
    painter.setClipping(false);
    // A fully transparent border colour means no border.
    if (m_border.alpha() > 0) {
        painter.setPen(QPen(m_border, BorderWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so moving in by half its width, 0.5, keeps the whole
        // stroke inside the tile.
        const double half = BorderWidth / 2;
        painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), CornerRadius,
                                CornerRadius);
    }
}
