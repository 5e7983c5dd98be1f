/*
 * Checks the geometry, colours and behaviour of the settings rows: dividers, standard, button,
 * header and switch rows. Most tests build a cell straight from a model, run it through measure()
 * and compare the resulting frames with sums of margins and measured text sizes, so they do not
 * depend on exact font metrics. The switch and photo tests need a loaded view and therefore put
 * the cell into a shown table through RowHost. Each test starts with a new environment, a loaded
 * brand and instant animations; the photo test turns real animations back on to observe the fade.
 */
#include "App/AppRoot.h"
#include "Services/Brand/BrandService.h"
#include "Views/Settings/SettingsButtonCell.h"
#include "Views/Settings/SettingsCellModel.h"
#include "Views/Settings/SettingsDividerCell.h"
#include "Views/Settings/SettingsHeaderCell.h"
#include "Views/Settings/SettingsRowText.h"
#include "Views/Settings/SettingsStandardCell.h"
#include "Views/Settings/SettingsSwitchCell.h"
#include "Views/Settings/SettingsSwitchNode.h"

#include "kit/ui/Animation.h"
#include "kit/ui/ImageLoading.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/Switch.h"

#include "support/AppTestEnvironment.h"
#include "support/FunctionImageLoader.h"

#include <QTest>

#include <cmath>

namespace {

// The row width for every measurement here; the expected positions counted from the right edge are
// derived from it.
constexpr qreal Width = 375;

// Fixes the width and leaves the height open, so the returned height is the one the content asks
// for. The call also lays the node out, so it has to come before any frame or calculated size is
// read.
QSizeF measure(kit::CellNode& node) {
    return node.measureAndLayout({Width, kit::CellNode::UnboundedHeight});
}

std::shared_ptr<SettingsStandardCellModel> standard(const QString& text,
                                                    const std::optional<QString>& icon) {
    auto model = std::make_shared<SettingsStandardCellModel>();
    model->text = text;
    // Passed on as given, so a caller can tell apart no icon at all and an icon that is an empty
    // text.
    model->rightIcon = icon;
    model->textColor = QColor(0x3f, 0x3f, 0x3f);
    model->rightIconColor = QColor(0x99, 0x99, 0x99);
    return model;
}

/// Shows one row in a node table, so that its view loads.
class RowHost {
public:
    explicit RowHost(const QString& cell, kit::CellNodeFactory factory,
                     std::shared_ptr<const kit::ListCellModel> model) {
        // The factory is registered under the same identifier the list item carries, and before
        // reloadData, so that the table can build the row from it.
        m_table.registerCell(cell, std::move(factory));
        m_table.resize(int(Width), 400);
        m_table.show();
        m_table.reloadData(kit::ListModel({kit::ListItem{QStringLiteral("row"), {}, cell, model}}));
    }
    // Section 0, row 0 is the only row. The node belongs to the table, so the pointer must not be
    // used after the host is gone.
    kit::CellNode* node() const { return m_table.nodeForRow({0, 0}); }

private:
    kit::NodeTable m_table;
};

} // namespace

class TestSettingsRows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void centerSize();
    void dividers_data();
    void dividers();
    void standardRow();
    void standardRowWithoutGlyph();
    void buttonRowCentresItsText();
    void headerHeights();
    void switchRow();
    void headerPhoto_data();
    void headerPhoto();

private:
    // Made anew for each test function and each data row, so nothing registered on its root
    // carries over to the next.
    std::unique_ptr<AppTestEnvironment> m_environment;
};

void TestSettingsRows::init() {
    m_environment = std::make_unique<AppTestEnvironment>(AppTestEnvironment::Root);
    BrandService::shared().loadConfig();
    // Animated changes take their end values at once, so tests can compare right after an action.
    // This is a process-wide setting, which is why cleanup() turns it off again.
    kit::Animation::setInstant(true);
}

void TestSettingsRows::cleanup() {
    kit::Animation::setInstant(false);
    m_environment.reset();
}

void TestSettingsRows::centerSize() {
    // Half the space left over: (44 - 31) / 2 = 6.5, the top margin of a 31-point switch in a
    // 44-point row.
    QCOMPARE(SettingsRowText::centerSize(31, 44), 6.5);
    QCOMPARE(SettingsRowText::centerSize(108, 108), 0.0);
    // Content larger than its container gives -1, not half the difference, which would be -3.
    QCOMPARE(SettingsRowText::centerSize(50, 44), -1.0);
}

void TestSettingsRows::dividers_data() {
    QTest::addColumn<bool>("thin");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QRectF>("top");
    QTest::addColumn<QRectF>("bottom");
    // A thin divider draws just its bottom line, and the top line keeps an empty frame. A thick
    // one has a line on both edges, the lower at 22 - 1 = 21.
    QTest::newRow("thin") << true << 1.0 << QRectF() << QRectF(0, 0, Width, 1);
    QTest::newRow("thick") << false << 22.0 << QRectF(0, 0, Width, 1) << QRectF(0, 21, Width, 1);
}

void TestSettingsRows::dividers() {
    QFETCH(bool, thin);
    QFETCH(qreal, height);
    QFETCH(QRectF, top);
    QFETCH(QRectF, bottom);
    auto model = std::make_shared<SettingsDividerCellModel>();
    model->thin = thin;
    SettingsDividerCell cell(model);
    QCOMPARE(measure(cell), QSizeF(Width, height));
    QCOMPARE(cell.topLine()->frame(), top);
    QCOMPARE(cell.bottomLine()->frame(), bottom);
    QCOMPARE(cell.bottomLine()->backgroundColor(), QColor(0xdd, 0xdd, 0xdd));
}

void TestSettingsRows::standardRow() {
    // One line: the row keeps its least height, 44.
    SettingsStandardCell shortRow(standard(QStringLiteral("About"), QStringLiteral("\u25BB")));
    QCOMPARE(measure(shortRow).height(), 44.0);
    const QSizeF glyph = shortRow.disclosure()->calculatedSize();
    QVERIFY(glyph.height() > 0);
    // The glyph ends 15 points before the right edge and is centred on 22, half the row's 44.
    QCOMPARE(shortRow.disclosure()->frame(),
             QRectF(QPointF(Width - glyph.width() - 15, 22 - glyph.height() / 2), glyph));
    const QSizeF title = shortRow.title()->calculatedSize();
    QCOMPARE(shortRow.title()->frame().x(), 15.0);
    // Text sizes depend on the fonts at hand, so the centred position is expected just when the
    // title is the lower of the two.
    if (title.height() < glyph.height())
        QCOMPARE(shortRow.title()->frame().y(), 22 - title.height() / 2);
    QCOMPARE(shortRow.backgroundColor(), QColor(Qt::white));

    // Several lines: the text's height plus 22, the text 11 points from the top, at most 11
    // of 12 units wide.
    const QString longText = QStringLiteral("A much longer title that cannot fit on one line of "
                                            "this row and wraps onto a second and a third");
    SettingsStandardCell tall(standard(longText, QStringLiteral("\u25BB")));
    const qreal h = measure(tall).height();
    const QSizeF wrapped = tall.title()->calculatedSize();
    QVERIFY(wrapped.height() > 44);
    QCOMPARE(h, wrapped.height() + 22);
    // The height the cell reports for its first row must agree with the height the layout really
    // took.
    QCOMPARE(tall.row1RequiredHeight(), h);
    QCOMPARE(tall.title()->frame().y(), 11.0);
    // With 375 points, 340 remain after the margins; 11 of 12 units are about 311.7, and the
    // glyph's column takes the rest.
    QVERIFY(wrapped.width() <= (Width - 35) / 12 * 11);
}

void TestSettingsRows::standardRowWithoutGlyph() {
    const QString longText = QStringLiteral("A much longer title that cannot fit on one line of "
                                            "this row and wraps onto a second and a third");
    // No icon and an icon with a null text must both give up the glyph's column to the title.
    for (const auto& icon : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SettingsStandardCell cell(standard(longText, icon));
        measure(cell);
        QCOMPARE(cell.disclosure()->calculatedSize().height(), 0.0);
        QCOMPARE(cell.title()->frame().y(), 11.0);
        // The full 12 units: wider than 11 would allow.
        QVERIFY(cell.title()->calculatedSize().width() > (Width - 35) / 12 * 11);
    }
}

void TestSettingsRows::buttonRowCentresItsText() {
    for (const QString& title : {QStringLiteral("Send Feedback"), QStringLiteral("Tell friends")}) {
        auto model = std::make_shared<SettingsButtonCellModel>();
        model->title = title;
        SettingsButtonCell cell(model);
        const QSizeF size = measure(cell);
        const QSizeF text = cell.textNode()->calculatedSize();
        // Text width plus 15 points on either side, rounded up to whole points; the height adds 11
        // above and below in the same way.
        QCOMPARE(cell.contentWidth(), std::ceil(text.width() + 30));
        QCOMPARE(size.height(), std::ceil(text.height() + 22));
        // The text's own middle is compared with 187.5, half the width. The small tolerance
        // absorbs the rounding up of the content width.
        QCOMPARE(cell.textNode()->frame().y(), 11.0);
        // Centred on the screen.
        QVERIFY(std::abs(cell.textNode()->frame().x() + text.width() / 2 - Width / 2) < 0.01);
    }
}

void TestSettingsRows::headerHeights() {
    // No texts: as high as the photo with its margins; the empty block centred on the photo.
    SettingsHeaderCell empty(std::make_shared<SettingsHeaderCellModel>());
    QCOMPARE(measure(empty), QSizeF(Width, 148));
    // The photo starts at 375 - 138 = 237 and is 108 wide, leaving 30 points on the right; 20 +
    // 108 + 20 gives the row's 148.
    QCOMPARE(empty.profile()->frame(), QRectF(Width - 138, 20, 108, 108));
    QCOMPARE(empty.fullName()->frame(), QRectF());
    QCOMPARE(empty.backgroundColor(), QColor(0xee, 0xee, 0xee));

    // Texts taller than the photo: the row grows and the photo is centred on the texts.
    auto model = std::make_shared<SettingsHeaderCellModel>();
    model->name = QStringLiteral("Maximiliane Alexandrina Cunningham-Worthington-Fairweather");
    model->email = QStringLiteral("maximiliane.alexandrina.cunningham@example.com");
    model->location = QStringLiteral("Llanfairpwllgwyngyll, Isle of Anglesey, United Kingdom");
    model->subscriptionStatus = QStringLiteral("Active membership");
    SettingsHeaderCell tall(model);
    const QSizeF size = measure(tall);
    const qreal hn = tall.fullName()->calculatedSize().height();
    const qreal he = tall.email()->calculatedSize().height();
    const qreal hl = tall.location()->calculatedSize().height();
    const qreal hs = tall.subscriptionStatus()->calculatedSize().height();
    const qreal total = hn + 10 + he + 5 + hl + 10 + hs;
    // Guards the test's premise: with texts no taller than the photo, the sums below would not
    // apply.
    QVERIFY2(total > 108, qPrintable(QString::number(total)));
    QCOMPARE(size.height(), total + 40);
    // 54 is half the photo. Texts of 128 points, for example, would give a row of 168 and a photo
    // at 20 + 64 - 54 = 30.
    QCOMPARE(tall.profile()->frame().y(), 20 + total / 2 - 54);
    QCOMPARE(tall.fullName()->frame().topLeft(), QPointF(10, 20));
    QCOMPARE(tall.email()->frame().topLeft(), QPointF(10, 20 + hn + 10));
    QCOMPARE(tall.subscriptionStatus()->frame().topLeft(),
             QPointF(10, 20 + hn + 10 + he + 5 + hl + 10));

    // Names and addresses of 5,000 characters end in an ellipsis on their second line.
    auto endless = std::make_shared<SettingsHeaderCellModel>(*model);
    endless->name = QStringLiteral("Maximiliane ").repeated(420);
    endless->email = QStringLiteral("maximiliane").repeated(460) + QStringLiteral("@example.com");
    SettingsHeaderCell capped(endless);
    measure(capped);
    QCOMPARE(capped.fullName()->calculatedSize().height(), hn); // two lines, as above
    QCOMPARE(capped.email()->calculatedSize().height(), he);
    QVERIFY(measure(capped).height() <= size.height());
}

void TestSettingsRows::switchRow() {
    QList<bool> calls;
    QList<bool> onMain;
    auto model = std::make_shared<SettingsSwitchCellModel>();
    model->text = QStringLiteral("Allow Cellular Downloads");
    model->textColor = QColor(0x3f, 0x3f, 0x3f);
    model->enabled = true;
    model->action = [&](bool on) {
        // Records every call, so a missing, doubled or wrongly ordered one shows in the list.
        calls << on;
        onMain << (QThread::currentThread() == qApp->thread());
    };
    RowHost host(
        SettingsSwitchCell::cellIdentifier(),
        [](const kit::ListItem& item) {
            return std::make_unique<SettingsSwitchCell>(
                std::static_pointer_cast<const SettingsSwitchCellModel>(item.model));
        },
        model);
    // Null when the table has not loaded the row or built another kind of cell, hence the check
    // before use.
    auto* cell = dynamic_cast<SettingsSwitchCell*>(host.node());
    QVERIFY(cell && cell->control());
    kit::Switch* control = cell->control();
    QVERIFY(control->isOn()); // starts as the model says
    QCOMPARE(control->onTintColor(), *BrandService::shared().primaryColor());
    QCOMPARE(control->backgroundColor(), QColor(Qt::white));
    // The switch starts at 309 and ends at 360, 15 points from the right edge; 6.5 centres its 31
    // points in 44.
    QCOMPARE(cell->switchNode()->frame(), QRectF(Width - 66, 6.5, 51, 31));
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::mouseClick(control, Qt::LeftButton);
    // The switch starts on, so the first click reports off and the second on. Both lists are read
    // without waiting, so the action has to run during the click.
    QCOMPARE(calls, (QList<bool>{false, true}));
    QCOMPARE(onMain, (QList<bool>{true, true}));
    // The row keeps no state of its own: the model is as it was.
    QVERIFY(model->enabled);
}

void TestSettingsRows::headerPhoto_data() {
    QTest::addColumn<bool>("fromCache");
    QTest::addColumn<bool>("fails");
    QTest::newRow("from the cache") << true << false;
    QTest::newRow("downloaded") << false << false;
    QTest::newRow("failed") << false << true;
}

void TestSettingsRows::headerPhoto() {
    QFETCH(bool, fromCache);
    QFETCH(bool, fails);
    QImage photo(40, 40, QImage::Format_RGB32);
    photo.fill(Qt::red);
    // Holds the loader's completion, so the test itself decides when the photo arrives and can
    // look at the row before that.
    kit::ImageLoading::Completion pending;
    // Has to be registered before the row is shown, because the request is made while the row
    // loads.
    m_environment->root().add<kit::ImageLoading>(AppRoot::Stage::Transport, [&pending] {
        return new FunctionImageLoader([&pending](const QUrl&, kit::ImageLoading::Priority,
                                                  kit::ImageLoading::Completion completion) {
            pending = std::move(completion);
            return kit::ImageLoading::Cancel([] {});
        });
    });
    // Undoes init()'s setting; with instant animations a fade could not be seen in progress.
    kit::Animation::setInstant(false);

    auto model = std::make_shared<SettingsHeaderCellModel>();
    model->artwork = QUrl(QStringLiteral("http://127.0.0.1:1/photo.png"));
    RowHost host(
        SettingsHeaderCell::cellIdentifier(),
        [](const kit::ListItem& item) {
            return std::make_unique<SettingsHeaderCell>(
                std::static_pointer_cast<const SettingsHeaderCellModel>(item.model));
        },
        model);
    auto* cell = dynamic_cast<SettingsHeaderCell*>(host.node());
    QVERIFY(cell);
    const QImage placeholder = SettingsHeaderCell::placeholderImage();
    QVERIFY(!placeholder.isNull());
    QCOMPARE(cell->profile()->image(), placeholder); // until the photo is there
    QVERIFY(pending);
    // A null image stands for a failed load. The flag tells the cell whether the photo came from
    // the cache, which decides on the fade.
    pending(fails ? QImage() : photo, fromCache);
    if (fails) {
        // A failure leaves the placeholder fully opaque, without starting a fade.
        QCOMPARE(cell->profile()->image(), placeholder);
        QCOMPARE(cell->profile()->opacity(), 1.0);
        return;
    }
    QCOMPARE(cell->profile()->image(), photo);
    if (fromCache) {
        QCOMPARE(cell->profile()->opacity(), 1.0); // no fade
        QCOMPARE(kit::Animation::runningCount(), 0);
        return;
    }
    // A fresh photo fades in over half a second.
    QVERIFY(cell->profile()->opacity() < 1.0);
    QCOMPARE(kit::Animation::runningCount(), 1);
    // Polls while the event loop runs, which the animation needs to advance.
    QTRY_COMPARE(cell->profile()->opacity(), 1.0);
}

QTEST_MAIN(TestSettingsRows)
#include "tst_settingsrows.moc"
