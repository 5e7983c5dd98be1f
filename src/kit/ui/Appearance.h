#pragma once

#include "kit/ui/ControlState.h"
#include "kit/ui/TextAttributes.h"

#include <QColor>
#include <QImage>
#include <QPointF>

#include <map>
#include <optional>

namespace kit {

/// The global look of bars and bar items: a `NavigationBar` or a `BarButtonItem` takes these
/// values when it is created; later changes act only on bars and items created afterwards.
/// Main thread only.
class Appearance {
public:
    struct NavigationBarLook {
        std::optional<QColor> tintColor;
        TextAttributes titleTextAttributes;
        std::optional<QImage> backIndicatorImage;
        std::optional<QImage> backIndicatorTransitionMaskImage;
    };
    struct BarButtonItemLook {
        std::map<ControlState, TextAttributes> titleTextAttributes;
        /// Moves the title of back buttons; (0, -1000) moves it out of sight.
        QPointF backButtonTitlePositionAdjustment;
    };

    static NavigationBarLook& navigationBar();
    static BarButtonItemLook& barButtonItem();
    /// The system's tint of bars, bar items and text fields without one of their own.
    static QColor defaultTintColor() { return QColor(0x00, 0x7a, 0xff); }
    /// Back to the system's look (for tests).
    static void reset();
};

} // namespace kit
