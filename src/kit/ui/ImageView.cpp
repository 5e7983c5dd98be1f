#include "kit/ui/ImageView.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Animation.h"

#include <QCache>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

/// An image scaled to a size in device pixels at a device pixel ratio.
struct ScaledKey {
    qint64 image = 0; ///< the source image's cache key
    QSize pixels;
    int ratio = 100; ///< the device pixel ratio in hundredths
    friend bool operator==(const ScaledKey&, const ScaledKey&) = default;
};

size_t qHash(const ScaledKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.image, key.pixels.width(), key.pixels.height(), key.ratio);
}

/// Images scaled for drawing, shared by every image view (main thread): views that show one
/// image at one size, such as a placeholder in every cell of a grid, scale it once, and a
/// cell reused for an image it showed before finds it scaled. Bounded by bytes (the cost
/// is in KiB), the least recently used going first.
QCache<ScaledKey, QImage>& scaledImages() {
    static QCache<ScaledKey, QImage> cache(8 * 1024);
    return cache;
}

bool isPaintable(const QImage& image) {
    return image.format() ==
           (image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

/// A format the raster engine draws without converting each pixel: 32 bits a pixel,
/// premultiplied when the image has transparency. An opaque one in the window's own format is
/// then copied as it is.
QImage paintable(QImage image) {
    if (!isPaintable(image))
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    return image;
}

/// The image at `pixels` in a paintable format, at the device pixel ratio `ratio`.
QImage scaledImage(const QImage& image, const QSize& pixels, qreal ratio) {
    if (pixels == image.size() && isPaintable(image) && image.devicePixelRatio() == ratio)
        return image;
    const ScaledKey key{image.cacheKey(), pixels, qRound(ratio * 100)};
    if (const QImage* scaled = scaledImages().object(key))
        return *scaled;
    QImage scaled = paintable(pixels == image.size() ? image
                                                     : image.scaled(pixels, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(ratio);
    const qsizetype kib = std::max<qsizetype>(1, scaled.sizeInBytes() / 1024);
    scaledImages().insert(key, new QImage(scaled), kib);
    return scaled;
}

/// Draws `image` with its top left at `at`, a whole device pixel, at its own size: the pixels
/// are copied (or blended) as they are, so the draw takes the raster engine's direct path
/// rather than sampling them (which costs twenty times as much and is handed to its thread
/// pool, where a busy machine keeps the frame waiting).
void drawUnscaled(QPainter& painter, const QPointF& at, const QImage& image) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(at, image);
}

} // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::ImageView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageView::setImage(const QImage& image) {
    m_image = image;
    m_scaled = QImage();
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

void ImageView::setImageURL(const QUrl& url, const QImage& placeholder, LoadCompletion completion,
                            ImageLoading* loader, ImageLoading::Priority priority) {
    cancelCurrentImageLoad();
    setImage(placeholder);
    if (!loader)
        loader = ImageLoading::shared();
    if (url.isEmpty() || !loader) {
        if (completion)
            completion(QImage(), false);
        return;
    }
    const quint64 generation = ++m_generation;
    m_loading = true;
    updateSpinner();
    QPointer<ImageView> self(this);
    ImageLoading::Cancel cancel =
        loader->loadImage(url, priority,
                          [self, generation, completion = std::move(completion)](
                              const QImage& image, bool fromCache) {
                              // A load that was cancelled or replaced never shows its result.
                              if (!self || self->m_generation != generation || !self->m_loading)
                                  return;
                              self->finishLoad(image, fromCache, completion);
                          });
    // An image delivered at once (from memory) has already finished the load.
    if (m_loading && m_generation == generation)
        m_cancel = std::move(cancel);
}

void ImageView::finishLoad(const QImage& image, bool fromCache, const LoadCompletion& completion) {
    m_loading = false;
    m_cancel = nullptr;
    updateSpinner();
    if (!image.isNull())
        setImage(image);
    if (completion)
        completion(image, fromCache);
}

void ImageView::cancelCurrentImageLoad() {
    ++m_generation;
    const bool wasLoading = std::exchange(m_loading, false);
    if (auto cancel = std::exchange(m_cancel, nullptr); cancel && wasLoading)
        cancel();
    updateSpinner();
}

void ImageView::setShowsActivityIndicator(bool shows) {
    m_showsSpinner = shows;
    updateSpinner();
}

ActivityIndicatorView* ImageView::activityIndicator() {
    if (!m_spinner) {
        m_spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }
    return m_spinner;
}

void ImageView::updateSpinner() {
    const bool spinning = m_loading && m_showsSpinner;
    if (!spinning && !m_spinner)
        return;
    if (spinning)
        activityIndicator()->startAnimating();
    else
        activityIndicator()->stopAnimating();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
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
    // Scaled once per image and size, to whole device pixels placed on whole device pixels:
    // later frames only copy it.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qRound(target.width() * ratio), qRound(target.height() * ratio));
    if (pixels.isEmpty()) {
        painter.drawImage(target, m_image);
        return;
    }
    if (m_scaledFrom != m_image.cacheKey() || m_scaled.size() != pixels) {
        m_scaled = scaledImage(m_image, pixels, ratio);
        m_scaledFrom = m_image.cacheKey();
    }
    const QPointF at(std::round(target.left() * ratio) / ratio,
                     std::round(target.top() * ratio) / ratio);
    drawUnscaled(painter, at, m_scaled);
}

} // namespace kit
