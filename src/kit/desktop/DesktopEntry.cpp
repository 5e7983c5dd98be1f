#include "kit/desktop/DesktopEntry.h"

#include "kit/core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kit {

namespace {

/// A value of the entry's "Exec" key: the program as one quoted argument (the characters
/// that the quoting rule reserves escaped, then backslashes escaped once more as every
/// string value needs), then the URL placeholder.
QString execLine(const QString& executable) {
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("\"%1\" %u").arg(quoted);
}

/// A plain string value on one line.
QString oneLine(const QString& text) {
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

} // namespace

QString DesktopEntry::fileName(const QString& bundleIdentifier, const QString& scheme) {
    return QStringLiteral("%1.%2.desktop").arg(bundleIdentifier, scheme);
}

bool DesktopEntry::isValidScheme(const QString& scheme) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

QString DesktopEntry::content(const QString& scheme, const QString& displayName,
                              const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n"
                          "MimeType=x-scheme-handler/%3;\n")
        .arg(oneLine(displayName), execLine(executable), scheme);
}

bool DesktopEntry::install(const QString& directory, const QString& bundleIdentifier,
                           const QString& scheme, const QString& displayName,
                           const QString& executable) {
    if (!isValidScheme(scheme) || directory.isEmpty() ||
        bundleIdentifier.contains(QLatin1Char('/')))
        return false;
    // The user's own applications folder: made private when missing, left as it is otherwise.
    if (!QFileInfo(directory).isDir() && !PrivateFiles::makeFolder(directory))
        return false;
    const QString path = QDir(directory).filePath(fileName(bundleIdentifier, scheme));
    const QByteArray text = content(scheme, displayName, executable).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    return PrivateFiles::writeFile(path, text);
}

QString DesktopEntry::userApplicationsDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

} // namespace kit
