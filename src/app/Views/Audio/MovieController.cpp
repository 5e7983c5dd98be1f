/*
 * Walks through the movie list on one player that is reused for each video. The constructor
 * subscribes to the player's finish notice and starts the first URL; from then on the notices
 * drive finished, which advances m_currentPlaybackIndex and loads the next URL. The two appearance
 * methods hide and show the navigation bar around the screen.
 */
#include "Views/Audio/MovieController.h"

#include "Services/Analytics/AnalyticsService.h"
#include "Services/Audio/AudioService.h"
#include "Utilities/VLHelper.h"

#include "kit/core/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

// The base class starts with an empty URL, so no video is set until the body has subscribed. Music
// is stopped before play is called, so that the two do not sound together.
MovieController::MovieController(const QList<QUrl>& movieURLs, QObject* parent)
    : kit::MoviePlayerViewController(QUrl(), parent), m_movieURLs(movieURLs) {
    // Only this screen's own player: another player's end must not move this list on. Heard
    // from before the first video starts, so that an early failure is not lost.
    m_finishObservation = kit::NotificationCenter::defaultCenter().addObserver(
        kit::MoviePlayerController::PlaybackDidFinishNotification, moviePlayer(),
        [this](const kit::Notification& notification) { finished(notification); });
    if (m_movieURLs.isEmpty())
        return; // an empty player: the music goes on and nothing is recorded
    AudioService::shared().stop();
    QVariantMap properties;
    vl_setValueIfNotNil(properties, QVariant(m_movieURLs.first()), UrlProperty);
    AnalyticsService::shared().track(VideoPlayedEvent, properties);
    moviePlayer()->setContentURL(m_movieURLs.first());
    moviePlayer()->play();
}

MovieController::~MovieController() = default;

int MovieController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMaskPortrait | kit::InterfaceOrientationMaskLandscapeLeft |
           kit::InterfaceOrientationMaskLandscapeRight;
}

int MovieController::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientationLandscapeLeft;
}

bool MovieController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return orientation == kit::InterfaceOrientationPortrait ||
           orientation == kit::InterfaceOrientationLandscapeRight ||
           orientation == kit::InterfaceOrientationLandscapeLeft;
}

// Only PlaybackEnded moves the list on. With two videos the index goes from 0 to 1 and the second
// starts, then from 1 to 2, which equals the list size, and nothing more is loaded. After the last
// video currentPlaybackIndex is therefore one past the end and no valid position in movieURLs.
void MovieController::finished(const kit::Notification& notification) {
    const int reason = notification.userInfo.value(kit::MoviePlayerController::ReasonKey).toInt();
    switch (reason) {
    case kit::MoviePlayerController::PlaybackEnded:
        ++m_currentPlaybackIndex;
        if (m_currentPlaybackIndex < unsigned(m_movieURLs.size())) {
            moviePlayer()->setContentURL(m_movieURLs.at(int(m_currentPlaybackIndex)));
            moviePlayer()->play();
        }
        break;
    case kit::MoviePlayerController::PlaybackError: {
        const QVariant error = notification.userInfo.value(kit::MoviePlayerController::ErrorKey);
        if (error.isValid() && !error.toString().isEmpty())
            kit::Log::system(
                QStringLiteral("playback failed with error description: %1").arg(error.toString()));
        else
            kit::Log::system(QStringLiteral("playback failed without any given reason"));
        break;
    }
    default: // the user closed the player
        break;
    }
}

void MovieController::viewWillAppear(bool animated) {
    kit::MoviePlayerViewController::viewWillAppear(animated);
    if (navigationController())
        navigationController()->setNavigationBarHidden(true, false);
}

// Shows the bar again whatever its state was before this screen appeared.
void MovieController::viewWillDisappear(bool animated) {
    kit::MoviePlayerViewController::viewWillDisappear(animated);
    if (navigationController())
        navigationController()->setNavigationBarHidden(false, false);
}
