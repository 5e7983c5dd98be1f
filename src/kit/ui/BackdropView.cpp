/*
 * Blurs images on a worker pool and shows the results, sharing the work between the views of the
 * process. `setBlurredImage` looks in the cache, then for a running job with the same key, and
 * starts a new job only when both miss; a watcher then hands the result to `showResult`. A request
 * raises the view's generation, and results or fades carrying an older number are dropped. The
 * worker touches neither the cache nor the job table, so they have no lock.
 */
#include "kit/ui/BackdropView.h"

#include "kit/core/CpuPool.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ImageBlur.h"

#include <QCache>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>

#include <atomic>

namespace kit {

namespace {

std::atomic<int> g_blursRun{0};

QCache<QString, QImage>& cache() {
    // Costs are counted in KiB, so the limit is 65536: a 1000 x 1000 image at 4 bytes a pixel
    // costs 4000000 / 1024 = 3906.
    static QCache<QString, QImage> results(BackdropView::CacheBytes / 1024);
    return results;
}

/// Work under way, by key: later requests wait for the same result.
QHash<QString, QFuture<QImage>>& running() {
    static QHash<QString, QFuture<QImage>> futures;
    return futures;
}

QString keyFor(const QImage& source, const BackdropView::Blur& blur,
               const BackdropView::Prepare& prepare) {
    // Copies of an image share a cache key until one is modified. Both strings go into one `arg`
    // call, so a percent sign in the preparation's key is not taken for a placeholder.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(source.cacheKey())
        .arg(blur.radius)
        .arg(blur.iterations)
        .arg(blur.tint.name(QColor::HexArgb), prepare.key);
}

} // namespace

BackdropView::BackdropView(QWidget* parent) : ImageView(parent) {
    setContentMode(ContentMode::ScaleAspectFill);
}

int BackdropView::blursRun() {
    return g_blursRun.load();
}

void BackdropView::clearCache() {
    cache().clear();
}

void BackdropView::setBlurredImage(const QImage& source, const Blur& blur, const Prepare& prepare,
                                   double fadeDuration) {
    if (source.isNull())
        return;
    // Raised even on a cache hit, so that an older blur still running cannot replace this image
    // when it ends.
    const quint64 generation = ++m_generation;
    const QString key = keyFor(source, blur, prepare);
    if (const QImage* kept = cache().object(key)) {
        showResult(*kept, generation, fadeDuration);
        return;
    }
    QFuture<QImage> future = running().value(key);
    if (!future.isValid()) {
        future = CpuPool::run([source, blur, step = prepare.step] {
            ++g_blursRun;
            const QImage prepared = step ? step(source) : source;
            return ImageBlur::blurred(prepared, blur.radius, blur.iterations, blur.tint);
        });
        running().insert(key, future);
    }
    ++m_pending;
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<BackdropView> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this,
            [self, watcher, key, generation, fadeDuration] {
                const QImage result = watcher->result();
                watcher->deleteLater();
                running().remove(key);
                // Several views may wait for one job; the first to get here stores the result and
                // the rest skip it. A cost of at least 1 makes tiny images count against the
                // limit.
                if (!result.isNull() && !cache().contains(key))
                    cache().insert(key, new QImage(result),
                                   std::max<qsizetype>(1, result.sizeInBytes() / 1024));
                if (!self)
                    return;
                --self->m_pending;
                self->showResult(result, generation, fadeDuration);
            });
    // Set after connecting, so that the signal of a job that is already done is not missed.
    watcher->setFuture(future);
}

void BackdropView::showResult(const QImage& image, quint64 generation, double fadeDuration) {
    if (generation != m_generation || image.isNull())
        return; // a newer request took over
    if (fadeDuration > 0 && !Animation::isInstant() && !this->image().isNull()) {
        if (!m_incoming) {
            m_incoming = new ImageView(this);
            m_incoming->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_incoming->setContentMode(contentMode());
        m_incoming->setGeometry(rect());
        // Duration 0 sets the opacity at once, even inside a caller's animation, so the new image
        // does not start at the opacity an earlier fade left.
        Animation::animate(0, [this] { m_incoming->setOpacity(0); });
        m_incoming->setImage(image);
        m_incoming->show();
        QPointer<BackdropView> self(this);
        Animation::animate(
            fadeDuration, [this] { m_incoming->setOpacity(1); },
            [self, image, generation](bool) {
                // A newer request may be using the overlay by now, so an outdated fade leaves it
                // alone.
                if (!self || generation != self->m_generation)
                    return;
                self->setImage(image);
                self->m_incoming->hide();
                self->m_incoming->setImage(QImage());
            });
    } else {
        // An overlay left from an unfinished fade would cover the new image.
        if (m_incoming)
            m_incoming->hide();
        setImage(image);
    }
    // With a fade, this is emitted as the fade starts, not when it ends.
    emit blurredImageShown();
}

void BackdropView::resizeEvent(QResizeEvent* event) {
    ImageView::resizeEvent(event);
    if (m_incoming)
        m_incoming->setGeometry(rect());
}

} // namespace kit
