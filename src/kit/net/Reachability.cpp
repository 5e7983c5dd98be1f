/*
 * Turns the system's network information into one status number and passes changes of it on
 * through a signal and keyed handlers. System signals lead to refresh, which works out the status
 * again and hands it to report only when it differs from the last one; startNotifier queues the
 * first report itself. A forced status, shared by the whole process, overrides what the system
 * says, and the list of living monitors lets forceStatus reach each of them. Nothing here is
 * locked, so all calls belong on the main thread.
 */
#include "kit/net/Reachability.h"

#include "kit/core/Log.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace kit {

namespace {

std::optional<int> g_forced;
std::vector<Reachability*> g_monitors;

// The load is tried on the first call only, so a failure is logged once and not repeated. The
// result is null when no backend was loaded, and callers must test it.
QNetworkInformation* information() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!QNetworkInformation::loadDefaultBackend())
            Log::information(QStringLiteral("Reachability: no network information backend; "
                                            "hosts count as reachable"));
    }
    return QNetworkInformation::instance();
}

// No name is looked up: apart from "localhost" only address literals count. QHostAddress takes
// them bare, so "[::1]" is cut to "::1" before the test.
bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    return !address.isNull() && address.isLoopback();
}

} // namespace

Reachability::Reachability(const QString& host, QObject* parent) : QObject(parent), m_host(host) {
    g_monitors.push_back(this);
}

Reachability::~Reachability() {
    std::erase(g_monitors, this);
}

// A forced status wins even for a loopback host, because statusFor is then not asked.
int Reachability::status() const {
    if (g_forced)
        return *g_forced;
    return statusFor(m_host, systemState());
}

void Reachability::setHandler(const QString& key, Handler handler) {
    m_handlers.insert(key, std::move(handler));
}

void Reachability::removeHandler(const QString& key) {
    m_handlers.remove(key);
}

void Reachability::startNotifier() {
    if (m_notifying)
        return;
    m_notifying = true;
    if (auto* info = information()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &Reachability::refresh);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &Reachability::refresh);
        connect(info, &QNetworkInformation::isMeteredChanged, this, &Reachability::refresh);
    }
    // The first report waits for the event loop, so handlers set right after this call still get
    // it. If a change was reported before the timer fires, m_reported is set and the timer adds
    // nothing.
    QTimer::singleShot(0, this, [this] {
        if (m_notifying && !m_reported)
            report(status());
    });
}

void Reachability::stopNotifier() {
    m_notifying = false;
    // Forgetting the last report makes a later start report again, even when the status is the
    // same.
    m_reported.reset();
    if (auto* info = QNetworkInformation::instance())
        disconnect(info, nullptr, this, nullptr);
}

namespace {

Reachability::Link link(QNetworkInformation::Reachability reachability) {
    using R = QNetworkInformation::Reachability;
    switch (reachability) {
    case R::Disconnected:
        return Reachability::Link::Disconnected;
    case R::Local:
        return Reachability::Link::Local;
    case R::Site:
        return Reachability::Link::Site;
    case R::Online:
        return Reachability::Link::Online;
    case R::Unknown:
        break;
    }
    return Reachability::Link::Unknown;
}

Reachability::Medium medium(QNetworkInformation::TransportMedium medium) {
    using M = QNetworkInformation::TransportMedium;
    switch (medium) {
    case M::Ethernet:
        return Reachability::Medium::Ethernet;
    case M::Cellular:
        return Reachability::Medium::Cellular;
    case M::WiFi:
        return Reachability::Medium::WiFi;
    case M::Bluetooth:
        return Reachability::Medium::Bluetooth;
    case M::Unknown:
        break;
    }
    return Reachability::Medium::Unknown;
}

} // namespace

int Reachability::statusFor(const QString& host, const SystemState& state) {
    using R = Link;
    if (isLoopback(host))
        return ViaWiFi;
    if (!state.available || state.reachability == R::Unknown)
        return ViaWiFi;
    // This comes before the cellular test: a Local link over cellular gives 0, while a Site link
    // over cellular gives 2.
    if (state.reachability == R::Disconnected || state.reachability == R::Local)
        return NotReachable;
    if (state.metered || state.medium == Medium::Cellular)
        return ViaWWAN;
    return ViaWiFi;
}

Reachability::SystemState Reachability::systemState() {
    SystemState state;
    if (auto* info = information()) {
        state.available = true;
        state.reachability = link(info->reachability());
        // A feature the backend lacks keeps its default, Unknown or false, which statusFor counts
        // as neither cellular nor metered.
        if (info->supports(QNetworkInformation::Feature::TransportMedium))
            state.medium = medium(info->transportMedium());
        if (info->supports(QNetworkInformation::Feature::Metered))
            state.metered = info->isMetered();
    }
    return state;
}

void Reachability::forceStatus(std::optional<int> status) {
    g_forced = status;
    // A handler may destroy monitors or create new ones during the loop. The copy keeps the
    // iteration valid, and a destroyed monitor reads as null.
    QList<QPointer<Reachability>> monitors;
    for (Reachability* monitor : g_monitors)
        monitors.append(monitor);
    for (const auto& monitor : monitors)
        if (monitor)
            monitor->refresh();
}

void Reachability::refresh() {
    if (!m_notifying)
        return;
    const int now = status();
    // Before the first report m_reported is empty and equals no status, so the first refresh
    // always reports.
    if (m_reported == now)
        return;
    report(now);
}

void Reachability::report(int status) {
    m_reported = status;
    emit statusChanged(status);
    // Handlers run from a copy, so one may add or remove handlers; the change counts from the next
    // report.
    const auto handlers = m_handlers;
    for (const auto& handler : handlers)
        if (handler)
            handler(status);
}

} // namespace kit
