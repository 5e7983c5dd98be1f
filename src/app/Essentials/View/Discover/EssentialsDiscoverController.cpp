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
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewAlpha.h"

#include <QEvent>
#include <QGridLayout>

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
        [this](const kit::Notification&) { handleSummaryChange(); });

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
    const bool active = AccountService().hasActiveAccount();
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

void EssentialsDiscoverController::populateWithExistingSummaries() {
    if (!isViewLoaded())
        return;
    QList<kit::ListItem> items;
    for (const auto& model :
         createCellModelsWithSummaries(EssentialsClassSummaryService::shared().summaries()))
        items.append(listItemForModel(model));

    const bool empty = items.isEmpty();
    const quint64 generation = ++m_rebuildGeneration;
    if (m_emptyView) {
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

    const kit::ListModel old = std::exchange(m_dataModel, kit::ListModel(items));
    if (old.isEmpty() && m_dataModel.isEmpty())
        return;
    if (old.isEmpty()) {
        m_collectionView->reloadData();
        return;
    }
    const kit::ListDiff diff = kit::ListModel::diff(old, m_dataModel);
    if (diff.hasChanges())
        m_collectionView->performBatchUpdates(diff);
}

void EssentialsDiscoverController::handleSummaryChange() {
    populateWithExistingSummaries();
}

void EssentialsDiscoverController::startForcedSync(std::function<void()> failure,
                                                   std::function<void()> ending) {
    auto& binding = m_root.service<EssentialsDiscoverSync>();
    std::optional<kit::Promise<void>> promise;
    if (binding.forcedSync)
        promise = binding.forcedSync();
    if (!promise) {
        ending();
        return;
    }
    QPointer<EssentialsDiscoverController> self(this);
    promise->then(this, [this] { populateWithExistingSummaries(); })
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
    if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell))
        tile->setModel(std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(item.model));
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
