/*
 * Registers itself with QDesktopServices for one scheme, keeps each URL handed over, and
 * unregisters when destroyed.
 */
#include "support/DesktopUrlCatcher.h"

#include <QDesktopServices>

DesktopUrlCatcher::DesktopUrlCatcher(const QString& scheme) : m_scheme(scheme) {
    // Qt calls the slot by this name, so renaming open() must change the string too.
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

DesktopUrlCatcher::~DesktopUrlCatcher() {
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void DesktopUrlCatcher::open(const QUrl& url) {
    m_urls.append(url);
}
