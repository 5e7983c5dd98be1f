/*
 * Shows one class from stored data first, asks the sync service when the stored copy is missing or
 * no longer good enough, and handles the class's music download, playback, sharing and unlocking.
 * Content travels one way: populate chooses class or summary, a snapshot is taken on the main
 * thread, apply hands it to the table, the table's worker builds the rows, and the diff returns to
 * reloadIfNecessary. The button's state comes from m_loading and the playlist service through
 * stateForButton, which also starts or stops the poll timer, so m_loading must be set before a
 * populateFor call. The screen keeps the current button in m_progressButton, and poll ticks and
 * download notifications both move its bar. The class identifier must be in place before the view
 * loads, because populate does its work once.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"

#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailItemBuilder.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailSnapshot.h"

#include "App/AppStoryboards.h"
#include "App/SharedData.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/PlaylistService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Essentials/View/Exercise/EssentialsExerciseController.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Essentials/View/Unlock/EssentialsUnlockViewController.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/Brand.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Customer/CustomerService.h"
#include "Services/Download/DownloadProgress.h"
#include "Services/Download/DownloadService.h"
#include "Utilities/UserConfigService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioPlaylistController.h"
#include "Views/Audio/AudioStoryboard.h"
#include "Views/Login/AccountValidation.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/net/ImageDownloader.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ShareMenu.h"
#include "kit/ui/Storyboard.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// The playlist mode for which play() opens the track list instead of the full player.
const QString ModeOpen = QStringLiteral("OPEN");

QString translated(const QString& key) {
    return VLTranslationService::shared().localizedStringForKey(key, QString());
}

// Never returns a null image: when the bundled picture is missing or cannot be decoded, a plain
// white 64 by 96 image stands in, so the tint and blur steps have pixels to work on.
QImage noImage() {
    if (const auto path = kit::Bundle::main().pathForResource(
            QStringLiteral("essentials_discover_no_image"), QStringLiteral("png"))) {
        QImage image(*path);
        if (!image.isNull())
            return image;
    }
    QImage image(64, 96, QImage::Format_ARGB32_Premultiplied);
    // An image made from a size alone has undefined pixels until it is filled.
    image.fill(Qt::white);
    return image;
}

/// A screen of the Essentials storyboard by scene identifier; null (and logged) when the
/// storyboard cannot make it.
kit::ViewController* essentialsScene(const QString& identifier) {
    // The storyboard reports failure by throwing. Turning that into null lets callers pass the
    // result straight to pushScreen, which ignores null.
    try {
        return kit::Storyboard::storyboardWithName(AppStoryboards::Essentials)
            .instantiateViewControllerWithIdentifier(identifier);
    } catch (const kit::StoryboardError& error) {
        kit::Log::ui().error(
            QStringLiteral("Class detail: %1").arg(QString::fromUtf8(error.what())));
        return nullptr;
    }
}

// Null when there is no class or the class names no playlist. Callers test the result as well,
// since the service is asked by identifier and may have nothing to give.
std::shared_ptr<Playlist> playlistOf(const std::shared_ptr<EssentialsClass>& cls) {
    if (!cls || cls->playlistIdentifier().isEmpty())
        return nullptr;
    return PlaylistService::shared().playlistWithIdentifier(cls->playlistIdentifier());
}

} // namespace

EssentialsClassDetailController::EssentialsClassDetailController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

// Ends what the screen signed up for before its members go. The table can still exist at this
// point, so its delegate is cleared to keep it from calling a half-destroyed screen.
EssentialsClassDetailController::~EssentialsClassDetailController() {
    stopTimer();
    m_progressObservation.reset();
    // The registration made in viewWillAppear stays while another screen covers this one, unlike
    // the timer and the progress observer, which viewWillDisappear ends.
    AccountValidation::unregisterForAccountValidationNotices(this);
    if (m_tableView)
        m_tableView->setDelegate(nullptr);
}

// --- loading and appearing ---

void EssentialsClassDetailController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    // The view is a plain widget with no resize handler of its own, so the screen learns of size
    // changes through eventFilter and lays its children out there.
    view->installEventFilter(this);
    setView(view);
}

void EssentialsClassDetailController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    m_tableView = new kit::NodeTable;
    m_tableView->setObjectName(TableObjectName);
    // The table gets no background colour, so the blurred artwork behind it can show between and
    // under the rows.
    m_tableView->setBackgroundColor(std::nullopt);
    m_tableView->setDelegate(this);

    m_backgroundNode = new kit::BackdropView(view());
    m_backgroundNode->setObjectName(BackdropObjectName);
    m_backgroundNode->setContentMode(kit::ImageView::ContentMode::ScaleAspectFill);
    populateBackground();

    m_tableView->setParent(view());
    // Sibling widgets overlap in stacking order; the backdrop goes to the bottom so that it can't
    // cover the table.
    m_backgroundNode->lower();
    // The table is still empty here, so this call sets the two frames and the header step returns
    // at once.
    layoutViews();
    populate();
}

void EssentialsClassDetailController::layoutViews() {
    if (!isViewLoaded())
        return;
    // The backdrop fills the whole view, while the table loses height at the top only. With a view
    // of 375 by 667 and a layout guide of 64, the table starts at y 64 and is 603 high.
    const QRect bounds = view()->rect();
    if (m_backgroundNode)
        m_backgroundNode->setGeometry(bounds);
    // The backdrop runs under the see-through bar; the rows start below it.
    if (m_tableView)
        m_tableView->setGeometry(bounds.adjusted(0, topLayoutGuideLength(), 0, 0));
    fitHeaderToScreen();
}

// Lays the header row out again when the screen's size differs from the one the rows were last
// laid out for. With an empty table it returns before noting the size, so the check is still open
// when rows arrive.
void EssentialsClassDetailController::fitHeaderToScreen() {
    if (!m_tableView || m_tableView->model().count() == 0)
        return;
    const QSizeF screen = kit::Screen::main().bounds().size();
    if (screen == m_headerScreenSize)
        return;
    // Noted before the search, so a table without a header row is searched once for a given screen
    // size and not again at each resize.
    m_headerScreenSize = screen;
    const kit::ListModel& shown = m_tableView->model();
    for (int s = 0; s < shown.numberOfSections(); ++s)
        for (int r = 0; r < shown.numberOfRows(s); ++r)
            if (shown.item({s, r}).cellIdentifier ==
                EssentialsClassDetailHeaderCell::cellIdentifier()) {
                m_tableView->relayoutRows({{s, r}});
                return;
            }
}

// Looks at the resize without consuming it: the base class still gets the event, and its answer
// decides whether the event goes on.
bool EssentialsClassDetailController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    return kit::ViewController::eventFilter(watched, event);
}

void EssentialsClassDetailController::viewWillAppear(bool animated) {
    showAudioDock();
    if (auto* navigation = navigationController())
        BrandService::shared().themeNavigation(navigation, animated, QString(),
                                               QStringLiteral("transparent"));
    navigationItem();
    setTitle(QString());
    // Started whatever the state is. The next stateForButton call stops it again if the class is
    // loading, needs a sync or is ready to play.
    startTimer();
    AccountValidation::registerForAccountValidationNotices(this);
    // The screen can appear many times; the check keeps a single observer, so one notification
    // leads to one update.
    if (!m_progressObservation) {
        QPointer<EssentialsClassDetailController> self(this);
        m_progressObservation = kit::NotificationCenter::defaultCenter().addObserver(
            DownloadService::ProgressUpdatedNotification, nullptr,
            [self](const kit::Notification&) {
                if (self)
                    self->handleDownloadProgressUpdate();
            });
    }
    kit::ViewController::viewWillAppear(animated);
}

// Stops the watching, not the download: nothing here tells the playlist service to end its work.
// The next viewWillAppear starts the timer and the observer again.
void EssentialsClassDetailController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    stopTimer();
    m_progressObservation.reset();
}

// Takes the artwork address from the summary, so the backdrop does not wait for the class detail.
// An empty address or a failed download both end in the tinted placeholder. The callbacks hold the
// backdrop weakly and not the screen, so a download that finishes late does nothing once the view
// is gone.
void EssentialsClassDetailController::populateBackground() {
    const auto summary =
        EssentialsClassSummaryService::shared().summaryWithIdentifier(m_classIdentifier);
    const QUrl url = summary ? summary->artworkURL() : QUrl();
    const kit::BlurSettings blur{42, 8, Qt::black};
    QPointer<kit::BackdropView> backdrop = m_backgroundNode;
    const auto showPlaceholder = [backdrop, blur] {
        if (!backdrop)
            return;
        const kit::BlurPreparation tint{QStringLiteral("tint-dddddd"), [](const QImage& image) {
                                            return VortelaneUtility::colorizeImage(
                                                image, QColor(0xdd, 0xdd, 0xdd));
                                        }};
        backdrop->setBlurredImage(noImage(), blur, tint, 0);
    };
    if (url.isEmpty()) {
        showPlaceholder();
        return;
    }
    kit::ImageDownloader::shared().download(
        url, kit::HttpPriority::High,
        [backdrop, blur, showPlaceholder](const kit::ImageDownloadResult& result) {
            // Widgets may be touched on the main thread only, so the backdrop is tested and
            // changed inside this block, whichever thread delivers the result.
            VortelaneUtility::vl_executeOnMainThread([=] {
                if (!backdrop)
                    return;
                if (!result.succeeded()) {
                    showPlaceholder();
                    return;
                }
                // Real artwork is darkened with black at 20 per cent, while the placeholder gets a
                // light grey tint instead.
                QColor darken(Qt::black);
                darken.setAlphaF(0.2f);
                const kit::BlurPreparation tint{
                    QStringLiteral("tint-black-20"), [darken](const QImage& image) {
                        return VortelaneUtility::colorizeImage(image, darken);
                    }};
                backdrop->setBlurredImage(result.image, blur, tint, 0.25);
            });
        });
}

// --- data ---

void EssentialsClassDetailController::populate() {
    // Later calls return here, so the first choice between stored data and a request is made once
    // in the screen's life.
    if (m_populated)
        return;
    m_populated = true;
    const auto summary =
        EssentialsClassSummaryService::shared().summaryWithIdentifier(m_classIdentifier);
    // This first lookup decides one thing: whether the summary goes up now with a loading button.
    // The queued block below looks the class up again without the flag and makes the real
    // decision.
    if (!EssentialsClassService::shared().classWithIdentifier(m_classIdentifier, true)) {
        m_loading = true;
        populateForSummary(summary);
    }
    QPointer<EssentialsClassDetailController> self(this);
    // Queued so that viewDidLoad can finish first. The screen may be closed before the block runs,
    // hence the weak pointer.
    kit::main::async([self, summary] {
        if (!self)
            return;
        const auto cls =
            EssentialsClassService::shared().classWithIdentifier(self->m_classIdentifier);
        self->m_loading = true;
        if (cls) {
            // An incomplete class counts as a reason to ask again only for an account with a valid
            // subscription; for others it is shown as it is, provided the dates agree.
            const bool incomplete =
                AccountService::shared().hasAccountAndValidSubscription() && !cls->complete();
            const QDateTime summaryDate = summary ? summary->serverUpdatedAt() : QDateTime();
            const QDateTime classDate = cls->serverUpdatedAt();
            // Any difference counts, in either direction: a class dated 09:00 under a summary
            // dated 10:00 is requested, and so is the reverse. A missing date on either side
            // counts too, so a class without a summary is requested each time the screen is
            // opened.
            const bool outdated =
                !summaryDate.isValid() || !classDate.isValid() || summaryDate != classDate;
            if (incomplete || outdated) {
                // The stored class goes up while the request runs. m_loading is still true, so its
                // button shows the loading state.
                self->populateForClass(cls);
                self->requestDetail(summary);
            } else {
                // Must come before populateForClass, which reads the flag through stateForButton;
                // in the other order the rows could be built with a loading button.
                self->m_loading = false;
                self->populateForClass(cls);
            }
        } else {
            self->populateForSummary(summary);
            self->requestDetail(summary);
        }
    });
}

// The sync's answer carries no class: success means the store is read again by identifier. Both
// outcomes clear m_loading before new rows are made, or the button would stay in its loading
// state.
void EssentialsClassDetailController::requestDetail(
    const std::shared_ptr<EssentialsClassSummary>& summary) {
    const QString identifier = summary ? summary->identifier() : m_classIdentifier;
    QPointer<EssentialsClassDetailController> self(this);
    const auto failed = [self](const std::shared_ptr<EssentialsClassSummary>& summary) {
        if (!self)
            return;
        self->m_loading = false;
        // A failed request keeps the stored class on screen when one is stored.
        if (const auto stored =
                EssentialsClassService::shared().classWithIdentifier(self->m_classIdentifier))
            self->populateForClass(stored);
        else
            self->populateForSummary(summary);
    };
    EssentialsSyncService::shared()
        .syncClassDetailForIdentifier(identifier)
        .then(this,
              [self] {
                  if (!self)
                      return;
                  const auto cls =
                      EssentialsClassService::shared().classWithIdentifier(self->m_classIdentifier);
                  self->m_loading = false;
                  // The store may still have no such class after a successful request;
                  // populateForClass then falls back to the summary.
                  self->populateForClass(cls);
              })
        .catchError(this, [failed, summary](const kit::Rejection&) { failed(summary); });
}

void EssentialsClassDetailController::populateForSummary(
    const std::shared_ptr<EssentialsClassSummary>& summary) {
    QPointer<EssentialsClassDetailController> self(this);
    // The state is worked out inside the block, not by the caller, because stateForButton touches
    // the timer, which belongs to the main thread, and the state should be that of the moment of
    // display.
    VortelaneUtility::vl_executeOnMainThread([self, summary] {
        if (!self)
            return;
        const auto state = self->stateForButton();
        // Changes the button already on screen at once; the rows built from the snapshot come
        // later, from the worker.
        self->updateButton();
        self->apply(EssentialsClassDetailSnapshot::ofSummary(summary, state));
    });
}

void EssentialsClassDetailController::populateForClass(
    const std::shared_ptr<EssentialsClass>& cls) {
    QPointer<EssentialsClassDetailController> self(this);
    VortelaneUtility::vl_executeOnMainThread([self, cls] {
        if (!self)
            return;
        // Without a class the summary is looked up afresh and shown instead, so callers may pass
        // the result of a failed lookup.
        if (!cls) {
            self->populateForSummary(EssentialsClassSummaryService::shared().summaryWithIdentifier(
                self->m_classIdentifier));
            return;
        }
        self->apply(EssentialsClassDetailSnapshot::ofClass(cls, self->stateForButton()));
    });
}

void EssentialsClassDetailController::apply(const EssentialsClassDetailSnapshot& snapshot) {
    if (!m_tableView)
        return;
    // The factories go with the build: they carry the screen's size taken now.
    m_buildScreenSize = kit::Screen::main().bounds().size();
    // Registered again before each build, because the factories hold a copy of the screen's size
    // and old ones would go on using the former size.
    registerCells();
    QPointer<EssentialsClassDetailController> self(this);
    // The build function owns a copy of the snapshot and reads no member, so it can run on the
    // worker while the screen changes or closes. The second function checks that the screen still
    // lives before using the diff.
    m_tableView->setModelAsync(
        [snapshot] { return EssentialsClassDetailItemBuilder().itemsForSnapshot(snapshot); },
        [self](const kit::ListDiff& diff) {
            if (self)
                self->reloadIfNecessary(diff);
        });
}

void EssentialsClassDetailController::reloadIfNecessary(const kit::ListDiff& diff) {
    if (diff.hasChanges()) {
        // The table made the rows again on its worker, for the screen's size taken when the
        // build began; the screen may have changed since.
        kit::Log::ui().debug(QStringLiteral("Class detail: rows reloaded"));
        // Records the size the new rows were really made for. If the build began at 375 by 667 and
        // the screen is now 667 by 375, fitHeaderToScreen sees the difference and lays the header
        // out again; if nothing changed, it returns.
        m_headerScreenSize = m_buildScreenSize;
        fitHeaderToScreen();
        return;
    }
    // With an empty diff the old rows stay, so the button row is brought up to date directly.
    updateButton();
}

// --- table ---

void EssentialsClassDetailController::registerCells() {
    // The factories run on the table's worker: they read nothing of this screen there. The
    // header row calls its delegate, and the button row's load block runs, on the main
    // thread, each after checking that the screen still lives.
    QPointer<EssentialsClassDetailController> self(this);
    // A plain delegate pointer can't tell whether its object still exists, so the guarded
    // `lifetime` pointer travels with it to the cell.
    EssentialsClassDetailHeaderCellDelegate* delegate = this;
    const QPointer<QObject> lifetime(this);
    const auto screen = EssentialsClassDetailScreenSize::current();
    m_tableView->registerCell(
        EssentialsClassDetailHeaderCell::cellIdentifier(),
        [delegate, lifetime, screen](const kit::ListItem& item) {
            auto model =
                std::dynamic_pointer_cast<const EssentialsClassDetailHeaderCellModel>(item.model);
            // The cast gives null for a missing model or one of another type; an empty model then
            // yields a blank header row. The routine and guide factories fall back to an empty
            // model in the same way.
            if (!model)
                model = std::make_shared<EssentialsClassDetailHeaderCellModel>();
            auto cell = std::make_unique<EssentialsClassDetailHeaderCell>(model, screen);
            cell->setDelegate(delegate, lifetime);
            return cell;
        });
    m_tableView->registerCell(
        EssentialsClassDetailButtonCell::cellIdentifier(),
        [self, screen](const kit::ListItem& item) {
            // The list hands out its models as const, but updateButton writes the new state into
            // this one. Cell and list item share the same object, so the change shows in both. A
            // model of the wrong type leaves null here, which updateButton tests for.
            auto model = std::const_pointer_cast<EssentialsClassDetailButtonCellModel>(
                std::dynamic_pointer_cast<const EssentialsClassDetailButtonCellModel>(item.model));
            return std::make_unique<EssentialsClassDetailButtonCell>(
                model,
                [self](ProgressButton* button) {
                    if (!self)
                        return;
                    // A row that is made again brings a new button, and this replaces the former
                    // one as the target for progress.
                    self->m_progressButton = button;
                    BrandService::shared().themeButton(button, QString(),
                                                       QStringLiteral("primary"));
                    if (const auto secondary = BrandService::shared().secondaryColor())
                        button->setProgressTintColor(*secondary);
                    // A row made again while the music downloads goes on from where the bar
                    // was, not from 0.
                    button->setProgress(self->syncProgress().downloadProgress, false);
                    // The load block runs once for a button, so a tap is answered once. Naming the
                    // screen as receiver ends the connection when the screen is destroyed.
                    QObject::connect(button, &QAbstractButton::clicked, self.data(),
                                     &EssentialsClassDetailController::buttonTapped);
                },
                screen);
        });
    m_tableView->registerCell(
        EssentialsClassDetailRoutineCell::cellIdentifier(),
        [screen](const kit::ListItem& item) -> std::unique_ptr<kit::CellNode> {
            const auto model =
                std::dynamic_pointer_cast<const EssentialsClassDetailRoutineCellModel>(item.model);
            return std::make_unique<EssentialsClassDetailRoutineCell>(
                model ? *model : EssentialsClassDetailRoutineCellModel(), screen);
        });
    m_tableView->registerCell(
        EssentialsClassDetailGuideCell::cellIdentifier(),
        [screen](const kit::ListItem& item) -> std::unique_ptr<kit::CellNode> {
            const auto model =
                std::dynamic_pointer_cast<const EssentialsClassDetailGuideCellModel>(item.model);
            return std::make_unique<EssentialsClassDetailGuideCell>(
                model ? *model : EssentialsClassDetailGuideCellModel(), screen);
        });
}

// Searches the shown rows at each call instead of keeping a pointer, since the table may replace
// its cells whenever the rows are built again. Null when there is no table, no button row, or no
// node for that row, so callers must check.
EssentialsClassDetailButtonCell* EssentialsClassDetailController::buttonCell() const {
    if (!m_tableView)
        return nullptr;
    const kit::ListModel& shown = m_tableView->model();
    for (int s = 0; s < shown.numberOfSections(); ++s)
        for (int r = 0; r < shown.numberOfRows(s); ++r)
            if (shown.item({s, r}).cellIdentifier ==
                EssentialsClassDetailButtonCell::cellIdentifier())
                return dynamic_cast<EssentialsClassDetailButtonCell*>(
                    m_tableView->nodeForRow({s, r}));
    return nullptr;
}

bool EssentialsClassDetailController::shouldHighlightRow(kit::NodeTable* table,
                                                         const kit::IndexPath& path) {
    if (!table->model().contains(path))
        return false;
    const QString cell = table->model().item(path).cellIdentifier;
    // These are the two kinds of row that didSelectRow acts on; a new tappable kind has to be
    // added in both places.
    return cell == EssentialsClassDetailRoutineCell::cellIdentifier() ||
           cell == EssentialsClassDetailGuideCell::cellIdentifier();
}

void EssentialsClassDetailController::didSelectRow(kit::NodeTable* table,
                                                   const kit::IndexPath& path) {
    if (!table->model().contains(path))
        return;
    const kit::ListItem item = table->model().item(path);
    if (item.cellIdentifier == EssentialsClassDetailRoutineCell::cellIdentifier()) {
        // Routines need a subscription or a purchase. When neither is there, the unlock screen has
        // already been pushed and nothing more may be opened. Guide rows skip this check.
        if (!checkAndShowUnlock())
            return;
        const auto model =
            std::dynamic_pointer_cast<const EssentialsClassDetailRoutineCellModel>(item.model);
        const QString routine = model && model->identifier ? *model->identifier : QString();
        auto* pager = new EssentialsExerciseController(m_root, m_classIdentifier, routine);
        // The new screen has no parent yet; pushScreen either gives it to the navigation
        // controller or disposes of it.
        pushScreen(pager);
    } else if (item.cellIdentifier == EssentialsClassDetailGuideCell::cellIdentifier()) {
        const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
        const QString guide = cls && cls->guide() ? cls->guide()->identifier() : QString();
        kit::ViewController* screen =
            essentialsScene(EssentialsGuideViewController::SceneIdentifier);
        // The cast gives null for a null screen as well as for one of another class, so the
        // identifier is set only on a real guide screen.
        if (auto* guideScreen = qobject_cast<EssentialsGuideViewController*>(screen))
            guideScreen->setGuideIdentifier(guide);
        pushScreen(screen);
    }
}

// --- main button ---

EssentialsClassDetailButtonState EssentialsClassDetailController::stateForButton() {
    // The order of the tests below is the priority: loading, syncing, sync needed, playable, none.
    // A playlist that both needs a sync and is being synced therefore shows as syncing. Asking for
    // the state also steers the poll timer, so call this on the main thread and not as a mere
    // query.
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const QString playlist = cls ? cls->playlistIdentifier() : QString();
    PlaylistService& playlists = PlaylistService::shared();
    const bool inProgress =
        !playlist.isEmpty() && playlists.isSyncInProgressForPlaylistWithIdentifier(playlist);
    const bool required =
        !playlist.isEmpty() && playlists.syncRequiredForPlaylistWithIdentifier(playlist);
    const bool usable = cls && EssentialsClassDetailSnapshot::hasPlaylistForClass(cls);
    // Comes first so that a tap can't start a download or playback from data about to be replaced.
    // Polling rests until the load ends.
    if (m_loading) {
        stopTimer();
        return EssentialsClassDetailButtonStateLoading;
    }
    if (inProgress) {
        startTimer();
        return EssentialsClassDetailButtonStateSyncing;
    }
    if (required) {
        stopTimer();
        return EssentialsClassDetailButtonStateSync;
    }
    if (usable) {
        stopTimer();
        return EssentialsClassDetailButtonStatePlay;
    }
    return EssentialsClassDetailButtonStateNone;
}

void EssentialsClassDetailController::updateButton() {
    // Asked before the cell is looked up, so the timer is steered even when no button row is on
    // screen.
    const auto state = stateForButton();
    EssentialsClassDetailButtonCell* cell = buttonCell();
    if (!cell || !cell->model())
        return;
    cell->model()->state = state;
    // The cell is given the model it already holds, because it is setModel that applies the
    // changed state to the button and the placeholder.
    cell->setModel(cell->model());
}

void EssentialsClassDetailController::buttonTapped() {
    // Asks for the state at the moment of the tap instead of trusting what the button shows. While
    // loading, syncing or with nothing to offer, the tap does nothing.
    switch (stateForButton()) {
    case EssentialsClassDetailButtonStateWatch:
        watch();
        break;
    case EssentialsClassDetailButtonStatePlay:
        play();
        break;
    case EssentialsClassDetailButtonStateSync:
        sync();
        break;
    default:
        break;
    }
}

// True when the account has a valid subscription or this class was bought. Otherwise it pushes the
// unlock screen itself, so callers must simply return on false.
bool EssentialsClassDetailController::checkAndShowUnlock() {
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    if (AccountService::shared().hasAccountAndValidSubscription() || (cls && cls->purchased()))
        return true;
    showUnlock();
    return false;
}

void EssentialsClassDetailController::showUnlock() {
    track(QStringLiteral("UNLOCK_SHOWN"), QStringLiteral("server_id"));
    const auto summary =
        EssentialsClassSummaryService::shared().summaryWithIdentifier(m_classIdentifier);
    kit::ViewController* screen = essentialsScene(EssentialsUnlockViewController::SceneIdentifier);
    if (auto* unlock = qobject_cast<EssentialsUnlockViewController*>(screen))
        unlock->setProgramIdentifier(summary ? summary->programIdentifier() : QString());
    pushScreen(screen);
}

void EssentialsClassDetailController::sync() {
    if (!checkAndShowUnlock())
        return;
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const QString playlist = cls ? cls->playlistIdentifier() : QString();
    track(QStringLiteral("SYNCING_CLASS"), QStringLiteral("id"));
    const int status = SharedData::shared().value(SharedData::ReachabilityKey).toInt();
    // Either condition is enough: the user allows cellular downloads, or the device is on Wi-Fi.
    // Failing both, the alert is shown and the rest happens in its callback.
    if (UserConfigService::allowCellularDownloads() || status == ReachabilityStatusViaWiFi) {
        startDownload(playlist, cls);
        return;
    }
    track(QStringLiteral("SYNC_CELLULAR_BLOCKED"), QStringLiteral("id"));
    QPointer<EssentialsClassDetailController> self(this);
    kit::Alert::showAlert(
        translated(CellularAlertStem + QStringLiteral("title")),
        translated(CellularAlertStem + QStringLiteral("message")),
        translated(CellularAlertStem + QStringLiteral("close_button")),
        {translated(CellularAlertStem + QStringLiteral("enable_cellular_button"))},
        [self, playlist, cls](int index) {
            if (!self)
                return;
            if (index == 1) {
                // Stored in the user's configuration, so later taps pass the test above without an
                // alert.
                UserConfigService::setAllowCellularDownloads(true);
                self->track(QStringLiteral("SYNC_ENABLED_CELLULAR"), QStringLiteral("id"));
            }
            self->startDownload(playlist, cls);
        });
}

void EssentialsClassDetailController::startDownload(const QString& playlistIdentifier,
                                                    const std::shared_ptr<EssentialsClass>& cls) {
    if (!playlistIdentifier.isEmpty())
        PlaylistService::shared().syncPlaylistWithIdentifier(playlistIdentifier);
    // Started before updateButton, whose state check then keeps the timer running or stops it,
    // according to what the playlist service reports.
    startTimer();
    // The tapped button answers at once; the rows follow from the worker.
    updateButton();
    populateForClass(cls);
}

// Without a class or a playlist identifier the result is a default-made progress, so callers need
// no test for a missing playlist.
DownloadProgress EssentialsClassDetailController::syncProgress() const {
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    return cls && !cls->playlistIdentifier().isEmpty()
               ? PlaylistService::shared().syncProgressForPlaylistWithIdentifier(
                     cls->playlistIdentifier())
               : DownloadProgress();
}

// Reached both from the poll timer and from the download notification, so it must bear being
// called twice for the same progress. Before the button row has loaded there is nothing to update.
void EssentialsClassDetailController::handleDownloadProgressUpdate() {
    if (!m_progressButton)
        return;
    const DownloadProgress progress = syncProgress();
    // An exact comparison works because 1.0 has an exact float value: 0.99 keeps the poll going, a
    // full 1 ends it.
    if (progress.downloadProgress == 1.0f)
        stopTimer();
    QPointer<EssentialsClassDetailController> self(this);
    VortelaneUtility::vl_executeOnMainThread([self, progress] {
        // Checked again because the row or the screen may have gone between the first test and
        // this block.
        if (!self || !self->m_progressButton)
            return;
        self->m_progressButton->setProgress(progress.downloadProgress, true);
        if (auto* cell = self->buttonCell(); cell && cell->model())
            cell->setModel(cell->model());
        // Reads the state anew, so that once the service no longer reports a sync in progress the
        // button leaves its syncing state and the timer stops.
        self->updateButton();
    });
}

void EssentialsClassDetailController::startTimer() {
    // Made on first use and then reused; as a child of the screen it is destroyed with it.
    if (!m_syncTimer) {
        m_syncTimer = new QTimer(this);
        m_syncTimer->setObjectName(SyncPollObjectName);
        m_syncTimer->setInterval(SyncPollMs);
        connect(m_syncTimer, &QTimer::timeout, this, [this] { handleDownloadProgressUpdate(); });
    }
    // Calling start on a running timer begins its interval again, so repeated calls never lead to
    // two series of ticks.
    m_syncTimer->start();
}

void EssentialsClassDetailController::stopTimer() {
    if (m_syncTimer)
        m_syncTimer->stop();
}

// --- play, watch, share ---

void EssentialsClassDetailController::play() {
    // Sent before the unlock check, so taps on a locked class are counted too; watch() sends its
    // event only after the check.
    track(QStringLiteral("PLAY_CLASS"), QStringLiteral("server_id"));
    if (!checkAndShowUnlock())
        return;
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const auto playlist = playlistOf(cls);
    kit::ViewController* next = nullptr;
    // An open playlist gets its track list and nothing starts playing here. Any other mode, and a
    // missing playlist, leads to the full player.
    if (playlist && playlist->mode() == ModeOpen) {
        auto* list = new AudioPlaylistController;
        // `cls` can't be null here: playlistOf gives a playlist only for an existing class.
        list->setPlaylistIdentifier(cls->playlistIdentifier());
        next = list;
    } else {
        try {
            next = kit::Storyboard::storyboardWithName(AudioStoryboard::Name)
                       .instantiateInitialViewController();
        } catch (const kit::StoryboardError& error) {
            kit::Log::ui().error(
                QStringLiteral("Class detail: %1").arg(QString::fromUtf8(error.what())));
        }
        // Playback starts even if the player screen could not be made; `next` is then null and
        // pushScreen does nothing.
        playPlaylist();
    }
    pushScreen(next);
}

void EssentialsClassDetailController::playPlaylist() {
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const auto playlist = playlistOf(cls);
    if (!playlist)
        return;
    EssentialsMedia::playPlaylist(playlist, 0);
}

void EssentialsClassDetailController::watch() {
    if (!checkAndShowUnlock())
        return;
    track(QStringLiteral("CLASS_WATCH"), QStringLiteral("server_id"));
    const auto videos = EssentialsClassDetailSnapshot::videosForClass(
        EssentialsClassService::shared().classWithIdentifier(m_classIdentifier));
    EssentialsMedia::presentMovie(videos);
}

// Understands %@ (next value in order), %1$@ and %2$@ (title and app name by number) and %% (a
// percent sign). With title Core and app Fit, "%2$@: %1$@" gives "Fit: Core", so a translation may
// change the order.
QString EssentialsClassDetailController::shareTextForTemplate(const QString& translated,
                                                              const QString& title,
                                                              const QString& appName) {
    // One pass over the translation: each placeholder is replaced by its value, and the
    // values themselves are never read again.
    const QString values[2] = {title, appName};
    QString out;
    // Counts the plain %@ placeholders alone; numbered ones don't move it.
    int next = 0;
    for (int i = 0; i < translated.size(); ++i) {
        // Ordinary characters are copied, and so is a % at the very end, which has no character
        // after it to examine.
        if (translated[i] != QLatin1Char('%') || i + 1 >= translated.size()) {
            out += translated[i];
            continue;
        }
        if (translated[i + 1] == QLatin1Char('@') && next < 2) {
            out += values[next++];
            ++i;
        } else if (i + 3 < translated.size() &&
                   (translated[i + 1] == QLatin1Char('1') ||
                    translated[i + 1] == QLatin1Char('2')) &&
                   translated[i + 2] == QLatin1Char('$') && translated[i + 3] == QLatin1Char('@')) {
            out += values[translated[i + 1] == QLatin1Char('1') ? 0 : 1];
            // Skips three characters and the loop's own step the fourth, which together pass over
            // "%1$@".
            i += 3;
        } else if (translated[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else {
            // Unknown sequences stay as written: for "%d", or a third %@, the percent sign is
            // copied here and the next character in the following round.
            out += translated[i];
        }
    }
    return out;
}

void EssentialsClassDetailController::share() {
    track(QStringLiteral("SHARED_CLASS"), QStringLiteral("server_id"));
    const auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const auto summary =
        EssentialsClassSummaryService::shared().summaryWithIdentifier(m_classIdentifier);
    const QString title = cls ? cls->title() : summary ? summary->title() : QString();
    // A stored class wins over the summary even when its artwork address is empty; the share menu
    // then opens without a picture.
    const QUrl artwork = cls ? cls->artworkURL() : summary ? summary->artworkURL() : QUrl();
    QPointer<EssentialsClassDetailController> self(this);
    // The shared last step for all cases: no artwork, a failed download and a finished one. A null
    // image stands for no picture, and without a brand the link is empty.
    const auto finish = [self, title](const QImage& image) {
        if (!self)
            return;
        const auto brand = BrandService::shared().brand();
        const QUrl marketing = brand ? brand->marketingURL.valueOr(QUrl()) : QUrl();
        self->shareText(
            shareTextForTemplate(translated(ShareTextKey), title, CustomerService::appName()),
            image, marketing);
    };
    if (artwork.isEmpty()) {
        finish(QImage());
        return;
    }
    kit::ImageDownloader::shared().download(
        artwork, kit::HttpPriority::High, [finish](const kit::ImageDownloadResult& result) {
            // `finish` opens a menu, so it must run on the main thread; the result is copied into
            // the block because the callback may return before the block runs.
            VortelaneUtility::vl_executeOnMainThread(
                [=] { finish(result.succeeded() ? result.image : QImage()); });
        });
}

void EssentialsClassDetailController::shareText(const QString& text, const QImage& image,
                                                const QUrl& url) {
    // A menu from an earlier share gives way to the new one. deleteLater waits for the event loop,
    // so a menu still handling an event is not destroyed in the middle of it.
    if (m_shareMenu)
        m_shareMenu->deleteLater();
    kit::ShareContent content;
    content.text = text;
    content.image = image;
    content.link = url;
    m_shareMenu = new kit::ShareMenu(content, view());
    m_shareMenu->setAttribute(Qt::WA_DeleteOnClose);
    // The position is wanted in screen coordinates, so the view's centre is mapped first; for a
    // view of 375 by 667 that centre is (187, 333) before mapping.
    m_shareMenu->popup(view()->mapToGlobal(view()->rect().center()));
}

// The property's name differs between events, so the caller supplies it. With no class identifier
// the property is still sent, but with an empty value.
void EssentialsClassDetailController::track(const QString& event, const QString& key) {
    QVariantMap properties;
    properties.insert(key, m_classIdentifier.isNull() ? QVariant() : QVariant(m_classIdentifier));
    AnalyticsService::shared().track(event, properties);
}

// Takes charge of the screen it is given: without a navigation controller nobody would own it, so
// it is deleted once control returns to the event loop. Null is accepted and ignored.
void EssentialsClassDetailController::pushScreen(kit::ViewController* screen) {
    if (!screen)
        return;
    if (auto* navigation = navigationController())
        navigation->pushViewController(screen, true);
    else
        screen->deleteLater();
}

// --- audio dock ---

void EssentialsClassDetailController::showAudioDock() {
    // The toolbar with the dock takes its own room below the screen's view, so the table,
    // which fills the view, ends where the dock begins.
    AudioDock::showAudioDock(this);
}

void EssentialsClassDetailController::openAudioPlayer() {
    AudioDock::pushAudioPlayer(navigationController());
}

void EssentialsClassDetailController::playerStateChanged() {
    // Takes the same step as viewWillAppear, so a change in the audio state and a fresh appearance
    // set the dock up in one way.
    showAudioDock();
}
