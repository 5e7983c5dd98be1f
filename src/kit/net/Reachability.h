#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kit {

/// Watches whether a host (or the internet in general) can be reached, and how: 0 not
/// reachable, 1 reachable without the cellular network ("Wi-Fi"), 2 reachable over a
/// cellular or metered link only ("WWAN"). It reads the system's network information
/// (QNetworkInformation):
/// - a loopback host is always reachable (1): it needs no link;
/// - without a backend, or when the backend cannot tell, the host counts as reachable (1):
///   a desktop then has a working network far more often than not, and holding transfers
///   back for Wi-Fi forever would be worse than trying;
/// - disconnected, or a link to this machine only: 0; a local network or the internet: 1,
///   or 2 when the link is cellular or metered.
/// Tests force a status for every monitor with `forceStatus`. Main thread only.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum Status { NotReachable = 0, ViaWiFi = 1, ViaWWAN = 2 };

    /// How far the system's link reaches, and over what (as the system's network
    /// information tells them).
    enum class Link { Unknown, Disconnected, Local, Site, Online };
    enum class Medium { Unknown, Ethernet, Cellular, WiFi, Bluetooth };

    /// What the system tells about its network; `available` is false without a backend.
    struct SystemState {
        bool available = false;
        Link reachability = Link::Unknown;
        Medium medium = Medium::Unknown;
        bool metered = false;
    };

    /// Watches `host` (a name or an address); empty: the internet connection in general.
    explicit Reachability(const QString& host = {}, QObject* parent = nullptr);
    ~Reachability() override;

    QString host() const { return m_host; }
    /// The status now (the forced one while a test forces one).
    int status() const;

    using Handler = std::function<void(int status)>;
    /// Adds or replaces the handler under `key`; handlers run on each report, in key order.
    void setHandler(const QString& key, Handler handler);
    void removeHandler(const QString& key);
    bool hasHandler(const QString& key) const { return m_handlers.contains(key); }

    /// Starts reporting: the current status once (on the main queue), then every change.
    void startNotifier();
    void stopNotifier();

    /// The status for a host under the given system state (the rules above).
    static int statusFor(const QString& host, const SystemState& state);
    static SystemState systemState();

    /// Every monitor reports `status` from now on (none: back to the system's information).
    static void forceStatus(std::optional<int> status);

signals:
    /// A report: the first after startNotifier, then each change.
    void statusChanged(int status);

private:
    void refresh();
    void report(int status);

    QString m_host;
    QMap<QString, Handler> m_handlers;
    bool m_notifying = false;
    std::optional<int> m_reported;
};

} // namespace kit
