/*
 * Declares the player's D-Bus face: Qt reads the properties through their getters and exports the
 * public slots and the signal. Rate, volume and the capability flags are constants answered
 * inline, while status, metadata and position are worked out at each read. No property has a WRITE
 * or NOTIFY part, so the desktop cannot set one, and changes have to be announced by hand.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace kit {

class Mpris;

/// org.mpris.MediaPlayer2.Player: the now-playing information as Metadata, PlaybackStatus
/// and Position; the desktop's calls go to the remote command center as remote-control
/// events.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canControl)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    // Has to match the name in Q_CLASSINFO, since property changes are announced under it.
    static inline const QString interface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    explicit MprisPlayerAdaptor(Mpris* parent);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    double volume() const { return 1.0; }
    /// Microseconds.
    qlonglong position() const;
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    // Not owned: it is also the QObject parent, which deletes this adaptor.
    Mpris* m_mpris;
    /// The metadata last announced.
    QVariantMap m_sentMetadata;
};

} // namespace kit
