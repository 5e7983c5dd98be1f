#include "kit/ui/MoviePlayerViewController.h"

#include "kit/core/NotificationCenter.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

namespace kit {

namespace {

/// Draws the player's frames, fitted and centred on black.
class VideoSurface : public QWidget {
public:
    explicit VideoSurface(MoviePlayerController* player, QWidget* parent) : QWidget(parent) {
        m_player = player;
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
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width();
        const int h = height();
        surface->setGeometry(rect());
        done->setGeometry(10, 10, 64, 32);
        const int bar = h - 54;
        playPause->setGeometry(10, bar, 44, 44);
        elapsed->setGeometry(60, bar, 50, 44);
        remaining->setGeometry(w - 60, bar, 50, 44);
        position->setGeometry(116, bar + 12, std::max(0, w - 182), 20);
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
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MoviePlayerController::onFrame);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    finish(PlaybackEnded);
                else if (status == QMediaPlayer::InvalidMedia)
                    finish(PlaybackError, m_player->errorString());
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& text) {
                if (error != QMediaPlayer::NoError)
                    finish(PlaybackError, text);
            });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &MoviePlayerController::stateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            &MoviePlayerController::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this,
            &MoviePlayerController::positionChanged);
}

MoviePlayerController::~MoviePlayerController() {
    m_player->stop();
}

void MoviePlayerController::setContentURL(const QUrl& url) {
    m_player->stop();
    m_contentURL = url;
    m_finished = false;
    m_sawFrame = false;
    if (url.isEmpty()) {
        m_player->setSource(QUrl());
        return;
    }
    if (!isPlayableURL(url)) {
        m_player->setSource(QUrl());
        QTimer::singleShot(0, this, [this, url] {
            if (m_contentURL == url)
                finish(PlaybackError, QStringLiteral("unsupported URL: %1").arg(url.scheme()));
        });
        return;
    }
    m_player->setSource(url);
}

void MoviePlayerController::play() {
    if (!m_contentURL.isEmpty() && isPlayableURL(m_contentURL))
        m_player->play();
}

void MoviePlayerController::pause() {
    m_player->pause();
}

void MoviePlayerController::stop() {
    m_player->stop();
}

bool MoviePlayerController::isPlaying() const {
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

double MoviePlayerController::currentPlaybackTime() const {
    return m_player->position() / 1000.0;
}

double MoviePlayerController::duration() const {
    return m_player->duration() / 1000.0;
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    m_player->setPosition(qint64(std::max(0.0, seconds) * 1000));
}

void MoviePlayerController::userExited() {
    m_player->stop();
    finish(UserExited);
}

void MoviePlayerController::onFrame(const QVideoFrame& frame) {
    if (!frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    m_frame = image;
    if (!m_sawFrame) {
        m_sawFrame = true;
        ++m_framesShown;
    }
    emit frameChanged();
}

void MoviePlayerController::finish(FinishReason reason, const QString& error) {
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
    if (!contentURL.isEmpty()) {
        m_player->setContentURL(contentURL);
        m_player->play();
    }
}

MoviePlayerViewController::~MoviePlayerViewController() = default;

QString MoviePlayerViewController::timeText(double seconds) {
    const bool negative = seconds < 0;
    const auto whole = qint64(std::llround(std::abs(seconds)));
    return QStringLiteral("%1%2:%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void MoviePlayerViewController::loadView() {
    auto* view = new MovieView;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);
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
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_scrubbing = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_scrubbing = false;
        m_player->setCurrentPlaybackTime(m_position->value() / 1000.0);
    });
    connect(m_player, &MoviePlayerController::positionChanged, this,
            &MoviePlayerViewController::updateControls);
    connect(m_player, &MoviePlayerController::stateChanged, this,
            &MoviePlayerViewController::updateControls);
    updateControls();
}

void MoviePlayerViewController::updateControls() {
    const double duration = m_player->duration();
    const double position = m_player->currentPlaybackTime();
    m_elapsed->setText(timeText(position));
    m_remaining->setText(timeText(-(std::max(0.0, duration - position))));
    // The slider follows the player except while the user holds it.
    if (!m_scrubbing) {
        m_position->setRange(0, int(duration * 1000));
        m_position->setValue(int(position * 1000));
    }
    m_playPause->setTitle(m_player->isPlaying() ? QStringLiteral("\u2016")
                                                : QStringLiteral("\u25B6"));
}

} // namespace kit
