#pragma once

#include "kit/ui/ImageLoading.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace kit {

class ActivityIndicatorView;

/// Shows an image, scaled by its content mode, at an opacity. Opacity changes made inside an
/// `Animation` block move there over the block's duration (a cross-fade of two stacked
/// views is two such changes). Without an image the view draws nothing.
///
/// It can load its image from a URL through an `ImageLoading` loader: the placeholder shows
/// meanwhile, with a spinner when asked for, and a failure leaves it. A new load or
/// `cancelCurrentImageLoad` (a reused cell) cancels the one running, whose result is then
/// never shown.
class ImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double presentedOpacity READ presentedOpacity WRITE setOpacityNow)
public:
    enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    /// 0 (transparent) to 1 (opaque); the value set, also while an animation moves there.
    double opacity() const { return m_targetOpacity; }
    /// The opacity drawn now (differs from `opacity` while an animation runs).
    double presentedOpacity() const { return m_opacity; }
    void setOpacity(double opacity);

    QSize sizeHint() const override;

    /// Called after a load ends: the image (null on failure) and whether it came from a
    /// cache. Not called for a cancelled load.
    using LoadCompletion = std::function<void(const QImage& image, bool fromCache)>;
    /// Shows `placeholder` (null: no image) and loads `url` through `loader` (the shared one,
    /// normally the image downloader, when null). An empty URL fails at once.
    void setImageURL(const QUrl& url, const QImage& placeholder = {},
                     LoadCompletion completion = {}, ImageLoading* loader = nullptr,
                     ImageLoading::Priority priority = ImageLoading::Priority::Normal);
    void cancelCurrentImageLoad();
    bool isLoadingImage() const { return m_loading; }

    /// Whether a spinner runs over the view while it loads (off by default).
    void setShowsActivityIndicator(bool shows);
    ActivityIndicatorView* activityIndicator();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setOpacityNow(double opacity);
    void finishLoad(const QImage& image, bool fromCache, const LoadCompletion& completion);
    void updateSpinner();

    QImage m_image;
    /// The image scaled to the size it was last drawn at (in device pixels), so that a view
    /// drawn again at that size (scrolling, animating) does not scale it again.
    QImage m_scaled;
    qint64 m_scaledFrom = 0; ///< the cache key of the image m_scaled was made from
    ContentMode m_contentMode = ContentMode::ScaleAspectFill;
    double m_opacity = 1.0;
    double m_targetOpacity = 1.0;

    quint64 m_generation = 0;
    bool m_loading = false;
    ImageLoading::Cancel m_cancel;
    bool m_showsSpinner = false;
    ActivityIndicatorView* m_spinner = nullptr;
};

} // namespace kit
