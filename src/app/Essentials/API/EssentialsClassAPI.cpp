/*
 * Turns four class requests into promises of unsaved record objects. A call builds a version 1
 * request manager, issues a GET and gives APIHelper::settle a lambda that maps the reply. Mapping
 * keeps one order: JSON to API models, then the id check, then conversion to records. The two
 * dated queries differ only in the offset field and order they pass to fetchSummaries, and list
 * replies end in summariesOf. The lambdas capture nothing, so they don't need the
 * EssentialsClassAPI object to outlive the request.
 */
#include "Essentials/API/EssentialsClassAPI.h"

#include "Essentials/API/EssentialsPath.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsClassSummaryAPIModelV1.h"
#include "Services/API/APIHelper.h"
#include "Services/Storage/VLRecord.h"

namespace {

using Summaries = EssentialsClassAPI::Summaries;

const QString Response = QStringLiteral("response");

// Maps a list all or nothing: a mapping error or one entry without an id discards the summaries
// gathered so far, so callers never get a list with silent gaps. An empty model list is a success
// with no summaries.
kit::JsonResult<Summaries> summariesOf(const QJsonValue& classes) {
    auto models = kit::JsonMapper::models<EssentialsClassSummaryAPIModelV1>(classes);
    if (!models.ok())
        return models.error();
    Summaries summaries;
    summaries.reserve(models.value().size());
    for (const auto& model : models.value()) {
        if (const auto missing = model.missingIdentifier())
            return *missing;
        summaries.append(model.classModel());
    }
    return summaries;
}

} // namespace

kit::Promise<std::shared_ptr<EssentialsClass>>
EssentialsClassAPI::v1_fetchClass(const QString& identifier) {
    using Result = std::shared_ptr<EssentialsClass>;
    // The identifier is joined to the path as it stands, so "12" gives "/essentials/classes/12",
    // while "12/archived" or empty text would address another resource and stops here.
    if (!EssentialsPath::isDecimalIdentifier(identifier))
        return kit::Promise<Result>::rejected();
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<Result>(
        manager.GET(APIHelper::urlForResource(ClassesPath + QLatin1Char('/') + identifier)),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<Result> {
            auto model =
                kit::JsonMapper::model<EssentialsClassDetailAPIModelV1>(reply.value(Response));
            if (!model.ok())
                return model.error();
            // A std::nullopt from missingIdentifier means nothing is missing, whereas std::nullopt
            // returned as a JsonResult rejects with nothing.
            if (const auto missing = model.value().missingIdentifier())
                return *missing;
            return model.value().classModel();
        });
}

kit::Promise<Summaries>
EssentialsClassAPI::v1_fetchClassSummariesUpdatedAfter(const QDateTime& date, quint64 limit) {
    return fetchSummaries(QStringLiteral("updated_at"), date, QStringLiteral("newer"), limit);
}

kit::Promise<Summaries>
EssentialsClassAPI::v1_fetchClassSummariesReleasedBefore(const QDateTime& date, quint64 limit) {
    return fetchSummaries(QStringLiteral("release_date"), date, QStringLiteral("older"), limit);
}

kit::Promise<Summaries> EssentialsClassAPI::fetchSummaries(const QString& offsetField,
                                                           const QDateTime& date,
                                                           const QString& order, quint64 limit) {
    APIRequestManager::Parameters parameters = {
        {QStringLiteral("offset_field"), offsetField},
        {QStringLiteral("offset_time"), VLRecord::dateText(date)},
        {QStringLiteral("order"), order}};
    // Zero stands for no limit, so the parameter is left out and "0" is never sent.
    if (limit != 0)
        parameters.append({QStringLiteral("limit"), QString::number(limit)});
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<Summaries>(
        manager.GET(APIHelper::urlForResource(ClassesPath), parameters),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<Summaries> {
            // Checked before toObject(), which returns an empty object for any other type and
            // would make a malformed response look like one that merely lacks "classes".
            if (!APIHelper::validResponse(reply, QJsonValue::Object))
                return std::nullopt;
            return summariesOf(reply.value(Response).toObject().value(QStringLiteral("classes")));
        });
}

kit::Promise<Summaries> EssentialsClassAPI::v1_fetchArchivedClasses() {
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<Summaries>(
        manager.GET(APIHelper::urlForResource(ArchivedClassesPath)),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<Summaries> {
            const QJsonValue response = reply.value(Response);
            // An absent "response" is mapped as an undefined list, just like an object without
            // "classes". A response that is present but not an object, JSON null included, rejects
            // with nothing.
            if (response.isUndefined())
                return summariesOf(QJsonValue(QJsonValue::Undefined));
            if (!response.isObject())
                return std::nullopt;
            return summariesOf(response.toObject().value(QStringLiteral("classes")));
        });
}
