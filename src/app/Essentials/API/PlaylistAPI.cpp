/*
 * Fetches one playlist by its server id and maps the "response" value first to an API model, then
 * to a Playlist, with the id check in between.
 */
#include "Essentials/API/PlaylistAPI.h"

#include "Essentials/API/EssentialsPath.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistAPIModelV1.h"
#include "Services/API/APIHelper.h"

kit::Promise<std::shared_ptr<Playlist>> PlaylistAPI::v1_fetchPlaylist(const QString& identifier) {
    using Result = std::shared_ptr<Playlist>;
    // Only digits may reach the path: "7" requests "/playlists/7", while "7/x" is refused without
    // a request.
    if (!EssentialsPath::isDecimalIdentifier(identifier))
        return kit::Promise<Result>::rejected();
    const APIRequestManager manager = APIHelper::managerWithVersion(1);
    return APIHelper::settle<Result>(
        manager.GET(APIHelper::urlForResource(PlaylistsPath + QLatin1Char('/') + identifier)),
        APIHelper::TransportFailure::RejectsWithNothing,
        [](const QJsonObject& reply) -> kit::JsonResult<Result> {
            auto model =
                kit::JsonMapper::model<PlaylistAPIModelV1>(reply.value(QStringLiteral("response")));
            if (!model.ok())
                return model.error();
            // Must precede model(), so that an object lacking an id is never handed to the caller.
            if (const auto missing = model.value().missingIdentifier())
                return *missing;
            return model.value().model();
        });
}
