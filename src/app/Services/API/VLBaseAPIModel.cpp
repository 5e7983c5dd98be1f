#include "Services/API/VLBaseAPIModel.h"

kit::JsonTransformer<QDateTime> VLBaseAPIModel::_dateTransformer() {
    auto transformer = kit::JsonTransformers::iso8601Date(QTimeZone::systemTimeZone());
    // Written with a formatter made for the conversion, so a change of the device's zone counts.
    transformer.toJson = [](const std::optional<QDateTime>& date) -> QJsonValue {
        const QString text = date ? dateFormatter().stringFromDate(*date) : QString();
        return text.isNull() ? QJsonValue() : QJsonValue(text);
    };
    return transformer;
}

kit::Iso8601 VLBaseAPIModel::dateFormatter() {
    return kit::Iso8601(QTimeZone::systemTimeZone());
}

kit::JsonTransformer<QColor> VLBaseAPIModel::_hexColorTransformer() {
    return kit::JsonTransformers::cssColor();
}
