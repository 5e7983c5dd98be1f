/*
 * Checks a navigation bar from outside, through its setters, its geometry and the pixels it
 * paints. Defaults set on Appearance before a bar is built flow into that bar, while setters
 * called later act on the one instance. Appearance is shared by the whole process, so cleanup
 * resets it before the next test runs. The layout tests size the bar first, because shortened
 * titles and button widths depend on its width. The painting tests grab the bar into an image and
 * compare single pixels.
 */
#include "kit/ui/Appearance.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/NavigationBar.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "support/TestPictures.h"

using namespace kit;

class NavigationBarTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and after each data row, also when a check failed, so red
    // tints or fonts set on Appearance cannot leak into a later bar.
    void cleanup() { Appearance::reset(); }

    void takesTheAppearanceWhenCreated() {
        QImage indicator(22, 22, QImage::Format_ARGB32);
        indicator.fill(Qt::red);
        QFont titleFont;
        titleFont.setPixelSize(21);
        Appearance::navigationBar().tintColor = QColor(Qt::red);
        Appearance::navigationBar().titleTextAttributes = {titleFont, QColor("#333333"), {}, {}};
        Appearance::navigationBar().backIndicatorImage = indicator;
        Appearance::navigationBar().backIndicatorTransitionMaskImage = indicator;
        Appearance::barButtonItem().backButtonTitlePositionAdjustment = QPointF(0, -1000);
        QFont itemFont;
        itemFont.setPixelSize(27);
        Appearance::barButtonItem().titleTextAttributes[ControlState::Normal].font = itemFont;

        // Built after the defaults are set: a bar and an item read Appearance when they are
        // created, so moving these two lines up would leave them with the old look.
        NavigationBar bar;
        BarButtonItem item(QStringLiteral("x"));
        QCOMPARE(bar.tintColor(), QColor(Qt::red));
        QCOMPARE(bar.effectiveTitleColor(), QColor("#333333"));
        QCOMPARE(bar.effectiveTitleFont().pixelSize(), 21);
        QCOMPARE(bar.backIndicatorImage(), indicator);
        QCOMPARE(bar.backIndicatorTransitionMaskImage(), indicator);
        QCOMPARE(bar.backButtonTitlePositionAdjustment(), QPointF(0, -1000));
        QCOMPARE(item.titleTextAttributes().font->pixelSize(), 27);

        // Bars made before a change keep their look.
        Appearance::navigationBar().tintColor = QColor(Qt::blue);
        QCOMPARE(bar.tintColor(), QColor(Qt::red));
        QCOMPARE(NavigationBar().tintColor(), QColor(Qt::blue));
    }

    void titleIsShortenedOnlyWhenItDoesNotFit_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << "Essentials" << true;
        QTest::newRow("one word") << "UpdatePassword" << true;
        // To fit a 375 wide bar, sixty letters would have to be at most 6.25 pixels wide each,
        // which a W at 17 or 21 pixels far exceeds.
        QTest::newRow("too long") << QString(60, QLatin1Char('W')) << false;
    }
    void titleIsShortenedOnlyWhenItDoesNotFit() {
        QFETCH(QString, title);
        QFETCH(bool, fits);
        const auto font = FontRegistry::shared().font(QStringLiteral("Lato-Regular"), 21);
        QVERIFY(font);
        for (const int pointSize : {21, 17}) {
            NavigationBar bar;
            bar.resize(375, NavigationBar::kHeight);
            bar.setBackButtonVisible(true);
            bar.setTitle(title);
            // Attributes are set twice on the same bar, first at 21 pixels and then at the size
            // under test, so the second call must replace the first and the title must be fitted
            // anew.
            bar.setTitleTextAttributes({font, {}, {}, {}});
            auto sized = *font;
            sized.setPixelSize(pointSize);
            bar.setTitleTextAttributes({sized, {}, {}, {}});
            // A title that fits must come back unchanged; one that does not must end in the single
            // ellipsis character U+2026, not in three dots.
            if (fits)
                QCOMPARE(bar.shownTitle(), title);
            else
                QVERIFY(bar.shownTitle().endsWith(QChar(0x2026)));
        }
    }

    void longTitlesLeaveTheBarItsRoom() {
        NavigationBar bar;
        bar.resize(375, NavigationBar::kHeight);
        auto* done = new BarButtonItem(QStringLiteral("Done"), &bar);
        bar.setRightItems({done});
        bar.setBackButtonVisible(true);
        bar.setBackButtonTitle(QStringLiteral("Classes"));
        bar.show();
        // A short back title keeps the room it asks for.
        QCOMPARE(bar.backButton()->width(), bar.backButton()->sizeHint().width());

        const QString huge = QStringLiteral("Lighthouse Climb ").repeated(300); // 5,100 chars
        bar.setBackButtonTitle(huge);
        bar.setTitle(huge);
        // The bar is 375 wide, so the back button may take 125 pixels at most, however long its
        // title; the next check makes sure it is not squeezed to nothing.
        QVERIFY(bar.backButton()->width() <= bar.width() / 3);
        QVERIFY(bar.backButton()->width() > 0);
        QVERIFY(!bar.backButton()->geometry().intersects(done->geometry()));
        QVERIFY(done->geometry().right() <= bar.width());
        // The item on the right does not give up width for the two huge titles: it keeps at least
        // its size hint.
        QVERIFY(done->width() >= done->sizeHint().width());
        // The title still shows its start, shortened, between the back button and the item.
        QVERIFY(bar.shownTitle().startsWith(QStringLiteral("Lig")));
        QVERIFY(bar.shownTitle().endsWith(QChar(0x2026)));
        testsupport::savePicture(&bar, QStringLiteral("kit-navigationbar-long-titles"));
    }

    void itemsTakeTheBarTintAndStateAttributes() {
        NavigationBar bar;
        bar.resize(320, NavigationBar::kHeight);
        bar.setTintColor(QColor(Qt::green));
        auto* right = new BarButtonItem(QStringLiteral("Done"), &bar);
        bar.setRightItems({right});
        // Handing an item to the bar leaves the bar as its parent, so the bar's destructor deletes
        // it.
        QCOMPARE(right->parentWidget(), &bar);
        QCOMPARE(right->effectiveTitleColor(), QColor(Qt::green));
        // A colour set on the item itself wins over the bar's tint, which applies only while the
        // item has none.
        right->setTitleTextAttributes({{}, QColor(Qt::white), {}, {}});
        QCOMPARE(right->effectiveTitleColor(), QColor(Qt::white));
        right->setEnabled(false);
        QCOMPARE(right->currentState(), ControlState::Disabled);
        // No colour was given for the disabled state, so the item falls back to a partly
        // transparent one.
        QVERIFY(right->effectiveTitleColor().alphaF() < 1.0);
        QVERIFY(right->geometry().right() <= bar.width());
        // Items taken off the bar are hidden, not deleted, which is why the pointer can still be
        // read here.
        bar.setRightItems({});
        QVERIFY(right->isHidden());
    }

    void backButtonReportsATap() {
        NavigationBar bar;
        bar.resize(320, NavigationBar::kHeight);
        bar.show();
        QSignalSpy spy(&bar, &NavigationBar::backTriggered);
        // isVisible() is true only when the parents are shown too, so the bar has to be shown
        // before this pair of checks means anything.
        QVERIFY(!bar.backButton()->isVisible());
        bar.setBackButtonVisible(true);
        QVERIFY(bar.backButton()->isVisible());
        QTest::mouseClick(bar.backButton(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    void backIndicatorTakesTheTint_data() {
        QTest::addColumn<QColor>("drawn");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("drawn in another colour") << QColor(Qt::black) << QColor("#E07A5F");
        QTest::newRow("white tint of a see-through bar") << QColor("#896EC7") << QColor(Qt::white);
    }
    void backIndicatorTakesTheTint() {
        // The glyph's shape counts, not the colour it was drawn in: a square with a clear
        // border, in one colour.
        QFETCH(QColor, drawn);
        QFETCH(QColor, tint);
        QImage indicator(22, 22, QImage::Format_ARGB32_Premultiplied);
        indicator.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is handed to the bar; an image
            // should not be shared while a painter is still active on it.
            QPainter painter(&indicator);
            painter.fillRect(QRect(6, 6, 10, 10), drawn);
        }
        NavigationBar bar;
        bar.resize(320, NavigationBar::kHeight);
        QImage black(1, 1, QImage::Format_ARGB32);
        black.fill(Qt::black);
        bar.setBackgroundImage(black);
        bar.setBackIndicatorImage(indicator);
        bar.setTintColor(tint);
        bar.setBackButtonVisible(true);
        const QImage shot = bar.grab().toImage();
        const QPoint origin = bar.backButton()->geometry().topLeft();
        // The square covers 6 to 15 in both directions of the 22 pixel image, so 11 lies well
        // inside it. The indicator starts 8 pixels from the button's left edge and is centred in
        // the height: x is 8 + 11 = 19 from the button's corner.
        const QPoint inside = origin + QPoint(8 + 11, (NavigationBar::kHeight - 22) / 2 + 11);
        QCOMPARE(QColor(shot.pixel(inside)), tint);
        // Near the button's corner the background must show through, so the tint colours the glyph
        // and not the whole button.
        QCOMPARE(QColor(shot.pixel(origin + QPoint(2, 2))), QColor(Qt::black));
    }

    void shadowAndBackgroundPaint() {
        NavigationBar bar;
        bar.resize(100, NavigationBar::kHeight);
        QImage red(1, 1, QImage::Format_ARGB32);
        red.fill(Qt::red);
        bar.setBackgroundImage(red);
        // An empty image and no image differ: an empty one means no shadow, so the bottom pixel
        // row stays red, while nullopt brings back the default shadow, which covers that row.
        bar.setShadowImage(QImage());
        const QImage shot = bar.grab().toImage();
        QCOMPARE(QColor(shot.pixel(50, 10)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(50, NavigationBar::kHeight - 1)), QColor(Qt::red));
        bar.setShadowImage(std::nullopt);
        QVERIFY(QColor(bar.grab().toImage().pixel(50, NavigationBar::kHeight - 1)) !=
                QColor(Qt::red));
    }
};

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(NavigationBarTest)
#include "tst_navigationbar.moc"
