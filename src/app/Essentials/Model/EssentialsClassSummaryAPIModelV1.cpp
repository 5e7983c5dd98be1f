/*
 * Maps one entry of a class list from JSON and converts it to an unsaved EssentialsClassSummary.
 * Callers run missingIdentifier() between the two steps, since classModel() converts whatever it
 * finds.
 */
#include "Essentials/Model/EssentialsClassSummaryAPIModelV1.h"

#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsJson.h"

void EssentialsClassSummaryAPIModelV1::describe(
    kit::JsonMapping<EssentialsClassSummaryAPIModelV1>& m) {
    using Self = EssentialsClassSummaryAPIModelV1;
    VLBaseAPIModel::describe(m);
    // Follows the base description and also covers releaseDate, which is therefore missing from
    // the fields below.
    EssentialsJson::serverDates(m, &Self::releaseDate);
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            EssentialsJson::decimalIdentifier());
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::artwork, QStringLiteral("artwork"), QStringLiteral("artwork_url"),
            kit::JsonTransformers::url());
    m.field(&Self::programIdentifier, QStringLiteral("programIdentifier"),
            QStringLiteral("program_id"), kit::JsonTransformers::integerText());
}

// Only the id is mandatory; a summary without title, dates, artwork or program still passes. The
// returned error makes summariesOf reject the whole list.
kit::Rejection EssentialsClassSummaryAPIModelV1::missingIdentifier() const {
    if (identifier.hasValue())
        return std::nullopt;
    return kit::Error{kit::JsonMapper::errorDomain(), kit::JsonMapper::BadValue,
                      QStringLiteral("id: a class summary needs an id")};
}

std::shared_ptr<EssentialsClassSummary> EssentialsClassSummaryAPIModelV1::classModel() const {
    auto summary = std::make_shared<EssentialsClassSummary>();
    summary->setIdentifier(EssentialsJson::text(identifier));
    summary->setTitle(EssentialsJson::text(name));
    // Each date is passed on as an optional, so an absent one reaches wholeSeconds as such and
    // needs no check here.
    summary->setReleaseDate(EssentialsJson::wholeSeconds(releaseDate.optional()));
    summary->setServerCreatedAt(EssentialsJson::wholeSeconds(createdAt.optional()));
    summary->setServerUpdatedAt(EssentialsJson::wholeSeconds(updatedAt.optional()));
    summary->setArtworkURL(artwork.valueOr(QUrl()));
    summary->setProgramIdentifier(EssentialsJson::text(programIdentifier));
    return summary;
}
