#pragma once

#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/View/Discover/EssentialsDiscoverEmptyView.h"
#include "Views/Audio/AudioDock.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/RefreshControl.h"
#include "kit/ui/ViewController.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kit {
class QuiltLayout;
}

class AppRoot;
class EssentialsClassSummary;
class EssentialsDiscoverCellModel;

/// The first screen of an "Essentials" program: every stored class summary as a tile of its
/// artwork in a block grid, newest release first, the first tile two blocks wide and high.
/// A tile opens the class detail. The screen keeps the catalogue current: a forced sync
/// when it loads, on each appearance, on pull-to-refresh and from the empty view's refresh
/// button. The grid is rebuilt from the store on each appearance (an empty grid shows its
/// first tiles, then reads the rest once they are on screen); every change of the stored
/// summaries (the pages of a sync) is applied to it as it is announced, tile by tile, as
/// animated batch updates, and a forced sync that ends applies what is still waiting. While changes
/// come faster than they can be shown (a long sync of a large catalogue), those of several notices
/// wait to be applied together, so that applying them takes a bounded share of the main thread.
/// Within one release date, tiles stand in the order of their identifiers. The grid keeps each
/// tile as its identifier, artwork text and release date; a tile's cell model is made when a
/// cell shows it, so that a large catalogue costs little memory. While no summary is
/// stored, the empty view covers the grid. The navigation bar carries Sign In (or, signed in, the
/// account item) and Settings; the toolbar carries the audio dock while music plays. Main thread
/// only.
class EssentialsDiscoverController : public kit::ViewController,
                                     public kit::CollectionViewDataSource,
                                     public kit::CollectionViewDelegate,
                                     public EssentialsDiscoverEmptyViewDelegate,
                                     public AudioDockDelegate {
    Q_OBJECT
public:
    static inline const QString PullToRefreshTitle = QStringLiteral("Pull to Refresh");
    static inline const QString SyncFailedWarning = QStringLiteral("Something went wrong");
    static constexpr double EmptyViewFadeDuration = 0.25;
    static constexpr double ItemInset = 3;
    static inline const QString ClassDetailScene = QStringLiteral("ClassDetail");
    /// How much longer than the last apply took the next one waits at most, and the longest
    /// such wait (ms).
    static constexpr double ApplyWaitFactor = 8;
    static constexpr int ApplyWaitLimitMs = 1000;
    /// Changes that keep coming are applied at most this often (ms): more often than frames
    /// are seen would only cost the main thread.
    static constexpr int ApplyIntervalMs = 50;
    /// An empty grid is filled with this many tiles first (more than a large screen shows);
    /// the rest follow on the next turn of the event loop.
    static constexpr int FirstTiles = 240;
    static constexpr int RemainingTilesWaitMs = 500;

    explicit EssentialsDiscoverController(AppRoot& root, QObject* parent = nullptr);
    ~EssentialsDiscoverController() override;

    kit::CollectionView* collectionView() const { return m_collectionView; }
    kit::RefreshControl* refreshControl() const { return m_refreshControl; }
    EssentialsDiscoverEmptyView* emptyView() const { return m_emptyView; }
    /// The tiles as list items, in the grid's order (made when asked for after a change).
    const kit::ListModel& dataModel() const;
    kit::BarButtonItem* settings() const { return m_settings; }
    kit::BarButtonItem* signIn() const { return m_signIn; }
    kit::BarButtonItem* signOut() const { return m_signOut; }

    /// Rebuilds the grid from the stored summaries and applies the changes.
    void populateWithExistingSummaries();
    /// One tile model per summary, in the same order.
    static QList<std::shared_ptr<EssentialsDiscoverCellModel>>
    createCellModelsWithSummaries(const QList<std::shared_ptr<EssentialsClassSummary>>& summaries);
    /// The list item of a tile: identifier the model's hash, cell "EssentialsDiscoverCell".
    static kit::ListItem
    listItemForModel(const std::shared_ptr<EssentialsDiscoverCellModel>& model);
    /// The block grid: block size from the screen, the first tile 2 x 2, 3-point insets.
    std::unique_ptr<kit::QuiltLayout> createQuiltLayout();
    /// A fresh block size for the layout, and the grid relaid.
    void updateLayoutForOrientation();

    /// The forced syncs: on each appearance, pull-to-refresh, and the empty view's.
    void sync();
    void refreshView();
    void emptyViewRefresh() override;

    void viewDetailForClassIdentifier(const QString& identifier);
    void signInTapped();
    void settingsTapped();

    void showAudioDock();
    void openAudioPlayer() override;
    void playerStateChanged() override;

    // Collection view.
    int numberOfSections(kit::CollectionView* view) override;
    int numberOfItems(kit::CollectionView* view, int section) override;
    kit::CollectionViewCell* cellForItem(kit::CollectionView* view,
                                         const kit::IndexPath& path) override;
    bool shouldHighlightItem(kit::CollectionView* view, const kit::IndexPath& path) override;
    void didHighlightItem(kit::CollectionView* view, const kit::IndexPath& path) override;
    void didUnhighlightItem(kit::CollectionView* view, const kit::IndexPath& path) override;
    void didSelectItem(kit::CollectionView* view, const kit::IndexPath& path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A tile in the grid's order: newest release first, then by identifier.
    struct TileKey {
        qint64 released = 0;
        QString identifier;
        bool operator<(const TileKey& other) const {
            return released != other.released ? released > other.released
                                              : identifier < other.identifier;
        }
    };

    using Tile = EssentialsClassSummaryTile;
    static TileKey keyOf(const Tile& tile) { return {tile.releaseDate, tile.identifier}; }
    /// The tiles as a list model, each item that of its tile's cell model.
    static kit::ListModel listModelOf(const QList<Tile>& tiles);

    /// The tiles after the first ones of a fill, unless a newer rebuild came first.
    void loadRemainingTiles(quint64 fill);
    /// After a forced sync: the changes noted so far, applied at once.
    void refreshAfterSync();
    void handleSummaryChange(const kit::Notification& notice);
    /// Applies the changed summaries noted since the last apply (tile by tile).
    void applySummaryChanges();
    /// The grid shows `tiles` from now on: the empty view follows, and the collection view
    /// gets `diff` of the old tiles (reloaded when there were none). `followReleases` brings
    /// the release dates shown up to date (while the old tiles are still there); without it
    /// they are read from `tiles` anew.
    void installTiles(QList<Tile> tiles,
                      const std::function<kit::ListDiff(const QList<Tile>& old)>& diff,
                      const std::function<void()>& followReleases = {});
    void fadeEmptyView(bool empty);
    /// Where the tile with that key stands in the grid; none when it is not there.
    std::optional<int> rowOfTile(const TileKey& key) const;
    /// Starts a forced sync: on fulfilment the grid is rebuilt, on rejection `failure` runs,
    /// and `ending` runs in any case (at once when no sync starts).
    void startForcedSync(std::function<void()> failure, std::function<void()> ending);
    bool isTile(const kit::IndexPath& path) const;

    AppRoot& m_root;
    QPointer<kit::CollectionView> m_collectionView;
    kit::QuiltLayout* m_layout = nullptr;
    QPointer<kit::RefreshControl> m_refreshControl;
    QPointer<EssentialsDiscoverEmptyView> m_emptyView;
    /// The tiles in the grid's order.
    QList<Tile> m_tiles;
    /// `dataModel()`'s answer, made again after a change of the tiles.
    mutable kit::ListModel m_listModel;
    mutable bool m_listModelCurrent = false;
    QPointer<kit::BarButtonItem> m_settings;
    QPointer<kit::BarButtonItem> m_signIn;
    QPointer<kit::BarButtonItem> m_signOut;
    kit::Observation m_summaryChanges;
    /// Counts the empty view's fades, so that a fade that ends after a newer one leaves the
    /// empty view as the newer one wants it.
    quint64 m_fadeGeneration = 0;
    /// Whether the last fade was to show the empty view (it is shown when the screen loads).
    bool m_emptyViewWanted = true;
    double m_layoutWidth = -1;
    /// The release date of each identifier shown.
    QHash<QString, qint64> m_releaseOf;
    /// Summaries changed since the last apply, by identifier; applied by m_applyTimer.
    QHash<QString, std::shared_ptr<EssentialsClassSummary>> m_pendingChanges;
    QTimer* m_applyTimer = nullptr;
    double m_lastApplyMs = 0;
    QElapsedTimer m_sinceApply; ///< since the last apply ended
    quint64 m_fills = 0; ///< counts rebuilds; a pending load of the remaining tiles checks it
    std::optional<quint64> m_remainingFill; ///< the fill whose remaining tiles are not read yet
};
