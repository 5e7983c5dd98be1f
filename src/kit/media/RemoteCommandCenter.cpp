/*
 * Passes the desktop's media commands on as remoteControlReceived events. The Mpris object is kept
 * only while it is published, so m_mpris also tells whether the center is receiving. Play, pause
 * and the like go out through send, positions through changePlaybackPosition.
 */
#include "kit/media/RemoteCommandCenter.h"

#include "kit/media/NowPlayingInfoCenter.h"
#include "kit/media/mpris/Mpris.h"

#include <QCoreApplication>

namespace kit {

RemoteCommandCenter& RemoteCommandCenter::shared() {
    static auto* center = new RemoteCommandCenter(qApp);
    return *center;
}

RemoteCommandCenter::RemoteCommandCenter(QObject* parent) : QObject(parent) {
    qRegisterMetaType<RemoteControlEvent>();
}

RemoteCommandCenter::~RemoteCommandCenter() = default;

bool RemoteCommandCenter::beginReceivingRemoteControlEvents() {
    if (m_mpris)
        return true;
    auto mpris = std::make_unique<Mpris>(*this, NowPlayingInfoCenter::defaultCenter());
    // Stored only after publishing succeeds; otherwise the object is destroyed on return and a
    // later call can try again.
    if (!mpris->publish(QDBusConnection::sessionBus()))
        return false;
    m_mpris = std::move(mpris);
    return true;
}

void RemoteCommandCenter::endReceivingRemoteControlEvents() {
    m_mpris.reset();
}

QString RemoteCommandCenter::busName() const {
    return m_mpris ? m_mpris->busName() : QString();
}

void RemoteCommandCenter::send(RemoteControlSubtype subtype) {
    emit remoteControlReceived(RemoteControlEvent{subtype, 0});
}

void RemoteCommandCenter::seekBy(double offset) {
    // Events carry absolute positions, so the offset is added first: at 30 s, an offset of -5
    // emits 25.
    changePlaybackPosition(NowPlayingInfoCenter::defaultCenter().position() + offset);
}

void RemoteCommandCenter::changePlaybackPosition(double position) {
    emit remoteControlReceived(
        RemoteControlEvent{RemoteControlSubtype::ChangePlaybackPosition, position});
}

} // namespace kit
