#include "Services/API/APIRequestManager.h"

#include <QJsonValue>

#include <algorithm>
#include <memory>

const QStringList& APIRequestManager::acceptableContentTypes() {
    static const QStringList types = {QStringLiteral("application/json"),
                                      QStringLiteral("text/json"),
                                      QStringLiteral("text/javascript")};
    return types;
}

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

kit::HttpHeaders APIRequestManager::headers() const {
    kit::HttpHeaders out = m_headers;
    fillIn(out);
    return out;
}

// A pending, rejected, absent or empty value removes the placeholder, so no empty header goes out.
// isFulfilled is tested first, so value() is read only from a fulfilled promise.
void APIRequestManager::fillIn(kit::HttpHeaders& headers) const {
    for (const auto& [name, value] : m_pending) {
        const bool known = value.isFulfilled() && value.value() && !value.value()->isEmpty();
        // Runs backwards because removeAt shifts the later entries down, which would make a
        // forward loop skip one.
        for (qsizetype i = headers.size() - 1; i >= 0; --i) {
            if (!sameName(headers[i].first, name))
                continue;
            if (known)
                headers[i].second = *value.value();
            else
                headers.removeAt(i);
        }
    }
}

std::optional<QByteArray> APIRequestManager::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers()) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

// Drops the name from both lists, so an old promise cannot overwrite the new value later. A header
// set again moves to the end of the order.
void APIRequestManager::setHeader(const QByteArray& name, const std::optional<QByteArray>& value) {
    m_headers.removeIf([&](const kit::HttpHeader& h) { return sameName(h.first, name); });
    m_pending.removeIf([&](const auto& p) { return sameName(p.first, name); });
    if (value)
        m_headers.append({name, *value});
}

void APIRequestManager::setHeaderLater(const QByteArray& name, const PendingHeader& value) {
    // An empty value rather than nullopt: nullopt would append no placeholder, and fillIn would
    // have no entry to fill.
    setHeader(name, QByteArray());
    m_pending.append({name, value});
}

kit::Promise<void> APIRequestManager::headersReady() const {
    QList<PendingHeader> waiting;
    for (const auto& [name, value] : m_pending)
        if (value.isPending())
            waiting.append(value);
    if (waiting.isEmpty())
        return kit::Promise<void>::resolved();
    kit::Promise<void> ready;
    // Counts down across the callbacks, which share it and may run after this method returns. With
    // two pending headers it goes 2, 1, 0 and the last one fulfils; a rejection counts as well, so
    // a failed token read does not hold requests back.
    auto left = std::make_shared<qsizetype>(waiting.size());
    for (const auto& value : waiting)
        value.whenSettled([ready, left] {
            if (--*left == 0)
                ready.fulfil();
        });
    return ready;
}

kit::Promise<kit::HttpResponse> APIRequestManager::GET(const QUrl& url,
                                                       const Parameters& parameters) const {
    kit::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = m_headers;
    if (!parameters.isEmpty())
        request.setQuery(parameters);
    return send(std::move(request));
}

kit::Promise<kit::HttpResponse> APIRequestManager::POST(const QUrl& url,
                                                        const QJsonObject& parameters) const {
    kit::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = m_headers;
    request.setJsonBody(QJsonValue(parameters));
    return send(std::move(request));
}

kit::Promise<kit::HttpResponse> APIRequestManager::send(kit::HttpRequest request) const {
    if (!request.url.isValid() || request.url.host().isEmpty())
        return kit::Promise<kit::HttpResponse>::rejected(
            kit::Error{QStringLiteral("com.vortelane.api"), 0,
                       QStringLiteral("No API endpoint is configured")});
    request.acceptableContentTypes = acceptableContentTypes();
    request.expectJson = true;
    if (std::none_of(m_pending.cbegin(), m_pending.cend(),
                     [](const auto& pending) { return pending.second.isPending(); })) {
        // Every header is known: out at once.
        fillIn(request.headers);
        return kit::HttpClient::shared().send(std::move(request));
    }
    // Goes out once the headers given later are known, with them in their places.
    return headersReady().then([manager = *this, request = std::move(request)]() mutable {
        manager.fillIn(request.headers);
        return kit::HttpClient::shared().send(std::move(request));
    });
}
