#pragma once

#include <QString>

namespace kit {

/// Writing a mail through the user's own mail program: a `mailto:` URL (`mailtoUrl`) with the
/// recipient, the subject and the plain-text body, opened through `UrlOpener` (the desktop,
/// xdg-open). The program then owns the mail; nothing comes back. Main thread only.
class MailComposer {
public:
    /// The MIME type under which the desktop lists its handler of mail links.
    static inline const QString HandlerMimeType = QStringLiteral("x-scheme-handler/mailto");

    /// Whether mail can be written here: the desktop names an application for mail links
    /// (the XDG "mimeapps.list" files and the applications' "mimeinfo.cache"), or a
    /// `UrlOpener` hook takes the desktop's place (tests).
    static bool canSendMail();

    /// Hands the mail to the mail program; false when the desktop could not open the link.
    static bool compose(const QString& recipient, const QString& subject, const QString& body);
};

} // namespace kit
