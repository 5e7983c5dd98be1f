#include "kit/media/mpris/Mpris.h"

#include "kit/core/Log.h"
#include "kit/media/mpris/MprisPlayerAdaptor.h"
#include "kit/media/mpris/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QRegularExpression>

namespace kit {

namespace {
/// `text` in lower case, with only the characters a bus name element may hold.
QString busNameElement(const QString& text) {
    QString element = text.toLower();
    element.remove(QRegularExpression(QStringLiteral("[^a-z0-9_]")));
    return element;
}

/// The application's name as a bus name element. One that is empty or begins with a digit
/// (which a bus name element may not) is prefixed with the program's file name, or with "_"
/// when that will not do either.
QString applicationBusName() {
    QString name = busNameElement(QCoreApplication::applicationName());
    if (!name.isEmpty() && !name.front().isDigit())
        return name;
    QString program =
        busNameElement(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    if (program.isEmpty() || program.front().isDigit())
        program.prepend(QLatin1Char('_'));
    return program + name;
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
