/*
 * Asks the desktop's screen saver over D-Bus to hold off, and withdraws that request again.
 * setIdleTimerDisabled records the wish in m_disabled and calls inhibit or release; the cookie in
 * the asynchronous answer is what release later hands back. m_asking covers the time before the
 * cookie arrives, so at most one request is under way or held.
 */
#include "kit/media/IdleTimer.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kit {

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kReason = QStringLiteral("Playing music");
} // namespace

IdleTimer& IdleTimer::shared() {
    static auto* timer = new IdleTimer(QDBusConnection::sessionBus(), qApp);
    return *timer;
}

IdleTimer::IdleTimer(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

IdleTimer::~IdleTimer() {
    if (m_cookie)
        release(*m_cookie);
}

void IdleTimer::setIdleTimerDisabled(bool disabled) {
    m_disabled = disabled;
    // Disabling twice sends one call. After a refusal or without the service neither a cookie nor
    // m_asking remains, so the next call with true tries again.
    if (disabled && !m_cookie && !m_asking)
        inhibit();
    else if (!disabled && m_cookie) {
        // The cookie is cleared before the signal, so inhibiting() already answers false in the
        // slots.
        release(*std::exchange(m_cookie, std::nullopt));
        emit inhibitingChanged(false);
    }
}

void IdleTimer::inhibit() {
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(service))
        return;
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        application = Bundle::main().infoValue(QStringLiteral("CFBundleDisplayName"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("Inhibit"));
    call << application << kReason;
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_asking = false;
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            Log::warning(QStringLiteral("Idle timer: the screen saver refused an inhibition: %1")
                             .arg(reply.error().message()));
            return;
        }
        // Enabled while the call was under way: there was no cookie to release then, so the one
        // just granted goes back here. Enabled and disabled again before the answer, it is kept.
        if (!m_disabled) {
            release(reply.value());
            return;
        }
        m_cookie = reply.value();
        emit inhibitingChanged(true);
    });
}

void IdleTimer::release(uint cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    m_bus.asyncCall(call);
}

} // namespace kit
