/*
 * Passes a width and the grid's constants to the quilt layout's fitting rule, taking the main
 * screen's width by default.
 */
#include "Essentials/View/Discover/EssentialsDiscoverCellSizeHelper.h"

#include "kit/ui/QuiltLayout.h"
#include "kit/ui/Screen.h"

QSizeF EssentialsDiscoverCellSizeHelper::blockSizeForDevice() const {
    return blockSizeForWidth(kit::Screen::main().bounds().width());
}

QSizeF EssentialsDiscoverCellSizeHelper::blockSizeForWidth(double width) {
    return kit::QuiltLayout::blockSizeFitting(width, Margin, MinimumBlockWidth, Aspect);
}
