#pragma once

#include <QString>

#include <optional>

namespace kit {

/// An error from a transport, a mapper or a store. There are no app-defined error codes:
/// `domain` names the layer that failed and `code` is that layer's own (HTTP status,
/// SQLite result code, network error...).
struct Error {
    QString domain;
    int code = 0;
    QString message;

    QString description() const {
        return message.isEmpty() ? QStringLiteral("%1 error %2").arg(domain).arg(code)
                                 : QStringLiteral("%1 (%2 %3)").arg(message, domain).arg(code);
    }
    bool operator==(const Error&) const = default;
};

/// What a rejected promise carries: an error, or nothing.
using Rejection = std::optional<Error>;

} // namespace kit
