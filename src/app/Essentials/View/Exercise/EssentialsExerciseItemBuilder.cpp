/*
 * Builds the rows of a routine's page in passes that itemsForRoutine() runs in order. The first
 * pass lays out the blocks, with a divider on both sides of the note and of the guide and the
 * exercise rows between them. Later passes drop repeated dividers, decide which divider bands
 * show, colour those bands and number the dividers. Visibility depends on the positions left after
 * collapsing, and colouring reads the visibility flags, so the passes cannot be swapped. For
 * exercises, the template key picks a kind, the kind a row class and the row class a model
 * builder, so a new kind must be added to each mapping.
 */
#include "Essentials/View/Exercise/EssentialsExerciseItemBuilder.h"

#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"
#include "Essentials/View/Exercise/EssentialsExerciseDividerCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseGuideCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseModelBuilder.h"
#include "Essentials/View/Exercise/EssentialsExerciseQuickNotesCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseTemplateCell.h"
#include "Utilities/VortelaneStringUtils.h"

#include "kit/core/Log.h"

#include <QUuid>

namespace {

const QColor White = QColor(Qt::white);

/// The shade of a row whose model carries one (which may be absent); none otherwise.
std::optional<std::optional<QColor>> shadeOf(const EssentialsExerciseItemBuilder::Item* item) {
    if (!item)
        return std::nullopt;
    // The two levels of absence differ for the caller: a row whose model is not shaded returns an
    // empty outer value, which value_or(White) turns into white, while a shaded row without a
    // colour returns an outer value holding none, and value_or(White) passes that none on.
    if (const auto* shaded =
            dynamic_cast<const EssentialsExerciseShadedCellModel*>(item->model.get()))
        return shaded->shade();
    return std::nullopt;
}

// Null for a row that is not a divider. The item is const but its model is not, so the passes
// below write the band settings straight into the model that the finished list will hold.
EssentialsExerciseDividerCellModel* dividerModel(const EssentialsExerciseItemBuilder::Item& item) {
    return dynamic_cast<EssentialsExerciseDividerCellModel*>(item.model.get());
}

} // namespace

kit::ListModel EssentialsExerciseItemBuilder::itemsForRoutine(
    const std::optional<EssentialsRoutineSnapshot>& routine) const {
    if (!routine)
        return kit::ListModel();
    Items items = collapseDividers(expandedItemsListForRoutine(*routine));
    applyVisibilityToDividers(items);
    applyShadeToDividers(items);
    applyIdentifiersToDividers(items);
    QList<kit::ListItem> list;
    for (const Item& item : items)
        list.append(kit::ListItem{item.identifier, QString(), item.cellIdentifier, item.model});
    return kit::ListModel(list);
}

// With a description, two exercises and a guide the result is D N D E E D G D, where D is a
// divider, N the note and G the guide. With no exercise rows it is D N D D G D; the doubled
// divider is left for collapseDividers().
EssentialsExerciseItemBuilder::Items EssentialsExerciseItemBuilder::expandedItemsListForRoutine(
    const EssentialsRoutineSnapshot& routine) const {
    Items items;
    if (!vl_isEmpty(routine.shortDescription)) {
        items.append(createDividerItem());
        items.append(quickNoteItemWithText(routine.shortDescription));
        items.append(createDividerItem());
    }
    for (const auto& exercise : routine.exercises)
        if (auto item = itemWithExercise(exercise, routine))
            items.append(*item);
    if (routine.hasGuide) {
        items.append(createDividerItem());
        items.append(itemWithGuide(routine));
        items.append(createDividerItem());
    }
    // True only without a description, a guide or any row from an exercise, so a page never gets
    // two note rows.
    if (items.isEmpty()) {
        items.append(createDividerItem());
        items.append(quickNoteItemWithText(NoContentText));
        items.append(createDividerItem());
    }
    return items;
}

std::optional<EssentialsExerciseItemBuilder::Item>
EssentialsExerciseItemBuilder::itemWithExercise(const EssentialsExerciseSnapshot& exercise,
                                                const EssentialsRoutineSnapshot& routine) const {
    const std::optional<QString> rowClass = classForTemplateKey(routine.templateKey);
    auto model = modelWithExercise(exercise, rowClass);
    // Runs before the null check below: a dynamic_cast of null gives null, so a missing model
    // simply takes no shade.
    applyShadeToExerciseModel(model.get(), exercise);
    if (!model) {
        // Exercises under a missing or unknown template key are dropped without a log entry; the
        // warning is for a known kind whose column count does not match, such as three columns
        // where the kind needs four.
        if (const auto kind = templateForKey(routine.templateKey); kind && !exercise.divider)
            kit::Log::ui().warning(
                QStringLiteral("Routine %1: exercise %2 has %3 columns, its template needs %4; "
                               "it is left out of the page")
                    .arg(routine.identifier, exercise.identifier)
                    .arg(exercise.columns.size())
                    .arg(columnsRequired(*kind)));
        return std::nullopt;
    }
    // An exercise marked as a divider is swapped for a fresh divider item, so the later passes
    // collapse, colour and number it just like the dividers placed around the note and the guide.
    const auto* cellModel = dynamic_cast<const EssentialsExerciseCellModel*>(model.get());
    if (cellModel && cellModel->isDivider())
        return createDividerItem();
    // Reading rowClass is valid here because modelWithExercise() returns a model without a row
    // class only for divider exercises, which have already returned.
    return Item{exercise.identifier, *rowClass, model};
}

std::shared_ptr<kit::ListCellModel>
EssentialsExerciseItemBuilder::modelWithExercise(const EssentialsExerciseSnapshot& exercise,
                                                 const std::optional<QString>& rowClass) const {
    // Tested before the row class, so that a divider exercise gets its model even when the routine
    // has no known template.
    if (exercise.divider)
        return EssentialsExerciseDividerCellModelBuilder::modelForExercise(exercise);
    if (!rowClass)
        return nullptr;
    if (*rowClass == EssentialsExerciseACell::cellIdentifier())
        return EssentialsExerciseACellModelBuilder::modelForExercise(exercise);
    if (*rowClass == EssentialsExerciseBCell::cellIdentifier())
        return EssentialsExerciseBCellModelBuilder::modelForExercise(exercise);
    if (*rowClass == EssentialsExerciseCCell::cellIdentifier())
        return EssentialsExerciseCCellModelBuilder::modelForExercise(exercise);
    if (*rowClass == EssentialsExerciseDCell::cellIdentifier())
        return EssentialsExerciseDCellModelBuilder::modelForExercise(exercise);
    return nullptr;
}

void EssentialsExerciseItemBuilder::applyShadeToExerciseModel(
    kit::ListCellModel* model, const EssentialsExerciseSnapshot& exercise) const {
    if (auto* shaded = dynamic_cast<EssentialsExerciseShadedCellModel*>(model))
        shaded->setShade(exercise.shade);
}

std::optional<EssentialsExerciseTemplate>
EssentialsExerciseItemBuilder::templateForKey(const std::optional<QString>& key) {
    if (!key)
        return std::nullopt;
    if (*key == QLatin1String("TEMPLATE_A"))
        return EssentialsExerciseTemplate::A;
    if (*key == QLatin1String("TEMPLATE_B"))
        return EssentialsExerciseTemplate::B;
    if (*key == QLatin1String("TEMPLATE_C"))
        return EssentialsExerciseTemplate::C;
    if (*key == QLatin1String("TEMPLATE_D"))
        return EssentialsExerciseTemplate::D;
    return std::nullopt;
}

std::optional<QString>
EssentialsExerciseItemBuilder::classForTemplateKey(const std::optional<QString>& key) {
    const auto kind = templateForKey(key);
    if (!kind)
        return std::nullopt;
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added.
    switch (*kind) {
    case EssentialsExerciseTemplate::A:
        return EssentialsExerciseACell::cellIdentifier();
    case EssentialsExerciseTemplate::B:
        return EssentialsExerciseBCell::cellIdentifier();
    case EssentialsExerciseTemplate::C:
        return EssentialsExerciseCCell::cellIdentifier();
    case EssentialsExerciseTemplate::D:
        return EssentialsExerciseDCell::cellIdentifier();
    }
    return std::nullopt;
}

int EssentialsExerciseItemBuilder::columnsRequired(EssentialsExerciseTemplate kind) {
    switch (kind) {
    case EssentialsExerciseTemplate::A:
        return EssentialsExerciseACellModel::ColumnCount;
    case EssentialsExerciseTemplate::B:
        return EssentialsExerciseBCellModel::ColumnCount;
    case EssentialsExerciseTemplate::C:
        return EssentialsExerciseCCellModel::ColumnCount;
    case EssentialsExerciseTemplate::D:
        return EssentialsExerciseDCellModel::ColumnCount;
    }
    return 0;
}

// The cell identifier doubles as the row's identifier, which stays unique because a page has at
// most one note row. The guide row relies on the same rule.
EssentialsExerciseItemBuilder::Item
EssentialsExerciseItemBuilder::quickNoteItemWithText(const QString& text) const {
    auto model = std::make_shared<EssentialsExerciseQuickNotesCellModel>();
    model->text = text;
    const QString identifier = EssentialsExerciseQuickNotesCell::cellIdentifier();
    return Item{identifier, identifier, model};
}

EssentialsExerciseItemBuilder::Item
EssentialsExerciseItemBuilder::itemWithGuide(const EssentialsRoutineSnapshot& routine) const {
    auto model = std::make_shared<EssentialsExerciseGuideCellModel>();
    model->icon = GuideIcon;
    // Only a null title becomes none; a title that is empty but not null is kept as an empty
    // string.
    model->title =
        routine.guideTitle.isNull() ? std::nullopt : std::optional<QString>(routine.guideTitle);
    model->disclosure = GuideDisclosure;
    const QString identifier = EssentialsExerciseGuideCell::cellIdentifier();
    return Item{identifier, identifier, model};
}

// The random identifier is temporary: applyIdentifiersToDividers() replaces it once the final list
// of dividers is known. The band flags and colours are likewise filled in by the later passes.
EssentialsExerciseItemBuilder::Item EssentialsExerciseItemBuilder::createDividerItem() const {
    return Item{QUuid::createUuid().toString(QUuid::WithoutBraces),
                EssentialsExerciseDividerCell::cellIdentifier(),
                std::make_shared<EssentialsExerciseDividerCellModel>()};
}

// Keeps the first divider of each run, so D N D D G D becomes D N D G D. The returned list shares
// its models with the input list.
EssentialsExerciseItemBuilder::Items
EssentialsExerciseItemBuilder::collapseDividers(const Items& items) const {
    Items collapsed;
    bool previousWasDivider = false;
    for (const Item& item : items) {
        const bool divider = itemIsDivider(item);
        if (!(divider && previousWasDivider))
            collapsed.append(item);
        previousWasDivider = divider;
    }
    // A divider with nothing to divide is dropped as well: D D D shrinks to D and then to an empty
    // list.
    if (collapsed.size() == 1 && itemIsDivider(collapsed.first()))
        collapsed.clear();
    return collapsed;
}

// Decides which half of each divider is drawn. In D N D E E D G D the first divider shows only its
// bottom, the second shows both halves, and the two around the guide show neither.
void EssentialsExerciseItemBuilder::applyVisibilityToDividers(Items& items) const {
    const int last = int(items.size()) - 1;
    const QString guide = EssentialsExerciseGuideCell::cellIdentifier();
    for (int i = 0; i < items.size(); ++i) {
        auto* divider = dividerModel(items[i]);
        if (!divider)
            continue;
        divider->showTop = i != 0;
        // The first row keeps its bottom band even when it is also the last one.
        divider->showBottom = i == 0 || i != last;
        const Item* next = nextItemInItems(items, i);
        const Item* previous = previousItemInItems(items, i);
        // The bands that touch the guide row are switched off, which overrides the choice made
        // from the position.
        if (divider->showBottom && next && next->cellIdentifier == guide)
            divider->showBottom = false;
        if (divider->showTop && previous && previous->cellIdentifier == guide)
            divider->showTop = false;
    }
}

// Gives each visible band the shade of the row it touches, so the row's colour seems to run on
// into the divider. Colours of hidden bands are left as they were, so applyVisibilityToDividers()
// must have run before.
void EssentialsExerciseItemBuilder::applyShadeToDividers(Items& items) const {
    for (int i = 0; i < items.size(); ++i) {
        auto* divider = dividerModel(items[i]);
        if (!divider)
            continue;
        const Item* previous = previousItemInItems(items, i);
        const Item* next = nextItemInItems(items, i);
        if (divider->showTop)
            divider->topColor = shadeOf(previous).value_or(White);
        // A lone divider can show its bottom without having a next row, hence the extra test; a
        // visible top implies an index above 0 and so a previous row.
        if (divider->showBottom && next)
            divider->bottomColor = shadeOf(next).value_or(White);
    }
}

// Numbers the dividers from 0 in list order, giving divider_0, divider_1 and so on. The same
// sequence of rows therefore gets the same identifiers on each build, which the random ones could
// not offer.
void EssentialsExerciseItemBuilder::applyIdentifiersToDividers(Items& items) const {
    int n = 0;
    for (Item& item : items)
        if (itemIsDivider(item))
            item.identifier = DividerIdentifierFormat.arg(n++);
}

// Null for the first row. The pointer refers into the list, so it must not be kept across a change
// to it.
const EssentialsExerciseItemBuilder::Item*
EssentialsExerciseItemBuilder::previousItemInItems(const Items& items, int index) {
    return index > 0 && index <= items.size() ? &items[index - 1] : nullptr;
}

const EssentialsExerciseItemBuilder::Item*
EssentialsExerciseItemBuilder::nextItemInItems(const Items& items, int index) {
    return index >= 0 && index < items.size() - 1 ? &items[index + 1] : nullptr;
}

// Goes by the cell identifier, while dividerModel() goes by the model's type; createDividerItem()
// sets both, and they have to stay in agreement.
bool EssentialsExerciseItemBuilder::itemIsDivider(const Item& item) {
    return item.cellIdentifier == EssentialsExerciseDividerCell::cellIdentifier();
}
