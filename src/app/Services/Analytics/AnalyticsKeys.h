#pragma once

#include <QString>

/// Names of the usage events' common properties and of the configuration entries that turn
/// analytics and crash reporting on.
namespace AnalyticsKeys {

inline const QString correlationId = QStringLiteral("correlation_id");
inline const QString eventSource = QStringLiteral("event_source");
inline const QString customer = QStringLiteral("customer");
inline const QString endpoint = QStringLiteral("endpoint");
inline const QString mobileVersion = QStringLiteral("mobile_version");
inline const QString mobileBuild = QStringLiteral("mobile_build");
inline const QString mobileAnalyticsVersion = QStringLiteral("mobile_analytics_version");
inline const QString email = QStringLiteral("email");

/// The value of "event_source".
inline const QString eventSourceValue = QStringLiteral("iOS");
/// The value of "mobile_analytics_version": the version of the event envelope.
constexpr int analyticsVersion = 1;

/// Configuration `keys`: the usage-analytics write key (text).
inline const QString writeKeyEntry = QStringLiteral("analytics_write_key");
/// Configuration `keys`: the crash reporter's key (text).
inline const QString crashReporterKeyEntry = QStringLiteral("crash_reporter_key");
/// Configuration `settings`: the number of queued calls that starts an upload (0: default).
inline const QString flushThresholdEntry = QStringLiteral("analytics_flush_threshold");
/// Configuration `settings`: seconds between uploads of what is queued (0: default, 30).
inline const QString flushIntervalEntry = QStringLiteral("analytics_flush_interval_seconds");
/// The file in the data folder that keeps calls not yet uploaded across a restart.
inline const QString queueFileName = QStringLiteral("AnalyticsQueue.json");
/// Configuration `settings`: the URL the usage-analytics client posts its batches to (text).
inline const QString urlEntry = QStringLiteral("analytics_url");

} // namespace AnalyticsKeys
