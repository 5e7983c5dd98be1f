#pragma once

#include "kit/core/Iso8601.h"
#include "kit/json/JsonMapper.h"

#include <QColor>
#include <QDateTime>

/// The base of the JSON models of API replies (named after their record with the suffix
/// APIModelV1). It carries the server's creation and update times and the two value
/// transformers for ISO-8601 dates and CSS hex colours.
///
/// The base declares `createdAt` and `updatedAt` with the date transformer under their own
/// names and maps no key; a model whose JSON has them names their keys:
///
///     static void describe(kit::JsonMapping<AccountAPIModelV1>& m) {
///         VLBaseAPIModel::describe(m);
///         m.keyPath("createdAt", "created_at").keyPath("updatedAt", "updated_at");
///         ...
///     }
class VLBaseAPIModel {
public:
    kit::JsonField<QDateTime> createdAt;
    kit::JsonField<QDateTime> updatedAt;

    template <class M> static void describe(kit::JsonMapping<M>& m) {
        m.field(&VLBaseAPIModel::createdAt, QStringLiteral("createdAt"), QString(),
                _dateTransformer());
        m.field(&VLBaseAPIModel::updatedAt, QStringLiteral("updatedAt"), QString(),
                _dateTransformer());
    }

    /// ISO-8601 text with date and time to the instant it names; written back in the device's
    /// time zone ("2014-12-01T10:05:00+0100", "Z" in UTC). Text it cannot read fails the model.
    static kit::JsonTransformer<QDateTime> _dateTransformer();
    /// A new ISO-8601 formatter with time, writing in the device's time zone.
    static kit::Iso8601 dateFormatter();
    /// CSS hex colour text to colour and back: null and empty text read as opaque black;
    /// text with characters that are not hexadecimal digits fails the model.
    static kit::JsonTransformer<QColor> _hexColorTransformer();
};
