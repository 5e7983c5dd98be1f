#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace kit {

/// One SQLite value: NULL, a 64-bit integer, a real, text or a blob. Records are compared,
/// written and read in this form (the column form).
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : m_value(static_cast<qint64>(v)) {}
    SqlValue(unsigned v) : m_value(static_cast<qint64>(v)) {}
    SqlValue(long v) : m_value(static_cast<qint64>(v)) {}
    SqlValue(long long v) : m_value(static_cast<qint64>(v)) {}
    /// Stored as the signed integer of the same 64 bits.
    SqlValue(unsigned long v) : m_value(static_cast<qint64>(v)) {}
    SqlValue(unsigned long long v) : m_value(static_cast<qint64>(v)) {}
    SqlValue(bool v) : m_value(static_cast<qint64>(v ? 1 : 0)) {}
    SqlValue(double v) : m_value(v) {}
    /// A null QString is NULL.
    SqlValue(const QString& v) {
        if (!v.isNull())
            m_value = v;
    }
    SqlValue(QString&& v) {
        if (!v.isNull())
            m_value = std::move(v);
    }
    SqlValue(const char* v) : SqlValue(QString::fromUtf8(v)) {}
    /// A null QByteArray is NULL; an empty, non-null one is an empty blob.
    SqlValue(const QByteArray& v) {
        if (!v.isNull())
            m_value = v;
    }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    /// The value read as an integer (a real is truncated, text is parsed, NULL is 0).
    qint64 toInteger() const;
    /// The value read as a real (text is parsed, NULL is 0).
    double toReal() const;
    /// The value as text (numbers in decimal, NULL as a null QString).
    QString toText() const;
    QByteArray toBlob() const;

    /// Direct access for the binding code; only valid for the matching type.
    const QString& text() const { return std::get<QString>(m_value); }
    const QByteArray& blob() const { return std::get<QByteArray>(m_value); }
    qint64 integer() const { return std::get<qint64>(m_value); }
    double real() const { return std::get<double>(m_value); }

    /// Exact equality: same type and same value (1 and 1.0 differ, as do '' and NULL).
    bool operator==(const SqlValue& other) const = default;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};

} // namespace kit
