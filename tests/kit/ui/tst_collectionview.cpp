/*
 * Exercises CollectionView and QuiltLayout through a small owner, Grid, which is both data source
 * and delegate of the view it holds. Tests write their items as short strings such as "1=a 2=b",
 * turn them into a ListModel, then either assign the model and call reloadData, or call
 * Grid::update, which swaps the model and hands the view the diff. The view asks Grid for cells,
 * and the tests compare cell text, geometry and identity with what the model and layout say.
 * Delegate calls are recorded as strings, so their order can be compared too. Animations are
 * instant unless a test turns them back on, which lets most checks follow an update directly.
 */
#include "kit/core/Log.h"
#include "kit/ui/Animation.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/Label.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/QuiltLayout.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewAlpha.h"

#include "support/LogCapture.h"
#include "support/TestPictures.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kit;

namespace {

const QString kTile = QStringLiteral("Tile");
// A second identifier for the same cell class. Only the identifier differs, which is what Grid
// uses to decide whether an item is highlighted and whether the first one spans 2 x 2 blocks.
const QString kOther = QStringLiteral("Other");

struct TextModel : ListCellModel {
    explicit TextModel(QString text) : text(std::move(text)) {}
    // The cast goes through a pointer, so a model of another type compares unequal instead of
    // throwing.
    bool isEqual(const ListCellModel& other) const override {
        const auto* model = dynamic_cast<const TextModel*>(&other);
        return model && model->text == text;
    }
    QString text;
};

/// A tile that shows its model's text on a coloured ground, paler while highlighted.
class TileCell : public CollectionViewCell {
public:
    TileCell() {
        label = new Label(QString(), this);
        label->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
    }
    void setModel(const QString& text) {
        this->text = text;
        label->setText(text);
    }
    // Clears the text before the cell is handed out again, so a cell that was not refilled shows
    // up as an empty string in textAt and not as its previous item.
    void prepareForReuse() override {
        ++reuses;
        setModel(QString());
    }
    Label* label;
    QString text;
    // Lets cellsAreReusedWhileScrolling tell a recycled cell from one that is still on its first
    // item.
    int reuses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The remainder of the hash picks one of 36 hues, 10 degrees apart, so a given remainder
        // of 7 gives hue 70. Equal texts get equal grounds within a run, which keeps an item
        // recognisable in the saved pictures.
        const QColor ground = QColor::fromHsv((qHash(text) % 36) * 10, 90, 230);
        painter.fillRect(rect(), isHighlighted() ? ground.lighter(130) : ground);
    }
};

// Builds a model from words of the form number=text, separated by spaces: "6=f 5=e" gives item 6
// showing f, then item 5 showing e. The number is the item's identity across updates and the text
// its content, so "4=d" followed by "4=D" is one item that changed.
ListModel modelOf(const QString& words, const QString& cell = kTile) {
    QList<ListItem> items;
    // Skipping empty parts makes an empty string an empty model, which the "from an empty grid"
    // row relies on, and lets callers append words with a leading space.
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('='));
        // A word without '=' gets an empty text, since value(1) returns a default string when the
        // part does not exist.
        items.append({parts[0].toInt(), {}, cell, std::make_shared<TextModel>(parts.value(1))});
    }
    return ListModel(items);
}

/// A screen-like owner of a collection view: data source and delegate over a list model, the
/// first tile spanning 2 x 2 blocks, every tile inset by 3 points.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    explicit Grid(double width = 320, double height = 568) {
        auto layout = std::make_unique<QuiltLayout>();
        // Kept as a plain pointer because the unique_ptr is moved into the view below. It is for
        // tests that stay with this layout; the one that installs another layout leaves it alone
        // afterwards.
        quilt = layout.get();
        // For the default width of 320 this gives three columns of 100 x 150 blocks: 300 points
        // remain after the 20, and three columns of at least 90 fit in them.
        quilt->setBlockSize(QuiltLayout::blockSizeFitting(width, 20, 90, 1.5));
        // The span callback captures this and reads the current model at each call, so the Grid
        // must stay at one address while the view lives, and the model must be in place before the
        // layout is prepared.
        quilt->setDelegate({[this](const IndexPath& path) {
                                return path.row == 0 && model.item(path).cellIdentifier == kTile
                                           ? QSize(2, 2)
                                           : QSize(1, 1);
                            },
                            [](const IndexPath&) { return QMarginsF(3, 3, 3, 3); }});
        view = std::make_unique<CollectionView>(std::move(layout));
        // Ten points above and below the content. frameForItem does not include them,
        // visualRectForItem does, which is why the tests expect y = 3 from one and y = 13 from the
        // other.
        view->setContentInset(QMarginsF(0, 10, 0, 10));
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Both identifiers produce TileCell. The static_casts in textAt and cellForItem depend on
        // it, so a new identifier needs a TileCell as well or those casts have to change.
        view->registerCell(kTile, [] { return new TileCell; });
        view->registerCell(kOther, [] { return new TileCell; });
        view->setDataSource(this);
        view->setDelegate(this);
        view->resize(int(width), int(height));
        view->show();
    }

    /// Installs a new model and applies the diff from the old one.
    ListDiff update(const ListModel& next) {
        // The model is replaced before the view hears of the diff, because the view asks the data
        // source for counts and cells while it applies the updates. A data source whose count
        // disagrees with the diff leads to a reload, as updatesThatDoNotMatchTheDataSourceReload
        // shows.
        const ListModel old = std::exchange(model, next);
        const ListDiff diff = ListModel::diff(old, next);
        view->performBatchUpdates(diff);
        return diff;
    }

    QString textAt(const IndexPath& path) const {
        auto* cell = static_cast<TileCell*>(view->cellForItem(path));
        return cell ? cell->text : QStringLiteral("<none>");
    }

    int numberOfSections(CollectionView*) override { return model.numberOfSections(); }
    int numberOfItems(CollectionView*, int section) override { return model.numberOfRows(section); }
    // Dequeues by the item's identifier and fills the cell at once. The text cast holds because
    // modelOf puts a TextModel into each item it builds.
    CollectionViewCell* cellForItem(CollectionView* v, const IndexPath& path) override {
        const ListItem& item = model.item(path);
        auto* cell = static_cast<TileCell*>(v->dequeueReusableCell(item.cellIdentifier, path));
        cell->setModel(static_cast<const TextModel&>(*item.model).text);
        return cell;
    }
    // Items under kOther refuse the highlight. They can still be selected, which
    // highlightAndSelection checks.
    bool shouldHighlightItem(CollectionView*, const IndexPath& path) override {
        return model.item(path).cellIdentifier == kTile;
    }
    void didHighlightItem(CollectionView*, const IndexPath& path) override {
        events.append(QStringLiteral("highlight %1").arg(path.row));
    }
    void didUnhighlightItem(CollectionView*, const IndexPath& path) override {
        events.append(QStringLiteral("unhighlight %1").arg(path.row));
    }
    void didSelectItem(CollectionView*, const IndexPath& path) override {
        events.append(QStringLiteral("select %1").arg(path.row));
    }

    ListModel model;
    QuiltLayout* quilt = nullptr;
    // Declared after the model and therefore destroyed before it, so the layout's span callback
    // has a live model for as long as the view exists.
    std::unique_ptr<CollectionView> view;
    // Delegate calls in the order they came, each with its row, such as "highlight 1". Tests clear
    // the list between gestures.
    QStringList events;
};

/// Rows of one item each, stacked from the bottom up (the last item at the top), every third
/// item without a frame: a layout whose frames do not go down the content in list order.
class BottomUpLayout : public CollectionViewLayout {
public:
    // Item i lies at (count - 1 - i) * 50. With five items, item 0 is at y = 200, item 4 at y = 0,
    // and item 2 has an empty frame but still leaves its 50 points free, so the content is 250
    // high. With no sections the count is 0 and m_frames[0] is not touched.
    void prepare(double width, const QList<int>& itemCounts) override {
        m_frames.assign(itemCounts.size(), {});
        const int count = itemCounts.value(0);
        for (int i = 0; i < count; ++i)
            m_frames[0].push_back(i % 3 == 2 ? QRectF()
                                             : QRectF(0, (count - 1 - i) * 50.0, width, 50));
        m_contentSize = QSizeF(width, count * 50.0);
    }
};

// Gives "1=t1 2=t2 3=t3" for a count of 3. Numbers start at 1 while rows start at 0, so row r
// shows the text t followed by r + 1.
QString numbered(int count, const QString& prefix = QStringLiteral("t")) {
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words.append(QStringLiteral("%1=%2%3").arg(i).arg(prefix).arg(i));
    return words.join(QLatin1Char(' '));
}

} // namespace

class CollectionViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. Instant animations let a test compare
    // geometry right after an update, and the screen is reset because blockSizeFromTheScreenWidth
    // changes its profile.
    void init() {
        Animation::setInstant(true);
        Screen::main().reset();
    }
    void cleanup() {
        Animation::setInstant(false);
        Screen::main().reset();
    }

    void blockSizeFromTheScreenWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("blockWidth");
        QTest::addColumn<double>("blockHeight");
        // The width less 20 points, in as many columns of at least 90 points as fit; blocks
        // half again as high as wide.
        QTest::newRow("320") << 320.0 << 3 << 100.0 << 150.0;
        // 355 points remain and 355 / 90 is 3.94, so three columns of 118.33; the height is half
        // again that, 177.5.
        QTest::newRow("375") << 375.0 << 3 << 118.33 << 177.5;
        QTest::newRow("414") << 414.0 << 4 << 98.5 << 147.75;
        QTest::newRow("568") << 568.0 << 6 << 91.33 << 137.0;
        QTest::newRow("768") << 768.0 << 8 << 93.5 << 140.25;
        QTest::newRow("1024") << 1024.0 << 11 << 91.27 << 136.91;
        // Only 80 points remain, less than one column of 90, so the block is empty. The test stops
        // after comparing the size for this row and does not go on to count columns.
        QTest::newRow("too narrow") << 100.0 << 1 << 0.0 << 0.0;
    }
    void blockSizeFromTheScreenWidth() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, blockWidth);
        QFETCH(double, blockHeight);
        Screen::main().setProfile({QSizeF(width, 1366), 2});
        const QSizeF block =
            QuiltLayout::blockSizeFitting(Screen::main().bounds().width(), 20, 90, 1.5);
        // The table holds two decimals, so the computed size is rounded the same way before
        // comparing; 355 / 3 would otherwise not match 118.33.
        QCOMPARE(std::round(block.width() * 100) / 100, blockWidth);
        QCOMPARE(std::round(block.height() * 100) / 100, blockHeight);
        if (block.isEmpty())
            return;
        // The grid of a view as wide as the screen has that many columns, 10 points each side.
        QuiltLayout layout;
        // This layout has no delegate, so the item is one block without tile insets. Its left edge
        // is the bare margin of 10, not the 13 seen in Grid.
        layout.setBlockSize(block);
        layout.prepare(width, {1});
        QCOMPARE(layout.numberOfColumns(), columns);
        QCOMPARE(std::round(layout.frameForItem({0, 0}).left() * 100) / 100, 10.0);
    }

    void firstTileSpansTwoByTwoBlocks() {
        Grid grid(320);
        grid.model = modelOf(numbered(9));
        grid.view->reloadData();
        const auto frame = [&](int row) { return grid.view->frameForItem({0, row}); };
        // The first tile covers 200 x 300 points starting at the 10 point margin; the inset of 3
        // on each side makes that 13, 3 and 194 x 294.
        QCOMPARE(frame(0), QRectF(13, 3, 194, 294));
        QCOMPARE(frame(1), QRectF(213, 3, 94, 144));
        QCOMPARE(frame(2), QRectF(213, 153, 94, 144));
        QCOMPARE(frame(3), QRectF(13, 303, 94, 144)); // the first full row
        QCOMPARE(frame(5), QRectF(213, 303, 94, 144));
        QCOMPARE(frame(6), QRectF(13, 453, 94, 144));
        // Nine items take 4 + 8 = 12 blocks, which is four rows of three, each 150 high.
        QCOMPARE(grid.view->contentSize().height(), 600.0);
        // The content inset moves the grid 10 points down in the view.
        QCOMPARE(grid.view->visualRectForItem({0, 0}), QRect(13, 13, 194, 294));
        QCOMPARE(grid.textAt({0, 1}), QStringLiteral("t2"));
        // A single tile is still 2 x 2.
        grid.update(modelOf(QStringLiteral("1=t1")));
        QCOMPARE(grid.view->frameForItem({0, 0}), QRectF(13, 3, 194, 294));
        testsupport::savePicture(grid.view.get(), QStringLiteral("kit-collectionview-quilt-320"));
    }

    void wideItemsWaitForARowWithRoom() {
        // A 2 x 1 item that does not fit beside a 1 x 1 at the end of a row starts the next
        // row; a later 1 x 1 fills the gap it left.
        QuiltLayout layout;
        // Blocks of 100 in a width of 300 make three columns with no margin left over, so the
        // expected frames are plain multiples of 100.
        layout.setBlockSize(QSizeF(100, 100));
        const QList<QSize> spans = {{1, 1}, {1, 1}, {2, 1}, {1, 1}, {5, 1}};
        layout.setDelegate({[&](const IndexPath& p) { return spans[p.row]; }, {}});
        layout.prepare(300, {5});
        QCOMPARE(layout.frameForItem({0, 2}), QRectF(0, 100, 200, 100));
        QCOMPARE(layout.frameForItem({0, 3}), QRectF(200, 0, 100, 100));
        QCOMPARE(layout.frameForItem({0, 4}), QRectF(0, 200, 300, 100)); // clamped to the width
        QCOMPARE(layout.contentSize(), QSizeF(300, 300));
        // Row 5 is one past the last item; asking for it yields an empty frame.
        QVERIFY(layout.frameForItem({0, 5}).isEmpty());
    }

    void relayoutOnResize() {
        Grid grid(320);
        grid.model = modelOf(numbered(12));
        grid.view->reloadData();
        QCOMPARE(grid.quilt->numberOfColumns(), 3);
        // Turned: a wider view holds more columns of the same blocks, centred.
        grid.view->resize(568, 320);
        // The blocks are still 100 wide, so five fit in 568. The 68 points left over are split
        // into 34 on each side, and with the tile inset the first frame starts at 37.
        QCOMPARE(grid.quilt->numberOfColumns(), 5);
        QCOMPARE(grid.view->frameForItem({0, 0}), QRectF(37, 3, 194, 294));
        QCOMPARE(grid.view->visualRectForItem({0, 1}).topLeft(), QPoint(237, 13));
        // A new block size for the new width, applied as updates without changes.
        grid.quilt->setBlockSize(QuiltLayout::blockSizeFitting(568, 20, 90, 1.5));
        // The model has not changed, so an empty diff agrees with the data source and makes the
        // view lay out again without a reload. 548 points now hold six columns of about 91.33.
        grid.view->performBatchUpdates({});
        QCOMPARE(grid.quilt->numberOfColumns(), 6);
        QCOMPARE(grid.view->cellForItem({0, 1})->geometry(), grid.view->visualRectForItem({0, 1}));
        testsupport::savePicture(grid.view.get(), QStringLiteral("kit-collectionview-quilt-568"));
    }

    void cellsAreReusedWhileScrolling() {
        Grid grid(375, 667);
        grid.model = modelOf(numbered(300));
        grid.view->reloadData();
        // Steps of 400 points are shorter than the 667 point view, so consecutive views overlap.
        // The 300 items fill 101 rows of 177.5, about 17930 points, so 100 steps reach the end and
        // the later ones stay clamped there.
        auto scrollThrough = [&] {
            for (int step = 0; step < 100; ++step)
                grid.view->setContentOffsetY(
                    std::min(grid.view->contentOffsetY() + 400, grid.view->maximumContentOffsetY()),
                    false);
            QCOMPARE(grid.view->contentOffsetY(), grid.view->maximumContentOffsetY());
        };
        scrollThrough();
        // Cells exist only around the view (a screen's height on each side): a few dozen
        // for 300 items, and a second pass makes none.
        const int made = grid.view->createdCellCount();
        // A band of three screens is 2001 points high and touches at most 13 rows of 177.5, that
        // is 39 cells of three columns; the limit leaves a little room above that.
        QVERIFY2(made <= 45, qPrintable(QString::number(made)));
        // Back to the top in one jump, so the second pass begins where the first did and any
        // further cell it created would raise the count.
        grid.view->setContentOffsetY(0, false);
        scrollThrough();
        QCOMPARE(grid.view->createdCellCount(), made);
        // The cells in view show their own items, reused ones reset before refilling.
        int reused = 0;
        for (const IndexPath& path : grid.view->indexPathsForVisibleItems()) {
            auto* cell = static_cast<TileCell*>(grid.view->cellForItem(path));
            QCOMPARE(cell->text, QStringLiteral("t%1").arg(path.row + 1));
            QCOMPARE(cell->geometry(), grid.view->visualRectForItem(path));
            reused += cell->reuses > 0;
        }
        QVERIFY(reused > 0);
        QCOMPARE(grid.textAt({0, 299}), QStringLiteral("t300"));
        // After scrolling to the end, the first item is far outside the band and must have given
        // up its cell.
        QCOMPARE(grid.textAt({0, 0}), QStringLiteral("<none>"));
    }

    void fastScrollingIsAFlingOfSeveralScreens() {
        Grid grid(375, 667);
        grid.model = modelOf(numbered(600));
        grid.view->reloadData();
        CollectionView* view = grid.view.get();
        // The spy is connected before any scrolling, so an early signal would show up in the count
        // of 0 checked below.
        QSignalSpy ended(view, &CollectionView::fastScrollingEnded);
        const double screen = view->viewport()->height();
        const auto scrollBy = [view](double distance) {
            view->setContentOffsetY(view->contentOffsetY() + distance, false);
        };
        // A jump of many screens is no fling, and neither are slow moves after it.
        scrollBy(5 * screen);
        QVERIFY(!view->isScrollingFast());
        for (int i = 0; i < 5; ++i)
            scrollBy(screen / 10);
        QVERIFY(!view->isScrollingFast());
        // Several moves adding up to more than FastScrollScreensPerSecond screens a second over
        // the window: fast until the moves stop.
        for (int i = 0; i < CollectionView::FastScrollMinimumMoves; ++i)
            scrollBy(screen);
        QVERIFY(view->isScrollingFast());
        QCOMPARE(ended.count(), 0);
        // The end of a fling is reported later, not from within the last move, so the event loop
        // has to run. wait() does that and returns false if no signal arrives in time.
        QVERIFY(ended.wait());
        QVERIFY(!view->isScrollingFast());
        QCOMPARE(ended.count(), 1);
    }

    void cellsFollowTheViewInAnyLayout_data() {
        QTest::addColumn<bool>("bottomUp");
        QTest::newRow("block grid, frames in list order") << false;
        QTest::newRow("frames against list order, some empty") << true;
    }
    void cellsFollowTheViewInAnyLayout() {
        QFETCH(bool, bottomUp);
        Grid grid(375, 667);
        if (bottomUp)
            grid.view->setCollectionViewLayout(std::make_unique<BottomUpLayout>());
        // Large enough that the view must find the items near it in a content many screens long,
        // in both layouts.
        constexpr int Count = 20000;
        const int count = Count; // the loop's bound follows the model
        grid.model = modelOf(numbered(Count));
        grid.view->reloadData();
        // Checks each item in the model and not only those in view, so a cell left behind far away
        // fails as surely as one that is absent. It returns nothing because a failing QCOMPARE
        // leaves the enclosing function with a plain return.
        const auto expectCellsNearTheView = [&] {
            // Exactly the items within a screen's height of the view have cells, showing their
            // own items; a point in view finds the item drawn there.
            const QRect band = grid.view->viewport()->rect().adjusted(
                0, -grid.view->viewport()->height(), 0, grid.view->viewport()->height());
            for (int i = 0; i < grid.model.count(); ++i) {
                const IndexPath path{0, i};
                const QRectF frame = grid.view->frameForItem(path);
                const bool near =
                    !frame.isEmpty() && grid.view->visualRectForItem(path).intersects(band);
                QCOMPARE(grid.view->cellForItem(path) != nullptr, near);
                if (near)
                    QCOMPARE(grid.textAt(path),
                             static_cast<const TextModel&>(*grid.model.item(path).model).text);
            }
            for (const IndexPath& path : grid.view->indexPathsForVisibleItems()) {
                const QPoint centre = grid.view->visualRectForItem(path).center();
                QCOMPARE(grid.view->indexPathForItemAt(centre), std::optional<IndexPath>(path));
            }
            QVERIFY(!grid.view->indexPathsForVisibleItems().isEmpty());
        };
        expectCellsNearTheView();
        // The positions go forward, back near the top and then to the very end, so cells have to
        // be found in both directions and after jumps that share no items with the last view.
        for (double at : {0.37, 0.9, 0.05, 1.0}) {
            grid.view->setContentOffsetY(grid.view->maximumContentOffsetY() * at, false);
            expectCellsNearTheView();
        }
        // An item that comes in a batch update lands in view with a cell of its own.
        grid.update(modelOf(numbered(count) + QStringLiteral(" 0=new")));
        QCOMPARE(grid.view->numberOfItems(0), count + 1);
        QCOMPARE(grid.view->batchUpdateCount(), 1);
        expectCellsNearTheView();
    }

    void highlightAndSelection() {
        Grid grid(320);
        // Rows 0 and 1 are kTile and row 2 is kOther, so one grid has both items that highlight
        // and one that does not.
        grid.model = ListModel(modelOf(QStringLiteral("1=a 2=b")).items() +
                               modelOf(QStringLiteral("3=c"), kOther).items());
        grid.view->reloadData();
        QWidget* viewport = grid.view->viewport();
        const QPoint second = grid.view->visualRectForItem({0, 1}).center();

        QTest::mousePress(viewport, Qt::LeftButton, {}, second);
        QVERIFY(grid.view->cellForItem({0, 1})->isHighlighted());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
        QVERIFY(!grid.view->cellForItem({0, 1})->isHighlighted());
        // The highlight ends before the selection is reported; comparing the whole list fixes that
        // order as well as the events.
        QCOMPARE(grid.events, QStringList({"highlight 1", "unhighlight 1", "select 1"}));
        QCOMPARE(grid.view->indexPathForSelectedItem(), std::optional(IndexPath{0, 1}));
        QVERIFY(grid.view->cellForItem({0, 1})->isSelected());

        // A press that turns into a drag scrolls and selects nothing.
        grid.events.clear();
        const QPoint first = grid.view->visualRectForItem({0, 0}).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, first);
        // The 30 point move is what turns the press into a drag. The highlight is taken back and
        // no selection follows on release.
        QTest::mouseMove(viewport, first + QPoint(0, 30));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, first + QPoint(0, 30));
        QCOMPARE(grid.events, QStringList({"highlight 0", "unhighlight 0"}));

        // An item the delegate does not highlight is still selected on a tap.
        grid.events.clear();
        const QPoint third = grid.view->visualRectForItem({0, 2}).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, third);
        QCOMPARE(grid.events, QStringList({"select 2"}));
        // Row 1 was still selected from the first tap, so this shows that selecting row 2 replaced
        // it.
        QVERIFY(!grid.view->cellForItem({0, 1})->isSelected());
        grid.view->deselectItem({0, 2}, true);
        QVERIFY(!grid.view->indexPathForSelectedItem());
    }

    void batchUpdatesMoveCellsToTheirNewItems() {
        Grid grid(320);
        grid.model = modelOf(QStringLiteral("5=e 4=d 3=c 2=b 1=a"));
        grid.view->reloadData();
        QCOMPARE(grid.view->reloadCount(), 1);
        // Item 1 is in row 4 before and after, because f is added and c removed above it. Its cell
        // must survive even so.
        auto* keptCell = grid.view->cellForItem({0, 4}); // a
        QSignalSpy started(grid.view.get(), &CollectionView::batchUpdatesStarted);

        // A sync adds f, changes d and archives c.
        grid.update(modelOf(QStringLiteral("6=f 5=e 4=D 2=b 1=a")));
        QCOMPARE(started.size(), 1);
        QCOMPARE(grid.view->reloadCount(), 1);
        QCOMPARE(grid.view->batchUpdateCount(), 1);
        const QStringList expected = {"f", "e", "D", "b", "a"};
        // Item 5 moves from row 0 to row 1 and so shrinks from 2 x 2 blocks to one, while the new
        // item takes the large place. Comparing geometry with the layout covers size as well as
        // position.
        for (int row = 0; row < expected.size(); ++row) {
            QCOMPARE(grid.textAt({0, row}), expected[row]);
            QCOMPARE(grid.view->cellForItem({0, row})->geometry(),
                     grid.view->visualRectForItem({0, row}));
        }
        QCOMPARE(grid.view->cellForItem({0, 4}), keptCell); // the same cell moved along
        // c's cell must leave the visible ones, and the cells that remain must not be left partly
        // faded.
        QTRY_COMPARE(grid.view->visibleCells().size(), 5);
        for (CollectionViewCell* cell : grid.view->visibleCells())
            QCOMPARE(alpha(cell), 1.0);
    }

    // Each row mixes arrivals, departures and moves differently. Within a row a text belongs to
    // one number only, so the test can use the text to find an item's earlier cell.
    void batchUpdatesKeepEachStayingItemsCell_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("went and came in between") << "1=a 2=b 3=c 4=d 5=e 6=f"
                                                  << "7=g 1=a 3=c 8=h 5=e 6=f 9=i";
        QTest::newRow("all before the last replaced") << "1=a 2=b 3=c 4=d"
                                                      << "5=e 6=f 7=g 8=h 9=i 4=d";
        QTest::newRow("came before and after") << "1=a 2=b"
                                               << "3=c 4=d 1=a 5=e 2=b 6=f";
        // c goes, e moves from the end to the front, and a and b change places, so kept cells
        // cross one another.
        QTest::newRow("moved and went") << "1=a 2=b 3=c 4=d 5=e"
                                        << "5=e 2=b 1=a 4=d";
    }
    void batchUpdatesKeepEachStayingItemsCell() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Grid grid(320, 2000); // every item on screen
        grid.model = modelOf(from);
        grid.view->reloadData();
        // Cells by text as they were before the update. The view is 2000 points high so that each
        // item has a cell here; a null entry would make the later comparison meaningless.
        QHash<QString, CollectionViewCell*> before;
        for (int row = 0; row < grid.model.numberOfRows(0); ++row)
            before.insert(grid.textAt({0, row}), grid.view->cellForItem({0, row}));

        grid.update(modelOf(to));
        QCOMPARE(grid.view->batchUpdateCount(), 1);
        const ListModel& now = grid.model;
        for (int row = 0; row < now.numberOfRows(0); ++row) {
            const QString text = static_cast<const TextModel&>(*now.item({0, row}).model).text;
            QCOMPARE(grid.textAt({0, row}), text);
            QCOMPARE(grid.view->cellForItem({0, row})->geometry(),
                     grid.view->visualRectForItem({0, row}));
            // Items that stay must have the very same cell object, not just one with the right
            // text. Items that arrived have no earlier cell to compare.
            if (before.contains(text))
                QCOMPARE(grid.view->cellForItem({0, row}), before.value(text));
        }
    }

    void batchUpdatesAnimate() {
        // Undoes what init set, for this test only; init makes animations instant again before the
        // next one.
        Animation::setInstant(false);
        Grid grid(320);
        grid.model = modelOf(QStringLiteral("1=a 2=b 3=c"));
        grid.view->reloadData();
        // c's cell, fetched under its old row. After the update row 2 belongs to d, so the pointer
        // is the only way to follow c while it moves.
        auto* moving = grid.view->cellForItem({0, 2});
        const QRect from = moving->geometry();
        QSignalSpy finished(grid.view.get(), &CollectionView::batchUpdatesFinished);

        grid.update(modelOf(QStringLiteral("3=c 1=a 4=d")));
        QVERIFY(Animation::runningCount() > 0);
        QCOMPARE(moving->geometry(), from); // still where it was when the update started
        // cellForItem already answers for the new model while the animation is running, so row 2
        // is the cell made for d.
        auto* fresh = grid.view->cellForItem({0, 2});
        QVERIFY(fresh);
        // alpha gives the value the animation is heading for, presentedAlpha the one shown at the
        // moment, so the two differ until the fade is over.
        QVERIFY(alpha(fresh) == 1.0 && presentedAlpha(fresh) < 1.0); // fading in
        QVERIFY(finished.wait(2000));
        QCOMPARE(grid.view->cellForItem({0, 0}), moving);
        QCOMPARE(moving->geometry(), grid.view->visualRectForItem({0, 0}));
        QCOMPARE(presentedAlpha(fresh), 1.0);
        QCOMPARE(grid.textAt({0, 1}), QStringLiteral("a"));
        QCOMPARE(grid.view->visibleCells().size(), 3); // b's cell went back to the queue
    }

    void shorterContentPullsTheScrollPositionBack() {
        Animation::setInstant(false);
        Grid grid(320, 568);
        grid.model = modelOf(numbered(30));
        grid.view->reloadData();
        // Thirty items fill 11 rows of 150, so the view starts well past where the shorter content
        // will end.
        grid.view->setContentOffsetY(grid.view->maximumContentOffsetY(), false);
        QSignalSpy finished(grid.view.get(), &CollectionView::batchUpdatesFinished);
        grid.update(modelOf(numbered(6)));
        // Six items take nine blocks, three rows or 450 points, and 470 with the insets, which is
        // less than the 568 of the view. The offset is back at 0 as soon as update returns, before
        // the animation finishes.
        QCOMPARE(grid.view->contentOffsetY(), 0.0); // six tiles fit on the screen
        QVERIFY(finished.wait(2000));
        for (int row = 0; row < 6; ++row)
            QCOMPARE(grid.view->cellForItem({0, row})->geometry(),
                     grid.view->visualRectForItem({0, row}));
        QCOMPARE(grid.view->visibleCells().size(), 6);
    }

    // The reload count includes the test's own first reloadData, so 2 means that the update became
    // a reload and 1 that it went through as a batch.
    void reloadsInsteadOfUpdates_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<int>("batches");
        QTest::newRow("from an empty grid") << ""
                                            << "1=a 2=b" << 2 << 0;
        // Identity 1 occurs twice in the new model, so old and new items cannot be paired one to
        // one.
        QTest::newRow("colliding identities") << "1=a 2=a"
                                              << "1=a 1=b" << 2 << 0;
        // Item 2 goes from row 0 with text a to row 1 with text b, and item 1 the other way round,
        // so both move and change content in one batch.
        QTest::newRow("a plain update") << "2=a 1=b"
                                        << "1=a 2=b" << 1 << 1;
    }
    void reloadsInsteadOfUpdates() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Grid grid(320);
        grid.model = modelOf(from);
        grid.view->reloadData();
        grid.update(modelOf(to));
        QTEST(grid.view->reloadCount(), "reloads");
        QTEST(grid.view->batchUpdateCount(), "batches");
        QCOMPARE(grid.textAt({0, 1}), QStringLiteral("b"));
    }

    void updatesThatDoNotMatchTheDataSourceReload() {
        Grid grid(320);
        grid.model = modelOf(QStringLiteral("1=a 2=b"));
        grid.view->reloadData();
        // Assigned directly and not through update, so the view still counts two items while the
        // data source reports three.
        grid.model = modelOf(QStringLiteral("1=a 2=b 3=c"));
        // Capturing starts before the call because the message is logged during it.
        LogCapture log;
        grid.view->performBatchUpdates({}); // claims nothing changed
        QCOMPARE(grid.view->reloadCount(), 2);
        QVERIFY(log.contains(QStringLiteral("do not match")));
        QCOMPARE(grid.textAt({0, 2}), QStringLiteral("c"));
    }
};

QTEST_MAIN(CollectionViewTest)
#include "tst_collectionview.moc"
