#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QWidget;

namespace kit {
class ImageView;
}

/// The launch geometry kept in SharedData at start-up, the launch and welcome images it
/// picks ("welcome_<size text>.png"), and the rule that shows one of a screen's two stacked
/// backgrounds. Shared by the root, welcome and picker screens.
class LaunchBackground {
public:
    struct Geometry {
        QRectF bounds;
        float scale = 1;
        int orientation = 0;
    };

    /// "LaunchBounds", "LaunchScale" and "LaunchOrientation" of SharedData.
    static Geometry launchGeometry();

    /// The bundle image "welcome_<size text>.png" for the geometry seen in `toOrientation`;
    /// a null image when the bundle has none. Each image is decoded once and kept.
    static QImage launchImage(const Geometry& geometry, int toOrientation);
    /// The launch image of the stored geometry in its launch orientation (the one the
    /// orientation rule below shows).
    static QImage launchImageForLaunchOrientation();
    /// Starts decoding the two launch images of the stored geometry on worker threads, so
    /// that the first screen finds them ready. Main thread only.
    static void prefetchLaunchImages();
    static QString imageName(const Geometry& geometry, int toOrientation);

    /// Orientation 0, 1 or 2: the portrait view opaque and the landscape view transparent;
    /// 3 or 4: the reverse; any other value changes nothing. Inside an animation block the
    /// two cross-fade.
    static void setBackgroundOpacity(kit::ImageView* portrait, kit::ImageView* landscape,
                                     int orientation);

    /// Two full-size image views stacked over each other as the background of `view` (which
    /// must have no layout yet); the portrait one first.
    static void addBackgroundViews(QWidget* view, kit::ImageView** portrait,
                                   kit::ImageView** landscape);

    /// The portrait and landscape launch images into the two views, and the rule for the
    /// launch orientation.
    static void showLaunchImages(kit::ImageView* portrait, kit::ImageView* landscape);
};
