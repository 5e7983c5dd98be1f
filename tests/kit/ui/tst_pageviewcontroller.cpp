/*
 * Drives a pager with method calls, arrow keys, mouse drags and wheel events, and checks which
 * page ends up showing. One helper object serves as the pager's data source and delegate: it makes
 * the pages on demand, answers requests for neighbours and records each reported turn, while the
 * pages write their appearance callbacks into a log it owns. A test builds this set, sends input
 * and compares the current index, the records and the log. Animations are instant unless a test
 * switches them back on, so results can be compared right after the input. The window is torn down
 * before the pages.
 */
#include "kit/ui/Animation.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PageViewController.h"
#include "kit/ui/Window.h"

#include "support/TestPictures.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace kit;

namespace {

/// A page that shows its number and logs its appearance.
class Page : public ViewController {
public:
    // The log is borrowed and must outlive the page, because the appearance callbacks append to it
    // without a null check.
    Page(int index, QStringList* log) : index(index), m_log(log) {}
    const int index;

protected:
    void loadView() override {
        auto* view = new QWidget;
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        // The modulo keeps the hue within 0 to 359: index 1 gives 70, and index 6 gives 420, which
        // wraps to 60.
        palette.setColor(QPalette::Window, QColor::fromHsv(index * 70 % 360, 60, 240));
        view->setPalette(palette);
        auto* label = new QLabel(QStringLiteral("Routine %1").arg(index + 1), view);
        label->setAlignment(Qt::AlignCenter);
        // What takes the keyboard on a routine page: its rows and a note field.
        auto* rows = new QListWidget(view);
        // The object names are how the tests find these widgets through findChild, so a rename has
        // to be made in the test data too.
        rows->setObjectName(QStringLiteral("rows"));
        rows->addItems({QStringLiteral("Squat"), QStringLiteral("Lunge")});
        auto* note = new QLineEdit(QStringLiteral("note"), view);
        note->setObjectName(QStringLiteral("note"));
        auto* layout = new QVBoxLayout(view);
        layout->addWidget(label);
        layout->addWidget(rows);
        layout->addWidget(note);
        setView(view);
    }
    void viewWillAppear(bool) override { m_log->append(QStringLiteral("will %1").arg(index)); }
    void viewDidAppear(bool) override { m_log->append(QStringLiteral("did %1").arg(index)); }
    void viewWillDisappear(bool) override {
        m_log->append(QStringLiteral("will-leave %1").arg(index));
    }
    void viewDidDisappear(bool) override {
        m_log->append(QStringLiteral("did-leave %1").arg(index));
    }

private:
    QStringList* m_log;
};

/// The routine pager's shape: pages made once per index and kept.
class Pages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    explicit Pages(int count) : count(count) {}
    // The cache owns the pages. They are deleted in the destructor's body, while the log they
    // point to still exists.
    ~Pages() override { qDeleteAll(cache); }

    // Makes a page on first request and hands out the same object afterwards. An index outside 0
    // to count - 1 gives null, which is how the pager learns that there is no neighbour: before
    // page 0 it asks for index -1.
    Page* page(int index) {
        if (index < 0 || index >= count)
            return nullptr;
        if (!cache.contains(index))
            cache.insert(index, new Page(index, &log));
        return cache.value(index);
    }
    ViewController* viewControllerBefore(PageViewController*, ViewController* page) override {
        // The parameter hides the method of the same name, hence this->. The cast holds because
        // the pager is only ever given Page objects here.
        return this->page(static_cast<Page*>(page)->index - 1);
    }
    ViewController* viewControllerAfter(PageViewController*, ViewController* page) override {
        return this->page(static_cast<Page*>(page)->index + 1);
    }
    int indexOfViewController(PageViewController*, ViewController* page) override {
        return static_cast<Page*>(page)->index;
    }
    void didFinishAnimating(PageViewController* pager, bool, ViewController* previous,
                            bool completed) override {
        // The current index is read during the callback, so a completed turn from 0 to 1 is
        // recorded as {0, true, 1} and a cancelled one from 1 as {1, false, 1}. A null previous
        // page is stored as -1.
        finished.append({previous ? static_cast<Page*>(previous)->index : -1, completed,
                         pager->currentIndex()});
    }

    struct Finish {
        int previous;
        bool completed;
        int current;
        // Lets QCOMPARE compare whole lists of records, field by field.
        bool operator==(const Finish&) const = default;
    };
    const int count;
    QHash<int, Page*> cache;
    QList<Finish> finished;
    QStringList log;
};

// Presses, moves in eight equal steps and releases, all at half the view's height. Multiplying
// before dividing makes the last step land exactly on toX: from 300 to 60 the moves go 270, 240
// and so on down to 60.
void drag(QWidget* view, int fromX, int toX) {
    const int y = view->height() / 2;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(fromX, y));
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(view, QPoint(fromX + (toX - fromX) * i / steps, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(toX, y));
}

// Sends one horizontal wheel event to the middle of the view. A negative dx leads to the next page
// and a positive one to the previous page.
void wheel(QWidget* view, int dx, Qt::ScrollPhase phase) {
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // The angle delta is scaled so that 80 pixels equal 120 units, one notch of an ordinary wheel;
    // a dx of -30 becomes -45.
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(dx, 0), QPoint(dx * 120 / 80, 0),
                      Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(view, &event);
}

} // namespace

// The fixture is rebuilt for every test function and data row: init() and cleanup() run around
// each, and the test itself creates the pages, pager and window.
class PageViewControllerTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Window> m_window;
    // Not owned. It dangles once the window is reset, until the next test assigns it.
    PageViewController* m_pager = nullptr;
    std::unique_ptr<Pages> m_pages;

    // Shows a pager as the window's root with page `first` already set. The data source and
    // delegate are connected before that page is set, so a report caused by setting it would show
    // up in the records.
    void open(int count, int first) {
        m_pages = std::make_unique<Pages>(count);
        m_pager = new PageViewController(10);
        m_pager->setDataSource(m_pages.get());
        m_pager->setDelegate(m_pages.get());
        m_pager->setViewController(m_pages->page(first), PageViewController::Direction::Forward,
                                   false);
        m_window = std::make_unique<Window>();
        m_window->resize(320, 480);
        m_window->setRootViewController(m_pager);
        m_window->makeKeyAndVisible();
    }
    // Makes the page if it is not cached yet. The index must be in range, since a null page would
    // be dereferenced.
    QWidget* pageView(int index) { return m_pages->page(index)->view(); }

private slots:
    // With instant animations even goToNext(true) is over when it returns, so the tests can
    // compare without waiting.
    void init() { Animation::setInstant(true); }
    void cleanup() {
        m_window.reset(); // the window owns the pager; the pages are the data source's
        m_pages.reset();
        Animation::setInstant(false);
    }

    void opensAtThePageItIsGiven() {
        open(5, 2);
        QCOMPARE(m_pager->currentIndex(), 2);
        QWidget* shown = pageView(2);
        QCOMPARE(shown->parentWidget(), m_pager->view());
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->geometry(), m_pager->view()->rect());
        QCOMPARE(m_pages->log, (QStringList{"will 2", "did 2"}));
        QVERIFY(m_pages->finished.isEmpty()); // set by code, not turned by the member
        QVERIFY(
            !testsupport::savePicture(m_pager->view(), QStringLiteral("pager-page-3")).isEmpty());
    }

    void turnsByMethodsAndKeysUpToTheEnds() {
        open(3, 0);
        // Drops the entries from opening page 0, leaving only those of the turn below.
        m_pages->log.clear();
        QVERIFY(!m_pager->goToPrevious(true)); // nothing before the first
        QVERIFY(m_pager->goToNext(true));
        QCOMPARE(m_pager->currentIndex(), 1);
        QCOMPARE(m_pages->log, (QStringList{"will-leave 0", "will 1", "did-leave 0", "did 1"}));
        QVERIFY(!pageView(0)->isVisible());
        m_pager->view()->setFocus();
        QTest::keyClick(m_pager->view(), Qt::Key_Right);
        QCOMPARE(m_pager->currentIndex(), 2);
        QTest::keyClick(m_pager->view(), Qt::Key_Right); // the last page: nothing
        QCOMPARE(m_pager->currentIndex(), 2);
        QTest::keyClick(m_pager->view(), Qt::Key_Left);
        QCOMPARE(m_pager->currentIndex(), 1);
        using F = Pages::Finish;
        // Three records for five attempts: the refused goToPrevious and the Right key on the last
        // page leave none.
        QCOMPARE(m_pages->finished, (QList<F>{{0, true, 1}, {1, true, 2}, {2, true, 1}}));
        // Pages are made once and kept.
        QCOMPARE(m_pages->cache.size(), 3);
    }

    void arrowKeysTurnWhereverTheFocusIsInThePages_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("turns");
        // An empty name stands for the pager's own view.
        QTest::newRow("the pages") << QString() << true;
        QTest::newRow("the page's rows") << QStringLiteral("rows") << true;
        QTest::newRow("a button beside the pages") << QStringLiteral("beside") << true;
        QTest::newRow("a text keeps its arrows") << QStringLiteral("note") << false;
    }

    void arrowKeysTurnWhereverTheFocusIsInThePages() {
        QFETCH(QString, focus);
        QFETCH(bool, turns);
        // Starting in the middle leaves a neighbour on both sides, so an arrow that does nothing
        // was not stopped by an end.
        open(3, 1);
        // A control of the screen around the pages (a header's button).
        auto* beside = new QPushButton(QStringLiteral("Play"), m_window.get());
        beside->setObjectName(QStringLiteral("beside"));
        beside->show();
        // A window the keyboard goes to (a desktop without a window manager gives it none).
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The button is a child of the window, not of the page, so the page's findChild could not
        // reach it.
        if (focus == QLatin1String("beside"))
            beside->setFocus();
        else if (!focus.isEmpty())
            pageView(1)->findChild<QWidget*>(focus)->setFocus();
        else
            m_pager->view()->setFocus();
        QTRY_VERIFY(m_window->focusWidget());
        // Keys go where the window's keyboard focus is, as the window system delivers them.
        const auto press = [this](Qt::Key key) { QTest::keyClick(m_window->focusWidget(), key); };
        press(Qt::Key_Right);
        QCOMPARE(m_pager->currentIndex(), turns ? 2 : 1);
        if (!turns)
            return;
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        QCOMPARE(m_pager->currentIndex(), 0);
        // With a modifier the keys are someone else's (Alt+Left goes back).
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Right, Qt::AltModifier);
        // Page 1 lies to the right, so staying on 0 shows that the modifier stopped the turn and
        // not the end of the pages.
        QCOMPARE(m_pager->currentIndex(), 0);
    }

    // Pushed on a navigation controller, the pages go back by the desktop's back inputs like
    // every other screen, wherever the keyboard is in them; plain arrows still turn them.
    void backInputsLeaveThePages_data() {
        QTest::addColumn<int>("key"); // 0: the mouse's back button
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::newRow("alt+left on the pages") << int(Qt::Key_Left) << int(Qt::AltModifier) << "";
        QTest::newRow("alt+left in the rows")
            << int(Qt::Key_Left) << int(Qt::AltModifier) << "rows";
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "";
        QTest::newRow("backspace in the rows")
            << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "rows";
        QTest::newRow("mouse back button") << 0 << int(Qt::NoModifier) << "";
    }
    // Builds the set by hand instead of calling open(), because here the navigation controller is
    // the window's root and the pager is pushed on top of it.
    void backInputsLeaveThePages() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        m_pages = std::make_unique<Pages>(3);
        m_pager = new PageViewController(10);
        m_pager->setDataSource(m_pages.get());
        m_pager->setDelegate(m_pages.get());
        m_pager->setViewController(m_pages->page(1), PageViewController::Direction::Forward, false);
        auto* root = new ViewController;
        root->setTitle(QStringLiteral("Class"));
        auto* navigation = new NavigationController(root);
        m_window = std::make_unique<Window>();
        m_window->resize(320, 480);
        m_window->setRootViewController(navigation);
        m_window->makeKeyAndVisible();
        navigation->pushViewController(m_pager, false);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        if (focus.isEmpty())
            m_pager->view()->setFocus();
        else
            pageView(1)->findChild<QWidget*>(focus)->setFocus();
        QTRY_VERIFY(m_window->focusWidget());
        QWidget* target = m_window->focusWidget();

        // A plain Left turns a page and stays.
        QTest::keyClick(target, Qt::Key_Left);
        QCOMPARE(m_pager->currentIndex(), 0);
        QCOMPARE(navigation->topViewController(), m_pager);

        // The turn has hidden page 1, where the focus may have been, so the target is fetched
        // again.
        target = m_window->focusWidget();
        QVERIFY(target);
        // Page 0 takes the click because it is the one showing after the turn.
        if (key == 0)
            QTest::mouseClick(pageView(0), Qt::BackButton, {}, pageView(0)->rect().center());
        else
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(navigation->topViewController(), root);
        QCOMPARE(m_pager->currentIndex(), 0); // the back key turned nothing on its way
    }

    // Each row gives the starting page, the drag's two ends in a window 320 wide, the page
    // expected afterwards and the expected records.
    void swipes_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("fromX");
        QTest::addColumn<int>("toX");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<Pages::Finish>>("finished");
        using F = Pages::Finish;
        QTest::newRow("left: next page") << 1 << 300 << 60 << 2 << QList<F>{{1, true, 2}};
        QTest::newRow("right: previous page") << 1 << 20 << 260 << 0 << QList<F>{{1, true, 0}};
        // A drag of 60 pixels is still reported, with completed false and the index unchanged.
        QTest::newRow("too short: cancelled") << 1 << 200 << 140 << 1 << QList<F>{{1, false, 1}};
        // Without a neighbour no turn begins, so not even a cancelled one is recorded.
        QTest::newRow("no neighbour: nothing") << 0 << 20 << 300 << 0 << QList<F>{};
        QTest::newRow("past the last: nothing") << 2 << 300 << 20 << 2 << QList<F>{};
    }
    void swipes() {
        QFETCH(int, first);
        QFETCH(int, fromX);
        QFETCH(int, toX);
        QFETCH(int, shown);
        QFETCH(QList<Pages::Finish>, finished);
        open(3, first);
        // The press lands on the page's own widgets (which slide away under the finger); the
        // pager still follows the drag.
        drag(m_pager->view(), fromX, toX);
        QCOMPARE(m_pager->currentIndex(), shown);
        QCOMPARE(m_pages->finished, finished);
        // The shown page must fill the pager again, also after a cancelled drag has moved it.
        QCOMPARE(pageView(shown)->geometry(), m_pager->view()->rect());
        // The checks on the cache and the loaded view keep this loop from creating pages or views
        // that the pager never asked for.
        for (int i = 0; i < 3; ++i)
            if (m_pages->cache.contains(i) && i != shown && m_pages->page(i)->isViewLoaded())
                QVERIFY(!pageView(i)->isVisible());
    }

    void touchpadTurnsOncePerGesture() {
        open(4, 0);
        QWidget* view = pageView(0);
        wheel(view, -30, Qt::ScrollBegin);
        QCOMPARE(m_pager->currentIndex(), 0);
        // The distance adds up within a gesture: -30 alone turned nothing, -30 and -60 together
        // make -90 and turn the page.
        wheel(view, -60, Qt::ScrollUpdate);
        QCOMPARE(m_pager->currentIndex(), 1);
        wheel(pageView(1), -200, Qt::ScrollUpdate); // the same gesture goes on: no second turn
        QCOMPARE(m_pager->currentIndex(), 1);
        wheel(pageView(1), 0, Qt::ScrollEnd);
        wheel(pageView(1), 90, Qt::ScrollBegin); // a new gesture the other way
        QCOMPARE(m_pager->currentIndex(), 0);
        // A plain wheel (no phases) turns at every full distance.
        wheel(pageView(0), -80, Qt::NoScrollPhase);
        // Sent to page 1, which the event before has just brought up; the two events go from 0 to
        // 1 to 2.
        wheel(pageView(1), -80, Qt::NoScrollPhase);
        QCOMPARE(m_pager->currentIndex(), 2);
    }

    void animatedTurnsSlideAndReportWhenDone() {
        open(3, 0);
        // Switched on only after opening, so that the slide takes time and its middle can be
        // observed. cleanup() leaves the setting at false as well.
        Animation::setInstant(false);
        bool done = false;
        // The direction decides the side the page enters from, not its index: page 2 follows page
        // 0, yet with Reverse it comes from the left. The callback writes to a local, which is
        // still alive because the test waits for it below.
        m_pager->setViewController(m_pages->page(2), PageViewController::Direction::Reverse, true,
                                   [&done](bool finished) { done = finished; });
        QVERIFY(m_pager->isTransitioning());
        QVERIFY(pageView(2)->isVisible());
        QVERIFY(pageView(2)->x() < 0); // coming in from the left
        QTRY_VERIFY(done);
        QVERIFY(!m_pager->isTransitioning());
        QCOMPARE(m_pager->currentIndex(), 2);
        QCOMPARE(pageView(2)->geometry(), m_pager->view()->rect());
        // Pages set by code are not reported to the delegate even when animated; only the
        // completion callback runs.
        QVERIFY(m_pages->finished.isEmpty());
        QVERIFY(m_pager->goToPrevious(true));
        QVERIFY(!m_pager->goToPrevious(true)); // one turn at a time
        QTRY_COMPARE(m_pages->finished.size(), 1);
        // One step back from 2, since the second call was refused while the first was still
        // sliding.
        QCOMPARE(m_pager->currentIndex(), 1);
    }

    void pagesOutliveThePager() {
        open(2, 0);
        // A QPointer becomes null when its widget is destroyed, so it can tell whether the view
        // survived the window.
        QPointer<QWidget> view = pageView(0);
        m_window.reset();
        QVERIFY(view); // the page's view is the page's, not the pager's
        // Qt deletes child widgets along with their parent, so the view has to be detached before
        // the pager's own view goes.
        QVERIFY(!view->parentWidget());
    }
};

// Supplies a main() with the QApplication that widgets need.
QTEST_MAIN(PageViewControllerTest)
#include "tst_pageviewcontroller.moc"
