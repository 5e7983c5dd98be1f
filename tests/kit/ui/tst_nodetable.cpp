/*
 * Exercises a table that turns list models into rows of nodes, on the main thread or on a worker,
 * and checks which rows are kept, remade, measured or selected. Items carry a TextModel, the
 * registered factories turn them into TextRow or ControlRow, and the table measures and stacks
 * these. Two global counters follow the rows: one counts those alive, the other those built off
 * the main thread. After each test the cleanup waits for background work, lets queued events run
 * and then requires that no row is left alive. Semaphores hold builds back where the order of two
 * results matters.
 */
#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/CellNode.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/NodeTable.h"

#include "support/TestPictures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace kit;

namespace {

// The cell identifier that makeTable registers with makeTextRow; an item with an unregistered
// identifier gets an empty row instead.
const QString kText = QStringLiteral("TextRow");

// The content of one row. Updates compare models by value through isEqual, so a new object with
// the same text and shade counts as unchanged and lets its row stay.
struct TextModel : ListCellModel {
    explicit TextModel(QString text, QColor shade = Qt::white)
        : text(std::move(text)), shade(shade) {}
    bool isEqual(const ListCellModel& other) const override {
        // The cast yields null for a model of another type, which then compares as unequal instead
        // of being read as a TextModel.
        const auto* model = dynamic_cast<const TextModel*>(&other);
        return model && model->text == text && model->shade == shade;
    }
    QString text;
    QColor shade;
};

// Rows in existence, raised in the TextRow constructor and lowered in its destructor. It is atomic
// because rows may be constructed on a worker while the main thread reads the count.
std::atomic<int> g_alive{0};
// Rows constructed off the main thread. It is not reset between tests, so a test that reads it
// sets it to 0 first.
std::atomic<int> g_madeOffMain{0};

/// A row as the screens make them: a text 10 points in from the left, top and right, the
/// row 20 points higher than the text, the text placed from what was measured.
class TextRow : public CellNode {
public:
    // May run on a worker thread, so it only builds nodes and sets their attributes; widgets are
    // created in didLoad, once there is a view.
    explicit TextRow(const TextModel& model) {
        ++g_alive;
        if (!main::isMainThread())
            ++g_madeOffMain;
        setBackgroundColor(model.shade);
        QFont font;
        font.setPixelSize(15);
        TextAttributes attributes;
        attributes.font = font;
        attributes.foregroundColor = QColor(0x3f, 0x3f, 0x3f);
        // The row owns both subnodes through the unique_ptr it is given; text and line are plain
        // pointers that stay valid as long as the subnodes stay in the row.
        text = addSubnode(std::make_unique<TextDisplayNode>());
        text->setAttributedText(AttributedString(model.text, attributes));
        line = addSubnode(std::make_unique<DisplayNode>());
        line->setBackgroundColor(QColor(0xdd, 0xdd, 0xdd));
    }
    ~TextRow() override { --g_alive; }

    // Takes 10 points off each side for the text and adds 20 to the height. At a width of 320 the
    // text is measured at 300, and a text 18 high gives a row of 320 by 38. The row fills the
    // given width, however short its text.
    QSizeF calculateSizeThatFits(const QSizeF& constrained) override {
        ++measures;
        // A width below 20 is clamped to 0 so that the text never gets a negative one. Without
        // text the height passed is 0, so that an empty row comes out exactly 20 high.
        const QSizeF size = text->measure({std::max<qreal>(0, constrained.width() - 20),
                                           text->hasText() ? constrained.height() : 0});
        return {constrained.width(), size.height() + 20};
    }
    // Places the text at the size found by the last measurement, so measuring has to come first.
    // The separating line takes the last point of the row's height.
    void layout() override {
        text->setFrame(QRectF(QPointF(10, 10), text->calculatedSize()));
        line->setFrame(QRectF(0, frame().height() - 1, frame().width(), 1));
    }
    // Keeps the view so that a test can tell that the hook ran with the same view the node
    // reports.
    void didLoad(QWidget* view) override { loadedView = view; }

    TextDisplayNode* text = nullptr;
    DisplayNode* line = nullptr;
    QWidget* loadedView = nullptr;
    int measures = 0;
};

const QString kControl = QStringLiteral("ControlRow");

/// A row with a real control on its view, wired to the row itself, as the screens' rows
/// put buttons over their nodes.
class ControlRow : public TextRow {
public:
    using TextRow::TextRow;
    // The base version runs first so that loadedView is set here too. The button is a child of the
    // view and is deleted with it.
    void didLoad(QWidget* view) override {
        TextRow::didLoad(view);
        button = new QPushButton(QStringLiteral("Tap"), view);
        // The lambda captures the row, while the connection is bound to the button's life. The row
        // must therefore live at least as long as the button, or a late click would reach a
        // deleted object.
        QObject::connect(button, &QPushButton::clicked, button, [this] {
            ++taps;
            setNeedsDisplay();
        });
    }
    // Turns null by itself when the view deletes the button, so a test can watch it go.
    QPointer<QPushButton> button;
    int taps = 0;
};

// Each call makes a fresh model, so two items with equal arguments share no object and can match
// only by value.
ListItem item(const QVariant& identifier, const QString& text,
              const QString& cellIdentifier = kText, QColor shade = Qt::white) {
    return {identifier, QString(), cellIdentifier, std::make_shared<TextModel>(text, shade)};
}

// The cast is unchecked: this factory may be registered only for items whose model is a TextModel,
// as item() makes them.
std::unique_ptr<CellNode> makeTextRow(const ListItem& item) {
    return std::make_unique<TextRow>(static_cast<const TextModel&>(*item.model));
}

const QString kLong = QStringLiteral(
    "A long text that must wrap onto several lines when the table is narrow, and onto fewer "
    "when it is wide");

// A delegate that permits row 1 alone and records what was selected. The table holds a plain
// pointer to it, so the tests detach it before it goes out of scope.
class Selections : public NodeTableDelegate {
public:
    bool shouldHighlightRow(NodeTable*, const IndexPath& path) override { return path.row == 1; }
    void didSelectRow(NodeTable* table, const IndexPath& path) override {
        // Recorded before the callback runs, because onSelect may reload the table and replace the
        // very row that was clicked.
        selected.append(path);
        if (onSelect)
            onSelect(table);
    }
    QList<IndexPath> selected;
    std::function<void(NodeTable*)> onSelect;
};

} // namespace

// Each test makes its own table and lets it go before cleanup counts the rows. The pool member is
// there for the whole run, as buildAsync and setModelAsync need it for their work.
class NodeTableTest : public QObject {
    Q_OBJECT
private:
    /// The CPU pool the kit's background work runs on; this test owns it.
    kit::CpuPool m_cpuPool;
    // Registers the factories before any model is set, since rows are made while a model is
    // loaded. The scroll bar is switched off so that it cannot narrow the viewport and change the
    // widths that rows are measured at. The caller owns the table.
    std::unique_ptr<NodeTable> makeTable(int width = 320, int height = 480) {
        auto table = std::make_unique<NodeTable>();
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setBackgroundColor(QColor(0xf4, 0xf4, 0xf4));
        table->registerCell(kText, makeTextRow);
        table->registerCell(kControl, [](const ListItem& item) {
            return std::make_unique<ControlRow>(static_cast<const TextModel&>(*item.model));
        });
        table->resize(width, height);
        table->show();
        return table;
    }
    // The cast is unchecked, so use it only for rows made by the two registered factories; the row
    // with an unknown identifier is read through nodeForRow instead.
    static TextRow* row(NodeTable& table, int index) {
        return static_cast<TextRow*>(table.nodeForRow({0, index}));
    }

private slots:
    // With instant animations the checks can follow an update directly, without waiting for
    // anything to finish moving.
    void init() { Animation::setInstant(true); }
    // The order counts: first the workers finish, then the events they queued on the main thread
    // run, and only then is the number of living rows final. A row still alive here means that
    // something holds on to it.
    void cleanup() {
        kit::CpuPool::waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(g_alive.load(), 0);
    }

    void rowsMeasureThemselvesAndLayOutFromWhatTheyMeasured() {
        auto table = makeTable();
        table->reloadData(
            ListModel({item(1, QStringLiteral("One line")), item(2, kLong),
                       item(3, QStringLiteral("Nobody draws this"), QStringLiteral("Unknown")),
                       item(4, QString(), kText, QColor(0xee, 0xf6, 0xff))}));
        QCOMPARE(table->numberOfRows(0), 4);
        TextRow* first = row(*table, 0);
        TextRow* second = row(*table, 1);
        QVERIFY(first && second);
        // Each row is the table's width and its text's height plus the margins.
        QCOMPARE(first->calculatedSize().width(), qreal(table->viewport()->width()));
        QCOMPARE(first->calculatedSize().height(), first->text->calculatedSize().height() + 20);
        // More than twice the height of one line, so the long text takes at least three lines at
        // this width.
        QVERIFY(second->text->calculatedSize().height() >
                2 * first->text->calculatedSize().height());
        QCOMPARE(second->text->frame(), QRectF(QPointF(10, 10), second->text->calculatedSize()));
        // Loading, laying out and showing the row must get by with one measurement.
        QCOMPARE(first->measures, 1);
        QCOMPARE(first->loadedView, first->view());
        // A row without a factory is empty and takes no room; a row without text is 20 high.
        QCOMPARE(table->nodeForRow({0, 2})->calculatedSize().height(), 0.0);
        QCOMPARE(row(*table, 3)->calculatedSize().height(), 20.0);
        // Rows are stacked in order.
        QCOMPARE(table->rectForRow({0, 1}).top(), table->rectForRow({0, 0}).bottom());
        // Row 2 has no height, so row 3 begins where row 1 ends.
        QCOMPARE(table->rectForRow({0, 3}).top(), table->rectForRow({0, 1}).bottom());
        QCOMPARE(table->contentHeight(), table->rectForRow({0, 3}).bottom());
        QVERIFY(!testsupport::savePicture(table.get(), QStringLiteral("nodetable-rows")).isEmpty());

        // A narrower table measures again: the long text wraps onto more lines.
        const qreal wide = second->calculatedSize().height();
        // Each row now has 200 points and its text 180 instead of 300. The old height was read
        // before this, because the row may be measured again in place.
        table->resize(200, 480);
        QVERIFY(row(*table, 1)->calculatedSize().height() > wide);
        QCOMPARE(row(*table, 1)->calculatedSize().width(), 200.0);
        QCOMPARE(table->rectForRow({0, 2}).top(), table->rectForRow({0, 1}).bottom());
    }

    void updatesKeepRowsOrReloadInFull_data() {
        QTest::addColumn<QList<ListItem>>("next");
        QTest::addColumn<bool>("reloads");
        // Keeps the first two items fixed and varies only the identifier and text of the last.
        // Identifiers may be numbers or strings, and both kinds are mixed here.
        const auto base = [](int last, const QString& text) {
            return QList<ListItem>{item(1, QStringLiteral("Header")),
                                   item(QStringLiteral("button"), QStringLiteral("Sync")),
                                   item(last, text)};
        };
        QTest::newRow("same items, new but equal models")
            << base(3, QStringLiteral("Routine")) << false;
        QTest::newRow("a model changed") << base(3, QStringLiteral("Routine 2")) << true;
        QTest::newRow("an identifier changed") << base(4, QStringLiteral("Routine")) << true;
        QTest::newRow("a row more")
            << (base(3, QStringLiteral("Routine")) << item(5, QStringLiteral("Guide"))) << true;
        // Two rows sharing an identifier (a hash collision) cannot be followed: full reload.
        QTest::newRow("duplicate identifiers")
            << QList<ListItem>{item(1, QStringLiteral("Header")),
                               item(QStringLiteral("button"), QStringLiteral("Sync")),
                               item(1, QStringLiteral("Routine"))}
            << true;
    }
    void updatesKeepRowsOrReloadInFull() {
        QFETCH(QList<ListItem>, next);
        QFETCH(bool, reloads);
        auto table = makeTable();
        table->reloadData(ListModel({item(1, QStringLiteral("Header")),
                                     item(QStringLiteral("button"), QStringLiteral("Sync")),
                                     item(3, QStringLiteral("Routine"))}));
        // Kept to compare addresses only. A replaced row stays alive until the event loop turns,
        // so the new row cannot land on the same address and pass for the old one.
        CellNode* header = table->nodeForRow({0, 0});
        const int reloadsBefore = table->reloadCount();

        // Works on the main thread and returns at once with the diff: no changes means that the
        // rows stay, any change means one full reload.
        const ListDiff diff = table->setModel(ListModel(next));
        QCOMPARE(diff.hasChanges(), reloads);
        QCOMPARE(table->reloadCount(), reloadsBefore + (reloads ? 1 : 0));
        QCOMPARE(table->model().count(), int(next.size()));
        QCOMPARE(table->nodeForRow({0, 0}) == header, !reloads);
        // Whether the rows were kept or made again, the texts shown must match the new model.
        for (int i = 0; i < int(next.size()); ++i)
            QCOMPARE(row(*table, i)->text->attributedText().string,
                     static_cast<const TextModel&>(*next[i].model).text);
    }

    void chosenRowsAloneAreMadeOrMeasuredAgain() {
        auto table = makeTable();
        table->reloadData(ListModel({item(1, QStringLiteral("Header")),
                                     item(QStringLiteral("button"), QStringLiteral("Sync")),
                                     item(3, QStringLiteral("Routine"))}));
        CellNode* header = table->nodeForRow({0, 0});
        CellNode* button = table->nodeForRow({0, 1});
        // Counts rows made so far, so the difference after an update shows how many were made for
        // it.
        const int made = table->createdRowCount();

        table->reloadRows({{0, 1}});
        QCOMPARE(table->createdRowCount(), made + 1);
        QCOMPARE(table->nodeForRow({0, 0}), header);
        QVERIFY(table->nodeForRow({0, 1}) != button);
        // Still 1 from the reloadData above: replacing chosen rows does not count as a full
        // reload.
        QCOMPARE(table->reloadCount(), 1);

        // A row whose nodes changed is measured again and the rows below it move.
        TextRow* middle = row(*table, 1);
        const qreal before = middle->calculatedSize().height();
        // The change goes to the node and not to the model, so relayoutRows must be called to
        // measure it. That call keeps the node, which is why middle may still be used afterwards.
        middle->text->setAttributedText(AttributedString(kLong + kLong));
        table->relayoutRows({{0, 1}});
        QVERIFY(middle->calculatedSize().height() > before);
        QCOMPARE(table->rectForRow({0, 2}).top(), table->rectForRow({0, 1}).bottom());
        // Widgets have whole-number sizes, so a height of 38.4 gives a view 39 high; rounding down
        // would cut off the last part of the row.
        QCOMPARE(middle->view()->height(), qCeil(middle->calculatedSize().height()));
    }

    void rowsAreBuiltOnAWorkerAndHandedOver() {
        auto table = makeTable();
        g_madeOffMain = 0;
        QSignalSpy built(table.get(), &NodeTable::built);
        std::atomic<bool> modelOffMain{false};
        // The function runs on a worker, so it must not touch widgets. It writes to a local by
        // reference, which holds because the test waits for the built signal before it returns.
        table->buildAsync([&modelOffMain] {
            modelOffMain = !main::isMainThread();
            return ListModel({item(QStringLiteral("divider_0"), QString()),
                              item(QStringLiteral("note"), kLong),
                              item(QStringLiteral("divider_1"), QString())});
        });
        QCOMPARE(table->model().count(), 0); // nothing until the hand-over
        QVERIFY(built.wait());
        QVERIFY(modelOffMain);
        // The two dividers and the note were all constructed on the worker, none of them again on
        // the main thread.
        QCOMPARE(g_madeOffMain.load(), 3);
        QCOMPARE(table->model().count(), 3);
        // Measured on the worker at the table's width: the main thread did not measure again.
        QCOMPARE(row(*table, 1)->measures, 1);
        QCOMPARE(row(*table, 1)->calculatedSize().width(), qreal(table->viewport()->width()));
        QVERIFY(row(*table, 1)->view());
        QVERIFY(
            !testsupport::savePicture(table.get(), QStringLiteral("nodetable-built")).isEmpty());
    }

    // The rows shown stay when the model made on the worker has the same items; any change
    // makes the rows again there and replaces them in one reload.
    void setModelAsyncKeepsRowsOfAnUnchangedModel_data() {
        QTest::addColumn<QStringList>("next"); // texts of items 1, 2, ...
        QTest::addColumn<bool>("reloads");
        QTest::newRow("same items") << QStringList{"Warm up", "Guide"} << false;
        QTest::newRow("a text changed") << QStringList{"Warm up", "Cool down"} << true;
        QTest::newRow("an item more") << QStringList{"Warm up", "Guide", "Stretch"} << true;
        QTest::newRow("no items") << QStringList{} << true;
    }
    void setModelAsyncKeepsRowsOfAnUnchangedModel() {
        QFETCH(QStringList, next);
        QFETCH(bool, reloads);
        auto table = makeTable();
        table->reloadData(
            ListModel({item(1, QStringLiteral("Warm up")), item(2, QStringLiteral("Guide"))}));
        CellNode* first = table->nodeForRow({0, 0});
        const int reloadsBefore = table->reloadCount();
        // Reset after the first load, so the count covers the asynchronous update alone.
        g_madeOffMain = 0;
        // Identifiers count up from 1, as in the first model. The texts "Warm up" and "Guide"
        // therefore give items 1 and 2 again, equal to those shown.
        QList<ListItem> items;
        for (int i = 0; i < next.size(); ++i)
            items.append(item(i + 1, next[i]));
        QSignalSpy built(table.get(), &NodeTable::built);
        // Empty until the callback runs, which tells a callback with an empty diff apart from no
        // callback at all.
        std::optional<ListDiff> heard;
        table->setModelAsync([items] { return ListModel(items); },
                             [&heard](const ListDiff& diff) { heard = diff; });
        QTRY_VERIFY(heard);
        QCOMPARE(heard->hasChanges(), reloads);
        // The callback is heard in both cases, but the built signal comes only when rows were
        // replaced.
        QCOMPARE(built.count(), reloads ? 1 : 0);
        QCOMPARE(table->reloadCount(), reloadsBefore + (reloads ? 1 : 0));
        // The worker compares the models before it makes rows: with equal items it makes none,
        // otherwise one for every item of the new model, also for those whose own content did not
        // change.
        QCOMPARE(g_madeOffMain.load(), reloads ? int(next.size()) : 0);
        QCOMPARE(table->model().count(), int(next.size()));
        if (!reloads)
            QCOMPARE(table->nodeForRow({0, 0}), first); // the same row, not a new one
        else if (!next.isEmpty())
            QCOMPARE(row(*table, int(next.size()) - 1)->text->attributedText().string, next.last());
    }

    // Of two builds under way, only the newer one is shown and heard.
    void setModelAsyncShowsTheNewerOfTwoBuilds() {
        auto table = makeTable();
        // Starts at 0, so the older build blocks in acquire() until release() is called. The newer
        // one has to run on another thread meanwhile, or the wait below would time out.
        QSemaphore gate;
        // The older build adds 1 and the newer one 10, so the sum tells who was heard: 10 is the
        // newer alone, 11 would be both.
        int heard = 0;
        table->setModelAsync(
            [&gate] {
                gate.acquire();
                return ListModel({item(1, QStringLiteral("Older"))});
            },
            [&heard](const ListDiff&) { heard += 1; });
        table->setModelAsync([] { return ListModel({item(2, QStringLiteral("Newer"))}); },
                             [&heard](const ListDiff&) { heard += 10; });
        QTRY_COMPARE(heard, 10);
        gate.release();
        // First the held build finishes on its worker; the check after it then runs the event loop
        // until the row made by that build is deleted.
        QThreadPool::globalInstance()->waitForDone();
        QTRY_COMPARE(g_alive.load(), 1); // the older build's row is gone, unshown
        QCOMPARE(heard, 10);
        QCOMPARE(row(*table, 0)->text->attributedText().string, QStringLiteral("Newer"));
    }

    void aLateBuildIsDropped_data() {
        QTest::addColumn<bool>("destroyTable");
        QTest::newRow("table gone") << true;
        QTest::newRow("newer reload") << false;
    }
    void aLateBuildIsDropped() {
        QFETCH(bool, destroyTable);
        auto table = makeTable();
        // Holds the build on its worker until the table is gone or has newer rows, so the result
        // is certain to arrive late.
        QSemaphore gate;
        QSignalSpy built(table.get(), &NodeTable::built);
        table->buildAsync([&gate] {
            gate.acquire();
            return ListModel({item(1, QStringLiteral("Late"))});
        });
        if (destroyTable)
            table.reset();
        else
            table->reloadData(
                ListModel({item(2, QStringLiteral("Newer")), item(3, QStringLiteral("Rows"))}));
        // The worker uses the gate by reference, so it has to be let go and waited for before this
        // function returns.
        gate.release();
        kit::CpuPool::waitForDone();
        // The hand-over is queued on the main thread; let it run and find nothing to do.
        QTRY_COMPARE(g_alive.load(), destroyTable ? 0 : 2);
        if (!destroyTable) {
            QCOMPARE(built.count(), 0);
            QCOMPARE(table->model().count(), 2);
            QCOMPARE(row(*table, 0)->text->attributedText().string, QStringLiteral("Newer"));
        }
    }

    void onlyRowsTheDelegateAllowsAreSelected() {
        auto table = makeTable();
        Selections delegate;
        table->setDelegate(&delegate);
        table->reloadData(
            ListModel({item(1, QStringLiteral("Exercise")), item(2, QStringLiteral("Guide"))}));
        // The delegate refuses the highlight for row 0, and a row that may not be highlighted is
        // not selected either.
        QTest::mouseClick(row(*table, 0)->view(), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(delegate.selected.isEmpty());
        QWidget* guide = row(*table, 1)->view();
        // Press and release are sent apart, because the highlight exists only between the two.
        QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(row(*table, 1)->isHighlighted());
        QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(!row(*table, 1)->isHighlighted());
        QCOMPARE(delegate.selected, (QList<IndexPath>{IndexPath{0, 1}}));
        // The delegate was declared after the table and is destroyed before it, so the table must
        // drop its pointer first.
        table->setDelegate(nullptr);
    }

    void aFooterOfTheLastRowReachesTheTableBottom() {
        auto table = makeTable(320, 400);
        table->setBackgroundColor(QColor(0x40, 0x40, 0x40));
        table->reloadData(
            ListModel({item(1, QStringLiteral("Routine 1")), item(2, QStringLiteral("Guide"))}));
        // The last row hangs a white footer below its bounds, however tall the table is.
        TextRow* last = row(*table, 1);
        // The row's view is stretched to the table's bottom edge, since a view clips what lies
        // outside it. Otherwise the footer would be cut off at the row's own height.
        last->setExtendsToTableBottom(true);
        // Inserted at index 0, behind the text and the line.
        auto* footer = last->insertSubnode(std::make_unique<DisplayNode>(), 0);
        footer->setBackgroundColor(QColor(Qt::white));
        // Starts right below the row: with a row 38 high it covers 38 to 1062, far more than the
        // 400 of the table.
        footer->setFrame(QRectF(0, last->calculatedSize().height(), 1024, 1024));
        table->relayoutRows({{0, 1}});
        const QRectF rect = table->rectForRow({0, 1});
        // QRect::bottom() is top + height - 1, hence the added 1.
        QCOMPARE(last->view()->geometry().bottom() + 1, table->viewport()->height());
        QCOMPARE(table->contentHeight(), rect.bottom()); // it takes no room in the table
        const QImage picture = table->viewport()->grab().toImage();
        // Two pixels above the bottom edge the picture is white from the footer; without it the
        // dark table background would show there.
        QCOMPARE(picture.pixelColor(5, picture.height() - 2), QColor(Qt::white));
        QVERIFY(
            !testsupport::savePicture(table.get(), QStringLiteral("nodetable-footer")).isEmpty());
        // The first row does not extend (only the last one does).
        row(*table, 0)->setExtendsToTableBottom(true);
        table->relayoutRows({{0, 0}});
        // The flag is set on this row too, yet its view keeps the row's own height, rounded up;
        // stretched, it would cover the rows below.
        QCOMPARE(row(*table, 0)->view()->height(), qCeil(table->rectForRow({0, 0}).height()));
    }

    void selectingMayReloadTheTable_data() {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole table") << true;
        QTest::newRow("the selected row") << false;
    }
    void selectingMayReloadTheTable() {
        QFETCH(bool, whole);
        auto table = makeTable();
        Selections delegate;
        // Called from within didSelectRow, while the mouse event of the row is still being
        // handled. The reload replaces that row, so the table must not touch the old one once the
        // delegate returns.
        delegate.onSelect = [whole](NodeTable* table) {
            if (whole)
                table->reloadData(ListModel({item(7, QStringLiteral("Reloaded"))}));
            else
                table->reloadRows({{0, 1}});
        };
        table->setDelegate(&delegate);
        table->reloadData(
            ListModel({item(1, QStringLiteral("Exercise")), item(2, QStringLiteral("Guide"))}));
        QTest::mouseClick(row(*table, 1)->view(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(delegate.selected.size(), 1);
        QCoreApplication::processEvents(); // the old row views go
        // A whole reload leaves the single new item, while reloading the row keeps both.
        QCOMPARE(table->model().count(), whole ? 1 : 2);
        QVERIFY(!testsupport::savePicture(table.get(), QStringLiteral("nodetable-after-select"))
                     .isEmpty());
        table->setDelegate(nullptr);
    }

    // Rows scroll under a drag of the mouse, as under a finger: the drag selects nothing, and
    // a press that stays put still selects its row.
    void draggingTheRowsScrolls() {
        // Twenty rows of at least 20 each need 400 or more, so a table 100 high has room to
        // scroll.
        auto table = makeTable(320, 100);
        Selections delegate;
        table->setDelegate(&delegate);
        QList<ListItem> items;
        for (int i = 0; i < 20; ++i)
            items << item(i, QStringLiteral("Row %1").arg(i));
        table->reloadData(ListModel(items));
        QWidget* second = row(*table, 1)->view();
        const QPoint start(20, 10);
        QTest::mousePress(second, Qt::LeftButton, {}, start);
        QVERIFY(row(*table, 1)->isHighlighted());
        // Mouse moves go to the pressed row's view, wherever the pointer is.
        QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, 40)),
                         second->mapToGlobal(QPointF(start - QPoint(0, 40))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // The pointer goes from 10 to -30 in the row's view, 40 up, so the content moves by 40.
        // Once the press has become a drag, the row loses its highlight.
        QApplication::sendEvent(second, &move);
        QCOMPARE(table->contentOffsetY(), 40.0);
        QVERIFY(!row(*table, 1)->isHighlighted());
        QTest::mouseRelease(second, Qt::LeftButton, {}, start - QPoint(0, 40));
        QVERIFY(delegate.selected.isEmpty());
        // Dragging back past the top stops there; the room below the rows drags too.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, QPoint(20, 50));
        QMouseEvent down(QEvent::MouseMove, QPointF(20, 150),
                         table->viewport()->mapToGlobal(QPointF(20, 150)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // A drag of 100 down from an offset of 40 would lead to -60; the offset stops at 0.
        QApplication::sendEvent(table->viewport(), &down);
        QCOMPARE(table->contentOffsetY(), 0.0);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, QPoint(20, 150));
        // A click that stays put selects.
        QTest::mouseClick(row(*table, 1)->view(), Qt::LeftButton, {}, start);
        // One entry in all: neither of the two drags added a selection.
        QCOMPARE(delegate.selected, (QList<IndexPath>{IndexPath{0, 1}}));
        table->setDelegate(nullptr);
    }

    void aReplacedRowLivesAsLongAsItsControls_data() {
        QTest::addColumn<QString>("replace");
        QTest::newRow("whole reload") << QStringLiteral("reloadData");
        QTest::newRow("changed model") << QStringLiteral("setModel");
        QTest::newRow("the row alone") << QStringLiteral("reloadRows");
    }
    void aReplacedRowLivesAsLongAsItsControls() {
        QFETCH(QString, replace);
        auto table = makeTable();
        table->reloadData(ListModel(
            {item(1, QStringLiteral("Header"), kControl), item(2, QStringLiteral("Routine"))}));
        // Row 0 was made with kControl, so it is a ControlRow. This plain pointer may be used only
        // until the event loop runs again.
        auto* old = static_cast<ControlRow*>(row(*table, 0));
        // Guarded pointers turn null on deletion, so they can be checked after the view and button
        // are gone, which the row pointer cannot.
        QPointer<QWidget> oldView = old->view();
        QPointer<QPushButton> control = old->button;
        QVERIFY(oldView && control);
        const int rows = g_alive;

        const QList<ListItem> next{item(1, QStringLiteral("Header again"), kControl),
                                   item(2, QStringLiteral("Routine"))};
        if (replace == QLatin1String("reloadData"))
            table->reloadData(ListModel(next));
        else if (replace == QLatin1String("setModel"))
            table->setModel(ListModel(next));
        else
            table->reloadRows({{0, 0}});
        QVERIFY(table->nodeForRow({0, 0}) != old);
        // The old view goes on the next turn of the event loop; until then the row stays,
        // and a control on it (a tap, a timer, an animation's tick) reaches a live row.
        QVERIFY(oldView);
        // Starting from 2 rows, a full reload makes 2 more and keeps the old ones for now, 4 in
        // all; reloading one row gives 3.
        QCOMPARE(g_alive.load(), rows + (replace == QLatin1String("reloadRows") ? 1 : 2));
        // The row has already let go of its view, though the widget still exists.
        QCOMPARE(old->view(), nullptr);
        // The click runs the row's lambda, which also asks for a redraw, so setNeedsDisplay has to
        // cope with a row that has no view.
        control->click();
        QCOMPARE(old->taps, 1);
        // Then the view, its control and the row go together.
        QTRY_VERIFY(!oldView);
        QVERIFY(!control);
        QCOMPARE(g_alive.load(), rows);
    }

    void scrollingMovesTheRows() {
        auto table = makeTable(320, 100);
        QList<ListItem> items;
        for (int i = 0; i < 20; ++i)
            items << item(i, QStringLiteral("Row %1").arg(i));
        table->reloadData(ListModel(items));
        QVERIFY(table->contentHeight() > 100);
        // The top of row 5 as an offset into the content: with rows 38 high it would be 5 * 38 =
        // 190.
        const qreal y = table->rectForRow({0, 5}).top();
        table->setContentOffsetY(y);
        // Points are given in the viewport, so one pixel below its top edge falls into row 5 after
        // the scroll.
        QCOMPARE(table->indexPathForRowAt(QPoint(5, 1)), std::optional<IndexPath>(IndexPath{0, 5}));
        // Scrolling moves the row views themselves: their position is the row's place in the
        // content minus the offset, here 0.
        QCOMPARE(row(*table, 5)->view()->y(), 0);
    }
};

QTEST_MAIN(NodeTableTest)
#include "tst_nodetable.moc"
