#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace kit {

/// The kinds of remote-control events, with their fixed values.
enum class RemoteControlSubtype {
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
    /// The desktop moved the position (its Seek and SetPosition calls); see position.
    ChangePlaybackPosition = 200,
};

struct RemoteControlEvent {
    RemoteControlSubtype subtype = RemoteControlSubtype::TogglePlayPause;
    /// ChangePlaybackPosition: the new position in seconds.
    double position = 0;
};

class Mpris;

/// Where the desktop's media controls (media keys, lock screen, player widgets) arrive: it
/// publishes the app as an MPRIS player on the session bus and turns the desktop's calls into
/// remote-control events. Main thread only.
class RemoteCommandCenter : public QObject {
    Q_OBJECT
public:
    /// The center of the session bus.
    static RemoteCommandCenter& shared();
    explicit RemoteCommandCenter(QObject* parent = nullptr);
    ~RemoteCommandCenter() override;

    /// Publishes the player on the session bus; false (and a log line) when there is no bus
    /// or the name is taken. Calling it again while published does nothing.
    bool beginReceivingRemoteControlEvents();
    void endReceivingRemoteControlEvents();
    /// The bus name the player is published under while receiving.
    QString busName() const;

    /// What the adaptors call.
    void send(RemoteControlSubtype subtype);
    /// Moves the position by `offset` seconds from the now-playing position.
    void seekBy(double offset);
    void changePlaybackPosition(double position);

signals:
    void remoteControlReceived(const kit::RemoteControlEvent& event);

private:
    std::unique_ptr<Mpris> m_mpris;
};

} // namespace kit

Q_DECLARE_METATYPE(kit::RemoteControlEvent)
