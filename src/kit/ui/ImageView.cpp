#include "kit/ui/ImageView.h"

#include "kit/ui/Animation.h"

#include <QPainter>

#include <algorithm>

namespace kit {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::ImageView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    m_contentMode = mode;
    update();
}

void ImageView::setOpacity(double opacity) {
    m_targetOpacity = std::clamp(opacity, 0.0, 1.0);
    Animation::setProperty(this, "presentedOpacity", m_targetOpacity);
}

void ImageView::setOpacityNow(double opacity) {
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

QSize ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull() || m_opacity <= 0 || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = m_image.deviceIndependentSize();
    QRectF target(rect());
    switch (m_contentMode) {
    case ContentMode::ScaleToFill:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        const QSizeF scaled = imageSize.scaled(size(), m_contentMode == ContentMode::ScaleAspectFit
                                                           ? Qt::KeepAspectRatio
                                                           : Qt::KeepAspectRatioByExpanding);
        target = QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                        scaled);
        break;
    }
    case ContentMode::Center:
        target =
            QRectF(QPointF((width() - imageSize.width()) / 2, (height() - imageSize.height()) / 2),
                   imageSize);
        break;
    }
    painter.setClipRect(rect());
    painter.drawImage(target, m_image);
}

} // namespace kit
