#pragma once

#include <QSizeF>

/// The Discover grid's block: the screen's width in its current orientation less 20 points,
/// divided into the most columns that are each at least 90 points wide; 1.5 times as high as
/// wide; 0 x 0 when not one column fits. Stateless.
class EssentialsDiscoverCellSizeHelper {
public:
    static constexpr double Margin = 20;
    static constexpr double MinimumBlockWidth = 90;
    static constexpr double Aspect = 1.5;

    QSizeF blockSizeForDevice() const;
    /// The same rule for a given screen width.
    static QSizeF blockSizeForWidth(double width);
};
