/*
 * Works out the playback position as a base, m_elapsed, plus the time since m_since while playing,
 * so that it stays current without regular updates.
 */
#include "kit/media/NowPlayingInfoCenter.h"

#include <QCoreApplication>

namespace kit {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static auto* center = new NowPlayingInfoCenter(qApp);
    return *center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const std::optional<QVariantMap>& info) {
    m_info = info;
    // Information without an elapsed time starts at 0, as a missing key converts to 0.
    m_elapsed = info ? info->value(NowPlayingProperty::elapsedPlaybackTime).toDouble() : 0;
    m_since.start();
    emit nowPlayingInfoChanged();
}

void NowPlayingInfoCenter::setElapsedPlaybackTime(double seconds) {
    if (!m_info)
        return;
    m_elapsed = seconds;
    m_info->insert(NowPlayingProperty::elapsedPlaybackTime, seconds);
    m_since.start();
    emit elapsedPlaybackTimeChanged();
}

void NowPlayingInfoCenter::setPlaybackState(PlaybackState state) {
    // Must come before m_state changes, as position() depends on the old state: 10 s set and 5 s
    // played give 15, which a pause then holds.
    m_elapsed = position();
    m_since.start();
    const bool changed = state != m_state;
    m_state = state;
    if (changed)
        emit playbackStateChanged();
}

double NowPlayingInfoCenter::position() const {
    if (!m_info)
        return 0;
    if (m_state != PlaybackState::Playing || !m_since.isValid())
        return m_elapsed;
    return m_elapsed + double(m_since.elapsed()) / 1000.0;
}

} // namespace kit
