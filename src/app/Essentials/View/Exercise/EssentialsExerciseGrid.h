#pragma once

#include <QtGlobal>

/// The 12-unit grid of a routine page's rows: 10-point margins left, top and bottom (and,
/// through the units, right), 5-point gutters between the texts of a grid row and 5 points
/// between two consecutive grid rows that both have height.
struct EssentialsExerciseGrid {
    static constexpr qreal Margin = 10;
    static constexpr qreal Gutter = 5;
    static constexpr int Units = 12;

    /// The unit of a grid row of `texts` texts on a screen `width` wide; 0 when negative.
    static qreal unit(qreal width, int texts);
};
