// The rows of a routine page: the 12-unit grid of the four template kinds, the divider,
// note and guide rows, the model builders and the item builder's list of rows.

#include "Essentials/View/Exercise/EssentialsExerciseCellModel.h"
#include "Essentials/View/Exercise/EssentialsExerciseDividerCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseGuideCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseItemBuilder.h"
#include "Essentials/View/Exercise/EssentialsExerciseModelBuilder.h"
#include "Essentials/View/Exercise/EssentialsExerciseQuickNotesCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseTemplateCell.h"

#include "kit/core/Log.h"
#include "kit/ui/DisplayNode.h"
#include "kit/ui/Screen.h"

#include "support/LogCapture.h"

#include <QtTest>

namespace {

using Item = EssentialsExerciseItemBuilder::Item;
using Values = QList<std::optional<QString>>;

// Sets the fonts only. The colours the tests expect, such as the dark grey of the texts and the
// light grey of the divider line, therefore come from the code under test. The bold font's size of
// -1 leaves the size at Qt's default.
std::shared_ptr<const EssentialsExerciseStyle> plainStyle() {
    auto style = std::make_shared<EssentialsExerciseStyle>();
    style->textFont = QFont(QStringLiteral("DejaVu Sans"));
    style->boldFont = QFont(QStringLiteral("DejaVu Sans"), -1, QFont::Bold);
    return style;
}

template <class Model> std::shared_ptr<Model> modelWith(const Values& values) {
    auto model = std::make_shared<Model>();
    // Values are numbered from 1, as in the cells' c(n), while the list counts from 0: values[0]
    // becomes value 1. An empty optional is passed on as it is and stands for a blank column.
    for (int i = 0; i < values.size(); ++i)
        model->setValue(i + 1, values[i]);
    return model;
}

// Pairs each cell class with the model class of its own kind. Any letter other than A, B or C
// gives a D cell, so a mistyped kind in a data row would show up as wrong positions and not as an
// error here.
std::unique_ptr<EssentialsExerciseTemplateCell> templateCell(char kind, const Values& values) {
    const auto style = plainStyle();
    switch (kind) {
    case 'A':
        return std::make_unique<EssentialsExerciseACell>(
            modelWith<EssentialsExerciseACellModel>(values), style);
    case 'B':
        return std::make_unique<EssentialsExerciseBCell>(
            modelWith<EssentialsExerciseBCellModel>(values), style);
    case 'C':
        return std::make_unique<EssentialsExerciseCCell>(
            modelWith<EssentialsExerciseCCellModel>(values), style);
    default:
        return std::make_unique<EssentialsExerciseDCell>(
            modelWith<EssentialsExerciseDCellModel>(values), style);
    }
}

// Fills in only what the builders are tested on. An exercise that is a divider is made with an
// empty column list and `divider` set to true; without the last two arguments the result is an
// ordinary row with no shade.
EssentialsExerciseSnapshot exercise(const QString& id, QList<QString> columns,
                                    std::optional<QColor> shade = std::nullopt,
                                    bool divider = false) {
    EssentialsExerciseSnapshot e;
    e.identifier = id;
    e.columns = std::move(columns);
    e.shade = shade;
    e.divider = divider;
    return e;
}

// Serves as both test and accessor: null means that the item is some other kind of row. The
// pointer belongs to the item's model, so it is good only as long as the item list is kept.
const EssentialsExerciseDividerCellModel* divider(const kit::ListItem& item) {
    return dynamic_cast<const EssentialsExerciseDividerCellModel*>(item.model.get());
}

// Expected positions are written with three decimals, such as 63.333 for 63.3333..., which the
// much stricter comparison of QCOMPARE would refuse. A hundredth of a point is still far below
// anything visible.
bool near(qreal a, qreal b) {
    return qAbs(a - b) < 0.01;
}

} // namespace

// The first group of tests builds cells by hand and measures them without a window; the second
// gives snapshots to the builders and looks at the models and rows that come out. Functions ending
// in _data supply the table for the test of the same name.
class TestExerciseRows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void templateGrid_data();
    void templateGrid();
    void blankGridRowsTakeNoRoom();
    void lastColumnEndsAtTheMargin();
    void strongTextUsesTheBoldFont();
    void dividerBands_data();
    void dividerBands();
    void noteRow();
    void guideRow();

    void columnValues();
    void templateKinds_data();
    void templateKinds();
    void wrongColumnCountDropsTheRow_data();
    void wrongColumnCountDropsTheRow();
    void pageItems_data();
    void pageItems();
    void dividerBandsTakeTheNeighboursShades();
};

// Rows take their width from the shared screen object, so it is given a known size first. Qt Test
// calls this before every data row as well, which makes 320 points the starting width even after a
// row that chose 375.
void TestExerciseRows::init() {
    kit::Screen::main().setProfile({QSizeF(320, 568), 2.0});
}

// The screen is shared by the whole process; without the reset, a profile set by one test would
// outlast it.
void TestExerciseRows::cleanup() {
    kit::Screen::main().reset();
}

// Grid row of each value: x position and column width on screens 320 and 375 points wide.
void TestExerciseRows::templateGrid_data() {
    QTest::addColumn<char>("kind");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QList<qreal>>("xs");
    QTest::addColumn<QList<qreal>>("columnWidths");
    QTest::addColumn<QList<int>>("gridRows");

    // Three columns leave 320 - 2 x 10 for the margins - 2 x 5 for the gaps = 290 points, shared
    // by 12 units. D's first grid row is split 2, 8, 2: the columns start at 10, 10 + 48.333 + 5 =
    // 63.333 and 63.333 + 193.333 + 5 = 261.667. The second is split 8, 2, 2, which moves its
    // middle column to 208.333. Value 7 has the third row to itself.
    const qreal u320 = (320 - 30) / 12.0; // 24.1667
    QTest::newRow("D 320") << 'D' << qreal(320)
                           << QList<qreal>{10, 63.333, 261.667, 10, 208.333, 261.667, 10}
                           << QList<qreal>{2 * u320, 8 * u320, 2 * u320, 8 * u320,
                                           2 * u320, 2 * u320, 300}
                           << QList<int>{1, 1, 1, 2, 2, 2, 3};
    // The same grid with u = (375 - 30) / 12 = 28.75, so 2u = 57.5 and 8u = 230. The second column
    // starts at 10 + 57.5 + 5 = 72.5 in the first grid row and at 10 + 230 + 5 = 245 in the
    // second.
    QTest::newRow("D 375") << 'D' << qreal(375) << QList<qreal>{10, 72.5, 307.5, 10, 245, 307.5, 10}
                           << QList<qreal>{57.5, 230, 57.5, 230, 57.5, 57.5, 355}
                           << QList<int>{1, 1, 1, 2, 2, 2, 3};
    // A single column has no gap beside it, so only the margins come off: the unit is 25 and each
    // value gets the full 300 points.
    const qreal a = (320 - 20) / 12.0;
    QTest::newRow("A 320") << 'A' << qreal(320) << QList<qreal>{10, 10}
                           << QList<qreal>{12 * a, 12 * a} << QList<int>{1, 2};
    // Two columns have one gap between them: u = 295 / 12 = 24.583. The second column starts at
    // 211.667, is 4u = 98.333 wide and so ends at 310, the right margin.
    const qreal b = (320 - 25) / 12.0;
    QTest::newRow("B 320") << 'B' << qreal(320) << QList<qreal>{10, 10 + 8 * b + 5, 10}
                           << QList<qreal>{8 * b, 4 * b, 300} << QList<int>{1, 1, 2};
    // Split 8, 2, 2 like D's second grid row. The third column's start, 10 + 8c + 5 + 2c + 5, is
    // written shortened as 10c + 20, which is 261.667.
    const qreal c = (320 - 30) / 12.0;
    QTest::newRow("C 320") << 'C' << qreal(320) << QList<qreal>{10, 10 + 8 * c + 5, 10 * c + 20, 10}
                           << QList<qreal>{8 * c, 2 * c, 2 * c, 300} << QList<int>{1, 1, 1, 2};
}

void TestExerciseRows::templateGrid() {
    QFETCH(char, kind);
    QFETCH(qreal, width);
    QFETCH(QList<qreal>, xs);
    QFETCH(QList<qreal>, columnWidths);
    QFETCH(QList<int>, gridRows);
    kit::Screen::main().setProfile({QSizeF(width, 600), 2.0});

    Values values;
    // Every value is a short text, so no grid row is blank and the texts of one grid row are
    // equally high. The height added up below relies on both.
    for (int i = 0; i < xs.size(); ++i)
        values << QStringLiteral("v%1").arg(i + 1);
    auto cell = templateCell(kind, values);
    // The offered width is not the row's: every row is the screen's width.
    const QSizeF size = cell->measureAndLayout({1000, kit::CellNode::UnboundedHeight});
    QCOMPARE(size.width(), width);

    QList<qreal> rowTops;
    // Starts with the margins above and below, 10 points each; the loop adds the grid rows and the
    // gaps between them.
    qreal expectedHeight = 20;
    int lastRow = 0;
    for (int i = 0; i < xs.size(); ++i) {
        kit::TextDisplayNode* node = cell->c(i + 1);
        QVERIFY2(near(node->frame().x(), xs[i]),
                 qPrintable(QStringLiteral("c%1 at x %2").arg(i + 1).arg(node->frame().x())));
        // Only an upper limit: a text's frame may be narrower than its column. The tolerance
        // covers rounding in the unit.
        QVERIFY(node->frame().width() <= columnWidths[i] + 0.01);
        QVERIFY(node->frame().height() > 0);
        const int row = gridRows[i];
        // For a value that spans its grid row, twelve units have to make up the whole width, as 12
        // x 25 = 300 on the narrow screen. The limit of 299 tells these from the widest shared
        // column, 230 points.
        QVERIFY(near(cell->rowCellSize(row) *
                         (columnWidths[i] > 299 ? 12 : columnWidths[i] / cell->rowCellSize(row)),
                     columnWidths[i]));
        // The first text of a new grid row sets the top for the others and adds to the height
        // once. The gap of 5 comes before each grid row but the first, which is recognised by
        // lastRow still being 0. For D that makes 20 + three text heights + 2 x 5.
        if (row != lastRow) {
            rowTops << node->frame().y();
            expectedHeight += node->frame().height() + (lastRow ? 5 : 0);
            lastRow = row;
        } else {
            QCOMPARE(node->frame().y(), rowTops.last()); // texts sit at the top of their row
        }
    }
    QCOMPARE(rowTops.first(), qreal(10));
    QVERIFY(near(size.height(), expectedHeight));
}

void TestExerciseRows::blankGridRowsTakeNoRoom() {
    // D: values 4 to 6 blank, 1 and 7 set: h1 + h7 + 20, value 7 directly under grid row 1.
    auto d = templateCell('D', {QStringLiteral("1"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, QStringLiteral("seven")});
    const QSizeF size = d->measureAndLayout({320, kit::CellNode::UnboundedHeight});
    const qreal h1 = d->c(1)->frame().height();
    const qreal h7 = d->c(7)->frame().height();
    // Without this check the sums below could hold for a cell that lays out nothing, with both
    // heights at 0.
    QVERIFY(h1 > 0 && h7 > 0);
    QCOMPARE(d->c(4)->frame().height(), qreal(0));
    QCOMPARE(size.height(), h1 + h7 + 20);
    // A blank grid row takes its gaps with it: value 7 starts exactly at the lower edge of value
    // 1, with none of the 5-point spacing that templateGrid expects between filled rows.
    QCOMPARE(d->c(7)->frame().topLeft(), QPointF(10, 10 + h1));

    // B with only value3: at (10, 10), the row h3 + 20 high.
    auto b = templateCell('B', {std::nullopt, std::nullopt, QStringLiteral("three")});
    const QSizeF bSize = b->measureAndLayout({320, kit::CellNode::UnboundedHeight});
    // A blank first grid row leaves no gap behind either, so the only text moves up to the top
    // margin.
    QCOMPARE(b->c(3)->frame().topLeft(), QPointF(10, 10));
    QCOMPARE(bSize.height(), b->c(3)->frame().height() + 20);

    // All blank: the margins only.
    auto blank = templateCell('C', {std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(blank->measureAndLayout({320, kit::CellNode::UnboundedHeight}).height(), qreal(20));
}

void TestExerciseRows::lastColumnEndsAtTheMargin() {
    for (qreal width : {320.0, 375.0, 414.0}) {
        kit::Screen::main().setProfile({QSizeF(width, 600), 2.0});
        auto d = templateCell('D', {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                    QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                    QStringLiteral("g")});
        d->measureAndLayout({width, kit::CellNode::UnboundedHeight});
        // One unit serves for both checks because the first and second grid rows each have three
        // columns and two gaps. At 414 points u = 384 / 12 = 32: value 3 starts at 10 + 64 + 5 +
        // 256 + 5 = 340 and ends at 404, which is 414 - 10.
        const qreal u = d->rowCellSize(1);
        // 10 + 12u + 2 x 5 = W - 10
        QVERIFY(near(d->c(3)->frame().x() + 2 * u, width - 10));
        QVERIFY(near(d->c(6)->frame().x() + 2 * u, width - 10));
    }
}

void TestExerciseRows::strongTextUsesTheBoldFont() {
    auto a = templateCell('A', {QStringLiteral("Hold **steady** now"), std::nullopt});
    // A reference into the cell's own node, so the cell has to stay alive while the runs are read.
    const kit::AttributedString& text = a->c(1)->attributedText();
    QCOMPARE(text.string, QStringLiteral("Hold steady now"));
    bool sawBold = false;
    for (const auto& run : text.runs) {
        // Holds for the bold run as well as the plain ones. A run without a colour gives an
        // invalid QColor and fails here instead of being passed over.
        QCOMPARE(run.attributes.foregroundColor.value_or(QColor()), QColor(0x3f, 0x3f, 0x3f));
        // Run positions count in the text without its asterisks: "steady" starts at 5 and is 6
        // long. Each bold run overwrites the result, so a further bold run after the word would
        // make the test fail.
        if (run.attributes.font && run.attributes.font->bold())
            sawBold = text.string.mid(run.start, run.length) == QStringLiteral("steady");
    }
    QVERIFY(sawBold);
}

void TestExerciseRows::dividerBands_data() {
    QTest::addColumn<bool>("showTop");
    QTest::addColumn<bool>("showBottom");
    QTest::addColumn<QRectF>("top");
    QTest::addColumn<QRectF>("line");
    QTest::addColumn<QRectF>("bottom");
    QTest::addColumn<qreal>("height");
    QTest::newRow("both") << true << true << QRectF(0, 0, 320, 10) << QRectF(0, 10, 320, 1)
                          << QRectF(0, 11, 320, 10) << qreal(21);
    QTest::newRow("upper") << true << false << QRectF(0, 0, 320, 10) << QRectF(0, 10, 320, 1)
                           << QRectF() << qreal(11);
    QTest::newRow("lower") << false << true << QRectF() << QRectF(0, 0, 320, 1)
                           << QRectF(0, 1, 320, 10) << qreal(11);
    QTest::newRow("none") << false << false << QRectF() << QRectF(0, 0, 320, 1) << QRectF()
                          << qreal(1);
}

void TestExerciseRows::dividerBands() {
    QFETCH(bool, showTop);
    QFETCH(bool, showBottom);
    auto model = std::make_shared<EssentialsExerciseDividerCellModel>();
    model->showTop = showTop;
    model->showBottom = showBottom;
    // Only the upper band gets a colour, so that the lower one can show what happens without any.
    model->topColor = QColor(Qt::red);
    EssentialsExerciseDividerCell cell(model, plainStyle());
    QFETCH(qreal, height);
    // The width offered is 200, yet the expected frames are 320 wide: like the template rows, a
    // divider follows the screen.
    QCOMPARE(cell.measureAndLayout({200, kit::CellNode::UnboundedHeight}).height(), height);
    QTEST(cell.top()->frame(), "top");
    QTEST(cell.line()->frame(), "line");
    QTEST(cell.bottom()->frame(), "bottom");
    QCOMPARE(cell.line()->backgroundColor(), std::optional<QColor>(QColor("#dddddd")));
    // Checked in every data row, so a hidden upper band is expected to keep its colour too; hiding
    // works through the frame alone.
    QCOMPARE(cell.top()->backgroundColor(), std::optional<QColor>(QColor(Qt::red)));
    QVERIFY(!cell.bottom()->backgroundColor()); // no colour: the table shows through
    QVERIFY(!cell.backgroundColor());
}

void TestExerciseRows::noteRow() {
    auto model = std::make_shared<EssentialsExerciseQuickNotesCellModel>();
    model->text = QStringLiteral("No Content");
    EssentialsExerciseQuickNotesCell cell(model, plainStyle());
    // The row is the text with 10 points above and below, so its height follows however many lines
    // the text needs.
    const QSizeF size = cell.measureAndLayout({320, kit::CellNode::UnboundedHeight});
    QCOMPARE(cell.title()->frame().topLeft(), QPointF(10, 10));
    QCOMPARE(size.height(), cell.title()->frame().height() + 20);
    QCOMPARE(
        cell.title()->attributedText().runs.first().attributes.foregroundColor.value_or(QColor()),
        QColor(0x3f, 0x3f, 0x3f));

    // A model without text gives the margins only. The cell supplies no placeholder of its own;
    // the one for an empty page is expected from the item builder, in pageItems.
    auto empty = std::make_shared<EssentialsExerciseQuickNotesCellModel>();
    EssentialsExerciseQuickNotesCell emptyCell(empty, plainStyle());
    QCOMPARE(emptyCell.measureAndLayout({320, kit::CellNode::UnboundedHeight}).height(), qreal(20));
}

void TestExerciseRows::guideRow() {
    auto model = std::make_shared<EssentialsExerciseGuideCellModel>();
    model->icon = EssentialsExerciseItemBuilder::GuideIcon;
    model->title = QStringLiteral("Guide");
    model->disclosure = EssentialsExerciseItemBuilder::GuideDisclosure;
    EssentialsExerciseGuideCell cell(model, plainStyle());
    const QSizeF size = cell.measureAndLayout({320, kit::CellNode::UnboundedHeight});
    // Here the right margin is 5 and not 10: (320 - 10 - 5 - 2 x 5) / 12 = 24.5833. The icon takes
    // one unit from x = 10, the title ten units from 39.583 and the disclosure glyph one unit from
    // 290.417, ending at 315.
    QVERIFY(near(cell.row1CellSize(), 24.5833));
    QCOMPARE(cell.icon()->frame().x(), qreal(10));
    QVERIFY(near(cell.title()->frame().x(), 39.583));
    QVERIFY(near(cell.disclosure()->frame().x(), 290.417));
    QVERIFY(near(cell.disclosure()->frame().x() + cell.row1CellSize(), 315));
    // Half the measured row height, not a fixed number, so the centring checks hold whatever size
    // the glyphs have.
    const qreal middle = size.height() / 2;
    QVERIFY(near(cell.icon()->frame().center().y(), middle));
    QVERIFY(near(cell.disclosure()->frame().center().y(), middle));
    // A one-line title lower than both glyphs is centred too.
    QVERIFY(cell.title()->frame().height() < cell.icon()->frame().height());
    QVERIFY(near(cell.title()->frame().center().y(), middle));

    // A title that wraps above the glyphs' height starts at y = 10.
    model->title = QStringLiteral("A long guide title that wraps onto more than one line of "
                                  "the row at this width, and then some more words");
    // A new cell is made because the model's title has changed since the first one was built and
    // measured.
    EssentialsExerciseGuideCell tall(model, plainStyle());
    tall.measureAndLayout({320, kit::CellNode::UnboundedHeight});
    // Confirms that the title really wraps high enough; otherwise the position checked next would
    // say nothing about the tall case.
    QVERIFY(tall.title()->frame().height() > tall.icon()->frame().height());
    QCOMPARE(tall.title()->frame().y(), qreal(10));
}

void TestExerciseRows::columnValues() {
    // A column of spaces and an empty one both become "no value", which the grid treats as blank.
    // A column with any text is kept as it is, with its outer spaces: the trimming decides whether
    // it is blank and does not change it.
    auto model = EssentialsExerciseBCellModelBuilder::modelForExercise(exercise(
        QStringLiteral("e"), {QStringLiteral("  padded  "), QStringLiteral("   "), QString()}));
    QVERIFY(model);
    QCOMPARE(model->value(1), std::optional<QString>(QStringLiteral("  padded  ")));
    QCOMPARE(model->value(2), std::nullopt);
    QCOMPARE(model->value(3), std::nullopt);
    QVERIFY(!model->isDivider());
    QVERIFY(!model->shade());
}

// Keys are compared exactly, so lower case is as unknown as a letter with no template. An unknown
// key is written here as an empty class name and 0 columns.
void TestExerciseRows::templateKinds_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cellIdentifier");
    QTest::addColumn<int>("columns");
    QTest::newRow("A") << "TEMPLATE_A"
                       << "EssentialsExerciseACell" << 2;
    QTest::newRow("B") << "TEMPLATE_B"
                       << "EssentialsExerciseBCell" << 3;
    QTest::newRow("C") << "TEMPLATE_C"
                       << "EssentialsExerciseCCell" << 4;
    QTest::newRow("D") << "TEMPLATE_D"
                       << "EssentialsExerciseDCell" << 7;
    QTest::newRow("lower case") << "template_a"
                                << "" << 0;
    QTest::newRow("other") << "TEMPLATE_E"
                           << "" << 0;
}

void TestExerciseRows::templateKinds() {
    QFETCH(QString, key);
    QFETCH(QString, cellIdentifier);
    QFETCH(int, columns);
    const auto rowClass = EssentialsExerciseItemBuilder::classForTemplateKey(key);
    QCOMPARE(rowClass.value_or(QString()), cellIdentifier);
    // An unknown key yields no kind and so has no column count to ask for; the 0 in those rows is
    // compared only if a kind does come back.
    if (const auto kind = EssentialsExerciseItemBuilder::templateForKey(key))
        QCOMPARE(EssentialsExerciseItemBuilder::columnsRequired(*kind), columns);
}

// Covers both directions: C needs 4 columns and gets 5, D needs 7 and gets 6, A needs 2 and gets
// 3. Three would be the right number for B, so the row must not be taken for another kind because
// its count fits.
void TestExerciseRows::wrongColumnCountDropsTheRow_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("columns");
    QTest::newRow("5 under C") << "TEMPLATE_C" << 5;
    QTest::newRow("6 under D") << "TEMPLATE_D" << 6;
    QTest::newRow("3 under A") << "TEMPLATE_A" << 3;
}

void TestExerciseRows::wrongColumnCountDropsTheRow() {
    QFETCH(QString, key);
    QFETCH(int, columns);
    EssentialsRoutineSnapshot routine;
    routine.identifier = QStringLiteral("r1");
    routine.templateKey = key;
    QList<QString> values;
    for (int i = 0; i < columns; ++i)
        values << QStringLiteral("x");
    // The count comes from the builder itself, so the good rows fit whichever template is tested.
    // Dereferencing the kind is allowed because the data rows use known keys only.
    const int good = EssentialsExerciseItemBuilder::columnsRequired(
        *EssentialsExerciseItemBuilder::templateForKey(key));
    QList<QString> goodValues;
    for (int i = 0; i < good; ++i)
        goodValues << QStringLiteral("y");
    // The bad exercise stands between two good ones, to show that just this row goes and that
    // those after it are still built, in order.
    routine.exercises = {exercise(QStringLiteral("ok1"), goodValues),
                         exercise(QStringLiteral("bad"), values),
                         exercise(QStringLiteral("ok2"), goodValues)};
    // Has to exist before the builder runs, or the warning would be logged before anything
    // captures it.
    LogCapture log;
    const kit::ListModel model = EssentialsExerciseItemBuilder().itemsForRoutine(routine);
    QStringList ids;
    for (const auto& item : model.items())
        ids << item.identifier.toString();
    QCOMPARE(ids, (QStringList{QStringLiteral("ok1"), QStringLiteral("ok2")}));
    bool warned = false;
    // Looks for the level and the exercise's identifier only, so the rest of the message may be
    // reworded.
    for (const QString& line : log.lines())
        warned = warned || (line.startsWith(QStringLiteral("WARNING")) &&
                            line.contains(QStringLiteral("exercise bad")));
    QVERIFY2(warned, qPrintable(log.lines().join('\n')));
}

// The rows of a page as identifiers, with each divider's bands: "divider_n(top,bottom)",
// a band written as its colour name, "white" or "-" when not shown.
void TestExerciseRows::pageItems_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("guide");
    QTest::addColumn<int>("exercises"); // template-A exercises with 2 columns and own shades
    QTest::addColumn<int>("dividerExercises");
    QTest::addColumn<QStringList>("rows");

    // Dividers are numbered from 0 in page order. Each band takes the colour of the row it
    // touches: white towards the note, red and blue towards the first and last exercise. The band
    // towards the guide, and those at the outer ends of the page, are not shown.
    QTest::newRow("note, three A rows, guide") << "TEMPLATE_A"
                                               << "Warm up" << true << 3 << 0
                                               << QStringList{"divider_0(-,white)",
                                                              "EssentialsExerciseQuickNotesCell",
                                                              "divider_1(white,#ff0000)",
                                                              "e0",
                                                              "e1",
                                                              "e2",
                                                              "divider_2(#0000ff,-)",
                                                              "EssentialsExerciseGuideCell",
                                                              "divider_3(-,-)"};
    // The exercises have two columns and B needs three, so all of them are dropped. The note and
    // the guide then share one divider, where the page above has one on each side of its
    // exercises.
    QTest::newRow("rows of another kind are left out")
        << "TEMPLATE_B"
        << "Warm up" << true << 3 << 0
        << QStringList{"divider_0(-,white)", "EssentialsExerciseQuickNotesCell",
                       "divider_1(white,-)", "EssentialsExerciseGuideCell", "divider_2(-,-)"};
    // With no template row to separate, the dividers go too and the page stays empty. It does not
    // get the placeholder note of the next case, since the routine does have exercises.
    QTest::newRow("only divider exercises") << "TEMPLATE_A"
                                            << "" << false << 0 << 2 << QStringList{};
    // Only a routine with neither text, guide nor exercises gets the placeholder note, framed by
    // its two dividers.
    QTest::newRow("nothing at all")
        << "TEMPLATE_A"
        << "" << false << 0 << 0
        << QStringList{"divider_0(-,white)", "EssentialsExerciseQuickNotesCell",
                       "divider_1(white,-)"};
    // Spaces, a line break and a tab count as no description. Without a note or guide, no numbered
    // dividers are put around the exercise.
    QTest::newRow("white-space description") << "TEMPLATE_A"
                                             << " \n\t" << false << 1 << 0 << QStringList{"e0"};
}

void TestExerciseRows::pageItems() {
    QFETCH(QString, key);
    QFETCH(QString, description);
    QFETCH(bool, guide);
    QFETCH(int, exercises);
    QFETCH(int, dividerExercises);
    QFETCH(QStringList, rows);

    // Dealt out in turn by i % 3, so of three exercises the first is red and the last blue. The
    // colours of the outer rows differ, and a band that took the wrong neighbour's would be
    // noticed.
    const QList<QColor> shades{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)};
    EssentialsRoutineSnapshot routine;
    routine.identifier = QStringLiteral("r");
    routine.templateKey = key;
    routine.shortDescription = description;
    routine.hasGuide = guide;
    routine.guideTitle = QStringLiteral("How to");
    for (int i = 0; i < exercises; ++i)
        routine.exercises << exercise(QStringLiteral("e%1").arg(i),
                                      {QStringLiteral("Squat"), QStringLiteral("10 reps")},
                                      shades[i % 3]);
    for (int i = 0; i < dividerExercises; ++i)
        routine.exercises << exercise(QStringLiteral("d%1").arg(i), {}, std::nullopt, true);

    const kit::ListModel model = EssentialsExerciseItemBuilder().itemsForRoutine(routine);
    QStringList seen;
    // A hidden band is written "-" whatever colour it holds, while a shown band without a colour
    // gives "none"; the two must stay distinct because only the second takes up room.
    const auto band = [](bool shown, const std::optional<QColor>& color) {
        if (!shown)
            return QStringLiteral("-");
        if (!color)
            return QStringLiteral("none");
        return *color == QColor(Qt::white) ? QStringLiteral("white") : color->name();
    };
    for (const auto& item : model.items()) {
        QVERIFY(item.sectionName.isEmpty());
        // Dividers are described with their bands; other rows are known by identifier alone, which
        // is the exercise's own for template rows and the class name for the note and the guide.
        if (const auto* d = divider(item))
            seen << QStringLiteral("%1(%2,%3)")
                        .arg(item.identifier.toString(), band(d->showTop, d->topColor),
                             band(d->showBottom, d->bottomColor));
        else
            seen << item.identifier.toString();
    }
    QCOMPARE(seen, rows);
    // Of the data rows only "nothing at all" has both a note and a blank description, so the
    // placeholder's wording is compared there alone. The cast is to a reference, so a model of the
    // wrong type throws instead of giving null.
    for (const auto& item : model.items())
        if (item.identifier == QStringLiteral("EssentialsExerciseQuickNotesCell") &&
            description.trimmed().isEmpty())
            QCOMPARE(*dynamic_cast<const EssentialsExerciseQuickNotesCellModel&>(*item.model).text,
                     QStringLiteral("No Content"));
}

// Here the dividers are exercises of the routine itself. They are placed between a shaded pair and
// then between a shaded and an unshaded row, which gives one band for each kind of neighbour.
void TestExerciseRows::dividerBandsTakeTheNeighboursShades() {
    EssentialsRoutineSnapshot routine;
    routine.templateKey = QStringLiteral("TEMPLATE_A");
    routine.exercises = {
        exercise(QStringLiteral("top"), {QStringLiteral("a"), QStringLiteral("b")},
                 QColor(0x12, 0x34, 0x56)),
        exercise(QStringLiteral("line"), {}, std::nullopt, true),
        exercise(QStringLiteral("below"), {QStringLiteral("c"), QStringLiteral("d")},
                 QColor(0xab, 0xcd, 0xef)),
        exercise(QStringLiteral("line2"), {}, std::nullopt, true),
        exercise(QStringLiteral("plain"), {QStringLiteral("e"), QStringLiteral("f")})};
    // A copy of the list, because the model it comes from is a temporary. The divider pointers
    // taken below lead into models that these items keep alive.
    const auto items = EssentialsExerciseItemBuilder().itemsForRoutine(routine).items();
    // Five exercises give five rows: dividers that come from the routine stand in their own
    // places, and no further ones are added at the ends.
    QCOMPARE(items.size(), 5);
    const auto* first = divider(items[1]);
    // The null check comes first, so a row of another kind fails the test instead of crashing it.
    QVERIFY(first && first->showTop && first->showBottom);
    QCOMPARE(first->topColor, std::optional<QColor>(QColor(0x12, 0x34, 0x56)));
    QCOMPARE(first->bottomColor, std::optional<QColor>(QColor(0xab, 0xcd, 0xef)));
    // Next to a template row without a shade the band has no colour of its own.
    const auto* second = divider(items[3]);
    // The band is still shown although it has no colour: a missing shade must not hide it, as the
    // space belongs to the divider.
    QVERIFY(second && second->showBottom);
    QCOMPARE(second->bottomColor, std::nullopt);
    // And the template row itself takes its shade.
    EssentialsExerciseACell row(
        std::dynamic_pointer_cast<const EssentialsExerciseTemplateCellModel>(items[0].model),
        plainStyle());
    // The row's background is the same colour the divider below took for its upper band, so the
    // two meet without a visible edge.
    QCOMPARE(row.backgroundColor(), std::optional<QColor>(QColor(0x12, 0x34, 0x56)));
}

QTEST_MAIN(TestExerciseRows)
#include "tst_exerciserows.moc"
