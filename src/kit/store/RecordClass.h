#pragma once

#include "kit/store/Record.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kit {

/// One declared column: its name (also the property's name) and how the record's value is
/// turned into its column form and back.
struct RecordColumn {
    QString name;
    std::function<SqlValue(const Record&)> get;
    std::function<void(Record&, const SqlValue&)> set;
};

namespace detail {

template <class V> struct IsOptional : std::false_type {};
template <class V> struct IsOptional<std::optional<V>> : std::true_type {};

template <class V> SqlValue toColumn(const Record& record, const QString& name, const V& value) {
    if constexpr (IsOptional<V>::value) {
        return value ? toColumn(record, name, *value) : SqlValue();
    } else if constexpr (std::is_same_v<V, SqlValue>) {
        return value;
    } else if constexpr (std::is_same_v<V, QDateTime>) {
        return value.isValid() ? record.columnValueForDate(name, value) : SqlValue();
    } else if constexpr (std::is_same_v<V, QUrl>) {
        return value.isEmpty() ? SqlValue() : SqlValue(value.toString(QUrl::FullyEncoded));
    } else if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, QByteArray> ||
                         std::is_arithmetic_v<V>) {
        return SqlValue(value);
    } else {
        static_assert(sizeof(V) == 0, "no column form for this property type");
    }
}

template <class V> V fromColumn(const Record& record, const QString& name, const SqlValue& value) {
    if constexpr (IsOptional<V>::value) {
        if (value.isNull())
            return std::nullopt;
        return fromColumn<typename V::value_type>(record, name, value);
    } else if constexpr (std::is_same_v<V, SqlValue>) {
        return value;
    } else if constexpr (std::is_same_v<V, QDateTime>) {
        return value.isNull() ? QDateTime() : record.dateForColumnValue(name, value);
    } else if constexpr (std::is_same_v<V, QUrl>) {
        return value.isNull() ? QUrl() : QUrl(value.toText());
    } else if constexpr (std::is_same_v<V, QString>) {
        return value.toText();
    } else if constexpr (std::is_same_v<V, QByteArray>) {
        return value.toBlob();
    } else if constexpr (std::is_same_v<V, bool>) {
        return value.toInteger() != 0;
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<V>(value.toReal());
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<V>(value.toInteger());
    } else {
        static_assert(sizeof(V) == 0, "no column form for this property type");
    }
}

} // namespace detail

/// A column read and written through a getter and a setter of record class T. The getter
/// gives the property value (a text, number, flag, date, URL, bytes, an optional of one of
/// these, or a ready SqlValue for a conversion of the class's own); the setter takes it.
/// Dates go through the record's date conversions; a missing value is NULL.
template <class T, class Getter, class Setter>
RecordColumn column(const QString& name, Getter getter, Setter setter) {
    using V = std::remove_cvref_t<std::invoke_result_t<Getter, const T&>>;
    RecordColumn c;
    c.name = name;
    c.get = [getter, name](const Record& record) {
        return detail::toColumn<V>(record, name,
                                   std::invoke(getter, static_cast<const T&>(record)));
    };
    c.set = [setter, name](Record& record, const SqlValue& value) {
        std::invoke(setter, static_cast<T&>(record), detail::fromColumn<V>(record, name, value));
    };
    return c;
}

/// The same for a getter and setter that are member functions: `field("title",
/// &Playlist::title, &Playlist::setTitle)`.
template <class T, class V, class W>
RecordColumn field(const QString& name, V (T::*getter)() const, void (T::*setter)(W)) {
    return column<T>(name, getter, setter);
}

/// The declaration of a record class: its table, its primary-key column and its columns.
/// Made once per class as a function-local static; binds to its table (the declared columns
/// that the table has, read with `PRAGMA table_info`) on first use after the database opens.
class RecordClass {
public:
    using Factory = std::shared_ptr<Record> (*)();

    RecordClass(QString table, QString keyColumn, Factory factory,
                std::vector<RecordColumn> columns);
    ~RecordClass();
    RecordClass(const RecordClass&) = delete;
    RecordClass& operator=(const RecordClass&) = delete;

    template <class T>
    static RecordClass make(QString table, QString keyColumn, std::vector<RecordColumn> columns) {
        return RecordClass(
            std::move(table), std::move(keyColumn),
            []() -> std::shared_ptr<Record> { return std::make_shared<T>(); }, std::move(columns));
    }

    const std::vector<RecordColumn>& columns() const { return m_columns; }
    int keyIndex() const { return m_keyIndex; }
    /// The notice object that stands for this class.
    const void* noticeObject() const { return this; }

private:
    friend class RecordStore;
    friend struct RecordStoreAccess;
    struct Binding;

    QString m_table;
    QString m_keyColumn;
    Factory m_factory;
    std::vector<RecordColumn> m_columns;
    int m_keyIndex = -1;
    std::unique_ptr<Binding> m_binding;
};

} // namespace kit
