#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kit {

class NowPlayingInfoCenter;
class RemoteCommandCenter;

/// The object published at /org/mpris/MediaPlayer2: carries the two MPRIS adaptors, owns the
/// bus name while it lives, and tells the desktop about changed properties.
class Mpris : public QObject {
    Q_OBJECT
public:
    static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString busNamePrefix = QStringLiteral("org.mpris.MediaPlayer2.");

    Mpris(RemoteCommandCenter& commands, NowPlayingInfoCenter& nowPlaying);
    ~Mpris() override;

    /// Registers the object and the bus name "org.mpris.MediaPlayer2.<app>" (with
    /// ".instance<pid>" when the plain name is taken); false when neither works. <app> is the
    /// application's name (QCoreApplication::applicationName, which the app sets) in lower
    /// case letters, digits and "_"; one that is empty or begins with a digit is prefixed
    /// with the program's file name.
    bool publish(const QDBusConnection& bus);
    QString busName() const { return m_busName; }

    RemoteCommandCenter& commands() const { return m_commands; }
    NowPlayingInfoCenter& nowPlaying() const { return m_nowPlaying; }

    /// Emits org.freedesktop.DBus.Properties.PropertiesChanged for an interface.
    void propertiesChanged(const QString& interface, const QVariantMap& changed);

private:
    RemoteCommandCenter& m_commands;
    NowPlayingInfoCenter& m_nowPlaying;
    QDBusConnection m_bus;
    QString m_busName;
};

} // namespace kit
