#pragma once

#include <QUrl>

#include <functional>

namespace kit {

/// Hands URLs to the desktop (the browser, the mail client) through QDesktopServices. A
/// hook set for tests takes their place, so that nothing is launched. Main thread only.
class UrlOpener {
public:
    using Hook = std::function<bool(const QUrl&)>;

    /// Opens `url`; false when the desktop (or the hook) could not.
    static bool open(const QUrl& url);
    /// Replaces the desktop with `hook` (none: the desktop again).
    static void setHook(Hook hook);
    /// Whether a hook takes the desktop's place.
    static bool hasHook();
};

/// A `mailto:` URL for `recipient` (may be empty) with a subject and a body, each encoded so
/// that no character of theirs (&, =, #, +, %, line breaks, non-ASCII) can change another
/// field. Line breaks in the body are sent as CR LF. Empty fields are left out.
QUrl mailtoUrl(const QString& recipient, const QString& subject, const QString& body);

} // namespace kit
