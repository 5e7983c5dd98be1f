#pragma once

#include "kit/core/NotificationCenter.h"
#include "kit/net/ImageDownloader.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/ViewController.h"

#include <QImage>
#include <QPointer>

#include <vector>

namespace kit {
class BackdropView;
class Button;
class CircularSlider;
class Label;
} // namespace kit

class AudioService;

/// The full music player, the initial screen of the storyboard "Audio": the playlist's
/// artwork darkened and blurred behind, the current track's number and title, the elapsed
/// time, a ring slider that seeks, and previous, play/pause and next buttons (held, previous
/// and next seek continuously). It drives the shared audio service and redraws from its
/// notifications while it is on screen; it owns no playback state.
class AudioViewController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString PlayingGlyph = QStringLiteral("\u2551");
    static inline const QString PausedGlyph = QStringLiteral("\u25B6");
    /// How long a press on previous or next lasts before it seeks instead of tapping.
    static constexpr double HoldDuration = 1.0;

    explicit AudioViewController(QObject* parent = nullptr);
    ~AudioViewController() override;

    kit::BackdropView* background() const { return m_background; }
    kit::Label* trackTitle() const { return m_trackTitle; }
    kit::Label* subtitle() const { return m_subtitle; }
    kit::Label* trackTime() const { return m_trackTime; }
    kit::CircularSlider* slider() const { return m_slider; }
    kit::Button* prev() const { return m_prev; }
    kit::Button* play() const { return m_play; }
    kit::Button* next() const { return m_next; }
    bool seeking() const { return m_seeking; }
    /// Redraws while on screen (tests).
    int redrawCount() const { return m_redraws; }

    void playTapped();
    void prevTapped();
    void nextTapped();
    void prevHeld(kit::LongPressGestureRecognizer::State state);
    void nextHeld(kit::LongPressGestureRecognizer::State state);
    void seek();
    void startSeeking();
    void finishSeeking();
    void updateView();
    void showAudioDock(bool animated);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void loadBackdrop();

    AudioService* m_audioService = nullptr;
    kit::BackdropView* m_background = nullptr;
    kit::Label* m_trackTitle = nullptr;
    kit::Label* m_subtitle = nullptr;
    kit::Label* m_trackTime = nullptr;
    kit::CircularSlider* m_slider = nullptr;
    kit::Button* m_prev = nullptr;
    kit::Button* m_play = nullptr;
    kit::Button* m_next = nullptr;
    bool m_seeking = false;
    int m_redraws = 0;
    QImage m_storyboardBackdrop;
    kit::ImageDownload m_artworkDownload;
    std::vector<kit::Observation> m_observations;
};
