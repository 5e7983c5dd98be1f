#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailSnapshot.h"

#include "kit/ui/ListModel.h"

#include <QList>
#include <QString>

#include <memory>

/// Turns a snapshot of the class detail into its rows, in order: the header, the main
/// button (unless its state shows none), a row per routine and the guide row, the last of
/// them marked as the last item (it draws the footer). Holds no state; any thread (it reads
/// only the snapshot it is given).
class EssentialsClassDetailItemBuilder {
public:
    static inline const QString HeaderIdentifier = QStringLiteral("header");
    static inline const QString ButtonIdentifier = QStringLiteral("button");

    /// The summary's rows or the class's, as the snapshot holds one or the other.
    kit::ListModel itemsForSnapshot(const EssentialsClassDetailSnapshot& snapshot) const;
    QList<kit::ListItem>
    itemsForEssentialsSummary(const EssentialsClassDetailSnapshot& summary) const;
    QList<kit::ListItem> itemsForEssentialsClass(const EssentialsClassDetailSnapshot& cls) const;

    std::shared_ptr<EssentialsClassDetailHeaderCellModel>
    createHeaderModelWithClass(const EssentialsClassDetailSnapshot& cls) const;
    QList<std::shared_ptr<EssentialsClassDetailRoutineCellModel>>
    createRoutineModelsWithClass(const EssentialsClassDetailSnapshot& cls) const;
    /// None when the class has no guide.
    std::shared_ptr<EssentialsClassDetailGuideCellModel>
    createGuideModelWithClass(const EssentialsClassDetailSnapshot& cls) const;

    /// Marks the last row's model as the last item and keys the row by that model's hash.
    void applyLastRowRule(QList<kit::ListItem>& items) const;
    /// Whether a state shows the main button row: not for none, Watch or inactive.
    static bool showsButtonRow(EssentialsClassDetailButtonState state);
};
