#include "kit/media/mpris/Mpris.h"

#include "kit/core/Log.h"
#include "kit/media/mpris/MprisPlayerAdaptor.h"
#include "kit/media/mpris/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>

namespace kit {

namespace {
QString applicationBusName() {
    QString name = QCoreApplication::applicationName().toLower();
    name.remove(QRegularExpression(QStringLiteral("[^a-z0-9_]")));
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(QStringLiteral("vortelane"));
    return name;
}
} // namespace

Mpris::Mpris(RemoteCommandCenter& commands, NowPlayingInfoCenter& nowPlaying)
    : m_commands(commands), m_nowPlaying(nowPlaying), m_bus(QString()) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

Mpris::~Mpris() {
    if (m_busName.isEmpty())
        return;
    m_bus.unregisterObject(objectPath);
    m_bus.unregisterService(m_busName);
}

bool Mpris::publish(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        Log::warning(QStringLiteral("Media controls: no session bus"));
        return false;
    }
    m_bus = bus;
    if (!m_bus.registerObject(objectPath, this)) {
        Log::warning(QStringLiteral("Media controls: %1 is taken").arg(objectPath));
        return false;
    }
    const QString plain = busNamePrefix + applicationBusName();
    for (const QString& name :
         {plain, plain + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (m_bus.registerService(name)) {
            m_busName = name;
            return true;
        }
    }
    Log::warning(QStringLiteral("Media controls: the bus name %1 is taken").arg(plain));
    m_bus.unregisterObject(objectPath);
    return false;
}

void Mpris::propertiesChanged(const QString& interface, const QVariantMap& changed) {
    if (m_busName.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

} // namespace kit
