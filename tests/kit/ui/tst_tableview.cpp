/*
 * Shows TableView and NodeTable in real windows and checks their row geometry, selection, row
 * changes and scroll indicator. TrackList is the table's data source and delegate and holds the
 * model: show() swaps in new rows and passes a non-empty diff to the table, which comes back to
 * TrackList for counts and cells. The tests then read geometry and texts from the table, or send
 * it mouse and wheel events. Each test builds its own TrackList, so rows and selections do not
 * carry over.
 */
#include "kit/ui/Animation.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/ScrollIndicator.h"
#include "kit/ui/TableView.h"

#include "support/TestPictures.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace kit;

namespace {

const QString kRow = QStringLiteral("Row");

struct RowModel : ListCellModel {
    RowModel(QString position, QString title) : position(position), title(title) {}
    // Position and title both count, so "Intro" becoming "Intro (edit)" in second place makes the
    // row a changed one. The dynamic_cast makes a model of another type, or a null one, compare
    // unequal.
    bool isEqual(const ListCellModel& other) const override {
        const auto* row = dynamic_cast<const RowModel*>(&other);
        return row && row->position == position && row->title == title;
    }
    QString position, title;
};

/// A simple list screen's table: one row per track over a backdrop, selection starts it.
class TrackList : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // The window owns both children through Qt's parent links. The backdrop is created first,
    // which stacks the table, the later sibling, above it.
    TrackList() {
        window.resize(375, 400);
        backdrop = new BackdropView(&window);
        backdrop->setGeometry(window.rect());
        // One flat colour, so that a single pixel of a grab can be compared with an exact value.
        QImage art(200, 200, QImage::Format_RGB32);
        art.fill(QColor(40, 70, 120));
        backdrop->setImage(art);
        table = new TableView(&window);
        table->setGeometry(window.rect());
        // cellForItem dequeues under this identifier, so it is registered before any rows are
        // shown.
        table->registerCell(kRow, [] { return new TableViewCell; });
        table->setDataSource(this);
        table->setDelegate(this);
        window.show();
    }
    // Each item carries its index counted from zero and a position text counted from one: the
    // second title gets 1 and "2.".
    ListModel items(const QStringList& titles) {
        QList<ListItem> list;
        for (int i = 0; i < titles.size(); ++i)
            list.append({i,
                         {},
                         kRow,
                         std::make_shared<RowModel>(QStringLiteral("%1.").arg(i + 1), titles[i])});
        return ListModel(list);
    }
    /// Installs the new rows; applies their changes without animation, and only when
    /// something changed.
    bool show(const QStringList& titles) {
        // The new model has to be in place before the table hears of the change, because
        // numberOfItems and cellForItem answer from it. The old rows are kept just long enough to
        // compute the diff.
        const ListModel old = std::exchange(model, items(titles));
        const ListDiff diff = ListModel::diff(old, model);
        if (!diff.hasChanges())
            return false;
        table->performBatchUpdates(diff, {}, false);
        return true;
    }
    // Where the table gives no TableViewCell for the row, the placeholder makes a comparison fail
    // with a readable text instead of following a null pointer.
    QString textAt(int row) const {
        auto* cell = qobject_cast<TableViewCell*>(table->cellForItem({0, row}));
        return cell ? cell->textLabel()->text() : QStringLiteral("<none>");
    }

    int numberOfSections(CollectionView*) override { return model.numberOfSections(); }
    int numberOfItems(CollectionView*, int section) override { return model.numberOfRows(section); }
    CollectionViewCell* cellForItem(CollectionView* view, const IndexPath& path) override {
        const ListItem& item = model.item(path);
        // The cast relies on kRow being registered with a factory that makes a TableViewCell. A
        // dequeued cell may have shown another row before, so its text, colour and accessory are
        // all set again.
        auto* cell = static_cast<TableViewCell*>(view->dequeueReusableCell(kRow, path));
        const auto& row = static_cast<const RowModel&>(*item.model);
        cell->textLabel()->setText(row.position + QLatin1Char(' ') + row.title);
        cell->textLabel()->setTextColor(Qt::white);
        cell->setAccessory(TableViewCell::Accessory::DisclosureIndicator);
        return cell;
    }
    // Records the row and clears the selection in the same call, so a test finds the tap in
    // `chosen` and no row left selected.
    void didSelectItem(CollectionView*, const IndexPath& path) override {
        chosen.append(path.row);
        table->deselectRow(path, true);
    }

    // Owns the backdrop and the table, so the two raw pointers below are valid only as long as it
    // lives.
    QWidget window;
    BackdropView* backdrop;
    TableView* table;
    ListModel model;
    QList<int> chosen;
};

/// A node table row of a fixed height, white with a dark mark at its right edge.
class MarkedRow : public CellNode {
public:
    // The unique_ptr hands the mark over to the node tree; m_mark only points to it, for layout().
    MarkedRow() : m_mark(addSubnode(std::make_unique<DisplayNode>())) {
        setBackgroundColor(QColor(Qt::white));
        m_mark->setBackgroundColor(QColor(Qt::darkGray));
    }
    // Takes whatever width it is offered, so the width of a laid-out row shows how much the table
    // gave it.
    QSizeF calculateSizeThatFits(const QSizeF& constrained) override {
        return {constrained.width(), 44};
    }
    // In a row 320 wide the mark covers x 308 to 320, the strip a desktop scroll bar would take,
    // and y 12 to 32, the middle of the 44.
    void layout() override { m_mark->setFrame(QRectF(frame().width() - 12, 12, 12, 20)); }

private:
    DisplayNode* m_mark;
};

/// Turns the wheel one notch over `area`'s content (negative: towards the end).
void turnWheel(QAbstractScrollArea* area, int notches) {
    const QPointF at(area->viewport()->rect().center());
    // Qt counts 120 units of angle to a notch, so -1 gives -120, towards the end. sendEvent
    // delivers before it returns, and the caller can read the new offset at once.
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
}

} // namespace

class TableViewTest : public QObject {
    Q_OBJECT
private slots:
    // The switch is global to the process. With it off, a runningCount() of 0 comes from the
    // unanimated update itself.
    void init() { Animation::setInstant(false); }

    void rowsAreListedOneUnderTheOther() {
        TrackList list;
        list.table->setSeparatorStyle(TableView::SeparatorStyle::None);
        list.show({"Warm-up", "Intro", "Main set", "Cool-down"});
        QCOMPARE(list.table->reloadCount(), 1); // from no rows: a reload
        QCOMPARE(list.table->rowHeight(), 44.0);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(list.table->visualRectForItem({0, row}), QRect(0, row * 44, 375, 44));
        QCOMPARE(list.textAt(2), QStringLiteral("3. Main set"));
        auto* cell = qobject_cast<TableViewCell*>(list.table->cellForItem({0, 0}));
        QVERIFY(!cell->showsSeparator());
        // The disclosure indicator set in cellForItem takes its strip from the content view, not
        // from the cell, which stays 375 wide.
        QCOMPARE(cell->contentView()->width(), 375 - TableViewCell::AccessoryWidth);
        // Clear rows over the backdrop: its colour shows through between the texts.
        const QImage shot = list.window.grab().toImage();
        QCOMPARE(QColor(shot.pixel(300, 20)), QColor(40, 70, 120));
        testsupport::savePicture(&list.window, QStringLiteral("kit-tableview"));
    }

    void tappingARowSelectsItOnce() {
        TrackList list;
        list.show({"Warm-up", "Intro", "Main set"});
        // The third row is at (0, 88) and 375 x 44, so this is (187, 109). Nothing has scrolled,
        // so it is a viewport position as well.
        const QPoint third = list.table->visualRectForItem({0, 2}).center();
        QTest::mouseClick(list.table->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(list.chosen, QList<int>{2});
        QVERIFY(!list.table->indexPathForSelectedItem()); // deselected by the screen
        QVERIFY(!list.table->cellForItem({0, 2})->isSelected());
    }

    void unchangedRowsMakeNoUpdateAndChangesLandAtOnce() {
        TrackList list;
        list.show({"Warm-up", "Intro"});
        QVERIFY(!list.show({"Warm-up", "Intro"}));
        // Still zero: filling the empty table counted as a reload, and the second show() stopped
        // at the empty diff.
        QCOMPARE(list.table->batchUpdateCount(), 0);
        QVERIFY(list.show({"Warm-up", "Intro (edit)", "Encore"}));
        // The changed second row and the added third one land in a single batch.
        QCOMPARE(list.table->batchUpdateCount(), 1);
        // Without animation: in place before the event loop runs.
        QCOMPARE(Animation::runningCount(), 0);
        QCOMPARE(list.textAt(1), QStringLiteral("2. Intro (edit)"));
        QCOMPARE(list.textAt(2), QStringLiteral("3. Encore"));
        QCOMPARE(list.table->cellForItem({0, 2})->geometry(), QRect(0, 88, 375, 44));
        // An empty list: no rows.
        list.show({});
        QCOMPARE(list.table->numberOfItems(0), 0);
        QVERIFY(list.table->visibleCells().isEmpty());
    }

    // Rows that overflow scroll under a thin indicator: no desktop scroll bar takes the right
    // edge of the rows (where the buttons and glyphs of a row sit).
    void overflowingRowsKeepTheWholeWidth_data() {
        // At 44 a row, 30 rows make 1,320 points and overflow the 480 of the window; 3 rows make
        // 132 and fit.
        QTest::addColumn<bool>("nodeTable");
        QTest::addColumn<int>("rows");
        QTest::newRow("table view, overflowing") << false << 30;
        QTest::newRow("node table, overflowing") << true << 30;
        QTest::newRow("table view, fitting") << false << 3;
        QTest::newRow("node table, fitting") << true << 3;
    }
    void overflowingRowsKeepTheWholeWidth() {
        QFETCH(bool, nodeTable);
        QFETCH(int, rows);
        TrackList list;
        // No layout resizes the children, so the table under test gets its geometry from the new
        // window rectangle in its own branch below.
        list.window.resize(320, 480);
        QAbstractScrollArea* area = list.table;
        // `offset` and `lastRow` hide which table is used, so the checks after the branches are
        // the same for both.
        std::function<qreal()> offset = [&] { return list.table->contentOffsetY(); };
        std::function<QRect()> lastRow;
        NodeTable* nodes = nullptr;
        if (nodeTable) {
            list.table->hide();
            nodes = new NodeTable(&list.window);
            nodes->registerCell(kRow,
                                [](const ListItem&) { return std::make_unique<MarkedRow>(); });
            QList<ListItem> items;
            for (int i = 0; i < rows; ++i)
                items.append({i, {}, kRow, {}});
            nodes->setGeometry(list.window.rect());
            nodes->reloadData(ListModel(items));
            // The window is already on screen, and a child added to a visible parent stays hidden
            // until it is shown itself.
            nodes->show();
            area = nodes;
            offset = [nodes] { return nodes->contentOffsetY(); };
            lastRow = [nodes, rows] {
                return nodes->nodeForRow({0, rows - 1})->view()->geometry();
            };
        } else {
            list.table->setGeometry(list.window.rect());
            QStringList titles;
            for (int i = 0; i < rows; ++i)
                titles.append(QStringLiteral("Track %1").arg(i + 1));
            list.show(titles);
            lastRow = [&list, rows] { return list.table->visualRectForItem({0, rows - 1}); };
        }
        const bool overflows = rows * 44 > 480;

        // The content has the whole width, and no scroll bar shows.
        QCOMPARE(area->viewport()->width(), 320);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(lastRow().width(), 320);
        ScrollIndicator* indicator = ScrollIndicator::of(area);
        QVERIFY(indicator);
        QVERIFY(!indicator->isShowing());

        turnWheel(area, -1);
        if (!overflows) {
            QCOMPARE(offset(), 0.0);
            QVERIFY(!indicator->isShowing());
            return;
        }
        QVERIFY(offset() > 0);
        QVERIFY(indicator->isShowing());
        const QRect knob = indicator->knobRect();
        // QRect::right() is the last column inside the rectangle, left + width - 1, hence the
        // extra 1; bottom() works the same way further down.
        QCOMPARE(knob.right(), 320 - 1 - ScrollIndicator::EdgeInset);
        QCOMPARE(knob.width(), ScrollIndicator::Thickness);
        QVERIFY(knob.top() > ScrollIndicator::EdgeInset); // it moved down with the content
        // As long as the visible part is of the whole: 480 of 1,320 points.
        QCOMPARE(knob.height(), int((480 - 2 * ScrollIndicator::EdgeInset) * 480.0 / (rows * 44)));

        // At the end, the knob reaches the bottom and the last row shows whole.
        for (int i = 0; i < 40 && offset() < area->verticalScrollBar()->maximum(); ++i)
            turnWheel(area, -1);
        // The hidden scroll bar still supplies the range that ends the loop above. The cap of 40
        // turns stops the loop if the table does not move, and the checks here then fail.
        QCOMPARE(indicator->knobRect().bottom(), 480 - 1 - ScrollIndicator::EdgeInset);
        QCOMPARE(lastRow().bottom(), 480 - 1);
        testsupport::savePicture(&list.window, nodeTable
                                                   ? QStringLiteral("kit-nodetable-indicator")
                                                   : QStringLiteral("kit-tableview-indicator"));
        // A moment after the content stops, the indicator goes.
        QTRY_VERIFY(!indicator->isShowing());
    }

    void heightsPerRow() {
        TrackList list;
        // Set before the rows arrive, so their first layout uses it. The tops come to 0, 80 and 80
        // + 30 = 110, and the content to 140.
        list.table->setHeightForRow([](const IndexPath& path) { return path.row == 0 ? 80 : 30; });
        list.show({"a", "b", "c"});
        QCOMPARE(list.table->visualRectForItem({0, 2}), QRect(0, 110, 375, 30));
        QCOMPARE(list.table->contentSize().height(), 140.0);
    }
};

QTEST_MAIN(TableViewTest)
#include "tst_tableview.moc"
