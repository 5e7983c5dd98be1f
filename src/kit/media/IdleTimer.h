#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace kit {

/// The desktop's idle timer (screen saver and screen lock). Disabling it holds an inhibition
/// through org.freedesktop.ScreenSaver when the session offers that service; enabling it
/// releases the inhibition. The calls never block: a late answer to Inhibit is released at
/// once when the timer was enabled again meanwhile. Main thread only.
class IdleTimer : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

    /// The timer of the session bus.
    static IdleTimer& shared();
    explicit IdleTimer(const QDBusConnection& bus, QObject* parent = nullptr);
    ~IdleTimer() override;

    void setIdleTimerDisabled(bool disabled);
    /// An inhibition is held (the desktop answered Inhibit).
    bool inhibiting() const { return m_cookie.has_value(); }

signals:
    /// The desktop granted or released an inhibition.
    void inhibitingChanged(bool inhibiting);

private:
    void inhibit();
    void release(uint cookie);

    QDBusConnection m_bus;
    bool m_disabled = false;
    bool m_asking = false;
    std::optional<uint> m_cookie;
};

} // namespace kit
