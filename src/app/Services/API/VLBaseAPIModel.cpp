#include "Services/API/VLBaseAPIModel.h"

kit::JsonTransformer<QDateTime> VLBaseAPIModel::_dateTransformer() {
    return {[](const QJsonValue& json) -> kit::JsonResult<QDateTime> {
                if (json.isNull())
                    return std::nullopt;
                if (!json.isString())
                    return kit::JsonTransformers::badValue(QStringLiteral("expected date text"));
                if (auto date = dateFormatter().dateFromString(json.toString()))
                    return *date;
                return kit::JsonTransformers::badValue(
                    QStringLiteral("not an ISO-8601 date with time: \"%1\"")
                        .arg(json.toString().left(64)));
            },
            [](const std::optional<QDateTime>& date) -> QJsonValue {
                return date ? QJsonValue(dateFormatter().stringFromDate(*date)) : QJsonValue();
            }};
}

kit::Iso8601 VLBaseAPIModel::dateFormatter() {
    return kit::Iso8601(QTimeZone::systemTimeZone());
}

kit::JsonTransformer<QColor> VLBaseAPIModel::_hexColorTransformer() {
    return kit::JsonTransformers::cssColor();
}
