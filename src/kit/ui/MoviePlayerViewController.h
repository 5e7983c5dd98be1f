#pragma once

#include "kit/ui/ViewController.h"

#include <QImage>
#include <QUrl>

#include <memory>

class QSlider;

namespace kit {

class Button;
class Label;
class MovieBackend;

/// Plays one content URL at a time (a GStreamer pipeline from the media library: video
/// frames are drawn by the player's own view, sound is not played). Posts
/// `PlaybackDidFinishNotification` with itself as the object and the reason under `ReasonKey`
/// ("error" holds the error's text on a failure) when a video ends, fails or the user closes it; a
/// video given while the media library cannot be loaded fails with the reason. Main thread only.
class MoviePlayerController : public QObject {
    Q_OBJECT
public:
    static inline const QString PlaybackDidFinishNotification =
        QStringLiteral("MPMoviePlayerPlaybackDidFinishNotification");
    static inline const QString ReasonKey =
        QStringLiteral("MPMoviePlayerPlaybackDidFinishReasonUserInfoKey");
    static inline const QString ErrorKey = QStringLiteral("error");
    enum FinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
    Q_ENUM(FinishReason)

    /// Only http, https and local files are played; another URL fails with an error.
    static bool isPlayableURL(const QUrl& url);

    explicit MoviePlayerController(QObject* parent = nullptr);
    ~MoviePlayerController() override;

    QUrl contentURL() const { return m_contentURL; }
    /// Replaces the video (stopping the one playing); `play` starts it.
    void setContentURL(const QUrl& url);
    void play();
    void pause();
    void stop();
    bool isPlaying() const;
    /// Seconds.
    double currentPlaybackTime() const;
    double duration() const;
    void setCurrentPlaybackTime(double seconds);
    /// The latest frame drawn (null before the first one).
    QImage currentFrame() const { return m_frame; }
    /// Videos that reached their first frame so far (tests).
    int framesShown() const { return m_framesShown; }
    /// Ends playing as the user closing it: posts the finish with UserExited.
    void userExited();

signals:
    void frameChanged();
    void stateChanged();
    void positionChanged();

private:
    void finish(FinishReason reason, const QString& error = {});
    void onFrame(const QImage& frame);

    std::unique_ptr<MovieBackend> m_backend;
    /// Why there is no backend.
    QString m_backendError;
    QUrl m_contentURL;
    QImage m_frame;
    int m_framesShown = 0;
    bool m_finished = false;
    bool m_sawFrame = false;
};

/// The full-screen movie screen with the standard controls: play/pause, the position (a
/// slider that seeks), elapsed and remaining time, and Done, which ends playing as the user's
/// close (`doneTapped` signal for the presenter).
class MoviePlayerViewController : public ViewController {
    Q_OBJECT
public:
    /// Without a URL the player has no content.
    explicit MoviePlayerViewController(const QUrl& contentURL = {}, QObject* parent = nullptr);
    ~MoviePlayerViewController() override;

    MoviePlayerController* moviePlayer() const { return m_player; }

    Button* doneButton() const { return m_done; }

    /// "m:ss" of whole seconds (negative: a leading minus sign).
    static QString timeText(double seconds);

signals:
    void doneTapped();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void updateControls();

    MoviePlayerController* m_player = nullptr;
    Button* m_playPause = nullptr;
    Button* m_done = nullptr;
    QSlider* m_position = nullptr;
    Label* m_elapsed = nullptr;
    Label* m_remaining = nullptr;
    bool m_scrubbing = false;
};

} // namespace kit
