/*
 * Keeps a list of "version (build)" texts under one user-defaults key and takes it apart again on
 * demand. The list is read from the defaults on each call, so the tracker holds no copy that could
 * go stale. The version and build lists are derived from the same entries through splitEntry,
 * which must stay the inverse of entryFor.
 */
#include "App/AppVersionTracker.h"

#include "kit/core/Bundle.h"
#include "kit/core/UserDefaults.h"

void AppVersionTracker::track(const QString& version, const QString& build) {
    auto& defaults = kit::UserDefaults::standard();
    QStringList entries = history();
    const QString entry = entryFor(version, build);
    // A repeated launch of the same pair writes nothing, and going back to an older version does
    // not move its entry to the end.
    if (!entries.contains(entry)) {
        entries.append(entry);
        defaults.setValue(HistoryKey, entries);
        defaults.synchronize();
    }
}

QStringList AppVersionTracker::history() const {
    return kit::UserDefaults::standard().value(HistoryKey).toStringList();
}

QString AppVersionTracker::entryFor(const QString& version, const QString& build) {
    // The two-argument `arg` fills both places in one pass, so a "%2" inside the version text
    // stays as it is.
    return QStringLiteral("%1 (%2)").arg(version, build);
}

QString AppVersionTracker::currentVersion() {
    return kit::Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString"));
}

QString AppVersionTracker::currentBuild() {
    return kit::Bundle::main().infoValue(QStringLiteral("CFBundleVersion"));
}

std::optional<std::pair<QString, QString>> AppVersionTracker::splitEntry(const QString& entry) {
    // "version (build)": the build is what the last " (" opens.
    const qsizetype open = entry.lastIndexOf(QStringLiteral(" ("));
    // For "2.1 (45)" `open` is 3: the left part is "2.1", and the text from 5 on, "45)", loses its
    // last character to give "45".
    if (open < 0 || !entry.endsWith(QLatin1Char(')')))
        return std::nullopt;
    return std::pair{entry.left(open), entry.mid(open + 2).chopped(1)};
}

namespace {
QStringList distinctParts(const QStringList& history, bool versions) {
    QStringList parts;
    for (const QString& entry : history) {
        // An entry that does not split is skipped, so a damaged one cannot add an empty part.
        const auto split = AppVersionTracker::splitEntry(entry);
        if (!split)
            continue;
        const QString& part = versions ? split->first : split->second;
        if (!parts.contains(part))
            parts.append(part);
    }
    return parts;
}
} // namespace

QStringList AppVersionTracker::versionHistory() const {
    return distinctParts(history(), true);
}

QStringList AppVersionTracker::buildHistory() const {
    return distinctParts(history(), false);
}
