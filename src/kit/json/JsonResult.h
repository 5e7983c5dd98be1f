#pragma once

#include "kit/core/Error.h"

#include <optional>
#include <utility>

namespace kit {

/// The outcome of reading JSON: a value, nothing, or an error.
/// Transformers may answer any of the three; the mapper answers a value or an error.
template <class T> class JsonResult {
public:
    JsonResult(T value) : m_value(std::move(value)) {}
    JsonResult(std::optional<T> value) : m_value(std::move(value)) {}
    JsonResult(std::nullopt_t) {}
    JsonResult(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    bool hasValue() const { return m_value.has_value(); }
    explicit operator bool() const { return ok() && hasValue(); }

    /// The value; throws std::bad_optional_access when there is none.
    const T& value() const& { return m_value.value(); }
    T&& value() && { return std::move(m_value).value(); }

    /// The error of a failed result (an empty error when there is none).
    Error error() const { return m_error.value_or(Error{}); }
    /// The error as a promise rejection (nothing when the result did not fail).
    const Rejection& rejection() const { return m_error; }

private:
    std::optional<T> m_value;
    Rejection m_error;
};

} // namespace kit
