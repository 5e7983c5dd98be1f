#include "Essentials/View/Discover/EssentialsDiscoverController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"
#include "Essentials/View/Discover/EssentialsDiscoverCell.h"
#include "Essentials/View/Discover/EssentialsDiscoverCellModel.h"
#include "Essentials/View/Discover/EssentialsDiscoverCellSizeHelper.h"
#include "Essentials/View/Discover/EssentialsDiscoverSync.h"
#include "Services/Account/AccountService.h"
#include "Services/Brand/BrandService.h"
#include "Views/Login/AccountValidation.h"
#include "Views/Settings/SettingsViewController.h"

#include "kit/core/Log.h"
#include "kit/core/MemoryPressure.h"
#include "kit/store/Record.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/QuiltLayout.h"
#include "kit/ui/RefreshControl.h"
#include "kit/ui/StartupTrace.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewAlpha.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {
const QString SettingsGlyph = QStringLiteral("\u2699");
const QString AccountGlyph = QStringLiteral("\u23CF");
} // namespace

EssentialsDiscoverController::EssentialsDiscoverController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

EssentialsDiscoverController::~EssentialsDiscoverController() {
    AccountValidation::unregisterForAccountValidationNotices(this);
    // The observer's callback captures this object, so it is dropped before the rest is taken
    // down.
    m_summaryChanges.reset();
    // The navigation item owns the items it lists; the others are the screen's.
    const auto listed = navigationItem()->rightBarButtonItems();
    for (kit::BarButtonItem* item : {m_signIn.data(), m_signOut.data(), m_settings.data()})
        if (item && !listed.contains(item))
            delete item;
    if (m_collectionView) {
        // The collection view was given this object as data source and delegate; clearing both
        // keeps a view that outlives the controller from calling into it.
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

void EssentialsDiscoverController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("EssentialsDiscover"));
    kit::setBackgroundColor(view, Qt::white);

    m_collectionView = new kit::CollectionView(std::make_unique<kit::QuiltLayout>(), view);
    m_collectionView->registerCell(EssentialsDiscoverCell::cellIdentifier(),
                                   [] { return new EssentialsDiscoverCell; });
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    connect(m_collectionView, &kit::CollectionView::fastScrollingEnded, this, [this] {
        for (kit::CollectionViewCell* cell : m_collectionView->preparedCells())
            if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell))
                tile->loadArtwork();
    });

    auto* layout = new QGridLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_collectionView, 0, 0);
    view->installEventFilter(this);
    setView(view);
}

void EssentialsDiscoverController::viewDidLoad() {
    AccountValidation::registerForAccountValidationNotices(this);

    m_collectionView->setCollectionViewLayout(createQuiltLayout());
    m_collectionView->setContentInset(QMarginsF(0, 10, 0, 10));

    m_refreshControl = new kit::RefreshControl(m_collectionView);
    m_refreshControl->setTitle(PullToRefreshTitle);
    connect(m_refreshControl, &kit::RefreshControl::valueChanged, this,
            &EssentialsDiscoverController::refreshView);

    // The empty view covers the grid between the bars.
    m_emptyView = new EssentialsDiscoverEmptyView(view());
    static_cast<QGridLayout*>(view()->layout())->addWidget(m_emptyView, 0, 0);
    // The empty view and the grid share layout cell (0, 0), so the stacking order decides which of
    // them is seen.
    m_emptyView->raise();
    m_emptyView->setDelegate(this);

    m_summaryChanges = kit::NotificationCenter::defaultCenter().addObserver(
        kit::RecordAnyChangeNotification,
        EssentialsClassSummary::staticRecordClass().noticeObject(),
        [this](const kit::Notification& notice) { handleSummaryChange(notice); });
    // handleSummaryChange uses this timer without a null test, so it has to exist before the first
    // notice arrives. Being single-shot, each start leads to one apply.
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    connect(m_applyTimer, &QTimer::timeout, this,
            &EssentialsDiscoverController::applySummaryChanges);

    m_settings = new kit::BarButtonItem(SettingsGlyph);
    m_settings->setObjectName(QStringLiteral("settings"));
    connect(m_settings, &kit::BarButtonItem::clicked, this,
            &EssentialsDiscoverController::settingsTapped);

    emptyViewRefresh();
}

void EssentialsDiscoverController::viewWillAppear(bool animated) {
    // Made again when the navigation item let go of the one not shown.
    if (!m_signIn) {
        m_signIn = new kit::BarButtonItem(tr("Sign In"));
        m_signIn->setObjectName(QStringLiteral("signIn"));
        connect(m_signIn, &kit::BarButtonItem::clicked, this,
                &EssentialsDiscoverController::signInTapped);
    }
    if (!m_signOut) {
        m_signOut = new kit::BarButtonItem(AccountGlyph);
        m_signOut->setObjectName(QStringLiteral("signOut"));
        // Signing out is the settings list's: the account item leads there.
        connect(m_signOut, &kit::BarButtonItem::clicked, this,
                &EssentialsDiscoverController::settingsTapped);
    }
    const bool active = AccountService::shared().hasActiveAccount();
    // One of the two account items is listed and the other stays unlisted, which is why the
    // destructor has to look for items that the navigation item does not own.
    navigationItem()->setRightBarButtonItems(
        {active ? m_signOut.data() : m_signIn.data(), m_settings.data()}, animated);

    auto& brand = BrandService::shared();
    if (auto* navigation = navigationController())
        brand.themeNavigation(navigation, animated);
    brand.themeBarButtonItem(m_signIn, {}, QStringLiteral("text"));
    brand.themeBarButtonItem(m_signOut, {}, QStringLiteral("icon"));
    brand.themeBarButtonItem(m_settings, {}, QStringLiteral("icon"));

    updateLayoutForOrientation();

    // Each appearance reloads the grid from the store without animation.
    m_tiles.clear();
    m_listModelCurrent = false;
    populateWithExistingSummaries();

    // Comes after the stored tiles are in place, so the grid has content while the sync is under
    // way.
    sync();
    showAudioDock();
    kit::ViewController::viewWillAppear(animated);
}

void EssentialsDiscoverController::didRotateFromInterfaceOrientation(int fromOrientation) {
    Q_UNUSED(fromOrientation);
    updateLayoutForOrientation();
}

bool EssentialsDiscoverController::eventFilter(QObject* watched, QEvent* event) {
    // The first tiles are painting: the remaining ones follow once their frame has gone out
    // (the turn after the one that sends it).
    if (m_collectionView && watched == m_collectionView->viewport() &&
        event->type() == QEvent::Paint) {
        // One paint is enough to know that the first tiles are being drawn, so the filter removes
        // itself before it schedules anything.
        m_collectionView->viewport()->removeEventFilter(this);
        // The fill number is copied now and compared again in loadRemainingTiles, so a rebuild
        // during the two timer turns makes this request lapse.
        if (const auto fill = m_remainingFill) {
            QPointer<EssentialsDiscoverController> self(this);
            QTimer::singleShot(0, this, [self, fill] {
                if (self)
                    QTimer::singleShot(0, self, [self, fill] {
                        if (self)
                            self->loadRemainingTiles(*fill);
                    });
            });
        }
    }
    // A resized window (the screen turned or the window changed size) gets blocks that fit.
    if (watched == view() && event->type() == QEvent::Resize && m_layout &&
        view()->width() != m_layoutWidth) {
        // Recording the width first means that a change of height alone, or a repeated event with
        // the same width, does not lay the grid out again.
        m_layoutWidth = view()->width();
        updateLayoutForOrientation();
    }
    return kit::ViewController::eventFilter(watched, event);
}

std::unique_ptr<kit::QuiltLayout> EssentialsDiscoverController::createQuiltLayout() {
    auto layout = std::make_unique<kit::QuiltLayout>();
    layout->setBlockSize(EssentialsDiscoverCellSizeHelper().blockSizeForDevice());
    // Row 0 takes a square of 2 x 2 blocks and the other rows take one block each. The isTile test
    // gives a path outside the current tiles the plain size.
    layout->setDelegate({[this](const kit::IndexPath& path) {
                             return path.row == 0 && isTile(path) ? QSize(2, 2) : QSize(1, 1);
                         },
                         [](const kit::IndexPath&) {
                             return QMarginsF(ItemInset, ItemInset, ItemInset, ItemInset);
                         }});
    // The collection view takes ownership of the layout; this plain pointer remains so that
    // updateLayoutForOrientation can change the block size later. It is valid only while the view
    // keeps this layout.
    m_layout = layout.get();
    return layout;
}

void EssentialsDiscoverController::updateLayoutForOrientation() {
    if (!m_layout || !m_collectionView)
        return;
    m_layout->setBlockSize(EssentialsDiscoverCellSizeHelper().blockSizeForDevice());
    // The diff is empty, so no tile comes or goes; the batch update serves to lay the present
    // tiles out with the new block size.
    m_collectionView->performBatchUpdates(kit::ListDiff());
}

QList<std::shared_ptr<EssentialsDiscoverCellModel>>
EssentialsDiscoverController::createCellModelsWithSummaries(
    const QList<std::shared_ptr<EssentialsClassSummary>>& summaries) {
    QList<std::shared_ptr<EssentialsDiscoverCellModel>> models;
    models.reserve(summaries.size());
    for (const auto& summary : summaries) {
        auto model = std::make_shared<EssentialsDiscoverCellModel>();
        model->identifier = summary->identifier();
        if (const QUrl artwork = summary->artworkURL(); !artwork.isEmpty())
            model->artworkURL = artwork;
        models.append(model);
    }
    return models;
}

kit::ListItem EssentialsDiscoverController::listItemForModel(
    const std::shared_ptr<EssentialsDiscoverCellModel>& model) {
    // The model's hash serves as the item's identity, so in a diff a tile with a new artwork
    // counts as one item removed and another inserted.
    return {QVariant::fromValue<quint64>(model->hash()), model->programName.value_or(QString()),
            EssentialsDiscoverCell::cellIdentifier(), model};
}

namespace {

/// The cell model of a tile: its identifier and artwork.
std::shared_ptr<EssentialsDiscoverCellModel> tileModel(const EssentialsClassSummaryTile& tile) {
    auto model = std::make_shared<EssentialsDiscoverCellModel>();
    model->identifier = tile.identifier;
    if (!tile.artworkURL.isEmpty())
        model->artworkURL = QUrl(tile.artworkURL);
    return model;
}

} // namespace

kit::ListModel EssentialsDiscoverController::listModelOf(const QList<Tile>& tiles) {
    QList<kit::ListItem> items;
    items.reserve(tiles.size());
    for (const Tile& tile : tiles)
        items.append(listItemForModel(tileModel(tile)));
    return kit::ListModel(std::move(items));
}

const kit::ListModel& EssentialsDiscoverController::dataModel() const {
    // The list model is built only when asked for. Code that changes m_tiles has to clear
    // m_listModelCurrent, or callers would get items for the earlier tiles.
    if (!m_listModelCurrent) {
        m_listModel = listModelOf(m_tiles);
        m_listModelCurrent = true;
    }
    return m_listModel;
}

void EssentialsDiscoverController::populateWithExistingSummaries() {
    if (!isViewLoaded())
        return;
    // What is stored now includes every change noted so far.
    m_pendingChanges.clear();
    if (m_applyTimer)
        m_applyTimer->stop();
    // Each rebuild takes a new number, which makes a loadRemainingTiles call still waiting from an
    // earlier rebuild return without effect.
    const quint64 fill = ++m_fills;
    // An empty grid shows its first tiles before the rest of a large catalogue is read.
    const bool first = m_tiles.isEmpty();
    QList<Tile> tiles = EssentialsClassSummaryService::shared().summaryTiles(
        first ? std::optional<int>(FirstTiles) : std::nullopt);
    const qsizetype count = tiles.size();
    // installTiles calls this after the swap, so m_tiles is already the new list here and the
    // former one comes in as old.
    installTiles(std::move(tiles), [this](const QList<Tile>& old) {
        return kit::ListModel::diff(listModelOf(old), listModelOf(m_tiles));
    });
    // A full first page means that more may follow; a shorter one shows that the store was read to
    // its end. When the store holds exactly FirstTiles, the second read just finds nothing to add.
    m_remainingFill = first && count == FirstTiles ? std::optional<quint64>(fill) : std::nullopt;
    if (m_remainingFill) {
        // The rest once the first tiles are on screen (or a moment later, when the grid is
        // not painted).
        m_collectionView->viewport()->installEventFilter(this);
        QPointer<EssentialsDiscoverController> self(this);
        // This timer and the paint filter both lead to loadRemainingTiles. Whichever comes first
        // resets m_remainingFill, and the other then returns at once.
        QTimer::singleShot(RemainingTilesWaitMs, this, [self, fill] {
            if (self)
                self->loadRemainingTiles(fill);
        });
    }
}

void EssentialsDiscoverController::refreshAfterSync() {
    if (!isViewLoaded())
        return;
    // The grid follows every change of the stored summaries: what the sync stored is applied
    // now rather than read again. A grid still waiting for its remaining tiles reads them all.
    if (m_remainingFill)
        return;
    // The pending changes are taken right here, so a timer left running would only fire for
    // nothing or cut short the wait of later notices.
    if (m_applyTimer)
        m_applyTimer->stop();
    applySummaryChanges();
}

void EssentialsDiscoverController::loadRemainingTiles(quint64 fill) {
    if (fill != m_fills || !isViewLoaded() || m_remainingFill != fill)
        return; // loaded already, or a newer rebuild read everything
    m_remainingFill.reset();
    QList<Tile> tiles = EssentialsClassSummaryService::shared().summaryTiles();
    // Read row by row, the list grew past its size: kept for as long as the grid, it holds
    // no more than the tiles.
    tiles.squeeze();
    // The grid's tiles are the first of these, unless a change came in between: then they
    // stay as they are shown, and the rest come after them.
    const int shown = int(m_tiles.size());
    bool prefix = tiles.size() >= shown;
    for (int i = 0; prefix && i < shown; ++i)
        prefix = m_tiles[i].identifier == tiles[i].identifier &&
                 m_tiles[i].releaseDate == tiles[i].releaseDate;
    for (int i = 0; prefix && i < shown; ++i)
        tiles[i] = m_tiles[i];
    const int total = int(tiles.size());
    installTiles(std::move(tiles), [this, prefix, shown, total](const QList<Tile>& old) {
        if (!prefix)
            return kit::ListModel::diff(listModelOf(old), listModelOf(m_tiles));
        kit::ListDiff diff;
        diff.inserted.reserve(total - shown);
        for (int row = shown; row < total; ++row)
            diff.inserted.append({0, row});
        return diff;
    });
    // Reading a large catalogue's tiles and placing them left much memory free.
    kit::releaseFreeMemory();
}

void EssentialsDiscoverController::fadeEmptyView(bool empty) {
    // A fade on its way there (or ended there) is left to run: begun again by every change
    // of a long sync, it would never end, and the empty view, seen or not, would stay over
    // the grid with its spinner and have the whole screen painted every frame.
    if (!m_emptyView || m_emptyViewWanted == empty)
        return;
    m_emptyViewWanted = empty;
    const quint64 generation = ++m_fadeGeneration;
    if (empty)
        m_emptyView->show();
    QPointer<EssentialsDiscoverController> self(this);
    kit::Animation::animate(
        EmptyViewFadeDuration, [this, empty] { kit::setAlpha(m_emptyView, empty ? 1.0 : 0.0); },
        [self, generation, empty](bool) {
            // A newer rebuild decides from what it found.
            if (!self || !self->m_emptyView || generation != self->m_fadeGeneration)
                return;
            self->m_emptyView->setVisible(empty);
        });
}

// The order of steps here is part of the contract. followReleases runs while m_tiles is still the
// old list, because applySummaryChanges looks up the leaving rows in it; diff runs after the swap,
// with the old list as its argument. Both are called before this returns, so they may refer to the
// caller's locals. Without followReleases, m_releaseOf is rebuilt from all the new tiles.
void EssentialsDiscoverController::installTiles(
    QList<Tile> tiles, const std::function<kit::ListDiff(const QList<Tile>& old)>& diff,
    const std::function<void()>& followReleases) {
    fadeEmptyView(tiles.isEmpty());
    if (followReleases) {
        followReleases();
    } else {
        m_releaseOf.clear();
        m_releaseOf.reserve(tiles.size());
        for (const Tile& tile : std::as_const(tiles))
            m_releaseOf.insert(tile.identifier, tile.releaseDate);
    }

    // The swap comes before the collection view is told, since the view reads its counts and cells
    // from m_tiles through the data source methods.
    const QList<Tile> old = std::exchange(m_tiles, std::move(tiles));
    m_listModelCurrent = false;
    if (old.isEmpty() && m_tiles.isEmpty())
        return;
    // The grid had no section so far, so there are no rows to update from and a plain reload fills
    // it; diff is not called.
    if (old.isEmpty()) {
        m_collectionView->reloadData();
        return;
    }
    const kit::ListDiff changes = diff(old);
    if (changes.hasChanges())
        m_collectionView->performBatchUpdates(changes);
}

std::optional<int> EssentialsDiscoverController::rowOfTile(const TileKey& key) const {
    // A binary search, which needs m_tiles in keyOf order; the store's read and the merge in
    // applySummaryChanges both have to keep that order. lower_bound yields the first tile not
    // before the key, so the test after it is needed to reject a mere neighbour.
    const auto it =
        std::lower_bound(m_tiles.cbegin(), m_tiles.cend(), key,
                         [](const Tile& tile, const TileKey& k) { return keyOf(tile) < k; });
    if (it == m_tiles.cend() || it->releaseDate != key.released || it->identifier != key.identifier)
        return std::nullopt;
    return int(it - m_tiles.cbegin());
}

void EssentialsDiscoverController::handleSummaryChange(const kit::Notification& notice) {
    if (!isViewLoaded())
        return;
    for (const auto& summary : kit::recordsInNotice<EssentialsClassSummary>(notice.userInfo))
        m_pendingChanges.insert(summary->identifier(), summary);
    if (m_pendingChanges.isEmpty() || m_applyTimer->isActive())
        return;
    // The notices of several pages wait for one apply while applying takes long, or while
    // the last one was a moment ago.
    const double sinceApply =
        m_sinceApply.isValid() ? double(m_sinceApply.elapsed()) : double(ApplyIntervalMs);
    m_applyTimer->start(
        int(std::min<double>(ApplyWaitLimitMs, std::max(m_lastApplyMs * ApplyWaitFactor,
                                                        double(ApplyIntervalMs) - sinceApply))));
}

void EssentialsDiscoverController::applySummaryChanges() {
    const auto changes = std::exchange(m_pendingChanges, {});
    if (changes.isEmpty())
        return;
    QElapsedTimer clock;
    clock.start();

    // A tile that came or changed its place, with the row it left when it was shown.
    struct Arrival {
        Tile tile;
        std::optional<int> leftRow;
    };
    std::vector<int> left;         // rows of the old grid that go
    std::vector<Arrival> arrivals; // tiles to place
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const auto& summary = it.value();
        std::optional<int> row;
        if (const auto shown = m_releaseOf.constFind(it.key()); shown != m_releaseOf.cend())
            row = rowOfTile({shown.value(), it.key()});
        if (summary->isDeleted() || !summary->isStored()) {
            if (row)
                left.push_back(*row);
            continue;
        }
        Arrival arrival{{summary->identifier(), summary->artworkText(),
                         summary->releaseDate().toSecsSinceEpoch()},
                        row};
        if (row) {
            const Tile& old = m_tiles[*row];
            if (old.releaseDate == arrival.tile.releaseDate &&
                old.artworkURL == arrival.tile.artworkURL)
                continue; // shows the same in the same place
            left.push_back(*row);
        }
        arrivals.push_back(std::move(arrival));
    }
    std::sort(left.begin(), left.end());
    std::sort(arrivals.begin(), arrivals.end(),
              [](const Arrival& a, const Arrival& b) { return keyOf(a.tile) < keyOf(b.tile); });

    // The new order: the old tiles that stay, with the arrivals merged in. A tile that shows
    // the same artwork at another place moves; one with another artwork is a new tile.
    QList<Tile> tiles;
    tiles.reserve(m_tiles.size() - qsizetype(left.size()) + qsizetype(arrivals.size()));
    kit::ListDiff diff;
    std::vector<std::pair<QString, qint64>> came;
    came.reserve(arrivals.size());
    auto arriving = arrivals.begin();
    const auto place = [&](Arrival& arrival) {
        came.emplace_back(arrival.tile.identifier, arrival.tile.releaseDate);
        const kit::IndexPath to{0, int(tiles.size())};
        if (arrival.leftRow && m_tiles[*arrival.leftRow].artworkURL == arrival.tile.artworkURL)
            diff.moved.append({{0, *arrival.leftRow}, to});
        else
            diff.inserted.append(to);
        tiles.append(std::move(arrival.tile));
    };
    auto leaving = left.begin();
    for (int row = 0; row < int(m_tiles.size()); ++row) {
        if (leaving != left.end() && *leaving == row) {
            ++leaving;
            continue;
        }
        const TileKey key = keyOf(m_tiles[row]);
        while (arriving != arrivals.end() && keyOf(arriving->tile) < key)
            place(*arriving++);
        tiles.append(m_tiles[row]);
    }
    while (arriving != arrivals.end())
        place(*arriving++);
    std::set<int> moved;
    for (const auto& move : std::as_const(diff.moved))
        moved.insert(move.from.row);
    for (int row : left)
        if (!moved.count(row))
            diff.deleted.append({0, row});

    // The release dates shown change only for the tiles that left or came.
    const auto followReleases = [this, &left, &came] {
        for (int row : left)
            m_releaseOf.remove(m_tiles[row].identifier);
        for (const auto& [identifier, released] : came)
            m_releaseOf.insert(identifier, released);
    };
    installTiles(
        std::move(tiles),
        [this, &diff](const QList<Tile>& old) {
            Q_UNUSED(old);
            // No section left: the grid reloads.
            if (m_tiles.isEmpty()) {
                kit::ListDiff reload;
                reload.reloadAll = true;
                return reload;
            }
            return diff;
        },
        followReleases);
    m_lastApplyMs = double(clock.nsecsElapsed()) / 1e6;
    m_sinceApply.start();
}

void EssentialsDiscoverController::startForcedSync(std::function<void()> failure,
                                                   std::function<void()> ending) {
    const auto promise = m_root.service<EssentialsDiscoverSync>().forcedSync();
    // Without a promise there is nothing to wait for: ending runs before this method returns, and
    // failure is not called. A caller that shows a spinner therefore has to start it before
    // calling.
    if (!promise) {
        ending();
        return;
    }
    QPointer<EssentialsDiscoverController> self(this);
    promise->then(this, [this] { refreshAfterSync(); })
        .catchError(this, [failure](const kit::Rejection&) { failure(); })
        .finally([self, ending] {
            if (self)
                ending();
        });
}

void EssentialsDiscoverController::sync() {
    QPointer<kit::RefreshControl> control = m_refreshControl;
    // This sync starts with each appearance rather than by the member's hand, so its failure is
    // passed over without a log entry, unlike in refreshView.
    startForcedSync([] {},
                    [control] {
                        if (control)
                            control->endRefreshing();
                    });
}

void EssentialsDiscoverController::refreshView() {
    QPointer<kit::RefreshControl> control = m_refreshControl;
    startForcedSync([] { kit::Log::ui().warning(SyncFailedWarning); },
                    [control] {
                        if (control)
                            control->endRefreshing();
                    });
}

void EssentialsDiscoverController::emptyViewRefresh() {
    // Comes first because startForcedSync may call stopRefresh before it returns; in the reverse
    // order the empty view would keep refreshing.
    if (m_emptyView)
        m_emptyView->startRefresh();
    QPointer<EssentialsDiscoverEmptyView> empty = m_emptyView;
    startForcedSync([] { kit::Log::ui().warning(SyncFailedWarning); },
                    [empty] {
                        if (empty)
                            empty->stopRefresh();
                    });
}

void EssentialsDiscoverController::viewDetailForClassIdentifier(const QString& identifier) {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    // Created only after the navigation controller is known to exist, since the new controller has
    // no parent until it is pushed.
    auto* detail = new EssentialsClassDetailController(m_root);
    detail->setClassIdentifier(identifier);
    navigation->pushViewController(detail, true);
}

void EssentialsDiscoverController::signInTapped() {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    try {
        auto* login = kit::Storyboard::storyboardWithName(AppStoryboards::Login)
                          .instantiateInitialViewController();
        // The login screen replaces the whole stack, so this controller is no longer on it and
        // there is no screen to go back to. If the storyboard throws, this call is not reached and
        // the stack stays as it was.
        navigation->setViewControllers({login}, true);
    } catch (const kit::StoryboardError& error) {
        kit::Log::ui().warning(
            QStringLiteral("Sign-in cannot be opened: %1").arg(QString::fromUtf8(error.what())));
    }
}

void EssentialsDiscoverController::settingsTapped() {
    if (kit::NavigationController* navigation = navigationController())
        navigation->pushViewController(new SettingsViewController(SettingsScreenTypeSettings),
                                       true);
}

void EssentialsDiscoverController::showAudioDock() {
    AudioDock::showAudioDock(this);
}

void EssentialsDiscoverController::openAudioPlayer() {
    AudioDock::pushAudioPlayer(navigationController());
}

void EssentialsDiscoverController::playerStateChanged() {
    showAudioDock();
}

int EssentialsDiscoverController::numberOfSections(kit::CollectionView*) {
    // An empty grid has no section at all, rather than one without items. That is why
    // applySummaryChanges asks for a full reload when the last tile goes.
    return m_tiles.isEmpty() ? 0 : 1;
}

int EssentialsDiscoverController::numberOfItems(kit::CollectionView*, int section) {
    return section == 0 ? int(m_tiles.size()) : 0;
}

kit::CollectionViewCell* EssentialsDiscoverController::cellForItem(kit::CollectionView* view,
                                                                   const kit::IndexPath& path) {
    if (!isTile(path))
        return nullptr;
    kit::CollectionViewCell* cell =
        view->dequeueReusableCell(EssentialsDiscoverCell::cellIdentifier(), path);
    if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell)) {
        // While the grid flies past, tiles show for a frame or two: their artwork loads once
        // it slows down, unless it is at hand in memory.
        tile->setModel(tileModel(m_tiles[path.row]), !view->isScrollingFast());
        // The start-up is over for a member when the first tile is on screen.
        kit::StartupTrace::watchFirstPaint(tile, QStringLiteral("first tile"), "first-tile");
    }
    return cell;
}

bool EssentialsDiscoverController::isTile(const kit::IndexPath& path) const {
    // The shared bounds test for paths handed in by the collection view and the layout; a path may
    // refer to a row that has since gone, and indexing m_tiles with it would read past the end.
    return path.section == 0 && path.row >= 0 && path.row < m_tiles.size();
}

bool EssentialsDiscoverController::shouldHighlightItem(kit::CollectionView*,
                                                       const kit::IndexPath& path) {
    return isTile(path);
}

void EssentialsDiscoverController::didHighlightItem(kit::CollectionView* view,
                                                    const kit::IndexPath& path) {
    if (!isTile(path))
        return;
    // There may be no cell for the path at the moment, for instance when its tile is scrolled out
    // of view.
    if (auto* cell = view->cellForItem(path))
        cell->setHighlighted(true);
}

void EssentialsDiscoverController::didUnhighlightItem(kit::CollectionView* view,
                                                      const kit::IndexPath& path) {
    // If the pressed tile has left the grid there is nothing to restore here; a recycled cell gets
    // its full opacity back in prepareForReuse.
    if (!isTile(path))
        return;
    if (auto* cell = view->cellForItem(path))
        cell->setHighlighted(false);
}

void EssentialsDiscoverController::didSelectItem(kit::CollectionView*, const kit::IndexPath& path) {
    if (!isTile(path))
        return;
    viewDetailForClassIdentifier(m_tiles[path.row].identifier);
}
