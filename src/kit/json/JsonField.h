#pragma once

#include <optional>
#include <utility>

namespace kit {

/// A model property read from JSON, in one of three states: the key was absent, it was
/// present without a value (a JSON null, or a value that a transformer turned into nothing,
/// or a bad value the field was told to drop), or it carried a value.
template <class T> class JsonField {
public:
    enum class State { Absent, Null, Value };

    JsonField() = default;
    JsonField(T value) : m_state(State::Value), m_value(std::move(value)) {}
    static JsonField null() {
        JsonField f;
        f.m_state = State::Null;
        return f;
    }

    State state() const { return m_state; }
    bool isAbsent() const { return m_state == State::Absent; }
    bool isNull() const { return m_state == State::Null; }
    bool hasValue() const { return m_state == State::Value; }
    explicit operator bool() const { return hasValue(); }

    /// The value; throws std::bad_optional_access when there is none.
    const T& value() const { return m_value.value(); }
    T& value() { return m_value.value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const { return hasValue() ? *m_value : std::move(fallback); }
    /// The value, or nothing when absent or null.
    const std::optional<T>& optional() const { return m_value; }

    void set(T value) {
        m_state = State::Value;
        m_value = std::move(value);
    }
    void setNull() {
        m_state = State::Null;
        m_value.reset();
    }
    /// Back to absent.
    void reset() {
        m_state = State::Absent;
        m_value.reset();
    }

    bool operator==(const JsonField& other) const {
        return m_state == other.m_state && m_value == other.m_value;
    }

private:
    State m_state = State::Absent;
    std::optional<T> m_value;
};

} // namespace kit
