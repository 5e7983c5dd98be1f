/*
 * Maps the JSON detail of a class and turns it into an EssentialsClass with its routines and
 * guide. describe() ties members to JSON keys, missingIdentifier() then looks for absent ids, and
 * classModel() builds the record. The id check has to come before the conversion, because
 * classModel() does not report a missing id itself.
 */
#include "Essentials/Model/EssentialsClassDetailAPIModelV1.h"

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsJson.h"
#include "Essentials/Model/EssentialsRoutine.h"

void EssentialsClassDetailAPIModelV1::describe(
    kit::JsonMapping<EssentialsClassDetailAPIModelV1>& m) {
    using Self = EssentialsClassDetailAPIModelV1;
    VLBaseAPIModel::describe(m);
    // releaseDate has no m.field line of its own; it is mapped here, along with the server dates.
    EssentialsJson::serverDates(m, &Self::releaseDate);
    // The second text is the JSON key; where it is left out or empty, as for "name" and
    // "complete", the member's own name serves as the key.
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::complete, QStringLiteral("complete"), QString(), EssentialsJson::flag());
    m.field(&Self::desc, QStringLiteral("desc"), QStringLiteral("description"));
    m.field(&Self::status, QStringLiteral("status"));
    m.field(&Self::programIdentifier, QStringLiteral("programIdentifier"),
            QStringLiteral("program_id"), kit::JsonTransformers::integerText());
    // A dot steps into a nested object: "playlist.id" reads "id" inside "playlist".
    m.field(&Self::playlistIdentifier, QStringLiteral("playlistIdentifier"),
            QStringLiteral("playlist.id"), EssentialsJson::decimalIdentifier());
    m.field(&Self::playlistMode, QStringLiteral("playlistMode"), QStringLiteral("playlist.mode"));
    m.field(&Self::totalTimeSeconds, QStringLiteral("totalTimeSeconds"),
            QStringLiteral("total_time"));
    m.field(&Self::artwork, QStringLiteral("artwork"), QStringLiteral("artwork_url"),
            kit::JsonTransformers::url());
    m.field(&Self::purchased, QStringLiteral("purchased"),
            QStringLiteral("purchase_status.purchased"), EssentialsJson::flag());
    m.field(&Self::routines, QStringLiteral("routines"));
    m.field(&Self::guide, QStringLiteral("guide"));
}

// Walks the tree in document order and stops at the first gap. Indexes count from zero, so a third
// exercise without an id in the second routine gives "routines[1].exercises[2].id: an id is
// required". Exercise columns and guides are not examined.
kit::Rejection EssentialsClassDetailAPIModelV1::missingIdentifier() const {
    const auto missing = [](const QString& where) {
        return kit::Error{kit::JsonMapper::errorDomain(), kit::JsonMapper::BadValue,
                          where + QStringLiteral(": an id is required")};
    };
    if (!identifier.hasValue())
        return missing(QStringLiteral("id"));
    // A detail without routines is acceptable, as the class's own id has already been checked.
    if (!routines.hasValue())
        return std::nullopt;
    for (qsizetype r = 0; r < routines.value().size(); ++r) {
        const auto& routine = routines.value().at(r);
        if (!routine.identifier.hasValue())
            return missing(QStringLiteral("routines[%1].id").arg(r));
        // A routine without exercises is accepted too, and the search goes on with the next
        // routine.
        if (!routine.exercises.hasValue())
            continue;
        for (qsizetype e = 0; e < routine.exercises.value().size(); ++e)
            if (!routine.exercises.value().at(e).identifier.hasValue())
                return missing(QStringLiteral("routines[%1].exercises[%2].id").arg(r).arg(e));
    }
    return std::nullopt;
}

// Absent values get defaults instead of failing: false for the two flags, an empty QUrl for the
// artwork. Routines keep the order of the reply.
std::shared_ptr<EssentialsClass> EssentialsClassDetailAPIModelV1::classModel() const {
    auto cls = std::make_shared<EssentialsClass>();
    cls->setIdentifier(EssentialsJson::text(identifier));
    cls->setTitle(EssentialsJson::text(name));
    cls->setComplete(complete.valueOr(false));
    cls->setStatus(EssentialsJson::text(status));
    // The same cut to whole seconds is applied to all three dates, so they stay comparable with
    // each other.
    cls->setReleaseDate(EssentialsJson::wholeSeconds(releaseDate.optional()));
    cls->setProgramIdentifier(EssentialsJson::text(programIdentifier));
    cls->setPlaylistIdentifier(EssentialsJson::text(playlistIdentifier));
    cls->setPlaylistMode(EssentialsJson::text(playlistMode));
    cls->setTotalTimeSeconds(EssentialsJson::unsignedWhole(totalTimeSeconds));
    cls->setArtworkURL(artwork.valueOr(QUrl()));
    cls->setPurchased(purchased.valueOr(false));
    cls->setServerCreatedAt(EssentialsJson::wholeSeconds(createdAt.optional()));
    cls->setServerUpdatedAt(EssentialsJson::wholeSeconds(updatedAt.optional()));
    EssentialsClass::Routines list;
    if (routines.hasValue()) {
        list.reserve(routines.value().size());
        for (const auto& model : routines.value())
            list.append(model.routineModel());
    }
    // An absent "routines" and an empty array both end up as an empty list here, so the record
    // cannot tell them apart.
    cls->setRoutines(list);
    // Without a guide in the reply the new class keeps its null pointer, which is how readers
    // recognise that there is none.
    if (guide.hasValue())
        cls->setGuide(guide.value().guideModel());
    return cls;
}
