/*
 * Fetches the program list and turns the reply into unsaved records in three steps: check the
 * "response" object, map its "programs", number the results. An error in either of the first two
 * is returned in place of a list.
 */
#include "Services/Programs/ProgramAPI.h"

#include "Services/API/APIHelper.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramAPIModelV1.h"

kit::Promise<QList<std::shared_ptr<Program>>> ProgramAPI::v1_fetchPrograms() {
    using Programs = QList<std::shared_ptr<Program>>;
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<Programs>(
        manager.GET(APIHelper::urlForResource(QStringLiteral("/customers/programs"))),
        APIHelper::TransportFailure::RejectsWithError,
        [](const QJsonObject& reply) -> kit::JsonResult<Programs> {
            const QJsonValue response = reply.value(QStringLiteral("response"));
            // A missing key reads as undefined, which is not an object, so it fails here just as a
            // null does.
            if (!response.isObject())
                return kit::JsonTransformers::badValue(
                    QStringLiteral("response: expected an object"));
            auto models = kit::JsonMapper::models<ProgramAPIModelV1>(
                response.toObject().value(QStringLiteral("programs")));
            if (!models.ok())
                return models.error();
            Programs programs;
            quint64 ordinal = 0;
            for (const auto& model : models.value()) {
                auto program = model.program();
                // program() leaves the ordinal at 0, so the position is counted here: three
                // programs get 0, 1 and 2.
                program->setOrdinal(ordinal++);
                programs.append(std::move(program));
            }
            return programs;
        });
}
