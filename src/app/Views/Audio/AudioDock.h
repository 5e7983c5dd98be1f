#pragma once

#include "kit/core/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kit {
class Button;
class Label;
class NavigationController;
class ViewController;
} // namespace kit

/// What a screen that hosts the dock answers.
class AudioDockDelegate {
public:
    virtual ~AudioDockDelegate() = default;
    /// The host opens the full player.
    virtual void openAudioPlayer() = 0;
    /// The host re-evaluates the dock (after every refresh of the dock).
    virtual void playerStateChanged() = 0;
};

/// The mini player bar in a navigation controller's toolbar: a glyph, the current track's
/// number and title, and the elapsed time. The whole bar is one button that asks its host to
/// open the full player. It refreshes from the audio service's notifications and, after
/// every refresh, asks its host to re-evaluate it. Main thread only.
class AudioDock : public QWidget {
    Q_OBJECT
public:
    /// The tag a host finds the dock under in its toolbar.
    static int staticTag() { return 313370; }

    explicit AudioDock(const QRect& frame, QWidget* parent = nullptr);
    ~AudioDock() override;

    /// The host, held weakly: a QObject that implements AudioDockDelegate (or null).
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate);

    kit::Label* icon() const { return m_icon; }
    kit::Label* title() const { return m_title; }
    kit::Label* duration() const { return m_duration; }
    kit::Button* button() const { return m_button; }

    /// Refresh from the audio service's current track.
    void updateView();
    /// Highlighted and normal looks.
    void select();
    void deselect();
    /// The bar's tap.
    void openAudioPlayer();

    /// What a host runs from its viewWillAppear and its playerStateChanged: the toolbar of
    /// `host`'s navigation controller shows exactly while the audio service plays, and the
    /// dock in it (made when missing) gets `host` as its delegate. Answers the dock, or null
    /// when the host is in no navigation controller.
    template <typename Host> static AudioDock* showAudioDock(Host* host, bool animated = true) {
        return showAudioDockIn(host, static_cast<AudioDockDelegate*>(host), animated);
    }
    /// Pushes the initial screen of the storyboard "Audio" onto the navigation controller,
    /// animated (nothing without one).
    static void pushAudioPlayer(kit::NavigationController* navigation);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static AudioDock* showAudioDockIn(kit::ViewController* host, AudioDockDelegate* delegate,
                                      bool animated);
    void applyThemes(bool highlighted);
    void assignConstraints();

    QPointer<QObject> m_delegate;
    AudioDockDelegate* m_delegateInterface = nullptr;
    kit::Label* m_icon = nullptr;
    kit::Label* m_title = nullptr;
    kit::Label* m_duration = nullptr;
    kit::Button* m_button = nullptr;
    bool m_constraintsDefined = false;
    std::vector<kit::Observation> m_observations;
};
