/*
 * Checks how image views, reused grid cells and cross-fades behave while images load, fail, arrive
 * late or are cancelled. Most tests use ManualLoader, which parks requests until the test delivers
 * an image, so the order of events is fixed; one runs the real downloader against a local server.
 * Numbers tie everything together: a number gives a URL and a plain colour, so a pixel tells which
 * image is shown. Animations are instant unless a test switches them back on, and the shared
 * loader is reset after each test because it may point at a test's local object.
 */
#include "kit/core/CpuPool.h"
#include "kit/net/HttpClient.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Animation.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/DownloaderImageLoader.h"
#include "kit/ui/ImageLoading.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/QuiltLayout.h"
#include "kit/ui/Transition.h"

#include "support/TestPictures.h"

#include "StudioServer.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace kit;

namespace {

/// The image a URL stands for: one colour per number in its path.
QColor colourOf(int number) {
    // Steps of 37 degrees put neighbouring numbers far apart: 3 gives 111, 4 gives 148, and 10
    // wraps from 370 to 10. As 37 and 360 share no factor, the numbers 0 to 359 all get different
    // hues. The result is converted to RGB so it can be compared with pixels.
    return QColor::fromHsv((number * 37) % 360, 180, 220).toRgb();
}
QImage imageOf(int number) {
    // The 2:3 shape matches the 80 x 120 views of the tests that look at pixels, so the scaled
    // image covers them.
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(colourOf(number));
    return image;
}
QUrl urlOf(int number) {
    // ManualLoader never opens this URL, it only serves as a key. The grid test reads the number
    // back from the file name, so "7.png" has to stay for 7.
    return QUrl(QStringLiteral("http://127.0.0.1:1/artwork/%1.png").arg(number));
}

/// A loader the test answers by hand; it remembers cancellations but (like a transfer that
/// was already on its way) may still deliver afterwards, so the views must drop such
/// results themselves. Images in `memory` arrive before `loadImage` returns.
class ManualLoader : public ImageLoading {
public:
    // Shared between the request list and the cancel function handed to the view, so either can
    // outlive the other.
    struct Request {
        QUrl url;
        Priority priority;
        Completion completion;
        bool cancelled = false;
    };

    Cancel loadImage(const QUrl& url, Priority priority, Completion completion) override {
        if (memory.contains(url)) {
            // Completes before the caller has received its cancel function. A view must therefore
            // notice that the load is already over and not keep the function as if it were still
            // running.
            completion(memory.value(url), true);
            // Calling this marks the test as failed, which is how a needless cancel after a
            // finished load is caught.
            return [] { QFAIL("a finished load was cancelled"); };
        }
        auto request = std::make_shared<Request>(Request{url, priority, std::move(completion)});
        requests.push_back(request);
        // Only sets the flag and keeps the completion, so that deliver() can still call it later.
        return [request] { request->cancelled = true; };
    }
    // Ignores the cancelled flag on purpose of the late-result tests. A null image plays a failed
    // load, and `false` says that the result did not come from the cache.
    void deliver(const std::shared_ptr<Request>& request, const QImage& image) {
        request->completion(image, false);
    }
    int cancelled() const {
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r->cancelled; }));
    }

    std::vector<std::shared_ptr<Request>> requests;
    QHash<QUrl, QImage> memory;
};

// Samples half way across and a quarter of the way down: (40, 30) in an 80 x 120 view. It grabs
// the widget as painted, children included, so an overlay such as a running fade's snapshot counts
// too.
QColor centreColour(QWidget* view) {
    return view->grab().toImage().pixelColor(view->width() / 2, view->height() / 4);
}

/// A tile with an artwork view, as a grid of classes has.
class ArtworkCell : public CollectionViewCell {
public:
    explicit ArtworkCell(ImageLoading* loader) : loader(loader) {
        artwork = new ImageView(this);
        // Fills the tile whatever its shape, cropping where the proportions differ.
        artwork->setContentMode(ImageView::ContentMode::ScaleAspectFill);
        artwork->setShowsActivityIndicator(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(artwork);
    }
    // Called again with another number when a cell is reused; the placeholder covers the old
    // artwork until the new load is answered.
    void setModel(int number) {
        this->number = number;
        artwork->setImageURL(urlOf(number), placeholder(), {}, loader);
    }
    // Stops the pending load before the placeholder is put back, so no result for the former item
    // can replace it. The -1 matches no row, so a cell that was never given a new model would fail
    // the grid test's comparison.
    void prepareForReuse() override {
        artwork->cancelCurrentImageLoad();
        artwork->setImage(placeholder());
        number = -1;
    }
    static QImage placeholder() {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::lightGray);
        return image;
    }
    // Not owned. The grid test declares its loader before the grid, so it outlives the cells.
    ImageLoading* loader;
    ImageView* artwork;
    int number = -1;
};

class ArtworkGrid : public CollectionViewDataSource {
public:
    explicit ArtworkGrid(ImageLoading* loader) {
        auto layout = std::make_unique<QuiltLayout>();
        layout->setBlockSize(QuiltLayout::blockSizeFitting(375, 20, 90, 1.5));
        layout->setDelegate({{}, [](const IndexPath&) { return QMarginsF(3, 3, 3, 3); }});
        view = std::make_unique<CollectionView>(std::move(layout));
        // Captures the pointer by value, because the view calls this long after the constructor's
        // parameter is gone. Registration has to come before reloadData(), which leads to cells
        // being requested.
        view->registerCell(QStringLiteral("Artwork"), [loader] { return new ArtworkCell(loader); });
        view->setDataSource(this);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(375, 667);
        view->show();
        view->reloadData();
    }
    // Far more than fit into 375 x 667, so scrolling to the end has to reuse cells.
    int numberOfItems(CollectionView*, int) override { return 200; }
    // The cast holds because the only factory registered under "Artwork" creates ArtworkCell. The
    // row doubles as the artwork number, which lets the test work out the expected image from the
    // path alone.
    CollectionViewCell* cellForItem(CollectionView* v, const IndexPath& path) override {
        auto* cell =
            static_cast<ArtworkCell*>(v->dequeueReusableCell(QStringLiteral("Artwork"), path));
        cell->setModel(path.row);
        return cell;
    }
    std::unique_ptr<CollectionView> view;
};

} // namespace

class ImageLoadingTest : public QObject {
    Q_OBJECT
private:
    /// The CPU pool the kit's background work runs on; this test owns it.
    kit::CpuPool m_cpuPool;
private slots:
    // Runs before each test function and each data row, so a test that needs real animations has
    // to switch them on itself.
    void init() { Animation::setInstant(true); }
    // A failed check leaves a test early, so the resets are done here, where they run in that case
    // too. By then a loader local to the test is already destroyed and must not stay the shared
    // one.
    void cleanup() {
        Animation::setInstant(false);
        ImageLoading::setShared(nullptr);
    }

    void placeholderThenImage_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("loaded") << true;
        QTest::newRow("failed") << false;
    }
    void placeholderThenImage() {
        QFETCH(bool, succeeds);
        ManualLoader loader;
        ImageView view;
        view.resize(80, 120);
        view.setShowsActivityIndicator(true);
        view.show();
        QList<std::pair<bool, bool>> completions; // (image, fromCache)
        view.setImageURL(
            urlOf(3), ArtworkCell::placeholder(),
            [&](const QImage& image, bool fromCache) {
                completions.append({!image.isNull(), fromCache});
            },
            &loader, ImageLoading::Priority::High);
        // Nothing has been delivered yet, so the checks up to the delivery see the loading state:
        // one request passed on unchanged, the placeholder shown and the indicator running.
        QCOMPARE(loader.requests.size(), size_t(1));
        QCOMPARE(loader.requests[0]->url, urlOf(3));
        QCOMPARE(loader.requests[0]->priority, ImageLoading::Priority::High);
        QVERIFY(view.isLoadingImage());
        QCOMPARE(view.image(), ArtworkCell::placeholder());
        QVERIFY(view.activityIndicator()->isAnimating());
        QVERIFY(view.activityIndicator()->isVisible());
        testsupport::savePicture(&view, QStringLiteral("kit-imageview-loading"));

        // The delivery calls the view's completion directly, so the result can be checked on the
        // next line without waiting.
        loader.deliver(loader.requests[0], succeeds ? imageOf(3) : QImage());
        QVERIFY(!view.isLoadingImage());
        QVERIFY(!view.activityIndicator()->isVisible());
        // The callback runs once in both rows, with a null image for the failure. The extra
        // parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(completions, (QList<std::pair<bool, bool>>{{succeeds, false}}));
        QCOMPARE(view.image(), succeeds ? imageOf(3) : ArtworkCell::placeholder());
        QCOMPARE(centreColour(&view).rgb(), (succeeds ? colourOf(3) : QColor(Qt::lightGray)).rgb());
        // A load that ended by itself, well or badly, must not be cancelled afterwards.
        QCOMPARE(loader.cancelled(), 0);
    }

    void imageFromMemoryArrivesAtOnce() {
        ManualLoader loader;
        // Has to be in place before setImageURL(), since the loader looks it up during that call.
        loader.memory.insert(urlOf(5), imageOf(5));
        ImageView view;
        view.setShowsActivityIndicator(true);
        bool fromCache = false;
        view.setImageURL(
            urlOf(5), ArtworkCell::placeholder(),
            [&](const QImage&, bool cached) { fromCache = cached; }, &loader);
        QVERIFY(!view.isLoadingImage());
        QVERIFY(fromCache);
        QCOMPARE(view.image(), imageOf(5));
        QVERIFY(!view.activityIndicator()->isAnimating());
        view.cancelCurrentImageLoad(); // nothing to cancel (the loader fails the test if called)
        QCOMPARE(view.image(), imageOf(5));
    }

    void aNewLoadOrACancelDropsTheOldResult() {
        ManualLoader loader;
        ImageLoading::setShared(&loader); // no loader given: the shared one
        ImageView view;
        int calls = 0;
        // Both callbacks raise the same counter, so a result that slipped through from the
        // replaced load would show in it.
        view.setImageURL(urlOf(1), {}, [&](const QImage&, bool) { ++calls; });
        view.setImageURL(urlOf(2), {}, [&](const QImage&, bool) { ++calls; });
        QCOMPARE(loader.requests.size(), size_t(2));
        QVERIFY(loader.requests[0]->cancelled);
        loader.deliver(loader.requests[0], imageOf(1)); // late: dropped
        // No placeholder was given, so a null image proves that the late result was not shown
        // either.
        QVERIFY(view.image().isNull());
        QCOMPARE(calls, 0);
        loader.deliver(loader.requests[1], imageOf(2));
        QCOMPARE(view.image(), imageOf(2));
        QCOMPARE(calls, 1);

        // 9 is used by no load here, so the placeholder cannot be mistaken for a delivered image.
        view.setImageURL(urlOf(4), imageOf(9), [&](const QImage&, bool) { ++calls; });
        view.cancelCurrentImageLoad();
        QVERIFY(loader.requests[2]->cancelled);
        loader.deliver(loader.requests[2], imageOf(4));
        QCOMPARE(view.image(), imageOf(9)); // the placeholder stays
        // Still 1 from the second load: a cancelled load reports nothing, not even a failure.
        QCOMPARE(calls, 1);
        QVERIFY(!view.isLoadingImage());
    }

    void withoutURLTheLoadFailsAtOnce() {
        ManualLoader loader;
        ImageView view;
        int failures = 0;
        // Adds 1 for a null image and 0 otherwise, so a single call that reports failure gives
        // exactly 1. It is checked right after the call, so the failure has to be reported before
        // setImageURL() returns.
        view.setImageURL(
            QUrl(), imageOf(1), [&](const QImage& image, bool) { failures += image.isNull(); },
            &loader);
        QCOMPARE(failures, 1);
        QVERIFY(loader.requests.empty());
        QCOMPARE(view.image(), imageOf(1));
        // Without a loader of their own, views load through the app's image downloader.
        ImageLoading::setShared(nullptr);
        // A null shared loader does not mean none: shared() then falls back to the downloader's
        // loader.
        QCOMPARE(ImageLoading::shared(), &DownloaderImageLoader::shared());
    }

    void loadsThroughTheImageDownloader() {
        // The real downloader against the studio server, with its caches in a fresh folder.
        QTemporaryDir dir;
        StudioServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        HttpClient::Settings settings;
        settings.transferTimeout = std::chrono::milliseconds(5000);
        // The order of these locals matters: the downloader uses the client and the cache, and the
        // loader uses the downloader. They are destroyed in reverse, after the views declared
        // further down.
        HttpClient client(settings);
        ImageCache cache(dir.filePath(QStringLiteral("images")));
        ImageDownloader downloader(client, cache);
        DownloaderImageLoader loader(downloader);
        ImageLoading::setShared(&loader);

        // Encodes the numbered image in memory, scripts it as the reply for the path and returns
        // the full URL. PNG is lossless, so the colours can be compared exactly after the
        // download. The delay holds the reply back by that many milliseconds.
        auto serve = [&](const QString& path, int number, int delayMs = 0) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            imageOf(number).save(&buffer, "PNG");
            StudioReply reply = StudioReply::raw(200, "image/png", png);
            reply.delayMs = delayMs;
            server.scriptNext(path, reply);
            return server.baseUrl().resolved(QUrl(path));
        };
        const QUrl first = serve(QStringLiteral("/media/art/1.png"), 1);

        ImageView view;
        view.setShowsActivityIndicator(true);
        QList<bool> fromCache;
        QImage delivered;
        // Shared by both views: the length of `fromCache` counts finished loads, and `delivered`
        // holds the latest result.
        auto record = [&](const QImage& image, bool cached) {
            delivered = image;
            fromCache.append(cached);
        };
        view.setImageURL(first, ArtworkCell::placeholder(), record);
        // The event loop has not run since the call, so the reply cannot have been handled yet and
        // the loading state is certain.
        QCOMPARE(view.image(), ArtworkCell::placeholder());
        QVERIFY(view.activityIndicator()->isAnimating());
        // Runs the event loop until the reply has arrived or the wait times out.
        QTRY_COMPARE(fromCache, QList<bool>{false}); // from the network
        QCOMPARE(view.image().pixelColor(5, 5).rgb(), colourOf(1).rgb());
        QVERIFY(!view.activityIndicator()->isAnimating());

        // A second view: from memory, before the call returns.
        ImageView other;
        other.setImageURL(first, ArtworkCell::placeholder(), record);
        QCOMPARE(fromCache, (QList<bool>{false, true}));
        QCOMPARE(other.image().pixelColor(5, 5).rgb(), colourOf(1).rgb());
        // Two loads but one request: the second view never reached the server.
        QCOMPARE(server.requests(QStringLiteral("/media/art/1.png")).size(), 1);

        // Reused before a slow download arrives: cancelled, the placeholder stays. A slower
        // one started after it shows when the cancelled one would have arrived.
        const QUrl slow = serve(QStringLiteral("/media/art/2.png"), 2, 200);
        const QUrl slower = serve(QStringLiteral("/media/art/4.png"), 4, 400);
        view.setImageURL(slow, ArtworkCell::placeholder(), record);
        view.cancelCurrentImageLoad();
        other.setImageURL(slower, {}, record);
        // Two results are recorded so far, so this waits for the third. Had the cancelled load
        // reported after its 200 ms, it would have been the third and `delivered` would hold the
        // colour of 2 instead of 4.
        QTRY_COMPARE(fromCache.size(), 3);
        QCOMPARE(delivered.pixelColor(5, 5).rgb(), colourOf(4).rgb());
        QCOMPARE(view.image(), ArtworkCell::placeholder());

        // A failed download leaves the placeholder and reports no image.
        server.scriptNext(QStringLiteral("/media/art/3.png"),
                          StudioReply::raw(404, "text/plain", "gone"));
        view.setImageURL(server.baseUrl().resolved(QUrl(QStringLiteral("/media/art/3.png"))),
                         ArtworkCell::placeholder(), record);
        // The failure is recorded as the fourth result, which shows that the callback also runs
        // when no image came.
        QTRY_COMPARE(fromCache.size(), 4);
        QVERIFY(delivered.isNull());
        QCOMPARE(view.image(), ArtworkCell::placeholder());
    }

    void placeholderCrossDissolves() {
        // Undoes what init() set, as an instant change would leave no snapshot to look at.
        Animation::setInstant(false);
        ImageView view(imageOf(1));
        view.resize(80, 120);
        view.show();
        bool finished = false;
        // The change runs inside this call, while the end is reported later through the last
        // callback.
        Transition::crossDissolve(
            &view, 0.1, [&] { view.setImage(ArtworkCell::placeholder()); },
            [&](bool ok) { finished = ok; });
        // The new image is set at once; the old look fades out on top of it.
        QCOMPARE(view.image(), ArtworkCell::placeholder());
        QWidget* snapshot = Transition::runningSnapshot(&view);
        QVERIFY(snapshot);
        // The painted colour is still the old one although image() already returns the new: the
        // snapshot lies above the view. This has to be read before the event loop lets the fade
        // advance.
        QCOMPARE(centreColour(&view).rgb(), colourOf(1).rgb());
        QTRY_VERIFY(finished);
        // The snapshot must be gone by the time the end is reported, otherwise the next colour
        // check would see the old look.
        QVERIFY(!Transition::runningSnapshot(&view));
        QCOMPARE(centreColour(&view).rgb(), QColor(Qt::lightGray).rgb());

        // Instant (tests) or not shown: the change only.
        Animation::setInstant(true);
        Transition::crossDissolve(&view, 0.1, [&] { view.setImage(imageOf(2)); });
        QVERIFY(!Transition::runningSnapshot(&view));
        QCOMPARE(view.image(), imageOf(2));
    }

    void reusedCellsCancelTheirLoads() {
        ManualLoader loader;
        ArtworkGrid grid(&loader);
        // Taken before scrolling, because the cells for later items add their own requests to the
        // same list.
        const size_t first = loader.requests.size();
        QVERIFY(first > 0);
        // Scrolled far: the first rows' cells are reused for later items, cancelling.
        grid.view->setContentOffsetY(grid.view->maximumContentOffsetY(), false);
        // Up to six loads may go uncancelled: with 20 at first, at least 14 have to be cancelled.
        // The cast to int matters, since with a count of 4 an unsigned 4 - 6 would wrap to a huge
        // number instead of -2.
        QVERIFY(loader.cancelled() >= int(first) - 6);
        // Every load is answered, cancelled or not: each visible tile shows its own artwork.
        for (const auto& request : std::vector(loader.requests))
            loader.deliver(request, imageOf(request->url.fileName().section('.', 0, 0).toInt()));
        const auto visible = grid.view->indexPathsForVisibleItems();
        // Keeps the loop below from passing on an empty or nearly empty grid.
        QVERIFY(visible.size() >= 9);
        for (const IndexPath& path : visible) {
            // This asks the view for the cell it already shows, unlike the data source's method of
            // the same name, which dequeues one and starts a load.
            auto* cell = static_cast<ArtworkCell*>(grid.view->cellForItem(path));
            QCOMPARE(cell->number, path.row);
            // A reused cell has had answers for both its former and its present item, so a stale
            // one that was let through could leave the wrong colour here.
            QCOMPARE(cell->artwork->image(), imageOf(path.row));
        }
        testsupport::savePicture(grid.view.get(), QStringLiteral("kit-imageview-grid"));
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the generated code for the Q_OBJECT class, which is required because the class is defined in a
// source file.
QTEST_MAIN(ImageLoadingTest)
#include "tst_imageloading.moc"
