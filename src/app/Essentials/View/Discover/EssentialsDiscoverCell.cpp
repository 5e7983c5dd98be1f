/*
 * Fills one reusable grid tile with a class artwork, moving between placeholder, held load and
 * running load. Setting a model shows the placeholder first, then either starts the load or marks
 * it as held; the held mark is what a later release call checks and clears. Recycling cancels the
 * load and drops both model and mark, so the next tile starts from the placeholder.
 */
#include "Essentials/View/Discover/EssentialsDiscoverCell.h"

#include "Essentials/View/Discover/EssentialsDiscoverCellModel.h"

#include "kit/core/Bundle.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Animation.h"
#include "kit/ui/ImageLoading.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Transition.h"

#include <QPointer>

EssentialsDiscoverCell::EssentialsDiscoverCell(QWidget* parent) : kit::CollectionViewCell(parent) {
    m_artwork = new kit::ImageView(this);
    m_artwork->setContentMode(kit::ImageView::ContentMode::ScaleAspectFill);
    m_progress = new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray, this);
    m_progress->stopAnimating();
    // Looked up once per cell: a cell is filled again for every tile that scrolls into view.
    m_placeholder = placeholderImage();
    applyPlaceholderArtwork();
}

// The decoded image is kept in statics shared by all cells and read again only when the bundle's
// path changes.
QImage EssentialsDiscoverCell::placeholderImage() {
    static QString loadedFrom;
    static QImage image;
    const auto path =
        kit::Bundle::main().pathForResource(PlaceholderImageName, QStringLiteral("png"));
    const QString where = path.value_or(QString());
    // With no bundle image the path is empty and equals the initial `loadedFrom`, so the null
    // image is returned without a read. A file that fails to decode is remembered too and not
    // retried under the same path.
    if (where != loadedFrom) {
        loadedFrom = where;
        image = where.isEmpty() ? QImage() : QImage(where);
    }
    return image;
}

void EssentialsDiscoverCell::applyPlaceholderArtwork() {
    kit::Transition::crossDissolve(this, PlaceholderTransitionDuration,
                                   [this] { m_artwork->setImage(m_placeholder); });
}

void EssentialsDiscoverCell::endLoading() {
    m_artwork->setOpacity(1.0);
    m_progress->stopAnimating();
}

void EssentialsDiscoverCell::setModel(std::shared_ptr<const EssentialsDiscoverCellModel> model,
                                      bool loadsArtwork) {
    m_model = std::move(model);
    // A hold belongs to the previous model and must not outlive it, even when the new one has no
    // artwork.
    m_artworkHeld = false;
    if (!m_model || !m_model->artworkURL || m_model->artworkURL->isEmpty()) {
        m_artwork->cancelCurrentImageLoad();
        applyPlaceholderArtwork();
        return;
    }
    applyPlaceholderArtwork();
    // An artwork in memory shows at once either way; only the others' loads wait.
    kit::ImageLoading* loader = kit::ImageLoading::shared();
    // Without a loader the cache can't be asked, so the load starts at once.
    if (!loadsArtwork && loader && loader->cachedImage(*m_model->artworkURL).isNull()) {
        m_artwork->cancelCurrentImageLoad();
        m_artworkHeld = true;
        return;
    }
    startArtworkLoad();
}

void EssentialsDiscoverCell::loadArtwork() {
    // The mark is cleared before the load starts, so a second call does nothing.
    if (std::exchange(m_artworkHeld, false) && m_model && m_model->artworkURL)
        startArtworkLoad();
}

// Needs a model with an artwork URL: both are dereferenced unchecked, so callers test them first.
void EssentialsDiscoverCell::startArtworkLoad() {
    QPointer<EssentialsDiscoverCell> self(this);
    m_artwork->setImageURL(*m_model->artworkURL, m_placeholder,
                           [self](const QImage& image, bool fromCache) {
                               // The callback may outlive the cell, hence the guarded pointer; a
                               // null image skips the fade.
                               if (!self || image.isNull() || fromCache)
                                   return;
                               // Only an image fetched from the network fades in.
                               self->m_artwork->setOpacity(0.0);
                               kit::Animation::animate(ArtworkFadeDuration, [self] {
                                   if (self)
                                       self->m_artwork->setOpacity(1.0);
                               });
                           });
    updateGeometry();
}

void EssentialsDiscoverCell::prepareForReuse() {
    kit::CollectionViewCell::prepareForReuse();
    m_artwork->cancelCurrentImageLoad();
    applyPlaceholderArtwork();
    // Undoes the opacity a highlight or fade left behind.
    endLoading();
    m_model.reset();
    m_artworkHeld = false;
}

void EssentialsDiscoverCell::setHighlighted(bool highlighted) {
    kit::CollectionViewCell::setHighlighted(highlighted);
    m_artwork->setOpacity(highlighted ? 0.5 : 1.0);
}

void EssentialsDiscoverCell::resizeEvent(QResizeEvent* event) {
    kit::CollectionViewCell::resizeEvent(event);
    m_artwork->setGeometry(rect());
    const QSize spinner = m_progress->sizeHint();
    // A 20 x 20 spinner in a 90 x 135 cell: centre (44, 67), top left (34, 57).
    m_progress->setGeometry(
        QRect(rect().center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
}
