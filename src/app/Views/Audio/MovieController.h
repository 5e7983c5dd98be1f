#pragma once

#include "kit/core/NotificationCenter.h"
#include "kit/ui/MoviePlayerViewController.h"

#include <QList>
#include <QUrl>

/// Plays a list of videos full screen, one after another, with the standard movie controls.
/// Creating it with videos stops the music and records "VIDEO_PLAYED" for the first video.
/// It follows its own player only: each video that ends normally gives way to the next one;
/// a failure is logged and playing stops there; closing the player ends the list.
class MovieController : public kit::MoviePlayerViewController {
    Q_OBJECT
public:
    static inline const QString VideoPlayedEvent = QStringLiteral("VIDEO_PLAYED");
    static inline const QString UrlProperty = QStringLiteral("url");

    explicit MovieController(const QList<QUrl>& movieURLs, QObject* parent = nullptr);
    ~MovieController() override;

    QList<QUrl> movieURLs() const { return m_movieURLs; }
    unsigned currentPlaybackIndex() const { return m_currentPlaybackIndex; }

    int supportedInterfaceOrientations() const override;
    int preferredInterfaceOrientationForPresentation() const;
    bool shouldAutorotate() const { return true; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    bool prefersStatusBarHidden() const override { return false; }

    /// The player's finish notice.
    void finished(const kit::Notification& notification);

protected:
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    QList<QUrl> m_movieURLs;
    unsigned m_currentPlaybackIndex = 0;
    kit::Observation m_finishObservation;
};
