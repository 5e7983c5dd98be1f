#pragma once

#include "kit/ui/ImageView.h"

#include <QColor>

#include <functional>

namespace kit {

/// How a backdrop blurs: see `ImageBlur`.
struct BlurSettings {
    double radius = 42;
    int iterations = 8;
    QColor tint = Qt::black;
};

/// A step run on the worker before the blur (e.g. a darkening tint); `key` names it in the
/// cache (equal keys must mean equal steps).
struct BlurPreparation {
    QString key;
    std::function<QImage(const QImage&)> step;
};

/// A full-size backdrop that shows an image blurred (e.g. darkened artwork behind a player).
/// The work runs off the main thread (`prepare`, then `ImageBlur`) and its result is shown
/// on the main thread, cross-faded over `fadeDuration` when one is given. It is done once per
/// source image and settings: results are kept (process-wide, up to `CacheBytes`) and a
/// second request for work under way waits for that work. When requests overlap, the last
/// one shown wins. Main thread only.
class BackdropView : public ImageView {
    Q_OBJECT
public:
    using Blur = BlurSettings;
    using Prepare = BlurPreparation;

    static constexpr qint64 CacheBytes = 64LL * 1024 * 1024;

    explicit BackdropView(QWidget* parent = nullptr);

    /// Blurs `source` and shows the result, cross-faded from the image shown before when
    /// `fadeDuration` is positive; a null source shows nothing new.
    void setBlurredImage(const QImage& source, const Blur& blur = {}, const Prepare& prepare = {},
                         double fadeDuration = 0);
    /// Whether a blur for this view is still running.
    bool isBlurring() const { return m_pending > 0; }

    /// Blurs run so far in this process (results taken from the cache do not count; tests).
    static int blursRun();
    /// Forgets the kept results (tests).
    static void clearCache();

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    /// The blurred image of the latest request is shown.
    void blurredImageShown();

private:
    void showResult(const QImage& image, quint64 generation, double fadeDuration);

    ImageView* m_incoming = nullptr; ///< the new image fading in over the old one
    quint64 m_generation = 0;
    int m_pending = 0;
};

} // namespace kit
