/*
 * Gives routine rows value equality and a hash over the same seven fields, so rows that compare
 * equal hash alike.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"

#include <QHash>

quint64 EssentialsClassDetailRoutineCellModel::textHash(const std::optional<QString>& text) {
    return text ? quint64(qHash(*text, 0)) : 0;
}

bool EssentialsClassDetailRoutineCellModel::isEqualToModel(
    const EssentialsClassDetailRoutineCellModel* other) const {
    if (other == this)
        return true;
    if (!other)
        return false;
    return identifier == other->identifier && position == other->position &&
           title == other->title && track == other->track && duration == other->duration &&
           lastItem() == other->lastItem() && showDisclosure == other->showDisclosure;
}

bool EssentialsClassDetailRoutineCellModel::isEqualTo(
    const EssentialsClassDetailModel* other) const {
    if (other == this)
        return true;
    const auto* routine = dynamic_cast<const EssentialsClassDetailRoutineCellModel*>(other);
    // The typeid check also turns away a subclass, which dynamic_cast alone would accept; a null
    // `other` stops at the first test and is never dereferenced.
    if (!routine || typeid(*other) != typeid(*this))
        return false;
    return isEqualToModel(routine);
}

quint64 EssentialsClassDetailRoutineCellModel::hash() const {
    quint64 h = textHash(identifier);
    // Order matters: multiplying by 31 between fields normally keeps swapped title and track texts
    // from hashing alike.
    for (const auto* field : {&position, &title, &track, &duration})
        h = 31 * h + textHash(*field);
    h = 31 * h + (lastItem() ? 1 : 0);
    h = 31 * h + (showDisclosure ? 1 : 0);
    return h;
}
