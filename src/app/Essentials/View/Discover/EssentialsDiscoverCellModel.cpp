/*
 * Compares and hashes tile values. isEqual settles identity and type before isEqualToModel looks
 * at the fields, and hash reads those same fields, so equal models hash alike.
 */
#include "Essentials/View/Discover/EssentialsDiscoverCellModel.h"

#include <QHash>

bool EssentialsDiscoverCellModel::isEqualToModel(const EssentialsDiscoverCellModel& other) const {
    return identifier == other.identifier && programName == other.programName &&
           artworkURL == other.artworkURL;
}

bool EssentialsDiscoverCellModel::isEqual(const kit::ListCellModel& other) const {
    if (this == &other)
        return true;
    const auto* model = dynamic_cast<const EssentialsDiscoverCellModel*>(&other);
    return model && isEqualToModel(*model);
}

quint64 EssentialsDiscoverCellModel::hashOf(const std::optional<QString>& text) {
    return text ? quint64(qHash(*text)) : 0;
}

quint64 EssentialsDiscoverCellModel::hash() const {
    const quint64 url = artworkURL ? hashOf(artworkURL->toString(QUrl::FullyEncoded)) : quint64(0);
    // Field hashes of 2, 3 and 5 give (2 * 31 + 3) * 31 + 5 = 2020.
    return ((hashOf(identifier) * 31) + hashOf(programName)) * 31 + url;
}
