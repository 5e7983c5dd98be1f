/*
 * Turns a snapshot into the table's list of rows, holding no state between calls. The header
 * always comes first, then the main button row if its state calls for one; a stored class adds a
 * row per routine and possibly a guide row, while a summary stops there. Both paths finish with
 * applyLastRowRule(), which has to run after the last append because it alters whichever row ended
 * up at the end.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailItemBuilder.h"

#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"

namespace {

kit::ListItem makeItem(const QString& identifier, const QString& cellIdentifier,
                       std::shared_ptr<const EssentialsClassDetailModel> model) {
    // The model is const from here on; applyLastRowRule() is the one place that casts this away.
    return kit::ListItem{identifier, QString(), cellIdentifier, std::move(model)};
}

kit::ListItem buttonItem(EssentialsClassDetailButtonState state) {
    auto button = std::make_shared<EssentialsClassDetailButtonCellModel>();
    button->state = state;
    // The identifier is the same for every state, so a state change alone does not make it a
    // different row, unless the row is last and gets its hash instead.
    return makeItem(EssentialsClassDetailItemBuilder::ButtonIdentifier,
                    EssentialsClassDetailButtonCell::cellIdentifier(), button);
}

} // namespace

kit::ListModel EssentialsClassDetailItemBuilder::itemsForSnapshot(
    const EssentialsClassDetailSnapshot& snapshot) const {
    return kit::ListModel(snapshot.hasClass ? itemsForEssentialsClass(snapshot)
                                            : itemsForEssentialsSummary(snapshot));
}

QList<kit::ListItem> EssentialsClassDetailItemBuilder::itemsForEssentialsSummary(
    const EssentialsClassDetailSnapshot& summary) const {
    // Only artwork, title and the Share button are filled in; the other header fields keep the
    // model's defaults until the class is stored.
    QList<kit::ListItem> items;
    auto header = std::make_shared<EssentialsClassDetailHeaderCellModel>();
    header->artworkURL = summary.artworkURL;
    header->title = summary.title;
    header->showShare = true;
    items.append(
        makeItem(HeaderIdentifier, EssentialsClassDetailHeaderCell::cellIdentifier(), header));
    if (showsButtonRow(summary.buttonState))
        items.append(buttonItem(summary.buttonState));
    applyLastRowRule(items);
    return items;
}

QList<kit::ListItem> EssentialsClassDetailItemBuilder::itemsForEssentialsClass(
    const EssentialsClassDetailSnapshot& cls) const {
    QList<kit::ListItem> items;
    items.append(makeItem(HeaderIdentifier, EssentialsClassDetailHeaderCell::cellIdentifier(),
                          createHeaderModelWithClass(cls)));
    if (showsButtonRow(cls.buttonState))
        items.append(buttonItem(cls.buttonState));
    for (const auto& routine : createRoutineModelsWithClass(cls))
        items.append(makeItem(QString::number(routine->hash()),
                              EssentialsClassDetailRoutineCell::cellIdentifier(), routine));
    if (const auto guide = createGuideModelWithClass(cls))
        items.append(makeItem(QString::number(guide->hash()),
                              EssentialsClassDetailGuideCell::cellIdentifier(), guide));
    applyLastRowRule(items);
    return items;
}

std::shared_ptr<EssentialsClassDetailHeaderCellModel>
EssentialsClassDetailItemBuilder::createHeaderModelWithClass(
    const EssentialsClassDetailSnapshot& cls) const {
    auto header = std::make_shared<EssentialsClassDetailHeaderCellModel>();
    header->identifier = cls.identifier;
    header->title = cls.title;
    header->duration = cls.duration;
    header->artworkURL = cls.artworkURL;
    header->showShare = true;
    header->showPlaylist = cls.showPlaylist;
    header->playlistIsOpen = cls.playlistIsOpen;
    header->showWatch = cls.showWatch;
    return header;
}

QList<std::shared_ptr<EssentialsClassDetailRoutineCellModel>>
EssentialsClassDetailItemBuilder::createRoutineModelsWithClass(
    const EssentialsClassDetailSnapshot& cls) const {
    QList<std::shared_ptr<EssentialsClassDetailRoutineCellModel>> models;
    for (int i = 0; i < cls.routines.size(); ++i) {
        const auto& routine = cls.routines[i];
        auto model = std::make_shared<EssentialsClassDetailRoutineCellModel>();
        model->identifier = routine.identifier;
        model->title = routine.title;
        // Positions are shown counting from 1: the routine at index 0 gets "1".
        model->position = QString::number(i + 1);
        model->track = routine.track;
        model->duration = routine.duration;
        models.append(model);
    }
    return models;
}

std::shared_ptr<EssentialsClassDetailGuideCellModel>
EssentialsClassDetailItemBuilder::createGuideModelWithClass(
    const EssentialsClassDetailSnapshot& cls) const {
    // Null means no guide row; the caller skips it, and the last routine, if there is one, ends
    // the list.
    if (!cls.guideTitle)
        return nullptr;
    auto guide = std::make_shared<EssentialsClassDetailGuideCellModel>();
    guide->title = cls.guideTitle;
    return guide;
}

// Marks the final row's model as last, if it supports that, and puts the item back under a new
// identifier. A summary without a button row therefore has its header under the hash, not under
// HeaderIdentifier.
void EssentialsClassDetailItemBuilder::applyLastRowRule(QList<kit::ListItem>& items) const {
    if (items.isEmpty())
        return;
    kit::ListItem last = items.takeLast();
    // Writing through the cast is valid because the models were created non-const during this same
    // build and nobody else has received them yet.
    auto model = std::const_pointer_cast<EssentialsClassDetailModel>(
        std::dynamic_pointer_cast<const EssentialsClassDetailModel>(last.model));
    if (model && model->respondsToLastItem())
        model->setLastItem(true);
    // The hash is read after the flag is set, so it describes the model in its final state.
    items.append(makeItem(QString::number(model ? model->hash() : 0), last.cellIdentifier, model));
}

bool EssentialsClassDetailItemBuilder::showsButtonRow(EssentialsClassDetailButtonState state) {
    // States are excluded by name, so a newly added state gets a button row unless it is listed
    // here.
    return state != EssentialsClassDetailButtonStateNone &&
           state != EssentialsClassDetailButtonStateWatch &&
           state != EssentialsClassDetailButtonStateInactive;
}
