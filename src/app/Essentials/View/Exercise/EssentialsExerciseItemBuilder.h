#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseSnapshot.h"

#include "kit/ui/ListModel.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

/// The row layout kind of a program's exercise rows, chosen by the program's template key.
enum class EssentialsExerciseTemplate { A, B, C, D };

/// Turns a routine into the ordered rows of its page: a note with the short description,
/// one template row per exercise in the program's kind, dividers between the blocks (their
/// bands continue the neighbouring rows' shades), a guide row, or "No Content". Holds no
/// state; any thread (it reads only the snapshot it is given).
class EssentialsExerciseItemBuilder {
public:
    static inline const QString NoContentText = QStringLiteral("No Content");
    static inline const QString GuideIcon = QStringLiteral("\u2139");
    static inline const QString GuideDisclosure = QStringLiteral("\u25BB");
    static inline const QString DividerIdentifierFormat = QStringLiteral("divider_%1");

    /// One row while the list is built; its model may still change.
    struct Item {
        QVariant identifier;
        QString cellIdentifier;
        std::shared_ptr<kit::ListCellModel> model;
    };
    using Items = QList<Item>;

    /// The finished rows; empty for no routine.
    kit::ListModel itemsForRoutine(const std::optional<EssentialsRoutineSnapshot>& routine) const;
    Items expandedItemsListForRoutine(const EssentialsRoutineSnapshot& routine) const;
    std::optional<Item> itemWithExercise(const EssentialsExerciseSnapshot& exercise,
                                         const EssentialsRoutineSnapshot& routine) const;
    /// The model of an exercise for a row class (a cell identifier; none: no kind).
    std::shared_ptr<kit::ListCellModel>
    modelWithExercise(const EssentialsExerciseSnapshot& exercise,
                      const std::optional<QString>& cellIdentifier) const;
    /// Copies the exercise's shade into a model that carries one.
    void applyShadeToExerciseModel(kit::ListCellModel* model,
                                   const EssentialsExerciseSnapshot& exercise) const;

    /// The kind of "TEMPLATE_A" ... "TEMPLATE_D" (exactly); none for anything else.
    static std::optional<EssentialsExerciseTemplate>
    templateForKey(const std::optional<QString>& key);
    /// The row class (its cell identifier) of the key's kind; none for no kind.
    static std::optional<QString> classForTemplateKey(const std::optional<QString>& key);
    /// The number of columns an exercise must have for the kind: 2, 3, 4 or 7.
    static int columnsRequired(EssentialsExerciseTemplate kind);

    Item quickNoteItemWithText(const QString& text) const;
    Item itemWithGuide(const EssentialsRoutineSnapshot& routine) const;
    Item createDividerItem() const;

    Items collapseDividers(const Items& items) const;
    void applyVisibilityToDividers(Items& items) const;
    void applyShadeToDividers(Items& items) const;
    void applyIdentifiersToDividers(Items& items) const;

    static const Item* previousItemInItems(const Items& items, int index);
    static const Item* nextItemInItems(const Items& items, int index);
    static bool itemIsDivider(const Item& item);
};
