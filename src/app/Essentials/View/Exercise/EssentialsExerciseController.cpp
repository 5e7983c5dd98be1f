/*
 * Shows the routines of one class as pages under a shared header, over a blurred copy of the class
 * artwork. `populate` runs on each appearance: it loads the artwork, fills the header and puts the
 * current routine's page in place. Pages are made on demand and kept by index. A page turn ends in
 * `refreshHeaderFromPage`, which brings the header and `m_routineIdentifier` in line with the page
 * now showing. Classes and routines are looked up in the store services each time by identifier,
 * not held here.
 */
#include "Essentials/View/Exercise/EssentialsExerciseController.h"

#include "App/AppRoot.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistService.h"
#include "Essentials/View/EssentialsMedia.h"
#include "Essentials/View/Exercise/EssentialsExerciseDetailController.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/VLHelper.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageBlur.h"
#include "kit/ui/ImageLoading.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toolbar.h"

#include <QEvent>

namespace {

constexpr double BlurRadius = 42;
constexpr int BlurIterations = 8;
constexpr int TextInset = 10;
constexpr int TitleTop = 8;
constexpr int ButtonGap = 8;

QString pageKey(quint64 index) {
    return QString::number(index);
}

// The bundled placeholder tinted light grey or, when it is missing or unreadable, a plain 32 x 32
// square of the same grey, so the blur has an image to work on either way.
QImage noArtworkImage() {
    if (const auto path = kit::Bundle::main().pathForResource(
            EssentialsExerciseController::NoImageName, QStringLiteral("png")))
        if (QImage image(*path); !image.isNull())
            return VortelaneUtility::colorizeImage(image, QColor(0xdd, 0xdd, 0xdd));
    QImage plain(32, 32, QImage::Format_ARGB32_Premultiplied);
    plain.fill(QColor(0xdd, 0xdd, 0xdd));
    return plain;
}

} // namespace

EssentialsExerciseController::EssentialsExerciseController(AppRoot& root,
                                                           const QString& classIdentifier,
                                                           const QString& routineIdentifier,
                                                           QObject* parent)
    : kit::ViewController(parent), m_root(root), m_classIdentifier(classIdentifier),
      m_routineIdentifier(routineIdentifier) {}

EssentialsExerciseController::~EssentialsExerciseController() {
    if (m_cancelArtwork)
        m_cancelArtwork();
    // The page controller has this object as parent, so it is deleted only after this destructor's
    // body has run; until then it must not call back into a half-destroyed data source or
    // delegate.
    if (m_pageController) {
        m_pageController->setDataSource(nullptr);
        m_pageController->setDelegate(nullptr);
    }
}

// Creation order sets the stacking: the artwork lies at the back, then the header, then the pages,
// which are reparented last. Positions come later from `layoutViews`, fonts and colours from
// `viewWillAppear`.
void EssentialsExerciseController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);

    m_artwork = new kit::ImageView(view);
    m_artwork->setObjectName(QStringLiteral("artwork"));
    m_artwork->setContentMode(kit::ImageView::ContentMode::ScaleToFill);

    m_header = new QWidget(view);
    m_header->setObjectName(QStringLiteral("header"));
    m_routineTitle = new kit::Label(QString(), m_header);
    m_routineTitle->setObjectName(QStringLiteral("routineTitle"));
    // Long titles end in an ellipsis rather than push the rows down.
    m_routineTitle->setNumberOfLines(2);
    m_routineTrack = new kit::Label(QString(), m_header);
    m_routineTrack->setObjectName(QStringLiteral("routineTrack"));
    m_routineTrack->setNumberOfLines(2);
    m_watch = new kit::Button(QStringLiteral("\U0001F4F9"), m_header);
    m_watch->setObjectName(QStringLiteral("watch"));
    m_play = new kit::Button(QStringLiteral("\u266B"), m_header);
    m_play->setObjectName(QStringLiteral("play"));
    connect(m_watch, &kit::Button::clicked, this, &EssentialsExerciseController::watchTapped);
    connect(m_play, &kit::Button::clicked, this, &EssentialsExerciseController::playTapped);

    m_prev = new kit::BarButtonItem(QStringLiteral("\u23EE"));
    m_prev->setObjectName(QStringLiteral("prev"));
    m_next = new kit::BarButtonItem(QStringLiteral("\u23ED"));
    m_next->setObjectName(QStringLiteral("next"));
    connect(m_prev, &kit::BarButtonItem::clicked, this,
            &EssentialsExerciseController::previousTapped);
    connect(m_next, &kit::BarButtonItem::clicked, this, &EssentialsExerciseController::nextTapped);
    // From the right edge inward: next, then previous.
    navigationItem()->setRightBarButtonItems({m_next, m_prev}, false);

    m_pageController = new kit::PageViewController(InterPageSpacing, this);
    m_pageController->setDataSource(this);
    m_pageController->setDelegate(this);
    QWidget* pages = m_pageController->view();
    pages->setParent(view);
    kit::setBackgroundColor(pages, Qt::white);

    // The view is a plain QWidget, so its resizes reach this controller through the event filter.
    view->installEventFilter(this);
    setView(view);
}

void EssentialsExerciseController::viewWillAppear(bool animated) {
    showAudioDock();
    BrandService& brand = m_root.service<BrandService>();
    if (kit::NavigationController* navigation = navigationController())
        brand.themeNavigation(navigation, animated, QString(), QStringLiteral("transparent"));
    navigationItem()->setTitle(QString());
    // Theming comes before `populate`, whose layout measures both labels: a font changed
    // afterwards would leave their heights out of date.
    brand.themeLabel(m_routineTitle, TitleIdentifier);
    brand.themeLabel(m_routineTrack, TrackIdentifier);
    brand.themeBarButtonItem(m_prev, QString(), QStringLiteral("icon"));
    brand.themeBarButtonItem(m_next, QString(), QStringLiteral("icon"));
    brand.themeButton(m_watch, QString(), QStringLiteral("icon_small"));
    brand.themeButton(m_play, QString(), QStringLiteral("icon_small"));
    populate();
}

bool EssentialsExerciseController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize)
        layoutViews();
    return kit::ViewController::eventFilter(watched, event);
}

void EssentialsExerciseController::layoutViews() {
    if (!isViewLoaded())
        return;
    const int width = view()->width();
    const int height = view()->height();
    m_artwork->setGeometry(0, 0, width, height);
    m_play->setGeometry(width - ButtonSide, 0, ButtonSide, ButtonSide);
    // Placed before the texts are measured, since their width comes from this button's x: at x =
    // 300 they get 300 - 10 - 10 = 280 points. A very narrow view gives 0, not a negative width.
    m_watch->setGeometry(width - 2 * ButtonSide - ButtonGap, 0, ButtonSide, ButtonSide);
    // The texts end 10 points before the watch button's place, shown or not.
    const int textWidth = std::max(0, m_watch->x() - TextInset - TextInset);
    // An empty label takes no height, so a routine without a track leaves no blank line under its
    // title.
    const int titleHeight =
        m_routineTitle->text().isEmpty() ? 0 : m_routineTitle->heightForWidth(textWidth);
    const int trackHeight =
        m_routineTrack->text().isEmpty() ? 0 : m_routineTrack->heightForWidth(textWidth);
    m_routineTitle->setGeometry(TextInset, TitleTop, textWidth, titleHeight);
    m_routineTrack->setGeometry(TextInset, TitleTop + titleHeight, textWidth, trackHeight);
    // At least as high as the buttons. A 40-point title and a 20-point track need 8 + 40 + 20 + 10
    // = 78 points, which counts once it exceeds `ButtonSide`.
    const int headerHeight = std::max(ButtonSide, TitleTop + titleHeight + trackHeight + TextInset);
    // The artwork runs under the see-through bar; the header starts below it.
    const int top = topLayoutGuideLength();
    m_header->setGeometry(0, top, width, headerHeight);
    m_pageController->view()->setGeometry(0, top + headerHeight, width,
                                          std::max(0, height - top - headerHeight));
}

// Artwork is tinted before the blur with black at alpha 51 of 255, a fifth. A null image takes the
// grey placeholder instead, without that tint.
QImage EssentialsExerciseController::blurredArtwork(const QImage& image) {
    const QImage base = image.isNull()
                            ? noArtworkImage()
                            : VortelaneUtility::colorizeImage(image, QColor(0, 0, 0, 51));
    return kit::ImageBlur::blurred(base, BlurRadius, BlurIterations, Qt::black);
}

void EssentialsExerciseController::populate() {
    auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    auto routine = EssentialsRoutineService::shared().routineWithIdentifier(m_routineIdentifier);

    // A load left from an earlier appearance is cancelled first, so that its late picture cannot
    // replace the one asked for now.
    if (m_cancelArtwork)
        m_cancelArtwork();
    m_cancelArtwork = nullptr;
    const QUrl artworkURL = cls ? cls->artworkURL() : QUrl();
    // The image may arrive after this screen is gone, so the callback holds it weakly. It also
    // serves the case without a URL, where a null image brings up the placeholder at once.
    QPointer<EssentialsExerciseController> self(this);
    const auto show = [self](const QImage& image, bool) {
        if (self && self->m_artwork)
            self->m_artwork->setImage(blurredArtwork(image));
    };
    if (artworkURL.isEmpty())
        show(QImage(), false);
    else
        m_cancelArtwork = kit::ImageLoading::shared()->loadImage(
            artworkURL, kit::ImageLoading::Priority::High, show);

    std::shared_ptr<Track> track =
        routine ? EssentialsClassService::shared().trackForRoutine(*routine) : nullptr;
    populateHeaderForRoutine(routine, track);

    // The routine's position doubles as its index in the class's routine list, so the two must
    // agree. An unknown routine falls back to 0, the first page.
    const quint64 position = routine ? routine->position() : 0;
    if (auto* page = controllerForIndex(position))
        m_pageController->setViewController(page, kit::PageViewController::Direction::Forward,
                                            false, [](bool) {});
}

void EssentialsExerciseController::populateHeaderForRoutine(
    const std::shared_ptr<EssentialsRoutine>& routine, const std::shared_ptr<Track>& track) {
    // The routine shown becomes the current one, so the next appearance returns to the page last
    // turned to and tracked events carry its identifier. A null routine leaves the former
    // identifier in place.
    if (routine)
        m_routineIdentifier = routine->identifier();
    const quint64 position = routine ? routine->position() : 0;
    // Positions count from 0 and the title from 1: position 2 shows as 3, and a missing routine as
    // 1.
    navigationItem()->setTitle(QString::number(position + 1));
    setPageTitle(routine);
    setPageTrack(track);

    auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    const int count = cls ? int(cls->routines().size()) : 0;
    m_prev->setEnabled(true);
    m_next->setEnabled(true);
    if (position == 0)
        m_prev->setEnabled(false);
    // Compared as signed numbers: with 5 routines, position 4 is the last, and a count of 0 gives
    // -1, which position 0 does not match.
    if (qint64(position) == qint64(count) - 1)
        m_next->setEnabled(false);
    // A class without routines has nothing to turn to.
    if (count <= 1)
        m_next->setEnabled(false);

    m_watch->setVisible(routine && !routine->videoURL().isEmpty());
    const bool syncRequired =
        cls &&
        PlaylistService::shared().syncRequiredForPlaylistWithIdentifier(cls->playlistIdentifier());
    // Play needs a known class whose playlist is not waiting for a sync and whose mode is
    // integrated.
    m_play->setVisible(cls && !syncRequired && cls->playlistMode() == IntegratedMode);
    // New texts change the label heights, and with them where the pages begin.
    layoutViews();
    emit headerChanged();
}

void EssentialsExerciseController::setPageTitle(const std::shared_ptr<EssentialsRoutine>& routine) {
    m_routineTitle->setText(routine ? routine->title() : QString());
}

void EssentialsExerciseController::setPageTrack(const std::shared_ptr<Track>& track) {
    if (!track || track->title().isEmpty()) {
        m_routineTrack->setText(QString());
        return;
    }
    // A duration of 0 is left out. The two-string `arg` fills both places in one pass, so a title
    // that itself contains "%2" stays intact.
    if (track->durationSeconds() != 0)
        m_routineTrack->setText(QStringLiteral("%1 %2").arg(
            track->title(),
            VortelaneUtility::formattedDuration(track->durationSeconds()).value_or(QString())));
    else
        m_routineTrack->setText(track->title());
}

int EssentialsExerciseController::routineCount() const {
    auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    return cls ? int(cls->routines().size()) : 0;
}

// Each index gets one page, made on first request with this controller as parent and reused
// afterwards. Null means that there is no such page: the class is unknown, the index is past its
// routines or the entry is null.
EssentialsExerciseDetailController*
EssentialsExerciseController::controllerForIndex(quint64 index) {
    const QString key = pageKey(index);
    if (auto page = m_controllers.value(key))
        return page;
    auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    if (!cls || index >= quint64(cls->routines().size()))
        return nullptr;
    const auto& routine = cls->routines().at(qsizetype(index));
    if (!routine)
        return nullptr;
    auto* page = new EssentialsExerciseDetailController(m_root, routine->identifier(), this);
    page->setIndex(index);
    m_controllers.insert(key, page);
    return page;
}

EssentialsExerciseDetailController* EssentialsExerciseController::currentPage() const {
    return m_pageController ? qobject_cast<EssentialsExerciseDetailController*>(
                                  m_pageController->currentViewController())
                            : nullptr;
}

kit::ViewController* EssentialsExerciseController::viewControllerBefore(kit::PageViewController*,
                                                                        kit::ViewController* page) {
    auto* detail = qobject_cast<EssentialsExerciseDetailController*>(page);
    // The index is unsigned, so the first page must be caught before 1 is taken off; 0 - 1 would
    // wrap to a huge number.
    if (!detail || detail->index() == 0)
        return nullptr;
    return controllerForIndex(detail->index() - 1);
}

kit::ViewController* EssentialsExerciseController::viewControllerAfter(kit::PageViewController*,
                                                                       kit::ViewController* page) {
    auto* detail = qobject_cast<EssentialsExerciseDetailController*>(page);
    // The last page passes this test: with 3 routines, index 2 goes on to ask for index 3, and
    // `controllerForIndex` ends the row by answering null.
    if (!detail || detail->index() >= quint64(routineCount()))
        return nullptr;
    return controllerForIndex(detail->index() + 1);
}

int EssentialsExerciseController::indexOfViewController(kit::PageViewController*,
                                                        kit::ViewController* page) {
    auto* detail = qobject_cast<EssentialsExerciseDetailController*>(page);
    return detail ? int(detail->index()) : -1;
}

void EssentialsExerciseController::didFinishAnimating(kit::PageViewController*, bool,
                                                      kit::ViewController*, bool) {
    // The header follows the page the controller reports as current; the arguments, including
    // whether the turn was completed, are not used.
    refreshHeaderFromPage(currentPage());
}

void EssentialsExerciseController::refreshHeaderFromPage(EssentialsExerciseDetailController* page) {
    if (!page)
        return;
    auto routine =
        EssentialsRoutineService::shared().routineWithIdentifier(page->routineIdentifier());
    std::shared_ptr<Track> track =
        routine ? EssentialsClassService::shared().trackForRoutine(*routine) : nullptr;
    populateHeaderForRoutine(routine, track);
}

void EssentialsExerciseController::turnTo(EssentialsExerciseDetailController* page,
                                          kit::PageViewController::Direction direction) {
    // Callers pass the answer of `controllerForIndex` unchecked, so null here means there is no
    // page to turn to.
    if (!page)
        return;
    // An animated turn ends later, when the screen or the page may already be deleted; the weak
    // pointers then make the callback do nothing.
    QPointer<EssentialsExerciseController> self(this);
    QPointer<EssentialsExerciseDetailController> target(page);
    m_pageController->setViewController(page, direction, true, [self, target](bool) {
        if (self && target)
            self->refreshHeaderFromPage(target);
    });
}

void EssentialsExerciseController::nextTapped() {
    auto* current = currentPage();
    if (!current || current->index() >= quint64(routineCount()))
        return;
    turnTo(controllerForIndex(current->index() + 1), kit::PageViewController::Direction::Forward);
}

void EssentialsExerciseController::previousTapped() {
    auto* current = currentPage();
    if (!current || current->index() == 0)
        return;
    turnTo(controllerForIndex(current->index() - 1), kit::PageViewController::Direction::Reverse);
}

void EssentialsExerciseController::trackEvent(const QString& event) {
    QVariantMap properties;
    // An invalid QVariant stands for an absent identifier; a string that is empty but not null
    // still goes in as a value.
    vl_setValueIfNotNil(properties,
                        m_routineIdentifier.isNull() ? QVariant() : QVariant(m_routineIdentifier),
                        QStringLiteral("id"));
    vl_setValueIfNotNil(properties,
                        m_classIdentifier.isNull() ? QVariant() : QVariant(m_classIdentifier),
                        QStringLiteral("class_id"));
    AnalyticsService::shared().track(event, properties);
}

QList<QUrl>
EssentialsExerciseController::videosForRoutine(const std::shared_ptr<EssentialsRoutine>& routine) {
    if (routine && !routine->videoURL().isEmpty())
        return {routine->videoURL()};
    return {};
}

void EssentialsExerciseController::watchTapped() {
    trackEvent(WatchEvent);
    auto* page = currentPage();
    // The page on show decides which video plays; the stored identifier serves only when there is
    // no page. The two can differ until a turn has ended and the header is refreshed.
    auto routine = EssentialsRoutineService::shared().routineWithIdentifier(
        page ? page->routineIdentifier() : m_routineIdentifier);
    EssentialsMedia::presentMovie(videosForRoutine(routine));
}

void EssentialsExerciseController::playTapped() {
    trackEvent(PlayEvent);
    auto cls = EssentialsClassService::shared().classWithIdentifier(m_classIdentifier);
    auto* page = currentPage();
    auto routine = EssentialsRoutineService::shared().routineWithIdentifier(
        page ? page->routineIdentifier() : m_routineIdentifier);
    auto playlist =
        cls ? PlaylistService::shared().playlistWithIdentifier(cls->playlistIdentifier()) : nullptr;
    // The routine's position doubles as the track index, so the music starts at the routine on
    // show, or at track 0 when it is unknown. A null playlist is passed on as it is, and the audio
    // player opens either way.
    EssentialsMedia::playPlaylist(playlist, routine ? routine->position() : 0);
    openAudioPlayer();
}

void EssentialsExerciseController::showAudioDock() {
    AudioDock::showAudioDock(this);
}

void EssentialsExerciseController::openAudioPlayer() {
    AudioDock::pushAudioPlayer(navigationController());
}

// Repeats the step taken on appearance, so the dock is brought up to date while the screen stays
// open.
void EssentialsExerciseController::playerStateChanged() {
    showAudioDock();
}
