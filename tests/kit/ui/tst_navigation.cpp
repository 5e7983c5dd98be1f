/*
 * Drives a navigation controller inside a real window with Qt Test and checks its screen stack,
 * the order of appearance callbacks, the bar and toolbar, the storyboard registry and the
 * desktop's ways back. Screens append a line to one shared log as callbacks arrive, so a test
 * clears the log, makes a change and compares the lines and the stack's titles. init() builds a
 * fresh window with root "A" and makes animations instant, so most checks can follow a call
 * directly. Tests about slides switch that off and wait with QTRY macros, which also run the event
 * loop that deferred deletions need. cleanup() destroys the window before the next test or data
 * row.
 */
#include "kit/ui/Alert.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewTag.h"
#include "kit/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "support/TestPictures.h"

#include <functional>
#include <memory>

using namespace kit;

namespace {

/// A screen that writes its callbacks to a shared log ("B willAppear 1") and runs an
/// optional action inside any of them.
class Screen : public ViewController {
public:
    // The name doubles as the title, so the log, the bar and the stack checks all speak of a
    // screen by one string. The log is not owned and must live as long as the screen can receive
    // callbacks.
    Screen(const QString& name, QStringList* log) : m_name(name), m_log(log) { setTitle(name); }

    // Hooks to run inside a callback. The log line is written before the hook runs, so whatever
    // the hook causes is logged after the callback it came from.
    std::function<void()> onDidLoad, onWillAppear, onDidAppear, onWillDisappear, onDidDisappear;
    // Counts loads separately from the log, so a second load shows up even after the log was
    // cleared.
    int loads = 0;

protected:
    void viewDidLoad() override {
        ++loads;
        record(QStringLiteral("didLoad"));
        run(onDidLoad);
    }
    void viewWillAppear(bool animated) override {
        record(QStringLiteral("willAppear"), animated);
        run(onWillAppear);
    }
    void viewDidAppear(bool animated) override {
        record(QStringLiteral("didAppear"), animated);
        run(onDidAppear);
    }
    void viewWillDisappear(bool animated) override {
        record(QStringLiteral("willDisappear"), animated);
        run(onWillDisappear);
    }
    void viewDidDisappear(bool animated) override {
        record(QStringLiteral("didDisappear"), animated);
        run(onDidDisappear);
    }

private:
    // Without a flag the line has two parts, as in "B didLoad"; with one, the flag is added as 1
    // or 0, as in "B willAppear 1". A null log turns recording off.
    void record(const QString& what, std::optional<bool> animated = std::nullopt) {
        if (!m_log)
            return;
        m_log->append(animated ? QStringLiteral("%1 %2 %3").arg(m_name, what).arg(int(*animated))
                               : QStringLiteral("%1 %2").arg(m_name, what));
    }
    static void run(std::function<void()>& action) {
        // The member is emptied before the action is called, so an action that leads back into the
        // same callback is not run a second time. The moved-out function lives until the call
        // returns, even though the member is already empty.
        if (action)
            std::exchange(action, nullptr)(); // once
    }

    QString m_name;
    QStringList* m_log;
};

/// Appearance lines only (no didLoad), for order checks.
QStringList appearances(const QStringList& log) {
    // Load lines carry no animated flag and so end in "didLoad"; appearance lines end in 0 or 1
    // and are kept in their order.
    QStringList lines;
    for (const QString& line : log)
        if (!line.endsWith(QStringLiteral("didLoad")))
            lines.append(line);
    return lines;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one, and
// again for each row that a matching _data slot supplies. No row therefore sees the stack or log
// of the row before it.
class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void screensGoBeforeTheViewsTheyLiveIn();

    void callbackOrder_data();
    void callbackOrder();
    void animatedTransitionDefersDidCallbacks();
    void newTopViewLoadsSynchronouslyOnce();
    void stackChangesInsideCallbacks_data();
    void stackChangesInsideCallbacks();
    void rootReplacingItselfInViewDidLoadNeverAppears();
    void unchangedTopFiresNothing();
    void removedScreensAreDeletedLater();
    void screenMovesToAnotherStackOnlyOnceRemoved();
    void navigationAppearsAndDisappearsWithItsWindow();
    void barFollowsTopScreenAndBackPops();
    void barAndToolbarHiddenAndTagLookup();
    void translucentBarLiesOverTheView_data();
    void translucentBarLiesOverTheView();
    void topGuideChangeReachesTheShownView();
    void toolbarAskedAgainSlidesToTheEnd_data();
    void toolbarAskedAgainSlidesToTheEnd();
    void storyboardRegistry();
    void desktopBackInputs_data();
    void desktopBackInputs();
    void backNeedsAShownBackButton();
    void alertsTakeTheKeysFirst();

private:
    // Owns the whole tree: the navigation controller and its screens go with the window. m_nav is
    // a plain pointer into that tree and must not be used once the window is gone or has been
    // given another root.
    std::unique_ptr<Window> m_window;
    NavigationController* m_nav = nullptr;
    // Screens from make() keep a pointer to this list. It would be destroyed before m_window,
    // which is declared earlier, but cleanup() has emptied m_window by then.
    QStringList m_log;
    Screen* make(const QString& name) { return new Screen(name, &m_log); }
    /// Pushes a screen "B" holding a text field and a table with a row; returns it.
    Screen* pushFormScreen(QLineEdit** field, NodeTable** table);
    QStringList stackTitles() const;
};

void TestNavigation::init() {
    // Set anew before each test, because some tests switch it off and cleanup() leaves it off.
    // With it on, an animated call has finished, did callbacks included, by the time it returns.
    Animation::setInstant(true);
    m_log.clear();
    m_window = std::make_unique<Window>();
    m_nav = new NavigationController(make(QStringLiteral("A")));
    m_window->setRootViewController(m_nav);
    m_window->makeKeyAndVisible();
    // Drops the lines that loading and showing "A" wrote, so tests start from an empty log and may
    // rely on m_log.first().
    m_log.clear();
}

void TestNavigation::cleanup() {
    // Qt Test calls this after a failed check too, since a failing QVERIFY or QCOMPARE only
    // returns from the test slot. That makes it the place to reset the global animation switch,
    // rather than the end of each test.
    m_window.reset();
    Animation::setInstant(false);
}

void TestNavigation::callbackOrder_data() {
    QTest::addColumn<QStringList>("before"); // pushed (not animated) before the log starts
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<QStringList>("expected");
    // Titles from the root up to the top.
    QTest::addColumn<QStringList>("stack");

    // A typed empty list, because the value streamed in must have exactly the column's type. The
    // plain string literals are fine, as Qt Test stores them as QString.
    const QStringList none;
    QTest::newRow("push") << none << "push" << true
                          << QStringList{"A willDisappear 1", "N willAppear 1", "A didDisappear 1",
                                         "N didAppear 1"}
                          << QStringList{"A", "N"};
    QTest::newRow("push not animated")
        << none << "push" << false
        << QStringList{"A willDisappear 0", "N willAppear 0", "A didDisappear 0", "N didAppear 0"}
        << QStringList{"A", "N"};
    QTest::newRow("pop") << QStringList{"B"} << "pop" << true
                         << QStringList{"B willDisappear 1", "A willAppear 1", "B didDisappear 1",
                                        "A didAppear 1"}
                         << QStringList{"A"};
    // The stack is [A, B, C]. Only the old and the new top take part; B is removed from between
    // them without a single appearance line.
    QTest::newRow("pop to root") << QStringList{"B", "C"} << "popToRoot" << false
                                 << QStringList{"C willDisappear 0", "A willAppear 0",
                                                "C didDisappear 0", "A didAppear 0"}
                                 << QStringList{"A"};
    QTest::newRow("set new stack")
        << QStringList{"B"} << "set" << true
        << QStringList{"B willDisappear 1", "N willAppear 1", "B didDisappear 1", "N didAppear 1"}
        << QStringList{"N"};
    // The operation keeps the first two screens of [A, B, C], so B, already on the stack, becomes
    // the top and appears as it would after a pop.
    QTest::newRow("set back to a screen below")
        << QStringList{"B", "C"} << "setBelow" << false
        << QStringList{"C willDisappear 0", "B willAppear 0", "C didDisappear 0", "B didAppear 0"}
        << QStringList{"A", "B"};
    // The root can't be popped: the stack stays [A] and the log stays empty.
    QTest::newRow("pop at root does nothing")
        << none << "pop" << true << QStringList{} << QStringList{"A"};
}

void TestNavigation::callbackOrder() {
    QFETCH(QStringList, before);
    QFETCH(QString, operation);
    QFETCH(bool, animated);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, stack);

    for (const QString& name : before)
        m_nav->pushViewController(make(name), false);
    // The pushes above logged their own transitions; only the operation under test may be
    // compared.
    m_log.clear();

    if (operation == QLatin1String("push"))
        m_nav->pushViewController(make(QStringLiteral("N")), animated);
    else if (operation == QLatin1String("pop"))
        m_nav->popViewController(animated);
    else if (operation == QLatin1String("popToRoot"))
        m_nav->popToRootViewController(animated);
    else if (operation == QLatin1String("set"))
        m_nav->setViewControllers({make(QStringLiteral("N"))}, animated);
    else if (operation == QLatin1String("setBelow"))
        m_nav->setViewControllers(m_nav->viewControllers().mid(0, 2), animated);

    // No waiting is needed even for the animated rows, because instant animations run the did
    // callbacks before the call returns.
    QCOMPARE(appearances(m_log), expected);
    QStringList titles;
    for (ViewController* controller : m_nav->viewControllers())
        titles.append(controller->title());
    QCOMPARE(titles, stack);
    // Once the transition is over, the screen on show and the top of the stack must be the same
    // again; they are separate notions only while a change is under way.
    QCOMPARE(m_nav->visibleViewController(), m_nav->topViewController());
    QVERIFY(m_nav->topViewController()->view()->isVisible());
}

void TestNavigation::animatedTransitionDefersDidCallbacks() {
    // Real animations from here on, so the two halves of a transition can be seen apart. The root
    // was already shown instantly by init().
    Animation::setInstant(false);
    auto* b = make(QStringLiteral("B"));
    m_nav->pushViewController(b, true);
    // The will callbacks run inside the push itself; the did callbacks are still to come, since
    // the event loop has not run since.
    QCOMPARE(appearances(m_log), (QStringList{"A willDisappear 1", "B willAppear 1"}));
    // Runs the event loop until the slide ends and the two did lines bring the log to four.
    QTRY_COMPARE(appearances(m_log).size(), 4);
    QCOMPARE(appearances(m_log).mid(2), (QStringList{"A didDisappear 1", "B didAppear 1"}));
    // The slide must leave the view exactly filling its container, not at some offset on the way.
    QCOMPARE(b->view()->geometry(), b->view()->parentWidget()->rect());

    // A change during the slide completes it first, then runs its own transition.
    m_log.clear();
    // No events run between these two calls, so the pop's slide is still open when the push
    // arrives. The push has to deliver "B didDisappear 1" and "A didAppear 1" before A may start
    // to disappear again; being unanimated, it then adds its own four lines before it returns.
    m_nav->popViewController(true);
    m_nav->pushViewController(make(QStringLiteral("C")), false);
    QCOMPARE(
        appearances(m_log),
        (QStringList{"B willDisappear 1", "A willAppear 1", "B didDisappear 1", "A didAppear 1",
                     "A willDisappear 0", "C willAppear 0", "A didDisappear 0", "C didAppear 0"}));
}

void TestNavigation::newTopViewLoadsSynchronouslyOnce() {
    auto* b = make(QStringLiteral("B"));
    QVERIFY(!b->isViewLoaded());
    m_nav->pushViewController(b, true);
    QVERIFY(b->isViewLoaded());
    QCOMPARE(b->loads, 1);
    // The full log is read here, not appearances(), which would drop the very line this is about.
    QCOMPARE(m_log.first(), QStringLiteral("B didLoad")); // before any appearance callback
    // Asking for the view again must return the loaded one and not run viewDidLoad a second time.
    b->view();
    QCOMPARE(b->loads, 1);

    // A screen below the top keeps its view unloaded until it is shown.
    auto* below = make(QStringLiteral("Below"));
    // B stays on top, so only the screen beneath it changes and nothing has to be shown yet. The
    // pop below then forces the load.
    m_nav->setViewControllers({below, b}, false);
    QVERIFY(!below->isViewLoaded());
    m_nav->popViewController(false);
    QVERIFY(below->isViewLoaded());
}

void TestNavigation::stackChangesInsideCallbacks_data() {
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QStringList>("expected");
    // B is pushed; inside the named callback of B, the stack becomes [C].
    const QStringList first{"A willDisappear 0", "B willAppear 0", "A didDisappear 0",
                            "B didAppear 0"};
    // The push passes false and the replacement true, so the flag tells which call a line belongs
    // to.
    const QStringList second{"B willDisappear 1", "C willAppear 1", "B didDisappear 1",
                             "C didAppear 1"};
    // The replacement is asked for while B is still appearing, yet the expected lines equal those
    // of the didAppear row: the running transition finishes with "B didAppear 0" before the second
    // one begins. That makes eight lines, four per transition.
    QTest::newRow("willAppear") << "willAppear" << first + second;
    QTest::newRow("didAppear") << "didAppear" << first + second;
    // The replacement comes before any callback of B: one transition, with the latest
    // call's animated flag.
    QTest::newRow("viewDidLoad") << "didLoad"
                                 << QStringList{"A willDisappear 1", "C willAppear 1",
                                                "A didDisappear 1", "C didAppear 1"};
}

void TestNavigation::stackChangesInsideCallbacks() {
    QFETCH(QString, callback);
    QFETCH(QStringList, expected);
    auto* b = make(QStringLiteral("B"));
    QPointer<ViewController> guardB = b;
    // QPointers turn null when their object is deleted, which lets the test ask about screens that
    // the stack has already dropped.
    QPointer<ViewController> guardA = m_nav->topViewController();
    bool aliveInside = false;
    // Captures locals by reference. That holds because the hook runs during the push further down,
    // while this function is still active.
    auto replace = [&] {
        m_nav->setViewControllers({make(QStringLiteral("C"))}, true);
        // Read straight after the stack dropped both screens and while B's callback is still on
        // the call stack. Deleting B here would destroy the object whose method is running.
        aliveInside = !guardB.isNull() && !guardA.isNull();
    };
    if (callback == QLatin1String("willAppear"))
        b->onWillAppear = replace;
    else if (callback == QLatin1String("didAppear"))
        b->onDidAppear = replace;
    else
        b->onDidLoad = replace;

    m_nav->pushViewController(b, false);
    QCOMPARE(appearances(m_log), expected);
    // Also proves that the hook ran at all, as the flag starts out false.
    QVERIFY(aliveInside);
    QCOMPARE(m_nav->viewControllers().size(), 1);
    QCOMPARE(m_nav->topViewController()->title(), QStringLiteral("C"));
    QCOMPARE(m_nav->visibleViewController(), m_nav->topViewController());
    QVERIFY(guardB); // never deleted inside the call
    // The event loop runs here for the first time since the push, and the deferred deletions of A
    // and B go through.
    QTRY_VERIFY(guardB.isNull() && guardA.isNull());
}

void TestNavigation::rootReplacingItselfInViewDidLoadNeverAppears() {
    // A root screen that replaces itself while the navigation controller loads it, before the
    // window shows them.
    Window window;
    auto* root = make(QStringLiteral("R"));
    QPointer<ViewController> guardRoot = root;
    auto* nav = new NavigationController(root);
    // The hook is set after the constructor, so the test relies on the constructor leaving R's
    // view unloaded. nav is captured by reference and already has its value when the window causes
    // the load.
    root->onDidLoad = [&] { nav->setViewControllers({make(QStringLiteral("W"))}, true); };
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // R loads but never appears. W is set with animated true, yet appears with 0, because it comes
    // up together with the window and there is no shown screen to slide from.
    QCOMPARE(m_log, (QStringList{"R didLoad", "W didLoad", "W willAppear 0", "W didAppear 0"}));
    QTRY_VERIFY(guardRoot.isNull());
    QCOMPARE(nav->viewControllers().size(), 1);
}

void TestNavigation::unchangedTopFiresNothing() {
    auto* b = make(QStringLiteral("B"));
    m_nav->pushViewController(b, false);
    QPointer<ViewController> oldRoot = m_nav->viewControllers().first();
    m_log.clear();

    auto* x = make(QStringLiteral("X"));
    // B remains the top while the root under it changes from A to X. The second call passes the
    // same list again with the other flag, and neither may start a transition.
    m_nav->setViewControllers({x, b}, true);
    m_nav->setViewControllers({x, b}, false);
    // Compares the whole log, so a needless load of X would be caught as well as an appearance.
    QCOMPARE(m_log, QStringList{});
    QCOMPARE(m_nav->viewControllers(), (QList<ViewController*>{x, b}));
    QVERIFY(!x->isViewLoaded());
    // The back button names the screen below the top, so it has to follow the new neighbour even
    // though no transition ran.
    QCOMPARE(m_nav->navigationBar()->backButtonTitle(), QStringLiteral("X"));
    QTRY_VERIFY(oldRoot.isNull());
}

void TestNavigation::removedScreensAreDeletedLater() {
    auto* b = make(QStringLiteral("B"));
    QPointer<ViewController> guardB = b;
    m_nav->pushViewController(b, false);
    // The popped screen is handed back and is still usable here, since its deletion waits for the
    // event loop.
    QCOMPARE(m_nav->popViewController(false), b);
    QVERIFY(guardB);
    QCOMPARE(b->navigationController(), m_nav); // until its deletion
    QTRY_VERIFY(guardB.isNull());

    // Back on the stack before the deferred deletion: kept.
    auto* c = make(QStringLiteral("C"));
    QPointer<ViewController> guardC = c;
    m_nav->pushViewController(c, false);
    m_nav->popViewController(false);
    // The pop has already scheduled C for deletion, so pushing it again has to take that back.
    m_nav->pushViewController(c, false);
    // processEvents() alone does not deliver deferred deletions outside a running event loop. The
    // explicit sendPostedEvents() does, so C being alive afterwards shows that its deletion was
    // really cancelled and not merely late.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guardC);
    QCOMPARE(m_nav->topViewController(), c);

    // Deleted before its animated pop has finished? No: it waits for the slide.
    Animation::setInstant(false);
    m_nav->popViewController(true);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guardC);
    QTRY_VERIFY(guardC.isNull());
    // The deletion comes only after the slide has closed with its did callbacks.
    QCOMPARE(appearances(m_log).last(), QStringLiteral("A didAppear 1"));
}

void TestNavigation::screenMovesToAnotherStackOnlyOnceRemoved() {
    auto* b = make(QStringLiteral("B"));
    m_nav->pushViewController(b, false);
    // A second controller without a root and without a window: an empty stack is allowed. It is
    // destroyed when the test returns, before cleanup() takes down m_window.
    NavigationController other;
    other.pushViewController(b, false); // still on m_nav's stack: refused
    QVERIFY(other.viewControllers().isEmpty());
    QCOMPARE(b->navigationController(), m_nav);

    m_nav->popViewController(false);
    QPointer<ViewController> guardB = b;
    other.pushViewController(b, false); // popped, not yet deleted: it moves
    QCOMPARE(b->navigationController(), &other);
    // Flushes what the pop had scheduled. B must survive this, because its new stack now holds it.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guardB);
    QCOMPARE(other.viewControllers(), QList<ViewController*>{b});
}

void TestNavigation::navigationAppearsAndDisappearsWithItsWindow() {
    m_nav->pushViewController(make(QStringLiteral("B")), false);
    m_log.clear();
    auto* other = make(QStringLiteral("O"));
    m_window->setRootViewController(other);
    // The controller passes its window's changes on to its top screen, so B logs and the covered A
    // does not. Unlike a push, where the two screens' lines alternate, the old root is completely
    // gone before the new one starts to appear.
    QCOMPARE(appearances(m_log), (QStringList{"B willDisappear 0", "B didDisappear 0",
                                              "O willAppear 0", "O didAppear 0"}));
    QCOMPARE(other->navigationController(), nullptr);
}

void TestNavigation::barFollowsTopScreenAndBackPops() {
    NavigationBar* bar = m_nav->navigationBar();
    QCOMPARE(bar->title(), QStringLiteral("A"));
    QVERIFY(!bar->isBackButtonVisible());
    m_nav->topViewController()->setTitle(QStringLiteral("Root")); // the root is followed too
    QCOMPARE(bar->title(), QStringLiteral("Root"));

    auto* b = make(QStringLiteral("B"));
    auto* item = new BarButtonItem(QStringLiteral("Edit"));
    // Set before the push, so the bar has to read the item when B becomes the top and not only
    // react to later changes.
    b->navigationItem()->setRightBarButtonItem(item);
    m_nav->pushViewController(b, false);
    QCOMPARE(bar->title(), QStringLiteral("B"));
    QVERIFY(bar->isBackButtonVisible());
    QCOMPARE(bar->backButtonTitle(), QStringLiteral("Root"));
    QCOMPARE(bar->rightItems(), QList<BarButtonItem*>{item});

    // Changes to the top screen's item must reach the bar while it is on show, without another
    // push.
    b->navigationItem()->setTitle(QStringLiteral("B2"));
    QCOMPARE(bar->title(), QStringLiteral("B2"));
    b->navigationItem()->setHidesBackButton(true);
    QVERIFY(!bar->isBackButtonVisible());
    // Shown again, because the click below needs the button.
    b->navigationItem()->setHidesBackButton(false);

    m_log.clear();
    // Goes through the real button instead of calling pop. The flag 1 in the next line shows that
    // the button pops with animation.
    bar->backButton()->click();
    QCOMPARE(appearances(m_log).first(), QStringLiteral("B willDisappear 1"));
    QCOMPARE(m_nav->topViewController()->title(), QStringLiteral("Root"));
    QCOMPARE(bar->title(), QStringLiteral("Root"));
    // "Edit" belonged to B; the root has no item of its own, so nothing may be left over from the
    // popped screen.
    QVERIFY(bar->rightItems().isEmpty());
}

void TestNavigation::barAndToolbarHiddenAndTagLookup() {
    QVERIFY(m_nav->navigationBar()->isVisible());
    m_nav->setNavigationBarHidden(true, true);
    QVERIFY(m_nav->isNavigationBarHidden());
    // The change was asked for with animation; being instant, it already shows in the widget here.
    QVERIFY(m_nav->navigationBar()->isHidden());
    m_nav->setNavigationBarHidden(false, false);
    QVERIFY(m_nav->navigationBar()->isVisible());

    QWidget* toolbar = m_nav->toolbar();
    // The toolbar starts hidden, unlike the navigation bar.
    QVERIFY(m_nav->isToolbarHidden());
    QVERIFY(toolbar->isHidden());
    m_nav->setToolbarHidden(false, true);
    QVERIFY(toolbar->isVisible());
    QVERIFY(toolbar->height() > 0);

    QCOMPARE(viewWithTag(toolbar, 4711), nullptr);
    // The tagged widget sits two levels below the toolbar, so a search of direct children alone
    // would miss it. Starting from the controller's view makes the path longer still.
    auto* holder = new QWidget(toolbar);
    auto* dock = new QWidget(holder);
    setTag(dock, 4711);
    QCOMPARE(tag(dock), 4711);
    QCOMPARE(viewWithTag(toolbar, 4711), dock);
    QCOMPARE(viewWithTag(m_nav->view(), 4711), dock);
    // The search includes the widget it starts from: the toolbar was given no tag and is itself
    // the match for 0.
    QCOMPARE(viewWithTag(toolbar, 0), toolbar);
}

void TestNavigation::translucentBarLiesOverTheView_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("viewTop");
    QTest::addColumn<int>("guide");
    // viewTop is where the screen's view starts inside the controller's view; guide is how much of
    // the view's top the bar covers. With the bar shown the two add up to its height of 44, and
    // with it hidden both are 0.
    QTest::newRow("opaque bar: the view starts below it") << false << false << 44 << 0;
    QTest::newRow("translucent bar: the view runs under it") << false << true << 0 << 44;
    QTest::newRow("hidden bar") << true << true << 0 << 0;
    QTest::newRow("hidden opaque bar") << true << false << 0 << 0;
}

void TestNavigation::translucentBarLiesOverTheView() {
    QFETCH(bool, hidden);
    QFETCH(bool, translucent);
    QFETCH(int, viewTop);
    QFETCH(int, guide);
    m_window->resize(320, 480);
    NavigationBar* bar = m_nav->navigationBar();
    bar->setTranslucent(translucent);
    m_nav->setNavigationBarHidden(hidden, false);
    ViewController* top = m_nav->topViewController();
    QWidget* root = m_nav->view();
    // Waits, because the layout may settle only once events have run. mapTo() gives the position
    // within the controller's view, whatever containers lie between.
    QTRY_COMPARE(top->view()->mapTo(root, QPoint(0, 0)).y(), viewTop);
    // The view reaches the bottom edge either way: in a root 480 high it is 436 high under an
    // opaque bar and 480 under a translucent one.
    QCOMPARE(top->view()->height(), root->height() - viewTop);
    QCOMPARE(m_nav->topLayoutGuideLength(), guide);
    // The screen must report the same guide as its controller, since a screen lays out its content
    // by its own value.
    QCOMPARE(top->topLayoutGuideLength(), guide);
    if (hidden)
        return;
    // The bar is drawn over the view, across the top.
    QCOMPARE(bar->geometry(), QRect(0, 0, root->width(), NavigationBar::kHeight));
    // childAt() returns the topmost widget at that point. Under a translucent bar the view covers
    // the point too, so this checks the stacking order and not just the geometry.
    QCOMPARE(root->childAt(QPoint(root->width() / 2, 10)), bar);
}

void TestNavigation::topGuideChangeReachesTheShownView() {
    // A view that notes the guide it was laid out with, on every resize event.
    class Probe : public QObject {
    public:
        explicit Probe(ViewController* screen) : m_screen(screen) {}
        QList<int> guides;

    protected:
        // Notes the guide before the view itself handles the event, which is when its layout would
        // read it. Returning false lets the event go on to the view.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize)
                guides.append(m_screen->topLayoutGuideLength());
            return false;
        }

    private:
        ViewController* m_screen;
    };
    m_window->resize(320, 480);
    NavigationBar* bar = m_nav->navigationBar();
    bar->setTranslucent(true);
    m_nav->setNavigationBarHidden(true, false);
    ViewController* top = m_nav->topViewController();
    Probe probe(top);
    top->view()->installEventFilter(&probe);
    // Taken with the bar hidden, so this is the full height.
    const QSize size = top->view()->size();
    // Showing a translucent bar leaves the view's size alone; the view still hears of it.
    m_nav->setNavigationBarHidden(false, false);
    QCOMPARE(top->view()->size(), size);
    // Exactly one resize event, with the guide already at 44. Qt sends none when a size stays the
    // same, so the controller has to see to it itself, and only after the guide has changed.
    QCOMPARE(probe.guides, QList<int>{44});
    // Turning the bar opaque resizes the view, which then lays out without a guide.
    bar->setTranslucent(false);
    QVERIFY(!probe.guides.isEmpty());
    // Only the last value counts: the view may be resized in several steps, but it must end with a
    // guide of 0 and a height smaller by the bar's.
    QCOMPARE(probe.guides.last(), 0);
    QCOMPARE(top->view()->height(), size.height() - NavigationBar::kHeight);
}

void TestNavigation::toolbarAskedAgainSlidesToTheEnd_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown") << false;
    QTest::newRow("hidden") << true;
}

void TestNavigation::toolbarAskedAgainSlidesToTheEnd() {
    QFETCH(bool, hidden);
    Toolbar* toolbar = m_nav->toolbar();
    // Starts from the opposite state and without animation, so the request below has the full
    // distance to slide. For the row "hidden" the toolbar is first shown at Toolbar::Height.
    m_nav->setToolbarHidden(!hidden, false);
    QCOMPARE(toolbar->maximumHeight(), hidden ? Toolbar::Height : 0);
    // Switched off only now, so that the starting state above was reached at once.
    Animation::setInstant(false);
    m_nav->setToolbarHidden(hidden, true);
    // Asked again and again while it slides, as a screen does on every refresh of the dock in
    // it: the slide goes on to its end all the same.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, m_nav,
                     [&] { m_nav->setToolbarHidden(hidden, true); });
    // Repeats the request every 20 ms while the QTRY checks below run the event loop. If a repeat
    // started the slide over, it might never reach its end and the checks would time out.
    again.start(20);
    QTRY_COMPARE(toolbar->maximumHeight(), hidden ? 0 : Toolbar::Height);
    // The timer is still ticking here, so requests for a state already reached must not keep an
    // animation going either.
    QTRY_COMPARE(Animation::runningCount(), 0);
    QTRY_COMPARE(toolbar->isVisible(), !hidden);
    // Height is checked only when shown, because layouts pass over hidden widgets and their height
    // says nothing.
    if (!hidden)
        QTRY_COMPARE(toolbar->height(), Toolbar::Height);
    QCOMPARE(m_nav->isToolbarHidden(), hidden);
}

void TestNavigation::storyboardRegistry() {
    // The registry is global. Clearing it here and at the end keeps entries from passing between
    // tests, and keeps factories that captured this test object from outliving it.
    Storyboard::clear();
    Storyboard::registerStoryboard(
        QStringLiteral("Login"), [this] { return make(QStringLiteral("SignIn")); },
        {{QStringLiteral("UpdatePassword"), [this] { return make(QStringLiteral("Update")); }}});
    const auto login = Storyboard::storyboardWithName(QStringLiteral("Login"));
    // The caller owns what an instantiation returns; the unique_ptr destroys it at the end of the
    // test.
    std::unique_ptr<ViewController> initial(login.instantiateInitialViewController());
    QCOMPARE(initial->title(), QStringLiteral("SignIn"));
    std::unique_ptr<ViewController> scene(
        login.instantiateViewControllerWithIdentifier(QStringLiteral("UpdatePassword")));
    QCOMPARE(scene->title(), QStringLiteral("Update"));
    // Each instantiation is a new screen.
    std::unique_ptr<ViewController> again(login.instantiateInitialViewController());
    QVERIFY(again.get() != initial.get());

    QVERIFY_THROWS_EXCEPTION(StoryboardError,
                             Storyboard::storyboardWithName(QStringLiteral("Essentials")));
    QVERIFY_THROWS_EXCEPTION(StoryboardError, Storyboard::storyboardWithName(QString()));
    QVERIFY_THROWS_EXCEPTION(StoryboardError,
                             login.instantiateViewControllerWithIdentifier(QStringLiteral("X")));

    // A test replaces an entry; a storyboard with scenes only has no initial screen.
    Storyboard::registerStoryboard(QStringLiteral("Login"),
                                   [this] { return make(QStringLiteral("StandIn")); });
    // login was fetched before the entry was replaced and still yields the new screen, so the
    // handle looks its entry up at each call instead of keeping the old factory.
    std::unique_ptr<ViewController> standIn(login.instantiateInitialViewController());
    QCOMPARE(standIn->title(), QStringLiteral("StandIn"));
    // Registering a name again replaces the whole entry, scenes included; they are not merged with
    // the earlier ones.
    QVERIFY_THROWS_EXCEPTION(StoryboardError, login.instantiateViewControllerWithIdentifier(
                                                  QStringLiteral("UpdatePassword")));
    Storyboard::registerScene(QStringLiteral("Audio"), QStringLiteral("Player"),
                              [this] { return make(QStringLiteral("P")); });
    QVERIFY_THROWS_EXCEPTION(
        StoryboardError,
        Storyboard::storyboardWithName(QStringLiteral("Audio")).instantiateInitialViewController());
    Storyboard::unregisterStoryboard(QStringLiteral("Login"));
    QVERIFY(!Storyboard::contains(QStringLiteral("Login")));
    // The handle outlives its entry, but using it then throws.
    QVERIFY_THROWS_EXCEPTION(StoryboardError, login.instantiateInitialViewController());
    Storyboard::clear();
}

namespace {

/// A screen that looks at its own view when it goes (as screens unhook their tables).
class ViewWatchingScreen : public kit::ViewController {
public:
    explicit ViewWatchingScreen(bool* viewAliveAtEnd) : m_viewAliveAtEnd(viewAliveAtEnd) {}
    // The QPointer is null once the view and its children are deleted, so this records which went
    // first. It runs before the base class destructor and whatever that does with the view.
    ~ViewWatchingScreen() override { *m_viewAliveAtEnd = !m_child.isNull(); }

protected:
    void loadView() override {
        auto* view = new QWidget;
        // A child of the view, so it dies with the view's widget tree and stands for the whole of
        // it.
        m_child = new QWidget(view);
        setView(view);
    }

private:
    bool* m_viewAliveAtEnd;
    QPointer<QWidget> m_child;
};

} // namespace

void TestNavigation::screensGoBeforeTheViewsTheyLiveIn() {
    // Starts as false, so a screen that is never destroyed fails the test just like one destroyed
    // too late.
    bool viewAliveAtEnd = false;
    {
        kit::Window window;
        auto* navigation = new kit::NavigationController(new ViewWatchingScreen(&viewAliveAtEnd));
        window.setRootViewController(navigation);
        window.makeKeyAndVisible();
        // Without a loaded view there would be no child to watch, and the final check would fail
        // for the wrong reason.
        QVERIFY(navigation->topViewController()->isViewLoaded());
    }
    QVERIFY(viewAliveAtEnd);
}

// --- the desktop's ways back ---

namespace {

/// A row of a fixed height.
class TallRow : public CellNode {
public:
    QSizeF calculateSizeThatFits(const QSizeF& constrained) override {
        return {constrained.width(), 60};
    }
};

enum class Input { Escape, AltLeft, Backspace, BackKey, Left, MouseBack };

/// Sends `input` as the desktop delivers it: keys to the widget that has the focus, the
/// mouse's buttons to the widget under the pointer.
void send(Input input, QWidget* target) {
    // QTest sends the events straight to the target, whatever has the focus, so the caller must
    // pick the widget that would really get them. What that widget ignores goes on to its parents,
    // which is how an input can reach the window.
    switch (input) {
    case Input::Escape:
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    case Input::AltLeft:
        QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
        break;
    case Input::Backspace:
        QTest::keyClick(target, Qt::Key_Backspace);
        break;
    case Input::BackKey:
        QTest::keyClick(target, Qt::Key_Back);
        break;
    case Input::Left:
        QTest::keyClick(target, Qt::Key_Left);
        break;
    case Input::MouseBack:
        QTest::mouseClick(target, Qt::BackButton, {}, target->rect().center());
        break;
    }
}

} // namespace

// Both out pointers must be valid. The field and the table are children of B's view and die with
// it.
Screen* TestNavigation::pushFormScreen(QLineEdit** field, NodeTable** table) {
    Screen* b = make(QStringLiteral("B"));
    // Not animated, so the view has its final place and width before the table is sized from it.
    m_nav->pushViewController(b, false);
    // The view is already on show, and children added to a visible parent stay hidden until they
    // are shown themselves. The field ends at y 40 and the table starts at 60, so they do not
    // overlap.
    QWidget* view = b->view();
    *field = new QLineEdit(QStringLiteral("abc"), view);
    (*field)->setGeometry(10, 10, 200, 30);
    (*field)->show();
    *table = new NodeTable(view);
    (*table)->registerCell(QStringLiteral("row"),
                           [](const ListItem&) { return std::make_unique<TallRow>(); });
    (*table)->setGeometry(0, 60, view->width(), 200);
    (*table)->reloadData(ListModel({ListItem{QStringLiteral("r"), {}, QStringLiteral("row"), {}}}));
    (*table)->show();
    return b;
}

QStringList TestNavigation::stackTitles() const {
    QStringList titles;
    for (ViewController* screen : m_nav->viewControllers())
        titles.append(screen->title());
    return titles;
}

void TestNavigation::desktopBackInputs_data() {
    // The enum travels as an int, so it needs no meta type of its own; the test casts it back.
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("target"); // window, field, table, row
    // True means that one input takes the stack from [A, B] to [A]; false means that it stays.
    QTest::addColumn<bool>("back");

    QTest::newRow("escape") << int(Input::Escape) << "window" << true;
    QTest::newRow("alt+left") << int(Input::AltLeft) << "window" << true;
    QTest::newRow("backspace") << int(Input::Backspace) << "window" << true;
    QTest::newRow("back key") << int(Input::BackKey) << "window" << true;
    QTest::newRow("mouse back button") << int(Input::MouseBack) << "window" << true;
    // A scrolling table takes plain arrows for itself, not Alt+Left.
    QTest::newRow("alt+left in a table") << int(Input::AltLeft) << "table" << true;
    QTest::newRow("backspace in a table") << int(Input::Backspace) << "table" << true;
    // A row takes every press of the mouse, but not the back button's.
    QTest::newRow("mouse back button on a row") << int(Input::MouseBack) << "row" << true;
    QTest::newRow("escape in a text field") << int(Input::Escape) << "field" << true;
    // The text field keeps Backspace for its text.
    QTest::newRow("backspace in a text field") << int(Input::Backspace) << "field" << false;
    QTest::newRow("plain left") << int(Input::Left) << "window" << false;
}

void TestNavigation::desktopBackInputs() {
    QFETCH(int, input);
    QFETCH(QString, target);
    QFETCH(bool, back);
    QLineEdit* field = nullptr;
    NodeTable* table = nullptr;
    // The form is built for the window rows as well, so all inputs meet the same screen.
    pushFormScreen(&field, &table);
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    QWidget* receiver = m_window.get();
    if (target == QStringLiteral("field"))
        receiver = field;
    else if (target == QStringLiteral("table"))
        receiver = table;
    else if (target == QStringLiteral("row"))
        receiver = table->nodeForRow({0, 0})->view();
    // Guards against an empty result: a row has a visible view only after the table has laid
    // itself out.
    QVERIFY(receiver && receiver->isVisible());

    send(Input(input), receiver);
    QCOMPARE(stackTitles(), back ? QStringList{"A"} : (QStringList{"A", "B"}));
    // The cursor stands at the end of a text given to the constructor, so Backspace takes the "c"
    // from "abc".
    if (target == QStringLiteral("field") && !back)
        QCOMPARE(field->text(), QStringLiteral("ab")); // the key went to the text
}

void TestNavigation::backNeedsAShownBackButton() {
    // The root shows no back button: nothing happens.
    send(Input::Escape, m_window.get());
    send(Input::MouseBack, m_window.get());
    QCOMPARE(stackTitles(), QStringList{"A"});

    // A screen that hides its back button, or a hidden bar, keeps its place.
    Screen* b = make(QStringLiteral("B"));
    m_nav->pushViewController(b, false);
    // A held key goes back once: its repeats do not.
    m_nav->pushViewController(make(QStringLiteral("C")), false);
    // The last argument marks the event as an auto-repeat. C shows a back button, so that mark is
    // the only reason for the stack to stay as it is.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(m_window.get(), &held);
    QCOMPARE(stackTitles(), (QStringList{"A", "B", "C"}));
    send(Input::Escape, m_window.get());
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    b->navigationItem()->setHidesBackButton(true);
    send(Input::Escape, m_window.get());
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    // Undone before the bar is hidden, so that the next check has just one thing holding it back.
    // Alt+Left is used there as another input under the same rule.
    b->navigationItem()->setHidesBackButton(false);
    m_nav->setNavigationBarHidden(true, false);
    send(Input::AltLeft, m_window.get());
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    m_nav->setNavigationBarHidden(false, false);

    // A navigation controller shown inside another: the inner one goes back first.
    auto* inner = new NavigationController(make(QStringLiteral("I1")));
    // stackTitles() reads the title of the controller itself when it lies on the outer stack.
    inner->setTitle(QStringLiteral("Inner"));
    m_nav->pushViewController(inner, false);
    inner->pushViewController(make(QStringLiteral("I2")), false);
    QCOMPARE(inner->viewControllers().size(), 2);
    // The inner stack goes from two screens to one. Its root then shows no back button, so the
    // next Escape falls to the outer controller, which pops the inner one as a whole.
    send(Input::Escape, m_window.get());
    QCOMPARE(inner->viewControllers().size(), 1);
    QCOMPARE(stackTitles(), (QStringList{"A", "B", "Inner"}));
    send(Input::Escape, m_window.get());
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    send(Input::Backspace, m_window.get());
    QCOMPARE(stackTitles(), QStringList{"A"});
}

void TestNavigation::alertsTakeTheKeysFirst() {
    QLineEdit* field = nullptr;
    NodeTable* table = nullptr;
    pushFormScreen(&field, &table);
    m_window->activateWindow();
    // Focus is given only within the active window, so without this wait the focus check below
    // would be unreliable.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);

    // Collects the index that each alert hands to its callback. The lambdas hold it by reference,
    // so the alerts have to be answered before the test returns.
    QList<int> answers;
    Alert::showAlert(QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("Cancel"),
                     {QStringLiteral("OK")}, [&](int index) { answers.append(index); });
    Alert* alert = Alert::topAlert();
    QVERIFY(alert);
    // The alert has the keys now: the text behind it stays as it was.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && (focus == alert->widget() || alert->widget()->isAncestorOf(focus)));
    testsupport::savePicture(m_window.get(), QStringLiteral("kit-alert-over-form"));
    // These three inputs would each take a screen off the stack if they got past the alert, and
    // Backspace could change the field. The checks after them cover both, and that none of them
    // answered the alert.
    send(Input::Backspace, QApplication::focusWidget());
    send(Input::AltLeft, QApplication::focusWidget());
    send(Input::MouseBack, alert->widget());
    QCOMPARE(field->text(), QStringLiteral("abc"));
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    QCOMPARE(Alert::visibleAlerts().size(), 1);
    QVERIFY(answers.isEmpty());

    // Escape answers with the cancel button, and the focus goes back to the text field.
    send(Input::Escape, QApplication::focusWidget());
    // With a cancel button present, index 0 stands for it.
    QCOMPARE(answers, QList<int>{0});
    QVERIFY(Alert::visibleAlerts().isEmpty());
    QCOMPARE(stackTitles(), (QStringList{"A", "B"}));
    // The alert has to remember who had the focus before it and give it back, or typing would stop
    // after each alert.
    QCOMPARE(QApplication::focusWidget(), field);

    // Escape reaching the window while an alert is up (the focus elsewhere) answers it too.
    Alert::showAlert(QStringLiteral("Again"), {}, QStringLiteral("Close"), {},
                     [&](int index) { answers.append(index); });
    send(Input::Escape, m_window.get());
    QCOMPARE(answers, (QList<int>{0, 0}));

    // An alert without a cancel button waits for a tap.
    Alert::showAlert(QStringLiteral("Choose"), {}, QString(), {QStringLiteral("Only")},
                     [&](int index) { answers.append(index); });
    send(Input::Escape, QApplication::focusWidget());
    QCOMPARE(Alert::visibleAlerts().size(), 1);
    // Without a cancel button the numbering starts at the first other button, so "Only" answers
    // with 0 as well.
    QVERIFY(Alert::topAlert()->tap(0));
    QCOMPARE(answers, (QList<int>{0, 0, 0}));
    // With the alerts gone, Escape leads back again.
    send(Input::Escape, m_window.get());
    QCOMPARE(stackTitles(), QStringList{"A"});
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
