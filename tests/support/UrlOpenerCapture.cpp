/*
 * The installed hook captures this object, so the destructor must clear it.
 */
#include "support/UrlOpenerCapture.h"

#include "kit/ui/UrlOpener.h"

UrlOpenerCapture::UrlOpenerCapture() {
    kit::UrlOpener::setHook([this](const QUrl& url) {
        m_urls.append(url);
        return true;
    });
}

UrlOpenerCapture::~UrlOpenerCapture() {
    kit::UrlOpener::setHook({});
}
