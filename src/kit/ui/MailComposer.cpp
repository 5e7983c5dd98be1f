/*
 * Decides whether mail can be written here and hands finished mail links to the opener. The check
 * asks for an opener hook first; without one it reads the desktop's association files, the user's
 * before the system's, and stops at the first that names a handler. Nothing is cached, so a later
 * check sees a changed environment or file. Composing does not run the check itself: it returns
 * the opener's own answer.
 */
#include "kit/ui/MailComposer.h"

#include "kit/ui/UrlOpener.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace kit {

namespace {

// An unset and an empty variable both give the fallback. Empty entries are dropped, so "/a::/b"
// gives two directories.
QStringList pathList(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString homeDirectory(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QDir::home().filePath(fallback) : value;
}

/// Whether one of `groups` of the desktop-entry style file names at least one application
/// for the handler type.
bool listsHandler(const QString& path, const QStringList& groups) {
    QFile file(path);
    // A file that is missing or unreadable counts as naming no handler, and the caller goes on to
    // the next place.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    QString group;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The group keeps its brackets, so the names in `groups` must have them too.
            group = line;
            continue;
        }
        if (!groups.contains(group))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != MailComposer::HandlerMimeType)
            continue;
        // A value such as "a.desktop;" names one application; one of only semicolons and blanks
        // names none, and the search goes on with the later lines.
        const QStringList applications =
            line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& application : applications)
            if (!application.trimmed().isEmpty())
                return true;
    }
    return false;
}

bool desktopHasHandler() {
    const QStringList listGroups{QStringLiteral("[Default Applications]"),
                                 QStringLiteral("[Added Associations]")};
    QStringList configDirectories{homeDirectory("XDG_CONFIG_HOME", QStringLiteral(".config"))};
    configDirectories += pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList dataDirectories{homeDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"))};
    dataDirectories += pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));

    for (const QString& directory : configDirectories)
        if (listsHandler(QDir(directory).filePath(QStringLiteral("mimeapps.list")), listGroups))
            return true;
    for (const QString& directory : dataDirectories) {
        const QDir applications(QDir(directory).filePath(QStringLiteral("applications")));
        // The cache keeps its entries under a group of its own, so it is searched with a different
        // list.
        if (listsHandler(applications.filePath(QStringLiteral("mimeapps.list")), listGroups) ||
            listsHandler(applications.filePath(QStringLiteral("mimeinfo.cache")),
                         {QStringLiteral("[MIME Cache]")}))
            return true;
    }
    return false;
}

} // namespace

bool MailComposer::canSendMail() {
    return UrlOpener::hasHook() || desktopHasHandler();
}

bool MailComposer::compose(const QString& recipient, const QString& subject, const QString& body) {
    return UrlOpener::open(mailtoUrl(recipient, subject, body));
}

} // namespace kit
