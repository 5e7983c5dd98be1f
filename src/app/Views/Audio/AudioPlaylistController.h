#pragma once

#include "Views/Audio/AudioDock.h"

#include "kit/net/ImageDownloader.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <optional>

namespace kit {
class BackdropView;
}

class Playlist;

/// Lists the tracks of an "OPEN" playlist over its blurred artwork so that the member chooses
/// where to start: a tapped row starts the playlist there and opens the full player. Hosts the
/// mini player dock in its navigation toolbar.
class AudioPlaylistController : public kit::ViewController,
                                public AudioDockDelegate,
                                public kit::CollectionViewDataSource,
                                public kit::CollectionViewDelegate {
    Q_OBJECT
public:
    static constexpr double RowHeight = 44;
    static inline const QString PlaceholderImage = QStringLiteral("essentials_discover_no_image");

    explicit AudioPlaylistController(QObject* parent = nullptr);
    ~AudioPlaylistController() override;

    std::optional<QString> playlistIdentifier() const { return m_playlistIdentifier; }
    void setPlaylistIdentifier(const std::optional<QString>& identifier) {
        m_playlistIdentifier = identifier;
    }

    const kit::ListModel& model() const { return m_model; }
    kit::TableView* tableView() const { return m_tableView; }
    kit::BackdropView* background() const { return m_background; }

    /// Refreshes the backdrop and the rows from the stored playlist.
    void populate();
    static QList<kit::ListItem> itemsForPlaylist(const std::shared_ptr<Playlist>& playlist);
    /// Starts the playlist at `index` and opens the full player.
    void playTrackAtPosition(unsigned index);
    void showAudioDock(bool animated = true);

    // AudioDockDelegate
    void openAudioPlayer() override;
    void playerStateChanged() override;

    // table
    int numberOfItems(kit::CollectionView* view, int section) override;
    int numberOfSections(kit::CollectionView* view) override;
    kit::CollectionViewCell* cellForItem(kit::CollectionView* view,
                                         const kit::IndexPath& path) override;
    void didSelectItem(kit::CollectionView* view, const kit::IndexPath& path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::optional<QString> m_playlistIdentifier;
    kit::ListModel m_model;
    QPointer<kit::TableView> m_tableView;
    kit::BackdropView* m_background = nullptr;
    kit::ImageDownload m_artworkDownload;
};
