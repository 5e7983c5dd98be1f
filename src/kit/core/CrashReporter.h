#pragma once

#include <QString>
#include <QStringList>

namespace kit {

/// Writes a report for a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL): the signal's
/// number and name and a backtrace, into a file of its own in the reports folder; then the
/// signal is raised again with its default action, so the process still ends as it would
/// have. The handler uses async-signal-safe calls only. Reports left by earlier runs are
/// listed at start.
///
/// A report reads:
///   crash report
///   signal: 11 SIGSEGV
///   pid: 4711
///   backtrace:
///   <one frame per line>
class CrashReporter {
public:
    /// Starts reporting into `reportsFolder` (created when missing). Does nothing and answers
    /// false without a key, when already started, or when the folder cannot be made.
    /// The key only switches reporting on: no report or log line holds it.
    static bool start(const QString& key, const QString& reportsFolder);

    /// The reports that were in the folder when start ran (paths, oldest first).
    static QStringList pendingReports();

    /// The file name extension of reports ("crash").
    static QString reportExtension();
};

} // namespace kit
