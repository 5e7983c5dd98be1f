#pragma once

#include "Views/Audio/AudioDock.h"

#include "kit/ui/PageViewController.h"
#include "kit/ui/ViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class AppRoot;
class EssentialsExerciseDetailController;
class EssentialsRoutine;
class Track;

namespace kit {
class BarButtonItem;
class Button;
class ImageView;
class Label;
} // namespace kit

/// The routine pager: the routines of one class as horizontal pages of exercise sheets
/// (swipe, the bar's previous and next buttons, the Left and Right keys). A header names the
/// routine shown and its music track and offers watch (the routine's video) and play (the
/// class's music from that routine's track); the class's artwork, blurred, lies behind it.
/// Pages are made when first needed and kept. Everything is read from the content stores by
/// identifier when needed. Main thread.
class EssentialsExerciseController : public kit::ViewController,
                                     public kit::PageViewControllerDataSource,
                                     public kit::PageViewControllerDelegate,
                                     public AudioDockDelegate {
    Q_OBJECT
public:
    static inline const QString WatchEvent = QStringLiteral("EXERCISE_WATCH");
    static inline const QString PlayEvent = QStringLiteral("PLAY_EXERCISE");
    static inline const QString IntegratedMode = QStringLiteral("INTEGRATED");
    static inline const QString NoImageName = QStringLiteral("essentials_discover_no_image");
    static inline const QString TitleIdentifier =
        QStringLiteral("essentials_exercise_header_title");
    static inline const QString TrackIdentifier =
        QStringLiteral("essentials_exercise_header_track");
    static constexpr int InterPageSpacing = 10;
    static constexpr int ButtonSide = 44;

    /// The pager of the class's routines, opening at `routineIdentifier`.
    EssentialsExerciseController(AppRoot& root, const QString& classIdentifier,
                                 const QString& routineIdentifier, QObject* parent = nullptr);
    ~EssentialsExerciseController() override;

    QString classIdentifier() const { return m_classIdentifier; }
    /// The routine the header shows.
    QString routineIdentifier() const { return m_routineIdentifier; }

    kit::ImageView* artwork() const { return m_artwork; }
    QWidget* header() const { return m_header; }
    kit::Label* routineTitle() const { return m_routineTitle; }
    kit::Label* routineTrack() const { return m_routineTrack; }
    kit::BarButtonItem* prev() const { return m_prev; }
    kit::BarButtonItem* next() const { return m_next; }
    kit::Button* watch() const { return m_watch; }
    kit::Button* play() const { return m_play; }
    kit::PageViewController* pageController() const { return m_pageController; }
    /// Pages made so far.
    int pageCount() const { return int(m_controllers.size()); }

    /// Fills the screen for the class and the current routine.
    void populate();
    void populateHeaderForRoutine(const std::shared_ptr<EssentialsRoutine>& routine,
                                  const std::shared_ptr<Track>& track);
    void setPageTitle(const std::shared_ptr<EssentialsRoutine>& routine);
    void setPageTrack(const std::shared_ptr<Track>& track);
    /// The page of a routine index, from the cache or new; null past the last routine.
    EssentialsExerciseDetailController* controllerForIndex(quint64 index);
    /// The page shown.
    EssentialsExerciseDetailController* currentPage() const;

    void nextTapped();
    void previousTapped();
    void watchTapped();
    static QList<QUrl> videosForRoutine(const std::shared_ptr<EssentialsRoutine>& routine);
    void playTapped();

    /// The dock: the toolbar shows only while audio plays.
    void showAudioDock();
    void openAudioPlayer() override;
    void playerStateChanged() override;

    // PageViewControllerDataSource
    kit::ViewController* viewControllerBefore(kit::PageViewController* pager,
                                              kit::ViewController* page) override;
    kit::ViewController* viewControllerAfter(kit::PageViewController* pager,
                                             kit::ViewController* page) override;
    int indexOfViewController(kit::PageViewController* pager, kit::ViewController* page) override;
    // PageViewControllerDelegate
    void didFinishAnimating(kit::PageViewController* pager, bool finished,
                            kit::ViewController* previous, bool completed) override;

signals:
    /// The header shows another routine (or the same one again).
    void headerChanged();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int routineCount() const;
    void refreshHeaderFromPage(EssentialsExerciseDetailController* page);
    void turnTo(EssentialsExerciseDetailController* page,
                kit::PageViewController::Direction direction);
    void layoutViews();
    static QImage blurredArtwork(const QImage& image);
    void trackEvent(const QString& event);

    AppRoot& m_root;
    QString m_classIdentifier;
    QString m_routineIdentifier;
    kit::ImageView* m_artwork = nullptr;
    QWidget* m_header = nullptr;
    kit::Label* m_routineTitle = nullptr;
    kit::Label* m_routineTrack = nullptr;
    kit::BarButtonItem* m_prev = nullptr;
    kit::BarButtonItem* m_next = nullptr;
    kit::Button* m_watch = nullptr;
    kit::Button* m_play = nullptr;
    QPointer<kit::PageViewController> m_pageController;
    QHash<QString, QPointer<EssentialsExerciseDetailController>> m_controllers;
    std::function<void()> m_cancelArtwork;
};
