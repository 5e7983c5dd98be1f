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
    m_summaryChanges.reset();
    // The navigation item owns the items it lists; the others are the screen's.
    const auto listed = navigationItem()->rightBarButtonItems();
    for (kit::BarButtonItem* item : {m_signIn.data(), m_signOut.data(), m_settings.data()})
        if (item && !listed.contains(item))
            delete item;
    if (m_collectionView) {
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
    m_emptyView->raise();
    m_emptyView->setDelegate(this);

    m_summaryChanges = kit::NotificationCenter::defaultCenter().addObserver(
        kit::RecordAnyChangeNotification,
        EssentialsClassSummary::staticRecordClass().noticeObject(),
        [this](const kit::Notification& notice) { handleSummaryChange(notice); });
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
    m_dataModel = kit::ListModel();
    populateWithExistingSummaries();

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
        m_collectionView->viewport()->removeEventFilter(this);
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
        m_layoutWidth = view()->width();
        updateLayoutForOrientation();
    }
    return kit::ViewController::eventFilter(watched, event);
}

std::unique_ptr<kit::QuiltLayout> EssentialsDiscoverController::createQuiltLayout() {
    auto layout = std::make_unique<kit::QuiltLayout>();
    layout->setBlockSize(EssentialsDiscoverCellSizeHelper().blockSizeForDevice());
    layout->setDelegate({[this](const kit::IndexPath& path) {
                             return path.row == 0 && isTile(path) ? QSize(2, 2) : QSize(1, 1);
                         },
                         [](const kit::IndexPath&) {
                             return QMarginsF(ItemInset, ItemInset, ItemInset, ItemInset);
                         }});
    m_layout = layout.get();
    return layout;
}

void EssentialsDiscoverController::updateLayoutForOrientation() {
    if (!m_layout || !m_collectionView)
        return;
    m_layout->setBlockSize(EssentialsDiscoverCellSizeHelper().blockSizeForDevice());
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
        if (!summary->artworkURL().isEmpty())
            model->artworkURL = summary->artworkURL();
        models.append(model);
    }
    return models;
}

kit::ListItem EssentialsDiscoverController::listItemForModel(
    const std::shared_ptr<EssentialsDiscoverCellModel>& model) {
    return {QVariant::fromValue<quint64>(model->hash()), model->programName.value_or(QString()),
            EssentialsDiscoverCell::cellIdentifier(), model};
}

namespace {

/// The tile model of a summary's identifier and artwork text.
std::shared_ptr<EssentialsDiscoverCellModel> tileModel(const QString& identifier,
                                                       const QUrl& artwork) {
    auto model = std::make_shared<EssentialsDiscoverCellModel>();
    model->identifier = identifier;
    if (!artwork.isEmpty())
        model->artworkURL = artwork;
    return model;
}

} // namespace

void EssentialsDiscoverController::populateWithExistingSummaries() {
    if (!isViewLoaded())
        return;
    // What is stored now includes every change noted so far.
    m_pendingChanges.clear();
    if (m_applyTimer)
        m_applyTimer->stop();
    const quint64 fill = ++m_fills;
    // An empty grid shows its first tiles before the rest of a large catalogue is read.
    const bool first = m_dataModel.isEmpty();
    const auto tiles = EssentialsClassSummaryService::shared().summaryTiles(
        first ? std::optional<int>(FirstTiles) : std::nullopt);
    QList<kit::ListItem> items;
    items.reserve(tiles.size());
    std::vector<TileKey> keys;
    keys.reserve(std::size_t(tiles.size()));
    for (const auto& tile : tiles) {
        items.append(listItemForModel(tileModel(tile.identifier, QUrl(tile.artworkURL))));
        keys.push_back({tile.releaseDate, tile.identifier});
    }
    installTiles(std::move(items), std::move(keys), [this](const kit::ListModel& old) {
        return kit::ListModel::diff(old, m_dataModel);
    });
    m_remainingFill =
        first && tiles.size() == FirstTiles ? std::optional<quint64>(fill) : std::nullopt;
    if (m_remainingFill) {
        // The rest once the first tiles are on screen (or a moment later, when the grid is
        // not painted).
        m_collectionView->viewport()->installEventFilter(this);
        QPointer<EssentialsDiscoverController> self(this);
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
    if (m_applyTimer)
        m_applyTimer->stop();
    applySummaryChanges();
}

void EssentialsDiscoverController::loadRemainingTiles(quint64 fill) {
    if (fill != m_fills || !isViewLoaded() || m_remainingFill != fill)
        return; // loaded already, or a newer rebuild read everything
    m_remainingFill.reset();
    const auto tiles = EssentialsClassSummaryService::shared().summaryTiles();
    // The grid's tiles are the first of these, unless a change came in between.
    const int shown = m_dataModel.count();
    bool prefix = tiles.size() >= shown && m_keys.size() == std::size_t(shown);
    for (int i = 0; prefix && i < shown; ++i)
        prefix = m_keys[std::size_t(i)].identifier == tiles[i].identifier &&
                 m_keys[std::size_t(i)].released == tiles[i].releaseDate;
    QList<kit::ListItem> items = m_dataModel.items();
    std::vector<TileKey> keys = m_keys;
    if (!prefix) {
        items.clear();
        keys.clear();
    }
    items.reserve(tiles.size());
    keys.reserve(std::size_t(tiles.size()));
    for (qsizetype i = prefix ? shown : 0; i < tiles.size(); ++i) {
        const auto& tile = tiles[i];
        items.append(listItemForModel(tileModel(tile.identifier, QUrl(tile.artworkURL))));
        keys.push_back({tile.releaseDate, tile.identifier});
    }
    const int total = int(items.size());
    installTiles(std::move(items), std::move(keys),
                 [this, prefix, shown, total](const kit::ListModel& old) {
                     if (!prefix || m_dataModel.hasDuplicateIdentifiers())
                         return kit::ListModel::diff(old, m_dataModel);
                     kit::ListDiff diff;
                     diff.inserted.reserve(total - shown);
                     for (int row = shown; row < total; ++row)
                         diff.inserted.append({0, row});
                     return diff;
                 });
}

void EssentialsDiscoverController::fadeEmptyView(bool empty) {
    const quint64 generation = ++m_rebuildGeneration;
    if (!m_emptyView)
        return;
    if (empty)
        m_emptyView->show();
    QPointer<EssentialsDiscoverController> self(this);
    kit::Animation::animate(
        EmptyViewFadeDuration, [this, empty] { kit::setAlpha(m_emptyView, empty ? 1.0 : 0.0); },
        [self, generation, empty](bool) {
            // A newer rebuild decides from what it found.
            if (!self || !self->m_emptyView || generation != self->m_rebuildGeneration)
                return;
            self->m_emptyView->setVisible(empty);
        });
}

void EssentialsDiscoverController::installTiles(
    QList<kit::ListItem> items, std::vector<TileKey> keys,
    const std::function<kit::ListDiff(const kit::ListModel& old)>& diff) {
    fadeEmptyView(items.isEmpty());
    m_keys = std::move(keys);
    m_releaseOf.clear();
    m_releaseOf.reserve(qsizetype(m_keys.size()));
    for (const TileKey& key : m_keys)
        m_releaseOf.insert(key.identifier, key.released);

    const kit::ListModel old = std::exchange(m_dataModel, kit::ListModel(std::move(items)));
    if (old.isEmpty() && m_dataModel.isEmpty())
        return;
    if (old.isEmpty()) {
        m_collectionView->reloadData();
        return;
    }
    const kit::ListDiff changes = diff(old);
    if (changes.hasChanges())
        m_collectionView->performBatchUpdates(changes);
}

std::optional<int> EssentialsDiscoverController::rowOfTile(const TileKey& key) const {
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (it == m_keys.end() || it->released != key.released || it->identifier != key.identifier)
        return std::nullopt;
    return int(it - m_keys.begin());
}

void EssentialsDiscoverController::handleSummaryChange(const kit::Notification& notice) {
    if (!isViewLoaded())
        return;
    for (const auto& summary : kit::recordsInNotice<EssentialsClassSummary>(notice.userInfo))
        m_pendingChanges.insert(summary->identifier(), summary);
    if (m_pendingChanges.isEmpty() || m_applyTimer->isActive())
        return;
    // The notices of several pages wait for one apply while applying takes long.
    m_applyTimer->start(int(std::min<double>(ApplyWaitLimitMs, m_lastApplyMs * ApplyWaitFactor)));
}

void EssentialsDiscoverController::applySummaryChanges() {
    const auto changes = std::exchange(m_pendingChanges, {});
    if (changes.isEmpty())
        return;
    QElapsedTimer clock;
    clock.start();

    // A tile that came or changed its place, with the row it left when it was shown.
    struct Arrival {
        TileKey key;
        kit::ListItem item;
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
        Arrival arrival{{summary->releaseDate().toSecsSinceEpoch(), summary->identifier()},
                        listItemForModel(tileModel(summary->identifier(), summary->artworkURL())),
                        row};
        if (row) {
            const kit::ListItem& old = m_dataModel.items()[*row];
            if (m_keys[std::size_t(*row)].released == arrival.key.released &&
                old.identifier == arrival.item.identifier)
                continue; // shows the same in the same place
            left.push_back(*row);
        }
        arrivals.push_back(std::move(arrival));
    }
    std::sort(left.begin(), left.end());
    std::sort(arrivals.begin(), arrivals.end(),
              [](const Arrival& a, const Arrival& b) { return a.key < b.key; });

    // The new order: the old tiles that stay, with the arrivals merged in.
    const QList<kit::ListItem>& oldItems = m_dataModel.items();
    QList<kit::ListItem> items;
    std::vector<TileKey> keys;
    const std::size_t total = m_keys.size() - left.size() + arrivals.size();
    items.reserve(qsizetype(total));
    keys.reserve(total);
    kit::ListDiff diff;
    auto arriving = arrivals.begin();
    const auto place = [&](Arrival& arrival) {
        const kit::IndexPath to{0, int(items.size())};
        if (arrival.leftRow && oldItems[*arrival.leftRow].identifier == arrival.item.identifier)
            diff.moved.append({{0, *arrival.leftRow}, to});
        else
            diff.inserted.append(to);
        items.append(std::move(arrival.item));
        keys.push_back(std::move(arrival.key));
    };
    auto leaving = left.begin();
    for (int row = 0; row < int(m_keys.size()); ++row) {
        if (leaving != left.end() && *leaving == row) {
            ++leaving;
            continue;
        }
        const TileKey& key = m_keys[std::size_t(row)];
        while (arriving != arrivals.end() && arriving->key < key)
            place(*arriving++);
        items.append(oldItems[row]);
        keys.push_back(key);
    }
    while (arriving != arrivals.end())
        place(*arriving++);
    std::set<int> moved;
    for (const auto& move : std::as_const(diff.moved))
        moved.insert(move.from.row);
    for (int row : left)
        if (!moved.count(row))
            diff.deleted.append({0, row});

    installTiles(std::move(items), std::move(keys), [this, &diff](const kit::ListModel& old) {
        Q_UNUSED(old);
        // Tiles that cannot be told apart, or no section left: the grid reloads.
        if (m_dataModel.hasDuplicateIdentifiers() || m_dataModel.isEmpty()) {
            kit::ListDiff reload;
            reload.reloadAll = true;
            return reload;
        }
        return diff;
    });
    m_lastApplyMs = double(clock.nsecsElapsed()) / 1e6;
}

void EssentialsDiscoverController::startForcedSync(std::function<void()> failure,
                                                   std::function<void()> ending) {
    const auto promise = m_root.service<EssentialsDiscoverSync>().forcedSync();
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
    auto* detail = new EssentialsClassDetailController;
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
    return m_dataModel.numberOfSections();
}

int EssentialsDiscoverController::numberOfItems(kit::CollectionView*, int section) {
    return m_dataModel.numberOfRows(section);
}

kit::CollectionViewCell* EssentialsDiscoverController::cellForItem(kit::CollectionView* view,
                                                                   const kit::IndexPath& path) {
    const kit::ListItem& item = m_dataModel.item(path);
    kit::CollectionViewCell* cell = view->dequeueReusableCell(item.cellIdentifier, path);
    if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell)) {
        tile->setModel(std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(item.model));
        // The start-up is over for a member when the first tile is on screen.
        kit::StartupTrace::watchFirstPaint(tile, QStringLiteral("first tile"), "first-tile");
    }
    return cell;
}

bool EssentialsDiscoverController::isTile(const kit::IndexPath& path) const {
    return m_dataModel.contains(path) &&
           m_dataModel.item(path).cellIdentifier == EssentialsDiscoverCell::cellIdentifier();
}

bool EssentialsDiscoverController::shouldHighlightItem(kit::CollectionView*,
                                                       const kit::IndexPath& path) {
    return isTile(path);
}

void EssentialsDiscoverController::didHighlightItem(kit::CollectionView* view,
                                                    const kit::IndexPath& path) {
    if (!isTile(path))
        return;
    if (auto* cell = view->cellForItem(path))
        cell->setHighlighted(true);
}

void EssentialsDiscoverController::didUnhighlightItem(kit::CollectionView* view,
                                                      const kit::IndexPath& path) {
    if (!isTile(path))
        return;
    if (auto* cell = view->cellForItem(path))
        cell->setHighlighted(false);
}

void EssentialsDiscoverController::didSelectItem(kit::CollectionView*, const kit::IndexPath& path) {
    if (!isTile(path))
        return;
    const auto model =
        std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(m_dataModel.item(path).model);
    if (model && model->identifier)
        viewDetailForClassIdentifier(*model->identifier);
}
