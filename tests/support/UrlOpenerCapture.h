#pragma once

#include <QList>
#include <QUrl>

/// Catches every URL that kit::UrlOpener opens while it lives, instead of the desktop (it
/// takes the opener's hook and gives it back when it goes).
class UrlOpenerCapture {
public:
    UrlOpenerCapture();
    ~UrlOpenerCapture();
    UrlOpenerCapture(const UrlOpenerCapture&) = delete;
    UrlOpenerCapture& operator=(const UrlOpenerCapture&) = delete;

    const QList<QUrl>& urls() const { return m_urls; }

private:
    QList<QUrl> m_urls;
};
