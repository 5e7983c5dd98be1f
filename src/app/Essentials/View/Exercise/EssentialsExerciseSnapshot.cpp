/*
 * Copies a routine, its guide and its exercises into plain values, so that later work needs no
 * access to the records. The template key is handed in by the caller and stored unchanged.
 */
#include "Essentials/View/Exercise/EssentialsExerciseSnapshot.h"

#include "Essentials/Model/EssentialsExercise.h"
#include "Essentials/Model/EssentialsExerciseColumn.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"

EssentialsRoutineSnapshot EssentialsRoutineSnapshot::of(const EssentialsRoutine& routine,
                                                        const std::optional<QString>& templateKey) {
    EssentialsRoutineSnapshot snapshot;
    snapshot.identifier = routine.identifier();
    snapshot.classIdentifier = routine.classIdentifier();
    snapshot.shortDescription = routine.shortDescription();
    // Without a guide, hasGuide stays false and both guide strings stay null.
    if (const auto guide = routine.guide()) {
        snapshot.hasGuide = true;
        snapshot.guideIdentifier = guide->identifier();
        snapshot.guideTitle = guide->title();
    }
    for (const auto& exercise : routine.exercises()) {
        if (!exercise)
            continue;
        EssentialsExerciseSnapshot copy;
        copy.identifier = exercise->identifier();
        copy.divider = exercise->divider();
        copy.shade = exercise->shade();
        // A missing column still adds a null string, because row models are made only for an exact
        // column count and read values by position: a, missing, c stays three entries long.
        for (const auto& column : exercise->columns())
            copy.columns.append(column ? column->value() : QString());
        snapshot.exercises.append(copy);
    }
    snapshot.templateKey = templateKey;
    return snapshot;
}
