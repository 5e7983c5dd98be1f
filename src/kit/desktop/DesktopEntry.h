#pragma once

#include <QString>

namespace kit {

/// The desktop entry that makes a program the handler of its URL scheme
/// ("x-scheme-handler/<scheme>"), so that links of that scheme open it. The program hands in
/// its identifier, scheme, display name and executable.
class DesktopEntry {
public:
    /// The entry's file name for a bundle identifier and a scheme.
    static QString fileName(const QString& bundleIdentifier, const QString& scheme);
    /// The entry's text.
    static QString content(const QString& scheme, const QString& displayName,
                           const QString& executable);
    /// Whether `scheme` is a URL scheme: a letter, then letters, digits, "+", "-" or ".".
    static bool isValidScheme(const QString& scheme);

    /// Writes the entry into `directory` (created when missing) unless it is there with the
    /// same text. False, and nothing else happens, when the scheme is not valid or the file
    /// cannot be written.
    static bool install(const QString& directory, const QString& bundleIdentifier,
                        const QString& scheme, const QString& displayName,
                        const QString& executable);
    /// The user's applications folder.
    static QString userApplicationsDirectory();
};

} // namespace kit
