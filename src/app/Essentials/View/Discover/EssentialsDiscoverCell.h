#pragma once

#include "kit/ui/CollectionViewCell.h"

#include <QImage>
#include <QString>

#include <memory>

namespace kit {
class ActivityIndicatorView;
class ImageLoading;
class ImageView;
} // namespace kit

class EssentialsDiscoverCellModel;

/// One tile of the Discover grid: the class artwork filling the cell, loaded through the
/// image downloader with the placeholder "essentials_discover_no_image" meanwhile (and in
/// place of a missing or failed artwork). An artwork that came from the network fades in
/// over 0.5 s, one from a cache shows at once. Highlighted, the artwork is at half opacity.
class EssentialsDiscoverCell : public kit::CollectionViewCell {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("EssentialsDiscoverCell");
    static inline const QString PlaceholderImageName =
        QStringLiteral("essentials_discover_no_image");
    static constexpr double PlaceholderTransitionDuration = 0.1;
    static constexpr double ArtworkFadeDuration = 0.5;

    explicit EssentialsDiscoverCell(QWidget* parent = nullptr);

    static QString cellIdentifier() { return CellIdentifier; }
    /// The bundle's placeholder image (null when the bundle has none).
    static QImage placeholderImage();

    kit::ImageView* artwork() const { return m_artwork; }
    kit::ActivityIndicatorView* progress() const { return m_progress; }
    const std::shared_ptr<const EssentialsDiscoverCellModel>& model() const { return m_model; }

    /// Keeps the model and shows its artwork (the placeholder first). Without
    /// `loadsArtwork` only an artwork the image loader holds in memory shows now; the load
    /// of any other waits for `loadArtwork`.
    void setModel(std::shared_ptr<const EssentialsDiscoverCellModel> model,
                  bool loadsArtwork = true);
    /// Starts the artwork load `setModel` held back (nothing when none waits).
    void loadArtwork();
    /// Whether an artwork load waits for `loadArtwork`.
    bool isArtworkLoadHeld() const { return m_artworkHeld; }
    /// Puts the placeholder in through a short cross-dissolve.
    void applyPlaceholderArtwork();
    /// The artwork back at full opacity and the spinner stopped.
    void endLoading();

    void prepareForReuse() override;
    void setHighlighted(bool highlighted) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startArtworkLoad();

    kit::ImageView* m_artwork = nullptr;
    kit::ActivityIndicatorView* m_progress = nullptr;
    QImage m_placeholder;
    bool m_artworkHeld = false;
    std::shared_ptr<const EssentialsDiscoverCellModel> m_model;
};
