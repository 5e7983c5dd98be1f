/*
 * Plays a video through a media backend and shows it with its controls. The backend's callbacks
 * enter the controller, which keeps the latest frame, passes state and position on as signals and
 * reduces each way of finishing to one notification per content URL. The drawing surface repaints
 * on new frames, while the screen's controls read the controller again on each state or position
 * signal. User actions go the other way, from buttons and slider through the controller to the
 * backend. Setting a content URL makes the controller ready to report a finish again.
 */
#include "kit/ui/MoviePlayerViewController.h"

#include "kit/core/NotificationCenter.h"
#include "kit/media/MovieBackend.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace kit {

namespace {

/// Draws the player's frames, fitted and centred on black.
class VideoSurface : public QWidget {
public:
    explicit VideoSurface(MoviePlayerController* player, QWidget* parent) : QWidget(parent) {
        m_player = player;
        // Qt does not clear the background of an opaque widget, so painting must cover every
        // pixel. The black fill therefore comes first, even when there is no frame yet.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(player, &MoviePlayerController::frameChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!m_player)
            return;
        const QImage frame = m_player->currentFrame();
        if (frame.isNull())
            return;
        // A frame of 1920x1080 in a view of 320x480 scales to 320x180 and is drawn at (0, 150),
        // with black bars above and below.
        QSize size = frame.size();
        size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                           size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame);
    }

private:
    QPointer<MoviePlayerController> m_player;
};

/// The controls' layout: the video fills the view; Done at the top left; along the bottom
/// play/pause, the elapsed time, the position and the remaining time.
class MovieView : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* surface = nullptr;
    QWidget* done = nullptr;
    QWidget* playPause = nullptr;
    QWidget* elapsed = nullptr;
    QWidget* position = nullptr;
    QWidget* remaining = nullptr;

protected:
    // The six pointers are used unchecked, so they must all be set before the view is first
    // resized.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width();
        const int h = height();
        surface->setGeometry(rect());
        done->setGeometry(10, 10, 64, 32);
        // The bar's top: 44 for the controls and 10 of margin below them.
        const int bar = h - 54;
        playPause->setGeometry(10, bar, 44, 44);
        elapsed->setGeometry(60, bar, 50, 44);
        remaining->setGeometry(w - 60, bar, 50, 44);
        // In a view 320 wide the slider runs from 116 to 254, 6 short of the remaining time at
        // 260. In a very narrow view its width stops at zero instead of going negative.
        position->setGeometry(116, bar + 12, std::max(0, w - 182), 20);
        // The surface covers the whole view, so the controls have to lie above it to be seen and
        // clicked.
        for (QWidget* control : {done, playPause, elapsed, position, remaining})
            control->raise();
    }
};

} // namespace

// --- MoviePlayerController ------------------------------------------------------------

bool MoviePlayerController::isPlayableURL(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.isLocalFile();
}

MoviePlayerController::MoviePlayerController(QObject* parent) : QObject(parent) {
    // The callbacks capture this object, which owns the backend. When no backend can be created
    // the pointer stays null, and the methods below check it before each use.
    MovieBackend::Events events;
    events.ended = [this] { finish(PlaybackEnded); };
    events.failed = [this](const QString& error) { finish(PlaybackError, error); };
    events.frame = [this](const QImage& frame) { onFrame(frame); };
    events.stateChanged = [this] { emit stateChanged(); };
    events.positionChanged = [this] { emit positionChanged(); };
    m_backend = MovieBackend::create(std::move(events), &m_backendError);
}

// Defined here because destroying the owned backend needs its full type, which the header only
// declares.
MoviePlayerController::~MoviePlayerController() = default;

void MoviePlayerController::setContentURL(const QUrl& url) {
    // Stopping comes before the flags are reset, so a finish that the backend reports while
    // stopping cannot use up the new video's one finish.
    if (m_backend)
        m_backend->stop();
    m_contentURL = url;
    m_finished = false;
    m_sawFrame = false;
    const bool playable = isPlayableURL(url);
    // A URL that cannot be played still clears the source, so that a later call cannot resume the
    // previous video.
    if (m_backend)
        m_backend->setSource(playable ? url : QUrl());
    // An empty URL just empties the player; it is not reported as an error.
    if (url.isEmpty() || (playable && m_backend))
        return;
    const QString error =
        playable ? QStringLiteral("the video player is not available: %1").arg(m_backendError)
                 : QStringLiteral("unsupported URL: %1").arg(url.scheme());
    // The failure waits for the event loop, so the caller is done setting up before it is handled.
    // If another URL has been set by then, the failure is dropped; if the same URL was set twice,
    // the second report is stopped in `finish`.
    QTimer::singleShot(0, this, [this, url, error] {
        if (m_contentURL == url)
            finish(PlaybackError, error);
    });
}

void MoviePlayerController::play() {
    if (m_backend && !m_contentURL.isEmpty() && isPlayableURL(m_contentURL))
        m_backend->play();
}

void MoviePlayerController::pause() {
    if (m_backend)
        m_backend->pause();
}

void MoviePlayerController::stop() {
    if (m_backend)
        m_backend->stop();
}

bool MoviePlayerController::isPlaying() const {
    return m_backend && m_backend->isPlaying();
}

double MoviePlayerController::currentPlaybackTime() const {
    // The backend counts milliseconds: 1500 becomes 1.5 seconds.
    return m_backend ? m_backend->position() / 1000.0 : 0;
}

double MoviePlayerController::duration() const {
    return m_backend ? m_backend->duration() / 1000.0 : 0;
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (m_backend)
        m_backend->setPosition(qint64(std::max(0.0, seconds) * 1000));
}

void MoviePlayerController::userExited() {
    // If the video has already ended or failed, closing posts nothing more, because `finish` lets
    // only the first reason through.
    stop();
    finish(UserExited);
}

void MoviePlayerController::onFrame(const QImage& frame) {
    // The frame is stored before the signal because the surface fetches it from here when it
    // repaints.
    m_frame = frame;
    // Counts videos, not frames: the flag stays set until the next content URL.
    if (!m_sawFrame) {
        m_sawFrame = true;
        ++m_framesShown;
    }
    emit frameChanged();
}

void MoviePlayerController::finish(FinishReason reason, const QString& error) {
    // The first reason wins until `setContentURL` clears the flag, so observers get at most one
    // notification per content set.
    if (m_finished)
        return;
    m_finished = true;
    QVariantMap info{{ReasonKey, int(reason)}};
    if (reason == PlaybackError && !error.isEmpty())
        info.insert(ErrorKey, error);
    // Posted from the event loop, never from inside the media player's own signal: an
    // observer may give the player its next video.
    QPointer<MoviePlayerController> self(this);
    QTimer::singleShot(0, this, [self, info] {
        if (self)
            NotificationCenter::defaultCenter().post(PlaybackDidFinishNotification, self.data(),
                                                     info);
    });
}

// --- MoviePlayerViewController --------------------------------------------------------

MoviePlayerViewController::MoviePlayerViewController(const QUrl& contentURL, QObject* parent)
    : ViewController(parent), m_player(new MoviePlayerController(this)) {
    // Playing starts before the view is loaded; the controls catch up in `viewDidLoad`.
    if (!contentURL.isEmpty()) {
        m_player->setContentURL(contentURL);
        m_player->play();
    }
}

MoviePlayerViewController::~MoviePlayerViewController() = default;

// Rounds to the nearest second and has no hours: 3725 gives "62:05" and -75.4 gives "-1:15". The
// sign is taken before rounding, so -0.3 gives "-0:00".
QString MoviePlayerViewController::timeText(double seconds) {
    const bool negative = seconds < 0;
    const auto whole = qint64(std::llround(std::abs(seconds)));
    return QStringLiteral("%1%2:%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void MoviePlayerViewController::loadView() {
    // The controls are children of this view and go with it; the members are plain pointers to
    // them.
    auto* view = new MovieView;
    kit::setBackgroundColor(view, Qt::black);
    view->surface = new VideoSurface(m_player, view);
    m_done = new Button(QStringLiteral("Done"), view);
    m_playPause = new Button(QStringLiteral("\u2016"), view);
    m_elapsed = new Label(QStringLiteral("0:00"), view);
    m_remaining = new Label(QStringLiteral("-0:00"), view);
    for (Label* label : {m_elapsed, m_remaining}) {
        label->setTextColor(Qt::white);
        label->setAlignment(Qt::AlignCenter);
    }
    for (Button* button : {m_done, m_playPause})
        button->setTitleColor(Qt::white, ControlState::Normal);
    m_position = new QSlider(Qt::Horizontal, view);
    // Empty until the duration is known, so the slider cannot be moved to a place that does not
    // exist.
    m_position->setRange(0, 0);
    view->done = m_done;
    view->playPause = m_playPause;
    view->elapsed = m_elapsed;
    view->position = m_position;
    view->remaining = m_remaining;
    setView(view);
}

void MoviePlayerViewController::viewDidLoad() {
    connect(m_playPause, &QAbstractButton::clicked, this, [this] {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        m_player->userExited();
        emit doneTapped();
    });
    // While the slider is held, position updates leave it alone. The seek happens once, on
    // release: a value of 90500 milliseconds seeks to 90.5 seconds.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_scrubbing = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_scrubbing = false;
        m_player->setCurrentPlaybackTime(m_position->value() / 1000.0);
    });
    connect(m_player, &MoviePlayerController::positionChanged, this,
            &MoviePlayerViewController::updateControls);
    connect(m_player, &MoviePlayerController::stateChanged, this,
            &MoviePlayerViewController::updateControls);
    // Brings the controls up to date with a player that may have started before these connections
    // were made.
    updateControls();
}

void MoviePlayerViewController::updateControls() {
    const double duration = m_player->duration();
    const double position = m_player->currentPlaybackTime();
    m_elapsed->setText(timeText(position));
    m_remaining->setText(timeText(-(std::max(0.0, duration - position))));
    // The slider follows the player except while the user holds it.
    if (!m_scrubbing) {
        // The range comes before the value because a slider clamps its value to the current range.
        // With the old range of 0 to 0, a position of 5000 would become 0.
        m_position->setRange(0, int(duration * 1000));
        m_position->setValue(int(position * 1000));
    }
    m_playPause->setTitle(m_player->isPlaying() ? QStringLiteral("\u2016")
                                                : QStringLiteral("\u25B6"));
}

} // namespace kit
