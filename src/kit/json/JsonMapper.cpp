/*
 * Parses bytes into a JSON value and gives the model mapping its key-path helpers for reading,
 * writing and wording errors. A lookup keeps an absent key apart from a blocked path, because the
 * mapping leaves the field alone for the first and handles the second as a bad value. Error
 * locations grow from the inside out, as enclosing levels put their key or index in front.
 */
#include "kit/json/JsonMapper.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kit {

JsonResult<QJsonValue> JsonMapper::parse(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return detail::mappingError(
            NotJson, QString(),
            QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

namespace detail {

JsonLookup lookUpKeyPath(const QJsonObject& object, const QStringList& keys) {
    if (keys.size() == 1) { // the usual case: a key of the object itself
        const auto it = object.constFind(keys.front());
        if (it == object.constEnd())
            return {};
        return {JsonLookup::Outcome::Found, it.value(), QString()};
    }
    QJsonObject current = object;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto it = current.constFind(keys.at(i));
        if (it == current.constEnd())
            return {};
        const QJsonValue value = it.value();
        if (i == keys.size() - 1)
            return {JsonLookup::Outcome::Found, value, QString()};
        // A null on the way blocks the path: "playlist.id" over {"playlist": null} reports
        // "playlist", while a null at the last key is Found.
        if (!value.isObject())
            return {JsonLookup::Outcome::BlockedPath, QJsonValue(),
                    keys.mid(0, i + 1).join(QLatin1Char('.'))};
        current = value.toObject();
    }
    return {};
}

namespace {

void setAt(QJsonObject& object, const QStringList& keys, qsizetype index, const QJsonValue& value) {
    const QString& key = keys.at(index);
    if (index == keys.size() - 1) {
        object.insert(key, value);
        return;
    }
    // A missing or non-object value becomes an empty object; an existing object keeps its members,
    // so writing "a.b" and then "a.c" keeps both.
    QJsonObject inner = object.value(key).toObject();
    setAt(inner, keys, index + 1, value);
    // The nested object is a copy, so the change is lost unless it is put back.
    object.insert(key, inner);
}

} // namespace

void setAtKeyPath(QJsonObject& object, const QString& keyPath, const QJsonValue& value) {
    setAt(object, keyPath.split(QLatin1Char('.')), 0, value);
}

Error mappingError(int code, const QString& where, const QString& reason) {
    QString message = reason;
    // An index joins its key directly: "routines" and "[2]: expected text" give "routines[2]:
    // expected text".
    if (!where.isEmpty())
        message = reason.startsWith(QLatin1Char('[')) ? where + reason
                                                      : where + QStringLiteral(": ") + reason;
    return Error{JsonMapper::errorDomain(), code, message};
}

} // namespace detail

} // namespace kit
