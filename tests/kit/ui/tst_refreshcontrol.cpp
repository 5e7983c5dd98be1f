/*
 * Checks pull-to-refresh on a scrolling grid and the refresh button of an empty view. Grid builds
 * a collection view with a RefreshControl and feeds mouse and wheel events straight to the
 * viewport, the way a user's input would arrive. The tests follow the effect through three
 * observables: the valueChanged count, the content offset and the top of the first tile. A refresh
 * goes on until endRefreshing() is called, so each test must end one before it can start the next.
 * Animations are switched to instant around each test, yet settling is still awaited with
 * QTRY_COMPARE.
 */
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Button.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/EmptyView.h"
#include "kit/ui/Label.h"
#include "kit/ui/QuiltLayout.h"
#include "kit/ui/RefreshControl.h"

#include "support/TestPictures.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace kit;

namespace {

class PlainCell : public CollectionViewCell {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(120, 160, 220));
    }
};

/// A grid of plain tiles with a refresh control titled "Pull to Refresh".
class Grid : public CollectionViewDataSource {
public:
    // The data source and the cell factory must be in place before reloadData(), which is why that
    // call comes last. The view keeps a pointer to this object as its data source, and Grid owns
    // the view, so the two go together.
    explicit Grid(int items = 12) : count(items) {
        auto layout = std::make_unique<QuiltLayout>();
        layout->setBlockSize(QuiltLayout::blockSizeFitting(375, 20, 90, 1.5));
        layout->setDelegate({{}, [](const IndexPath&) { return QMarginsF(3, 3, 3, 3); }});
        view = std::make_unique<CollectionView>(std::move(layout));
        // QMarginsF takes left, top, right, bottom, so this is 10 above and 10 below. With the
        // tile margin of 3 the first tile rests at 10 + 3 = 13, the number the tests compare with.
        view->setContentInset(QMarginsF(0, 10, 0, 10));
        view->registerCell(QStringLiteral("Cell"), [] { return new PlainCell; });
        view->setDataSource(this);
        view->resize(375, 667);
        refresh = new RefreshControl(view.get());
        refresh->setTitle(QStringLiteral("Pull to Refresh"));
        view->show();
        view->reloadData();
    }
    int numberOfItems(CollectionView*, int) override { return count; }
    CollectionViewCell* cellForItem(CollectionView* v, const IndexPath& path) override {
        return v->dequeueReusableCell(QStringLiteral("Cell"), path);
    }
    /// The top of the first tile in the view.
    int firstTop() const { return view->visualRectForItem({0, 0}).top(); }

    // Drags by dy pixels, downwards when positive, in four moves between press and release. For
    // 120 the moves end at 30, 60, 90 and 120. Multiplying before dividing makes the last move
    // land on dy exactly, even where dy is no multiple of 4.
    void drag(int dy) {
        QWidget* viewport = view->viewport();
        const QPoint start(180, 100);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(viewport, start + QPoint(0, dy * step / 4));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, dy));
    }

    // A mouse wheel gives only the angle, 120 for one notch, while a touchpad gives pixels and a
    // phase. sendEvent() delivers synchronously, so the offset can be checked right after the
    // call.
    void wheel(const QPoint& pixels, const QPoint& angle, Qt::ScrollPhase phase) {
        QWidget* viewport = view->viewport();
        const QPointF at(180, 100);
        QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QApplication::sendEvent(viewport, &event);
    }

    int count;
    std::unique_ptr<CollectionView> view;
    RefreshControl* refresh = nullptr;
};

} // namespace

class RefreshControlTest : public QObject {
    Q_OBJECT
private slots:
    // The switch is global, so cleanup() has to turn it off again.
    void init() { Animation::setInstant(true); }
    void cleanup() { Animation::setInstant(false); }

    void dragPastTheTopStartsARefresh_data() {
        QTest::addColumn<int>("drag");
        QTest::addColumn<bool>("starts");
        // The content follows a pull at half speed: 120 pixels pull it 60 points.
        QTest::newRow("short pull") << 100 << false;
        // With the row above, this brackets the threshold: 100 pixels pull 50 points and must not
        // start a refresh, 120 pull 60 and must.
        QTest::newRow("far enough") << 120 << true;
        QTest::newRow("far") << 300 << true;
        QTest::newRow("upwards") << -200 << false;
    }
    void dragPastTheTopStartsARefresh() {
        QFETCH(int, drag);
        QFETCH(bool, starts);
        Grid grid;
        QSignalSpy changed(grid.refresh, &RefreshControl::valueChanged);
        QCOMPARE(grid.firstTop(), 13);
        grid.drag(drag);
        QCOMPARE(changed.size(), starts ? 1 : 0);
        QCOMPARE(grid.refresh->isRefreshing(), starts);
        QCOMPARE(grid.refresh->activityIndicator()->isAnimating(), starts);
        if (!starts) {
            // A short pull springs back to 0. The upward drag of 200 scrolls the content instead,
            // by 200 points or as far as the content allows.
            QTRY_COMPARE(grid.view->contentOffsetY(),
                         drag < 0 ? std::min(-drag * 1.0, grid.view->maximumContentOffsetY())
                                  : 0.0);
            return;
        }
        // The control keeps its room open above the content until told.
        QTRY_COMPARE(grid.firstTop(), 13 + int(RefreshControl::Height));
        QVERIFY(grid.refresh->isVisible());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. The edge is the
        // inset of 10 plus the height of 60; the tile itself starts 3 lower, at 73, because of its
        // margin.
        QCOMPARE(grid.refresh->geometry().bottom() + 1, 70); // just above the content
        grid.drag(200); // a pull while refreshing starts nothing more
        QCOMPARE(changed.size(), 1);
        grid.refresh->endRefreshing();
        QTRY_COMPARE(grid.firstTop(), 13);
        QVERIFY(!grid.refresh->isVisible());
        QCOMPARE(changed.size(), 1);
    }

    void wheelAndTouchpadPulls() {
        Grid grid;
        QSignalSpy changed(grid.refresh, &RefreshControl::valueChanged);
        // Two notches pull 40 points; the pull ends after a pause and the content settles.
        grid.wheel({}, {0, 120}, Qt::NoScrollPhase);
        // Each notch adds 20 points to the pull. A plain wheel reports no end of the gesture, so
        // only a pause can tell that the pull is over.
        grid.wheel({}, {0, 120}, Qt::NoScrollPhase);
        QCOMPARE(grid.view->contentOffsetY(), -40.0);
        QTRY_COMPARE(grid.view->contentOffsetY(), 0.0);
        QCOMPARE(changed.size(), 0);
        // Three notches in a row start a refresh.
        for (int notch = 0; notch < 3; ++notch)
            grid.wheel({}, {0, 120}, Qt::NoScrollPhase);
        // Three notches reach 60 points, and the refresh starts at once, without waiting for the
        // pause.
        QCOMPARE(changed.size(), 1);
        grid.refresh->endRefreshing();
        QTRY_COMPARE(grid.firstTop(), 13);

        // A touchpad gesture that ends short of the mark settles back.
        grid.wheel({0, 30}, {0, 30}, Qt::ScrollBegin);
        // Together 70 pixels, which at half speed pull 35 points and stay below the 60 needed.
        grid.wheel({0, 40}, {0, 40}, Qt::ScrollUpdate);
        grid.wheel({0, 0}, {0, 0}, Qt::ScrollEnd);
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(grid.view->contentOffsetY(), 0.0);
        // One that goes on far enough starts one refresh.
        grid.wheel({0, 60}, {0, 60}, Qt::ScrollBegin);
        grid.wheel({0, 70}, {0, 70}, Qt::ScrollUpdate);
        // The gesture adds up to 180 pixels, well past the mark. The updates that follow the
        // crossing, and the end of the gesture, must not count as a second refresh.
        grid.wheel({0, 50}, {0, 50}, Qt::ScrollUpdate);
        grid.wheel({0, 0}, {0, 0}, Qt::ScrollEnd);
        QCOMPARE(changed.size(), 2);
        QVERIFY(grid.refresh->isRefreshing());

        // Scrolling down the content is no pull.
        grid.refresh->endRefreshing();
        grid.wheel({}, {0, -120}, Qt::NoScrollPhase);
        QCOMPARE(grid.view->contentOffsetY(), 40.0);
        // Inside the content a notch moves the full 40 points, twice the step of a pull. This one
        // lands exactly on 0, so nothing is left over to pull with.
        grid.wheel({}, {0, 120}, Qt::NoScrollPhase);
        QCOMPARE(grid.view->contentOffsetY(), 0.0);
        QCOMPARE(changed.size(), 2);
    }

    void keyboardShortcutStartsARefresh_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier);
    }
    void keyboardShortcutStartsARefresh() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Grid grid;
        QSignalSpy changed(grid.refresh, &RefreshControl::valueChanged);
        QTest::keyClick(grid.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(changed.size(), 1);
        // The control stays in its refreshing state until endRefreshing(), so the same key has no
        // effect here but works again after it.
        QTest::keyClick(grid.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(changed.size(), 1); // already refreshing
        grid.refresh->endRefreshing();
        QTest::keyClick(grid.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(changed.size(), 2);
    }

    void refreshKeyWorksAnywhereInTheWindow() {
        QWidget window;
        window.resize(375, 700);
        Grid grid;
        // Reparenting hides a widget; window.show() below brings the view back together with the
        // button.
        grid.view->setParent(&window);
        grid.view->setGeometry(0, 40, 375, 660);
        auto* other = new QPushButton(QStringLiteral("Elsewhere"), &window);
        other->setGeometry(0, 0, 100, 40);
        window.show();
        // On an X server without a window manager nothing else gives the window the keyboard.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // Shortcuts are matched against the active window, so the key must not be sent before
        // activation has arrived.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QSignalSpy changed(grid.refresh, &RefreshControl::valueChanged);
        // The key goes to a sibling with the focus, not to the grid, so the shortcut has to cover
        // the whole window.
        QTest::keyClick(other, Qt::Key_F5);
        QCOMPARE(changed.size(), 1);
        // Ending the refresh first matters for the next check: the count must stay the same
        // because the view is hidden, not because a refresh is still running.
        grid.refresh->endRefreshing();
        // A view that is not shown (a screen further down the stack) takes no key.
        grid.view->hide();
        QTest::keyClick(other, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(changed.size(), 1);
        grid.view->setParent(nullptr); // the grid owns its view
    }

    void beginRefreshingShowsTheLookWithoutSendingAChange() {
        Grid grid;
        QSignalSpy changed(grid.refresh, &RefreshControl::valueChanged);
        // Starting from code opens the same room as a pull, 13 + 60 = 73, but valueChanged stays
        // silent, so a caller can show the look without triggering its own handler.
        grid.refresh->beginRefreshing();
        QVERIFY(grid.refresh->isRefreshing());
        QTRY_COMPARE(grid.firstTop(), 73);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(grid.refresh->title(), QStringLiteral("Pull to Refresh"));
        testsupport::savePicture(grid.view.get(), QStringLiteral("kit-refreshcontrol-refreshing"));
        grid.refresh->endRefreshing();
        QTRY_COMPARE(grid.firstTop(), 13);
    }

    void emptyViewRefresh() {
        EmptyView empty;
        empty.resize(375, 603);
        empty.setTitle(QStringLiteral("No classes yet"));
        empty.setButtonTitle(QStringLiteral("Refresh"));
        empty.show();
        // isVisible() is true only for a widget whose window is shown too, so the checks on the
        // button and the indicator need the window up first.
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QCOMPARE(empty.titleLabel()->text(), QStringLiteral("No classes yet"));
        QVERIFY(empty.refreshButton()->isVisible());
        QVERIFY(!empty.activityIndicator()->isVisible());
        testsupport::savePicture(&empty, QStringLiteral("kit-emptyview"));

        QSignalSpy requested(&empty, &EmptyView::refreshRequested);
        QTest::mouseClick(empty.refreshButton(), Qt::LeftButton);
        QCOMPARE(requested.size(), 1);

        // The button and the indicator take turns: startRefresh() hides the one and shows the
        // other, and stopRefresh() reverses that.
        empty.startRefresh();
        QVERIFY(empty.isRefreshing());
        QVERIFY(!empty.refreshButton()->isVisible());
        QVERIFY(empty.activityIndicator()->isVisible());
        QVERIFY(empty.activityIndicator()->isAnimating());
        testsupport::savePicture(&empty, QStringLiteral("kit-emptyview-refreshing"));
        empty.stopRefresh();
        QVERIFY(!empty.isRefreshing());
        QVERIFY(empty.refreshButton()->isVisible());
        QVERIFY(!empty.activityIndicator()->isVisible());
    }
};

QTEST_MAIN(RefreshControlTest)
#include "tst_refreshcontrol.moc"
