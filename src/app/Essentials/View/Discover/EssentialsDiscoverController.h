#pragma once

#include "Essentials/View/Discover/EssentialsDiscoverEmptyView.h"
#include "Views/Audio/AudioDock.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/RefreshControl.h"
#include "kit/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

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
/// button; the grid is rebuilt from the store on every change of the stored summaries and
/// changes reach it as animated batch updates. While no summary is stored, the empty view
/// covers the grid. The navigation bar carries Sign In (or, signed in, the account item)
/// and Settings; the toolbar carries the audio dock while music plays. Main thread only.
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

    explicit EssentialsDiscoverController(AppRoot& root, QObject* parent = nullptr);
    ~EssentialsDiscoverController() override;

    kit::CollectionView* collectionView() const { return m_collectionView; }
    kit::RefreshControl* refreshControl() const { return m_refreshControl; }
    EssentialsDiscoverEmptyView* emptyView() const { return m_emptyView; }
    const kit::ListModel& dataModel() const { return m_dataModel; }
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
    void handleSummaryChange();
    /// Starts a forced sync: on fulfilment the grid is rebuilt, on rejection `failure` runs,
    /// and `ending` runs in any case (at once when no sync starts).
    void startForcedSync(std::function<void()> failure, std::function<void()> ending);
    bool isTile(const kit::IndexPath& path) const;

    AppRoot& m_root;
    QPointer<kit::CollectionView> m_collectionView;
    kit::QuiltLayout* m_layout = nullptr;
    QPointer<kit::RefreshControl> m_refreshControl;
    QPointer<EssentialsDiscoverEmptyView> m_emptyView;
    kit::ListModel m_dataModel;
    QPointer<kit::BarButtonItem> m_settings;
    QPointer<kit::BarButtonItem> m_signIn;
    QPointer<kit::BarButtonItem> m_signOut;
    kit::Observation m_summaryChanges;
    /// Counts rebuilds, so that a fade that ends after a newer rebuild leaves the empty view
    /// as that rebuild wants it.
    quint64 m_rebuildGeneration = 0;
    double m_layoutWidth = -1;
};
