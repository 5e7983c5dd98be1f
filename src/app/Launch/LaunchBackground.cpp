/*
 * Picks the bundle PNGs that match the stored launch geometry, decodes them on the CPU pool and
 * shows them in two stacked views. launchGeometry reads SharedData, imageName turns the geometry
 * and an orientation into a file name, and launchImage finds the path and waits for its decoding.
 * prefetchLaunchImages starts the same decodings earlier through the shared cache, so a later
 * launchImage waits only for what is still unfinished. SharedData must hold the launch values
 * before any of this is useful.
 */
#include "Launch/LaunchBackground.h"

#include "App/SharedData.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Bundle.h"
#include "kit/core/CpuPool.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/PngImage.h"
#include "kit/ui/Screen.h"

#include <QFuture>
#include <QHash>
#include <QStackedLayout>

namespace {

/// Decoded (or decoding) launch images by path. Main thread only.
QHash<QString, QFuture<QImage>>& decodedImages() {
    static QHash<QString, QFuture<QImage>> images;
    return images;
}

// The cache keeps the future and not the image, so a second request for a path joins a decoding
// still under way instead of starting another. Entries are never removed, and an unreadable file
// therefore keeps its first result. The lambda copies the path because it runs on another thread.
QFuture<QImage> decode(const QString& path) {
    auto& images = decodedImages();
    auto it = images.find(path);
    if (it == images.end())
        it = images.insert(path, kit::CpuPool::run([path] { return kit::readPngImage(path); }));
    return *it;
}

} // namespace

LaunchBackground::Geometry LaunchBackground::launchGeometry() {
    const auto& shared = SharedData::shared();
    Geometry geometry;
    geometry.bounds = shared.value(SharedData::LaunchBoundsKey).toRectF();
    // A value that is absent or cannot be converted becomes 0 here and replaces the struct's
    // default scale of 1.
    geometry.scale = shared.value(SharedData::LaunchScaleKey).toFloat();
    geometry.orientation = shared.value(SharedData::LaunchOrientationKey).toInt();
    return geometry;
}

QString LaunchBackground::imageName(const Geometry& geometry, int toOrientation) {
    return QStringLiteral("welcome_%1")
        .arg(VortelaneUtility::sizeStringForBounds(geometry.bounds, geometry.scale,
                                                   geometry.orientation, toOrientation));
}

QImage LaunchBackground::launchImage(const Geometry& geometry, int toOrientation) {
    const auto path = kit::Bundle::main().pathForResource(imageName(geometry, toOrientation),
                                                          QStringLiteral("png"));
    // result() blocks the calling thread until the worker has finished, or returns at once when
    // the image was prefetched in time.
    return path ? decode(*path).result() : QImage();
}

QImage LaunchBackground::launchImageForLaunchOrientation() {
    const Geometry geometry = launchGeometry();
    // Both landscape orientations use the LandscapeLeft image and everything else the portrait
    // one. These are the two orientations that prefetchLaunchImages asks for, so the lookup finds
    // its cache entries.
    const bool landscape = geometry.orientation == kit::InterfaceOrientationLandscapeRight ||
                           geometry.orientation == kit::InterfaceOrientationLandscapeLeft;
    return launchImage(geometry, landscape ? kit::InterfaceOrientationLandscapeLeft
                                           : kit::InterfaceOrientationPortrait);
}

void LaunchBackground::prefetchLaunchImages() {
    const Geometry geometry = launchGeometry();
    for (const int orientation :
         {kit::InterfaceOrientationPortrait, kit::InterfaceOrientationLandscapeLeft}) {
        // An orientation without an image in the bundle is skipped, and launchImage later returns
        // a null image for it.
        if (const auto path = kit::Bundle::main().pathForResource(imageName(geometry, orientation),
                                                                  QStringLiteral("png")))
            decode(*path);
    }
}

void LaunchBackground::setBackgroundOpacity(kit::ImageView* portrait, kit::ImageView* landscape,
                                            int orientation) {
    switch (orientation) {
    case kit::InterfaceOrientationUnknown:
    case kit::InterfaceOrientationPortrait:
    case kit::InterfaceOrientationPortraitUpsideDown:
        portrait->setOpacity(1);
        landscape->setOpacity(0);
        break;
    case kit::InterfaceOrientationLandscapeRight:
    case kit::InterfaceOrientationLandscapeLeft:
        portrait->setOpacity(0);
        landscape->setOpacity(1);
        break;
    default:
        break;
    }
}

void LaunchBackground::showLaunchImages(kit::ImageView* portrait, kit::ImageView* landscape) {
    const Geometry geometry = launchGeometry();
    // Both images are loaded whatever the orientation, so a later rotation needs only
    // setBackgroundOpacity.
    setBackgroundOpacity(portrait, landscape, geometry.orientation);
    portrait->setImage(launchImage(geometry, kit::InterfaceOrientationPortrait));
    landscape->setImage(launchImage(geometry, kit::InterfaceOrientationLandscapeLeft));
}

void LaunchBackground::addBackgroundViews(QWidget* view, kit::ImageView** portrait,
                                          kit::ImageView** landscape) {
    auto* layout = new QStackedLayout(view);
    // The default mode shows only the current widget. StackAll keeps both visible, so opacity
    // alone decides which is seen and the two can cross-fade.
    layout->setStackingMode(QStackedLayout::StackAll);
    *portrait = new kit::ImageView(view);
    *landscape = new kit::ImageView(view);
    layout->addWidget(*landscape);
    layout->addWidget(*portrait);
}
