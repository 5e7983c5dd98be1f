#pragma once

#include "Services/API/APIRequestManager.h"

#include "kit/core/Promise.h"
#include "kit/json/JsonResult.h"
#include "kit/net/HttpClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// The frame of every call to the studio's REST API (version 1): request clients carrying
/// the app's headers, full URLs on the configured endpoint, the check of the reply envelope,
/// and the two ways API methods settle their promises. Keeps no state.
class APIHelper {
public:
    /// The media type of version 1 of the API, sent as "ACCEPT".
    static inline const QByteArray MediaType = "application/vnd.vortelane-v1+json";

    /// A new request client for the device's current locale (the version is always 1).
    static APIRequestManager managerWithVersion(int version);
    /// A new request client with the headers, in this order: "TOKEN" (the stored account's
    /// token, left out when there is none or it cannot be decrypted or is empty; read off the
    /// main thread, and the client's requests wait for it), "ACCEPT",
    /// "CONTENT_TYPE", "CUSTOMER" (left out when the brand has no identifier for the
    /// configured endpoint), "MOBILE_BUILD", "MOBILE_VERSION" (each left out when missing) and
    /// "MOBILE_LANGUAGE" (the locale's identifier, "en" for the "C" locale; the current locale
    /// when none is given).
    static APIRequestManager managerWithVersionLocale(int version,
                                                      const std::optional<QLocale>& locale);

    /// The full URL of an API path on the configured endpoint: "https://" or "http://", the
    /// endpoint's host and the path, joined as they are. An empty URL when no endpoint is
    /// configured (a request to it fails without going out).
    static QUrl urlForResource(const QString& path);

    /// Text made into exactly one path segment, percent-encoded so that it can neither add a
    /// segment nor a query nor a fragment; nothing for empty text, "." and "..".
    static std::optional<QString> pathSegment(const QString& text);

    /// validResponse with no type asked for "response".
    static bool validResponse(const QJsonValue& reply);
    /// A JSON object whose "result" is a JSON number or boolean that is not zero or false
    /// and, when a type is asked for, whose "response" is of that type (an object or an
    /// array).
    static bool validResponse(const QJsonValue& reply,
                              std::optional<QJsonValue::Type> expectsResponseType);

    /// True when the client carries no "TOKEN" or an empty one (a token still being read
    /// counts as none: wait for the client's headersReady first).
    static bool isUnauthenticatedRequest(const APIRequestManager& manager);

    /// The current brand's customer identifier for the configured endpoint, when it has one.
    static std::optional<QString> customerIdentifier();

    /// What a failed transfer does to the promise of an API method.
    enum class TransportFailure {
        RejectsWithError,   ///< separate success and failure handlers: the client's error
        RejectsWithNothing, ///< one handler for both outcomes: nothing
    };

    /// Settles a new promise from a request: a failed transfer rejects as `onFailure` says; a
    /// reply that is not valid rejects with nothing; a valid reply goes to `map`, whose error
    /// rejects with that error, whose nothing rejects with nothing and whose value fulfils.
    template <class T>
    static kit::Promise<T> settle(const kit::Promise<kit::HttpResponse>& request,
                                  TransportFailure onFailure,
                                  std::function<kit::JsonResult<T>(const QJsonObject&)> map) {
        kit::Promise<T> promise;
        request.whenSettled([request, promise, onFailure, map = std::move(map)] {
            if (request.isRejected()) {
                promise.reject(onFailure == TransportFailure::RejectsWithError ? request.error()
                                                                               : kit::Rejection());
                return;
            }
            const QJsonValue reply = replyJson(request.value());
            if (!validResponse(reply)) {
                promise.reject();
                return;
            }
            kit::JsonResult<T> mapped = map(reply.toObject());
            if (!mapped.ok())
                promise.reject(mapped.error());
            else if (!mapped.hasValue())
                promise.reject();
            else
                promise.fulfil(std::move(mapped).value());
        });
        return promise;
    }

    /// The decoded reply of a transfer that succeeded (undefined when there is none).
    static QJsonValue replyJson(const kit::HttpResponse& response);
};
