/*
 * Splits a row's width, less margins and gutters, into equal units.
 */
#include "Essentials/View/Exercise/EssentialsExerciseGrid.h"

#include <algorithm>

qreal EssentialsExerciseGrid::unit(qreal width, int texts) {
    // Width 320 with 2 texts: (320 - 20 - 5) / 12 = 24.58.
    const qreal free = width - 2 * Margin - Gutter * std::max(0, texts - 1);
    return std::max<qreal>(0, free / Units);
}
