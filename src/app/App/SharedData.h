#pragma once

#include "kit/net/Reachability.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

/// The number kept under SharedData::ReachabilityKey: the reachability monitor's status
/// (defined once, by kit::Reachability). Readers treat only ViaWiFi as Wi-Fi.
using ReachabilityStatus = kit::Reachability::Status;
/// Also before the first report.
inline constexpr ReachabilityStatus ReachabilityStatusNotReachable =
    kit::Reachability::NotReachable;
inline constexpr ReachabilityStatus ReachabilityStatusViaWiFi = kit::Reachability::ViaWiFi;
inline constexpr ReachabilityStatus ReachabilityStatusViaWWAN = kit::Reachability::ViaWWAN;

/// Transient state handed between screens and services for the run (nothing is stored).
/// Writers run on the main thread; readers may be on any thread, so the dictionary is kept
/// under a lock and read by copy.
class SharedData {
public:
    static SharedData& shared();

    static inline const QString LaunchBoundsKey = QStringLiteral("LaunchBounds");
    static inline const QString LaunchScaleKey = QStringLiteral("LaunchScale");
    static inline const QString LaunchOrientationKey = QStringLiteral("LaunchOrientation");
    static inline const QString ReachabilityKey = QStringLiteral("Reachability");
    static inline const QString ResetPasswordTokenKey =
        QStringLiteral("AccountService_resetPasswordToken");
    static inline const QString ResetPasswordBackgroundLaunchKey =
        QStringLiteral("AccountService_resetPasswordBackgroundLaunch");
    static inline const QString CustomerFetchResultKey =
        QStringLiteral("com.vortelane.SharedData.pellum_CustomerFetchResult");

    /// A copy of the whole dictionary.
    QVariantMap data() const;
    /// The value under `key`; an invalid QVariant when there is none.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

private:
    friend class AppRoot;
    SharedData() = default;
    mutable std::mutex m_mutex;
    QVariantMap m_data;
};
