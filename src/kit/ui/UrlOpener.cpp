#include "kit/ui/UrlOpener.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace kit {

namespace {
UrlOpener::Hook& hook() {
    static UrlOpener::Hook instance;
    return instance;
}

/// The value as QUrlQuery stores it: every character outside the unreserved set encoded,
/// so that '+' cannot read as a space and '&', '=' or '#' cannot end the field.
QString encodedValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

bool UrlOpener::open(const QUrl& url) {
    if (hook())
        return hook()(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::setHook(Hook newHook) {
    hook() = std::move(newHook);
}

bool UrlOpener::hasHook() {
    return static_cast<bool>(hook());
}

QUrl mailtoUrl(const QString& recipient, const QString& subject, const QString& body) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(recipient.trimmed(), QUrl::DecodedMode);
    QUrlQuery query;
    if (!subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), encodedValue(subject));
    if (!body.isEmpty()) {
        QString lines = body;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        query.addQueryItem(QStringLiteral("body"), encodedValue(lines));
    }
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

} // namespace kit
