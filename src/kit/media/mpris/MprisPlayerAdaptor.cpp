/*
 * Translates the state of the now-playing center into D-Bus property values and signals, and D-Bus
 * calls into remote commands. The getters read the center at the moment they are called; the one
 * thing remembered here is the metadata last announced. Signals from the center lead to a
 * PropertiesChanged announcement or to Seeked. Calls from the desktop run the other way and end at
 * the command center, without changing the now-playing state here. Times are seconds inside the
 * app and microseconds on the bus, so each crossing goes through the same factor.
 */
#include "kit/media/mpris/MprisPlayerAdaptor.h"

#include "kit/media/NowPlayingInfoCenter.h"
#include "kit/media/RemoteCommandCenter.h"
#include "kit/media/mpris/Mpris.h"

#include <QStringList>

namespace kit {

namespace {
constexpr double kMicroseconds = 1e6;
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
} // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris* parent)
    : QDBusAbstractAdaptor(parent), m_mpris(parent) {
    NowPlayingInfoCenter& center = parent->nowPlaying();
    // A new track or a refreshed one: the desktop hears of changed metadata only. Seeked is
    // for jumps of the position alone; a playing position moves on by itself.
    connect(&center, &NowPlayingInfoCenter::nowPlayingInfoChanged, this, [this] {
        // metadata() yields at least a track id and m_sentMetadata starts empty, so the first
        // change is announced; after that an unchanged map is not sent again.
        const QVariantMap current = metadata();
        if (current == m_sentMetadata)
            return;
        m_sentMetadata = current;
        m_mpris->propertiesChanged(interface, {{QStringLiteral("Metadata"), current}});
    });
    connect(&center, &NowPlayingInfoCenter::elapsedPlaybackTimeChanged, this,
            [this] { emit Seeked(position()); });
    connect(&center, &NowPlayingInfoCenter::playbackStateChanged, this, [this] {
        m_mpris->propertiesChanged(interface,
                                   {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
}

QString MprisPlayerAdaptor::playbackStatus() const {
    switch (m_mpris->nowPlaying().playbackState()) {
    case NowPlayingInfoCenter::PlaybackState::Playing:
        return QStringLiteral("Playing");
    case NowPlayingInfoCenter::PlaybackState::Paused:
        return QStringLiteral("Paused");
    case NowPlayingInfoCenter::PlaybackState::Stopped:
        break;
    }
    // Reached for Stopped, and also for a value outside the enum, so the desktop gets a valid
    // status either way.
    return QStringLiteral("Stopped");
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    const auto& info = m_mpris->nowPlaying().nowPlayingInfo();
    if (!info)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    // Track 7 gets the path /org/mpris/MediaPlayer2/Track/7; without a track number toInt() yields
    // 0 and the path ends in 0.
    const int number = info->value(NowPlayingProperty::albumTrackNumber).toInt();
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(
                        QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(number))));
    if (info->contains(NowPlayingProperty::title))
        metadata.insert(QStringLiteral("xesam:title"),
                        info->value(NowPlayingProperty::title).toString());
    // MPRIS defines xesam:artist as a list of strings, so the single artist is wrapped in one.
    if (info->contains(NowPlayingProperty::artist))
        metadata.insert(QStringLiteral("xesam:artist"),
                        QStringList{info->value(NowPlayingProperty::artist).toString()});
    metadata.insert(QStringLiteral("xesam:trackNumber"), number);
    // A duration of 215.5 seconds goes out as 215500000; without a duration the length is 0.
    metadata.insert(
        QStringLiteral("mpris:length"),
        qlonglong(info->value(NowPlayingProperty::playbackDuration).toDouble() * kMicroseconds));
    return metadata;
}

qlonglong MprisPlayerAdaptor::position() const {
    return qlonglong(m_mpris->nowPlaying().position() * kMicroseconds);
}

void MprisPlayerAdaptor::Next() {
    m_mpris->commands().send(RemoteControlSubtype::NextTrack);
}

void MprisPlayerAdaptor::Previous() {
    m_mpris->commands().send(RemoteControlSubtype::PreviousTrack);
}

void MprisPlayerAdaptor::Pause() {
    m_mpris->commands().send(RemoteControlSubtype::Pause);
}

void MprisPlayerAdaptor::PlayPause() {
    m_mpris->commands().send(RemoteControlSubtype::TogglePlayPause);
}

void MprisPlayerAdaptor::Stop() {
    m_mpris->commands().send(RemoteControlSubtype::Stop);
}

void MprisPlayerAdaptor::Play() {
    m_mpris->commands().send(RemoteControlSubtype::Play);
}

// The offset is relative and signed: -5000000 becomes a seek by -5.0 seconds.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    m_mpris->commands().seekBy(double(offset) / kMicroseconds);
}

// The id is compared with one worked out afresh from the current information, so a call that was
// meant for the previous track fails the comparison once the number has changed.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    // The desktop names the track it means; a position for another track is ignored.
    if (trackId.path() !=
        metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path())
        return;
    m_mpris->commands().changePlaybackPosition(double(position) / kMicroseconds);
}

} // namespace kit
