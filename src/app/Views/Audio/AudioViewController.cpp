/*
 * Draws the music player and turns touches on it into calls on the shared audio service. loadView
 * builds the widgets, viewDidLoad fetches the service and wires the signals, and viewWillAppear
 * resets the display, loads the backdrop and starts observing. From then on the service's
 * notifications lead to updateView, which reads a fresh CurrentTrackInfo and writes it to the
 * widgets. m_seeking decides who rules the ring: while it is set the user's value goes to the
 * service, otherwise the service's value goes to the ring.
 */
#include "Views/Audio/AudioViewController.h"

#include <algorithm>

#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioDock.h"

#include "kit/core/Bundle.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Button.h"
#include "kit/ui/CircularSlider.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ViewTag.h"

#include <QResizeEvent>

#include <cmath>

namespace {

/// The storyboard's layout of the player: the backdrop fills the view; title and subtitle at
/// the top, the ring in the middle with the time inside it, the three buttons below.
class AudioView : public QWidget {
public:
    using QWidget::QWidget;
    AudioViewController* controller = nullptr;

protected:
    // Uses the controller and its widgets unchecked, so all of them must exist before the view
    // first gets a size.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        auto* c = controller;
        const int w = width();
        const int h = height();
        c->background()->setGeometry(rect());
        // Below the see-through bar that lies over the backdrop.
        const int top = c->topLayoutGuideLength();
        c->trackTitle()->setGeometry(20, top + 10, w - 40, 30);
        c->subtitle()->setGeometry(20, top + 40, w - 40, 24);
        // The 220 reserves the height around the ring: 74 above it, 24 down to the buttons, 72 for
        // the large button and 50 left below. A 375 by 667 view with a top guide of 64 gets
        // min(315, 383) = 315. The floor of 80 keeps a very low view from giving a negative size.
        const int ring = std::max(80, std::min(w - 60, h - top - 220));
        const int ringTop = top + 74;
        c->slider()->setGeometry((w - ring) / 2, ringTop, ring, ring);
        // As tall as the themed font needs, centred in the ring.
        const int timeHeight = std::max(40, c->trackTime()->sizeHint().height());
        c->trackTime()->setGeometry((w - ring) / 2, ringTop + ring / 2 - timeHeight / 2, ring,
                                    timeHeight);
        const int buttonsTop = ringTop + ring + 24;
        const int large = 72;
        const int small = 52;
        c->play()->setGeometry((w - large) / 2, buttonsTop, large, large);
        c->prev()->setGeometry(w / 2 - large / 2 - 30 - small, buttonsTop + (large - small) / 2,
                               small, small);
        c->next()->setGeometry(w / 2 + large / 2 + 30, buttonsTop + (large - small) / 2, small,
                               small);
    }
};

// Falls back to a plain grey image when the resource is missing or cannot be decoded, so callers
// always get something to blur.
QImage storyboardBackdrop() {
    const auto path = kit::Bundle::main().pathForResource(QStringLiteral("audio_background"),
                                                          QStringLiteral("png"));
    QImage image = path ? QImage(*path) : QImage();
    if (image.isNull()) {
        image = QImage(64, 64, QImage::Format_RGB32);
        image.fill(QColor(0x44, 0x44, 0x44));
    }
    return image;
}

const kit::BlurSettings kBlur{42, 8, Qt::black};

} // namespace

AudioViewController::AudioViewController(QObject* parent) : kit::ViewController(parent) {}

AudioViewController::~AudioViewController() {
    m_artworkDownload.cancel();
}

// Creation order is stacking order: the backdrop comes first and lies beneath, the time label
// comes after the slider and lies on top of it. setView runs last, once the widgets that
// AudioView::resizeEvent touches exist.
void AudioViewController::loadView() {
    auto* view = new AudioView;
    view->controller = this;
    kit::setBackgroundColor(view, Qt::black);
    // Black until the blurred artwork is ready: the plain backdrop image is shown only
    // blurred, when there is no artwork.
    m_background = new kit::BackdropView(view);
    m_storyboardBackdrop = storyboardBackdrop();
    m_trackTitle = new kit::Label(QString(), view);
    m_trackTitle->setAlignment(Qt::AlignCenter);
    m_trackTitle->setTextColor(Qt::white);
    m_subtitle = new kit::Label(QString(), view);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setTextColor(Qt::white);
    m_slider = new kit::CircularSlider(view);
    m_trackTime = new kit::Label(QString(), view);
    m_trackTime->setAlignment(Qt::AlignCenter);
    m_trackTime->setTextColor(Qt::white);
    // The label spans the ring's width, so without this it would take presses and drags meant for
    // the slider underneath.
    m_trackTime->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_prev = new kit::Button(QStringLiteral("\u25C0\u25C0"), view);
    m_play = new kit::Button(PlayingGlyph, view);
    m_next = new kit::Button(QStringLiteral("\u25B6\u25B6"), view);
    setView(view);
}

void AudioViewController::viewDidLoad() {
    m_audioService = &AudioService::shared();
    connect(m_play, &QAbstractButton::clicked, this, &AudioViewController::playTapped);
    connect(m_prev, &QAbstractButton::clicked, this, &AudioViewController::prevTapped);
    connect(m_next, &QAbstractButton::clicked, this, &AudioViewController::nextTapped);
    auto* prevPress = new kit::LongPressGestureRecognizer(m_prev);
    prevPress->setMinimumPressDuration(HoldDuration);
    connect(prevPress, &kit::LongPressGestureRecognizer::stateChanged, this,
            &AudioViewController::prevHeld);
    auto* nextPress = new kit::LongPressGestureRecognizer(m_next);
    nextPress->setMinimumPressDuration(HoldDuration);
    connect(nextPress, &kit::LongPressGestureRecognizer::stateChanged, this,
            &AudioViewController::nextHeld);
    connect(m_slider, &kit::CircularSlider::valueChanged, this, &AudioViewController::seek);
    connect(m_slider, &kit::CircularSlider::touchDown, this, &AudioViewController::startSeeking);
    connect(m_slider, &kit::CircularSlider::touchUpInside, this,
            &AudioViewController::finishSeeking);
    // A finger lifted off the ring must end the seek too; otherwise m_seeking would stay set and
    // updateView would leave the handle where it is.
    connect(m_slider, &kit::CircularSlider::touchUpOutside, this,
            &AudioViewController::finishSeeking);
}

// Puts the screen into a neutral state each time it shows: 0:00, an empty slider range and the
// playing glyph. Real values arrive with the first notification, as updateView is not called here.
void AudioViewController::viewWillAppear(bool animated) {
    showAudioDock(animated);
    auto& brand = BrandService::shared();
    if (navigationController())
        brand.themeNavigation(navigationController(), animated, {}, QStringLiteral("transparent"));

    m_trackTime->setText(QStringLiteral("0:00"));
    m_play->setTitle(PlayingGlyph);

    m_slider->setHandleType(kit::CircularSlider::HandleType::BigCircle);
    m_slider->setFilledColor(Qt::white);
    m_slider->setUnfilledColor(QColor(0, 0, 0, int(std::lround(255 * 0.3))));
    m_slider->setHandleColor(Qt::white);
    m_slider->setMinimumValue(0);
    m_slider->setMaximumValue(0);
    m_slider->setValue(0);

    brand.themeButtonWithClass(m_prev, QStringLiteral("audio_small"));
    brand.themeButtonWithClass(m_next, QStringLiteral("audio_small"));
    brand.themeButtonWithClass(m_play, QStringLiteral("audio_large"));
    brand.themeLabel(m_trackTitle, QStringLiteral("audio_track_title"));
    brand.themeLabel(m_trackTime, QStringLiteral("audio_track_time"));

    loadBackdrop();

    // Observed from here to viewWillDisappear only, and once however often the screen shows.
    m_observations.clear();
    auto& center = kit::NotificationCenter::defaultCenter();
    for (const QString& name :
         {AudioService::AmountPlayedChangeNotification, AudioService::PlayingInfoNotification,
          AudioService::StateChangedNotification})
        m_observations.push_back(
            center.addObserver(name, nullptr, [this](const kit::Notification&) { updateView(); }));
}

// Music that is playing goes on after the screen leaves. Clearing the observations ends the
// redraws until viewWillAppear registers them anew.
void AudioViewController::viewWillDisappear(bool animated) {
    Q_UNUSED(animated);
    // Leaving the player with the music paused ends playback: the screens below show no dock.
    if (!m_audioService->playing())
        m_audioService->stop();
    m_observations.clear();
}

void AudioViewController::loadBackdrop() {
    // An earlier download is dropped first, so that a previous playlist's artwork cannot arrive
    // late and cover the new one.
    m_artworkDownload.cancel();
    const auto playlist = m_audioService->activePlaylist();
    const QUrl url = playlist ? playlist->artworkURL() : QUrl();
    QPointer<AudioViewController> self(this);
    auto blurStoryboardImage = [self] {
        if (self && self->m_background)
            self->m_background->setBlurredImage(self->m_storyboardBackdrop, kBlur);
    };
    // Empty both when no playlist is active and when the playlist has no artwork; a failed
    // download below ends in the same image.
    if (url.isEmpty()) {
        blurStoryboardImage();
        return;
    }
    m_artworkDownload = kit::ImageDownloader::shared().download(
        url, kit::HttpPriority::High,
        [self, blurStoryboardImage](const kit::ImageDownloadResult& result) {
            if (!self || !self->m_background)
                return;
            if (!result.succeeded()) {
                blurStoryboardImage();
                return;
            }
            // The class screen's own darkening and blur of the same artwork: its result,
            // kept by the backdrop, shows at once.
            QColor darkening(Qt::black);
            darkening.setAlphaF(0.2f);
            kit::BlurPreparation darken{
                QStringLiteral("tint-black-20"), [darkening](const QImage& image) {
                    return VortelaneUtility::colorizeImage(image, darkening);
                }};
            self->m_background->setBlurredImage(result.image, kBlur, darken);
        });
}

// Despite its name this takes the dock away: it hides the navigation toolbar and deletes the
// AudioDock found there by tag. Without a navigation controller it does nothing.
void AudioViewController::showAudioDock(bool animated) {
    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    navigation->setToolbarHidden(true, animated);
    if (auto* dock =
            qobject_cast<AudioDock*>(navigation->toolbar()->viewWithTag(AudioDock::staticTag()))) {
        // The delegate goes first, so that the dock cannot call back while it waits for deletion.
        // Unparenting then hides it from later lookups by tag, and deleteLater leaves the
        // destruction to the event loop, which matters if one of the dock's own handlers led here.
        dock->setDelegate(nullptr);
        dock->hide();
        dock->setParent(nullptr);
        dock->deleteLater();
    }
}

void AudioViewController::updateView() {
    ++m_redraws;
    const CurrentTrackInfo info = m_audioService->currentTrackInfo();
    const QString title = info.track ? info.track->title() : QString();
    // The number goes in before the title, so that a percent sign in the title is not taken as a
    // place marker. Index 3 and title Rain give "3. Rain"; the index is shown as the service
    // reports it.
    m_trackTitle->setText(QStringLiteral("%1. %2").arg(info.trackIndex).arg(title));
    if (info.amountPlayed >= 0) {
        // Rounds to the nearest second: 61.4 gives 61 and 61.5 gives 62. The test above keeps a
        // negative amount away from the unsigned cast; the label then keeps its last text.
        const auto seconds = quint64(std::floor(info.amountPlayed + 0.5));
        m_trackTime->setText(
            VortelaneUtility::formattedDuration(seconds, true).value_or(QString()));
    }
    // While a finger is on the ring the handle stays where the finger put it.
    if (!m_seeking) {
        // A missing track or a length of zero gives the range 0 to 1, so the ring is not left with
        // an empty one. The range is set before the value, so that the value is measured against
        // the current track.
        const double length = info.track ? info.track->calculatedDurationSeconds() : 0;
        m_slider->setMinimumValue(0);
        m_slider->setMaximumValue(length > 0 ? float(length) : 1.0f);
        // The ring paints again only where its handle visibly moved.
        m_slider->setValue(float(info.amountPlayed));
    }
    // The glyph shows what a tap would do next: bars while music plays, the triangle while it does
    // not.
    m_play->setTitle(m_audioService->playing() ? PlayingGlyph : PausedGlyph);
}

// Redraws at once, so that the glyph follows the tap without waiting for a notification.
void AudioViewController::playTapped() {
    if (m_audioService->playing())
        m_audioService->pause();
    else
        m_audioService->resume();
    updateView();
}

void AudioViewController::prevTapped() {
    m_audioService->prev();
}

void AudioViewController::nextTapped() {
    m_audioService->next();
}

// Cancelled ends the seek as Ended does; otherwise an interrupted press would leave the service
// seeking. Other gesture states change nothing.
void AudioViewController::prevHeld(kit::LongPressGestureRecognizer::State state) {
    if (state == kit::LongPressGestureRecognizer::Began)
        m_audioService->beginSeekingBackwards();
    else if (state == kit::LongPressGestureRecognizer::Ended ||
             state == kit::LongPressGestureRecognizer::Cancelled)
        m_audioService->endSeekingBackwards();
}

void AudioViewController::nextHeld(kit::LongPressGestureRecognizer::State state) {
    if (state == kit::LongPressGestureRecognizer::Began)
        m_audioService->beginSeekingForwards();
    else if (state == kit::LongPressGestureRecognizer::Ended ||
             state == kit::LongPressGestureRecognizer::Cancelled)
        m_audioService->endSeekingForwards();
}

void AudioViewController::startSeeking() {
    m_seeking = true;
}

void AudioViewController::finishSeeking() {
    m_seeking = false;
}

// Adding 0.5 and cutting off the fraction rounds to the nearest second: 83.6 becomes 84.1 and then
// 84, while 83.4 becomes 83. The clamp keeps a negative value away from the unsigned cast.
void AudioViewController::seek() {
    const float position = m_slider->value() + 0.5f;
    const auto seconds = quint64(std::max(0.0f, std::trunc(position)));
    m_trackTime->setText(VortelaneUtility::formattedDuration(seconds, true).value_or(QString()));
    // Only a touch may move playback. A value change outside a touch rewrites the time label and
    // nothing else, so the ring cannot feed the service's own position back to it.
    if (m_seeking)
        m_audioService->seek(double(seconds));
}
