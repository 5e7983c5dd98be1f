#pragma once

// The JSON-to-model mapper.
//
// A model is a plain copyable struct whose mapped properties are kit::JsonField<T> members
// and which describes them once, in a static `describe`:
//
//     struct ProgramAPIModelV1 : VLBaseAPIModel {
//         kit::JsonField<QString> identifier;
//         kit::JsonField<QString> name;
//         kit::JsonField<QUrl> artwork;
//         kit::JsonField<bool> purchased;
//         kit::JsonField<GuideAPIModelV1> guide;            // a nested model
//         kit::JsonField<QList<RoutineAPIModelV1>> routines; // a list of models
//
//         static void describe(kit::JsonMapping<ProgramAPIModelV1>& m) {
//             using Self = ProgramAPIModelV1;
//             VLBaseAPIModel::describe(m);               // createdAt, updatedAt
//             m.keyPath("createdAt", "created_at");      // re-key a property of the base
//             m.field(&Self::identifier, "identifier", "id", kit::JsonTransformers::integerText());
//             m.field(&Self::name, "name");              // reads the key "name"
//             m.field(&Self::artwork, "artwork", "artwork_url", kit::JsonTransformers::url());
//             m.field(&Self::purchased, "purchased", "purchase_status.purchased");
//             m.field(&Self::guide, "guide", {}, kit::JsonBadValue::ClearsField);
//             m.field(&Self::routines, "routines");
//         }
//     };
//
//     kit::JsonResult<ProgramAPIModelV1> r = kit::JsonMapper::model<ProgramAPIModelV1>(json);
//     if (!r.ok()) return reject(r.error());
//     QString id = r.value().identifier.valueOr(QString());
//
// Reading a field:
// - Its key path is the property's own name unless a key path is given; dots walk into nested
//   objects ("playlist.id"). A field marked not read (`notRead`) is skipped.
// - An absent key, or an absent object on the way, leaves the field absent.
// - A JSON null or a non-object on the way ("playlist": null for "playlist.id") is a bad value.
// - With a transformer, the present value (a JSON null included) goes through it: a value
//   sets the field, nothing makes it null, an error is a bad value.
// - Without one, a JSON null makes the field null (a flag or a number reads it as 0 through
//   `valueOr`). Values of the wrong JSON type are bad values. Plain types: bool; int and
//   qint64 (whole numbers only, exact over 64 bits); double; QString; QJsonValue,
//   QJsonObject, QJsonArray, QVariant, QVariantMap, QVariantList; a nested model (a JSON
//   object); QList of a model (a JSON array) and QMap<QString, model> (a JSON object of
//   models), both failing as a whole when one element fails.
// - A bad value fails the whole model with an error (the default) or, for a field declared
//   with JsonBadValue::ClearsField, only makes that field null.
//
// Writing (JsonMapper::toJson) is the reverse: absent fields are left out, null fields are
// written as null, values through the transformer's `toJson` or as their plain JSON form.
//
// Mapping errors have the domain JsonMapper::errorDomain() and a JsonMapper::ErrorCode; the
// message names the key path ("routines[2]: guide: name: expected text").

#include "kit/core/Error.h"
#include "kit/json/JsonField.h"
#include "kit/json/JsonResult.h"
#include "kit/json/JsonTransformer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace kit {

/// What a bad value of a field does to the model being read.
enum class JsonBadValue {
    FailsModel,  ///< the whole model fails with the error
    ClearsField, ///< only this field becomes null
};

template <class M> class JsonMapping;

/// A type the mapper can read as a nested model.
template <class M>
concept JsonModel = std::default_initializable<M> && std::copyable<M> &&
    requires(JsonMapping<M>& mapping) {
    M::describe(mapping);
};

namespace detail {

/// Where a key path led.
struct JsonLookup {
    enum class Outcome { Absent, Found, BlockedPath };
    Outcome outcome = Outcome::Absent;
    QJsonValue value;
    QString blockedAt; ///< the part of the path that was null or not an object
};

/// `keys`: the key path split at its dots.
JsonLookup lookUpKeyPath(const QJsonObject& object, const QStringList& keys);
void setAtKeyPath(QJsonObject& object, const QString& keyPath, const QJsonValue& value);
Error mappingError(int code, const QString& where, const QString& reason);

template <class X> struct IsQList : std::false_type {};
template <class X> struct IsQList<QList<X>> : std::true_type { using Element = X; };
template <class X> struct IsModelMap : std::false_type {};
template <class X> struct IsModelMap<QMap<QString, X>> : std::true_type { using Element = X; };

/// Types read and written without a transformer (see the header comment).
template <class T> constexpr bool isPlainJson() {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, qint64> ||
                  std::is_same_v<T, double> || std::is_same_v<T, QString> ||
                  std::is_same_v<T, QJsonValue> || std::is_same_v<T, QJsonObject> ||
                  std::is_same_v<T, QJsonArray> || std::is_same_v<T, QVariant> ||
                  std::is_same_v<T, QVariantMap> || std::is_same_v<T, QVariantList>)
        return true;
    else if constexpr (IsQList<T>::value)
        return JsonModel<typename IsQList<T>::Element>;
    else if constexpr (IsModelMap<T>::value)
        return JsonModel<typename IsModelMap<T>::Element>;
    else
        return JsonModel<T>;
}

} // namespace detail

/// Reads and writes models; see the comment at the top of this header.
class JsonMapper {
public:
    enum ErrorCode {
        NotAnObject = 1, ///< a model was asked of a JSON value that is not an object
        NotAnArray = 2,  ///< a list of models was asked of a JSON value that is not an array
        BadValue = 3,    ///< a field held a value it cannot take
        NotJson = 4,     ///< bytes that do not parse as JSON
    };
    static QString errorDomain() { return QStringLiteral("kit.json"); }

    /// Parses JSON text (an object or an array).
    static JsonResult<QJsonValue> parse(const QByteArray& data);

    template <JsonModel M> static JsonResult<M> model(const QJsonValue& json);
    /// A list of models from a JSON array; one element that fails fails the list.
    template <JsonModel M> static JsonResult<QList<M>> models(const QJsonValue& json);

    template <JsonModel M> static QJsonObject toJson(const M& model);
    template <JsonModel M> static QJsonArray toJson(const QList<M>& models);

    /// Plain (untransformed) reading and writing of one value; see the header comment.
    template <class T> static JsonResult<T> readValue(const QJsonValue& json);
    template <class T> static QJsonValue writeValue(const T& value);
};

/// The properties of model M; built once per model type from M::describe.
template <class M> class JsonMapping {
public:
    /// Declares a property of a plain type, read from `keyPath` (empty: the property's own
    /// name). Declaring the same name again replaces the earlier declaration, so a model may
    /// re-declare a property of its base.
    template <class T, class Owner>
    JsonMapping& field(JsonField<T> Owner::*member, const QString& name,
                       const QString& keyPath = QString(),
                       JsonBadValue onBadValue = JsonBadValue::FailsModel) {
        static_assert(detail::isPlainJson<T>(), "give this field a transformer");
        return add(member, name, keyPath, JsonTransformer<T>{}, onBadValue);
    }

    /// Declares a property read and written through a transformer.
    template <class T, class Owner>
    JsonMapping& field(JsonField<T> Owner::*member, const QString& name, const QString& keyPath,
                       std::type_identity_t<JsonTransformer<T>> transformer,
                       JsonBadValue onBadValue = JsonBadValue::FailsModel) {
        Q_ASSERT(transformer);
        return add(member, name, keyPath, std::move(transformer), onBadValue);
    }

    /// Gives a declared property another key path.
    JsonMapping& keyPath(const QString& name, const QString& keyPath) {
        if (Property* p = find(name)) {
            p->setKeyPath(keyPath);
            p->skipped = false;
        }
        return *this;
    }

    /// A declared property that is neither read nor written.
    JsonMapping& notRead(const QString& name) {
        if (Property* p = find(name))
            p->skipped = true;
        return *this;
    }

    /// The key path a property reads, or nothing when it is not read (or not declared).
    std::optional<QString> keyPathOf(const QString& name) const {
        for (const auto& p : m_properties) {
            if (p.name == name && !p.skipped)
                return p.keyPath;
        }
        return std::nullopt;
    }

    static const JsonMapping& shared() {
        static const JsonMapping mapping = [] {
            JsonMapping m;
            M::describe(m);
            return m;
        }();
        return mapping;
    }

    JsonResult<M> read(const QJsonObject& object) const {
        M model;
        for (const auto& p : m_properties) {
            if (p.skipped)
                continue;
            const detail::JsonLookup found = detail::lookUpKeyPath(object, p.keys);
            Rejection error;
            if (found.outcome == detail::JsonLookup::Outcome::Absent)
                continue;
            if (found.outcome == detail::JsonLookup::Outcome::BlockedPath)
                error = JsonTransformers::badValue(
                    QStringLiteral("\"%1\" is not an object").arg(found.blockedAt));
            else
                error = p.read(found.value, model);
            if (!error)
                continue;
            if (p.onBadValue == JsonBadValue::FailsModel)
                return detail::mappingError(error->code, p.keyPath, error->message);
            p.clear(model);
        }
        return model;
    }

    QJsonObject write(const M& model) const {
        QJsonObject object;
        for (const auto& p : m_properties) {
            if (p.skipped)
                continue;
            if (auto value = p.write(model))
                detail::setAtKeyPath(object, p.keyPath, *value);
        }
        return object;
    }

private:
    struct Property {
        QString name;
        QString keyPath;
        QStringList keys; ///< the key path split at its dots, once
        bool skipped = false;
        JsonBadValue onBadValue = JsonBadValue::FailsModel;
        std::function<Rejection(const QJsonValue&, M&)> read;
        std::function<std::optional<QJsonValue>(const M&)> write;
        /// A cleared field is null: the key was there, its value was not usable.
        std::function<void(M&)> clear;

        void setKeyPath(const QString& path) {
            keyPath = path;
            keys = path.split(QLatin1Char('.'));
        }
    };

    template <class T, class Owner>
    JsonMapping& add(JsonField<T> Owner::*member, const QString& name, const QString& keyPath,
                     JsonTransformer<T> transformer, JsonBadValue onBadValue) {
        static_assert(std::is_base_of_v<Owner, M>, "the field must belong to the model");
        JsonField<T> M::*field = member;
        Property property;
        property.name = name;
        property.setKeyPath(keyPath.isEmpty() ? name : keyPath);
        property.onBadValue = onBadValue;
        property.clear = [field](M& model) { (model.*field).setNull(); };
        property.read = [field, transformer](const QJsonValue& json, M& model) -> Rejection {
            JsonField<T>& target = model.*field;
            if (transformer) {
                JsonResult<T> r = transformer.fromJson(json);
                if (!r.ok())
                    return r.error();
                if (r.hasValue())
                    target.set(std::move(r).value());
                else
                    target.setNull();
                return std::nullopt;
            }
            if constexpr (detail::isPlainJson<T>()) {
                if (json.isNull()) {
                    target.setNull();
                    return std::nullopt;
                }
                JsonResult<T> r = JsonMapper::readValue<T>(json);
                if (!r.ok())
                    return r.error();
                target.set(std::move(r).value());
            }
            return std::nullopt;
        };
        property.write = [field, transformer](const M& model) -> std::optional<QJsonValue> {
            const JsonField<T>& source = model.*field;
            if (source.isAbsent())
                return std::nullopt;
            if (transformer && transformer.toJson)
                return transformer.toJson(source.optional());
            if (source.isNull())
                return QJsonValue();
            if constexpr (detail::isPlainJson<T>())
                return JsonMapper::writeValue<T>(source.value());
            return std::nullopt;
        };
        if (Property* existing = find(name))
            *existing = std::move(property);
        else
            m_properties.push_back(std::move(property));
        return *this;
    }

    Property* find(const QString& name) {
        for (auto& p : m_properties) {
            if (p.name == name)
                return &p;
        }
        return nullptr;
    }

    std::vector<Property> m_properties;
};

template <JsonModel M> JsonResult<M> JsonMapper::model(const QJsonValue& json) {
    if (!json.isObject())
        return detail::mappingError(NotAnObject, QString(), QStringLiteral("expected an object"));
    return JsonMapping<M>::shared().read(json.toObject());
}

template <JsonModel M> JsonResult<QList<M>> JsonMapper::models(const QJsonValue& json) {
    if (!json.isArray())
        return detail::mappingError(NotAnArray, QString(), QStringLiteral("expected an array"));
    const QJsonArray array = json.toArray();
    QList<M> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        JsonResult<M> element = model<M>(array.at(i));
        if (!element.ok()) {
            const Error e = element.error();
            return detail::mappingError(e.code, QStringLiteral("[%1]").arg(i), e.message);
        }
        result.append(std::move(element).value());
    }
    return result;
}

template <JsonModel M> QJsonObject JsonMapper::toJson(const M& model) {
    return JsonMapping<M>::shared().write(model);
}

template <JsonModel M> QJsonArray JsonMapper::toJson(const QList<M>& models) {
    QJsonArray array;
    for (const M& m : models)
        array.append(toJson(m));
    return array;
}

template <class T> JsonResult<T> JsonMapper::readValue(const QJsonValue& json) {
    const auto wrongType = [](const char* expected) {
        return JsonTransformers::badValue(
            QStringLiteral("expected %1").arg(QLatin1String(expected)));
    };
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.isBool())
            return wrongType("a flag");
        return json.toBool();
    } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>) {
        // Whole numbers only; Qt keeps them exact as 64-bit integers.
        const qint64 a = json.toInteger(0);
        if (!json.isDouble() || a != json.toInteger(1))
            return wrongType("a whole number");
        if constexpr (std::is_same_v<T, int>) {
            if (a < std::numeric_limits<int>::min() || a > std::numeric_limits<int>::max())
                return wrongType("a whole number in the 32-bit range");
        }
        return static_cast<T>(a);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!json.isDouble())
            return wrongType("a number");
        return json.toDouble();
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!json.isString())
            return wrongType("text");
        return json.toString();
    } else if constexpr (std::is_same_v<T, QJsonValue>) {
        return json;
    } else if constexpr (std::is_same_v<T, QVariant>) {
        return json.toVariant();
    } else if constexpr (std::is_same_v<T, QJsonObject> || std::is_same_v<T, QVariantMap>) {
        if (!json.isObject())
            return wrongType("an object");
        if constexpr (std::is_same_v<T, QJsonObject>)
            return json.toObject();
        else
            return json.toObject().toVariantMap();
    } else if constexpr (std::is_same_v<T, QJsonArray> || std::is_same_v<T, QVariantList>) {
        if (!json.isArray())
            return wrongType("an array");
        if constexpr (std::is_same_v<T, QJsonArray>)
            return json.toArray();
        else
            return json.toArray().toVariantList();
    } else if constexpr (JsonModel<T>) {
        if (!json.isObject())
            return wrongType("an object");
        return model<T>(json);
    } else if constexpr (detail::IsQList<T>::value) {
        static_assert(JsonModel<typename detail::IsQList<T>::Element>,
                      "plain lists are read as QJsonArray or QVariantList");
        return models<typename detail::IsQList<T>::Element>(json);
    } else if constexpr (detail::IsModelMap<T>::value) {
        using Element = typename detail::IsModelMap<T>::Element;
        if (!json.isObject())
            return wrongType("an object");
        const QJsonObject members = json.toObject();
        T result;
        for (auto it = members.begin(); it != members.end(); ++it) {
            JsonResult<Element> element = model<Element>(it.value());
            if (!element.ok())
                return detail::mappingError(element.error().code, it.key(),
                                            element.error().message);
            result.insert(it.key(), std::move(element).value());
        }
        return result;
    } else {
        static_assert(detail::isPlainJson<T>(), "give this field a transformer");
        return std::nullopt;
    }
}

template <class T> QJsonValue JsonMapper::writeValue(const T& value) {
    if constexpr (std::is_same_v<T, QVariant>) {
        return QJsonValue::fromVariant(value);
    } else if constexpr (std::is_same_v<T, QVariantMap>) {
        return QJsonObject::fromVariantMap(value);
    } else if constexpr (std::is_same_v<T, QVariantList>) {
        return QJsonArray::fromVariantList(value);
    } else if constexpr (JsonModel<T>) {
        return toJson(value);
    } else if constexpr (detail::IsQList<T>::value) {
        return toJson(value);
    } else if constexpr (detail::IsModelMap<T>::value) {
        QJsonObject members;
        for (auto it = value.begin(); it != value.end(); ++it)
            members.insert(it.key(), toJson(it.value()));
        return members;
    } else {
        return QJsonValue(value);
    }
}

} // namespace kit
