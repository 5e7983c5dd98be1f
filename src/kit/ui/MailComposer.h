#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QObject;

namespace kit {

/// Writing a mail through the user's own mail program: a "mailto:" link with the recipients,
/// the subject and the plain-text body, opened through the desktop (xdg-open). The program
/// then owns the mail; nothing comes back. Main thread only.
class MailComposer {
public:
    static inline const QString Scheme = QStringLiteral("mailto");
    /// The MIME type under which the desktop lists its handler of mail links.
    static inline const QString HandlerMimeType = QStringLiteral("x-scheme-handler/mailto");

    /// Whether mail can be written here: a handler of mail links is registered in this
    /// process (`setUrlHandler`) or the desktop names an application for them (the XDG
    /// "mimeapps.list" files and the applications' "mimeinfo.cache").
    static bool canSendMail();

    /// "mailto:<recipients, comma-separated>?subject=...&body=..." with every part
    /// percent-encoded; an empty subject or body is left out.
    static QUrl mailtoUrl(const QStringList& recipients, const QString& subject,
                          const QString& body);

    /// Hands the mail to the mail program; false when the desktop could not open the link.
    static bool compose(const QStringList& recipients, const QString& subject, const QString& body);

    /// Sends mail links to `method` of `receiver` (a slot taking a QUrl) instead of the
    /// desktop, as QDesktopServices::setUrlHandler does; `canSendMail` then answers true.
    static void setUrlHandler(QObject* receiver, const char* method);
    static void unsetUrlHandler();
};

} // namespace kit
