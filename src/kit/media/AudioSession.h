#pragma once

#include <QString>

namespace kit {

/// The app's side of the sound server: how its output stream is tagged and how the server's
/// requests to silence it (another application's call or alarm) reach the app.
namespace AudioSession {

/// The media role of every output stream the app opens.
inline const QString mediaRole = QStringLiteral("music");

/// Posted on the main thread on the default notification centre when the sound server asks
/// to cork (interruption began) or uncork (interruption ended) the app's output.
inline const QString interruptionNotification = QStringLiteral("kit.AudioSession.interruption");
/// userInfo key of interruptionNotification: InterruptionBegan or InterruptionEnded.
inline const QString interruptionTypeKey = QStringLiteral("kit.AudioSession.interruption_type");
constexpr int InterruptionEnded = 0;
constexpr int InterruptionBegan = 1;

} // namespace AudioSession

} // namespace kit
