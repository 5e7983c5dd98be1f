#pragma once

#include <QString>

class QWidget;

namespace kit {

/// Start-up timing. `mark` writes a debug log line with the milliseconds since the process
/// began its start-up (the first call of `begin`); `watchFirstFrame` notes when the first
/// top-level window has painted and its frame has gone out. When the app asks for it
/// (setPrintsMarkers), that moment is also announced on standard output as the line
/// "first-frame" (read by the start-up benchmark). Main thread only.
namespace StartupTrace {

/// Whether the first-frame and first-paint markers are printed on standard output (off until
/// the app turns it on). Any thread.
void setPrintsMarkers(bool prints);
/// Starts the clock; later calls do nothing.
void begin();
/// Logs "Start-up: <step> at <ms> ms" at debug level.
void mark(const QString& step);
/// Watches the application's events for the first paint of a top-level window.
void watchFirstFrame();
/// Notes when `widget` has first painted and its frame has gone out: a start-up step named
/// `step`, and, when markers are printed (setPrintsMarkers), the line `marker` on standard
/// output.
/// Only the first call for a marker in the process watches.
void watchFirstPaint(QWidget* widget, const QString& step, const char* marker);

} // namespace StartupTrace

} // namespace kit
