/*
 * Checks the simulated device screen, its rotation and the animation of view opacity.
 * Screen::main() and the Animation switch are shared by the whole process, so cleanup() resets
 * both after each test. Rotation runs from Screen::rotate() or a window resize to the top view
 * controller, where Rotating writes down what it is told and in which order. The animation tests
 * compare the model value, which changes at once, with the presented value, which moves over time.
 * Completions arrive from the event loop and are awaited.
 */
#include "kit/ui/Animation.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kit;

namespace {

// A controller whose supported orientations can be set per test and which logs its rotation
// callbacks as text, so one list comparison checks both their arguments and their order.
class Rotating : public ViewController {
public:
    int mask = InterfaceOrientationMaskAllButUpsideDown;
    QStringList log;
    int supportedInterfaceOrientations() const override { return mask; }

protected:
    void willRotateToInterfaceOrientation(int orientation, double duration) override {
        log.append(QStringLiteral("will %1 %2").arg(orientation).arg(duration));
        // Reading the bounds inside the callback records whether the screen has turned yet. The
        // expected 375x667 means it has not.
        log.append(QStringLiteral("bounds %1x%2")
                       .arg(Screen::main().bounds().width())
                       .arg(Screen::main().bounds().height()));
    }
    void didRotateFromInterfaceOrientation(int from) override {
        log.append(QStringLiteral("did from %1").arg(from));
    }
};

} // namespace

class TestScreen : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void phoneProfileWithoutWindow();
    void windowContentIsTheBounds();
    void rotationResizesAndTellsTheTopScreen_data();
    void rotationResizesAndTellsTheTopScreen();
    void resizingTheWindowTurnsTheDevice();
    void instantAnimationsLandAtOnce();
    void animatedOpacityMovesOverTheDuration();
    void imageViewDrawsAtItsOpacity();
};

void TestScreen::cleanup() {
    // Without this reset an instant mode, a profile or a landscape orientation left by one test
    // would change the starting point of the next, which is 375 by 667 in orientation 1.
    Animation::setInstant(false);
    Screen::main().reset();
}

void TestScreen::phoneProfileWithoutWindow() {
    Screen& screen = Screen::main();
    QCOMPARE(screen.bounds(), QRectF(0, 0, 375, 667));
    QCOMPARE(screen.scale(), 2.0);
    QCOMPARE(screen.statusBarOrientation(), 1);
    // With no window there is no controller to ask, and the rotation succeeds. The bounds swap
    // width and height.
    QVERIFY(screen.rotate(InterfaceOrientationLandscapeLeft));
    QCOMPARE(screen.bounds(), QRectF(0, 0, 667, 375));
    QCOMPARE(screen.statusBarOrientation(), 4);
    // The platform's numbers.
    QCOMPARE(int(InterfaceOrientationMaskAllButUpsideDown), 26);
    QCOMPARE(int(InterfaceOrientationMaskPortrait), 2);
}

void TestScreen::windowContentIsTheBounds() {
    Window window;
    QCOMPARE(window.size(), QSize(375, 667));
    window.makeKeyAndVisible();
    QCOMPARE(Window::keyWindow(), &window);
    QCOMPARE(Screen::main().bounds(), QRectF(0, 0, 375, 667));

    // A new profile resizes the window already on screen, and the bounds follow.
    Screen::main().setProfile({QSizeF(320, 568), 2.0});
    QCOMPARE(window.size(), QSize(320, 568));
    QCOMPARE(Screen::main().bounds(), QRectF(0, 0, 320, 568));
}

void TestScreen::rotationResizesAndTellsTheTopScreen_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("turns");
    QTest::newRow("landscape right") << 26 << 3 << true;
    QTest::newRow("landscape left") << 26 << 4 << true;
    // Bit 4, for orientation 2, is missing from 26, so the turn is refused.
    QTest::newRow("upside down not supported") << 26 << 2 << false;
    QTest::newRow("portrait only") << 2 << 3 << false;
    // The mask 30 = 2 + 4 + 8 + 16 allows orientations 1 to 4, and 5 is none of them.
    QTest::newRow("unknown orientation") << 30 << 5 << false;
}

void TestScreen::rotationResizesAndTellsTheTopScreen() {
    QFETCH(int, mask);
    QFETCH(int, orientation);
    QFETCH(bool, turns);

    Window window;
    auto* root = new Rotating;
    root->mask = mask;
    window.setRootViewController(root);
    window.makeKeyAndVisible();

    const bool turned = Screen::main().rotate(orientation, 0.4);
    QCOMPARE(turned, turns);
    // A refused turn must leave no trace: same orientation, same window size and no callback to
    // the controller.
    if (!turns) {
        QCOMPARE(Screen::main().statusBarOrientation(), 1);
        QCOMPARE(window.size(), QSize(375, 667));
        QVERIFY(root->log.isEmpty());
        return;
    }
    QCOMPARE(Screen::main().statusBarOrientation(), orientation);
    QCOMPARE(window.size(), QSize(667, 375));
    QCOMPARE(Screen::main().bounds(), QRectF(0, 0, 667, 375));
    // The first callback gets the new orientation and the duration while the old bounds still
    // apply; the second comes after the turn and names the old orientation, 1.
    QCOMPARE(root->log, (QStringList{QStringLiteral("will %1 0.4").arg(orientation),
                                     "bounds 375x667", "did from 1"}));
}

void TestScreen::resizingTheWindowTurnsTheDevice() {
    Window window;
    auto* top = new Rotating;
    window.setRootViewController(new NavigationController(top));
    window.makeKeyAndVisible();
    QSignalSpy spy(&Screen::main(), &Screen::orientationChanged);

    // Rotations reach the screen on top of a navigation controller.
    QVERIFY(Screen::main().rotate(InterfaceOrientationLandscapeRight));
    // No duration was passed, so the 0.3 is the default of rotate().
    QCOMPARE(top->log.first(), QStringLiteral("will 3 0.3"));
    QVERIFY(Screen::main().rotate(InterfaceOrientationPortrait));

    // Wider than tall counts as landscape, reported as 3. The turn follows the resize with a
    // delay, hence the waiting comparison, and the bounds take the window's real size rather than
    // the profile's.
    window.resize(800, 500);
    QTRY_COMPARE(Screen::main().statusBarOrientation(), 3);
    QCOMPARE(Screen::main().bounds(), QRectF(0, 0, 800, 500));
    window.resize(400, 700);
    QTRY_COMPARE(Screen::main().statusBarOrientation(), 1);
    // Two calls of rotate() and two resizes make four changes, so none of them may be reported
    // twice.
    QCOMPARE(spy.size(), 4);
}

void TestScreen::instantAnimationsLandAtOnce() {
    Animation::setInstant(true);
    ImageView view;
    bool completed = false;
    Animation::animate(
        0.5,
        [&] {
            QVERIFY(!Animation::current()); // instant: nothing animates
            view.setOpacity(0);
        },
        [&](bool finished) { completed = finished; });
    QCOMPARE(view.opacity(), 0.0);
    QCOMPARE(view.presentedOpacity(), 0.0);
    QCOMPARE(Animation::runningCount(), 0);
    QVERIFY(!completed); // completions stay asynchronous
    // Waiting also keeps the local flag alive until the completion, which refers to it, has run.
    QTRY_VERIFY(completed);
}

void TestScreen::animatedOpacityMovesOverTheDuration() {
    ImageView portrait;
    ImageView landscape;
    landscape.setOpacity(0); // outside a block: at once
    QCOMPARE(landscape.presentedOpacity(), 0.0);

    Animation::Options options;
    options.duration = 0.1;
    options.springDamping = 1.0;
    options.springVelocity = 1.0;
    options.curve = Animation::Curve::EaseOut;
    bool completed = false;
    Animation::animate(
        options,
        [&] {
            QVERIFY(Animation::current());
            portrait.setOpacity(0);
            landscape.setOpacity(1);
        },
        [&](bool) { completed = true; });
    QVERIFY(!Animation::current());
    QCOMPARE(portrait.opacity(), 0.0); // the model value at once
    // No event loop has run since the block, so the view still shows its old opacity although the
    // model already says 0.
    QCOMPARE(portrait.presentedOpacity(), 1.0);
    // Running animations are counted per changed value, not per block: one block changes two views
    // here.
    QCOMPARE(Animation::runningCount(), 2);
    QTRY_VERIFY(completed); // after the animations have ended
    QCOMPARE(portrait.presentedOpacity(), 0.0);
    QCOMPARE(landscape.presentedOpacity(), 1.0);
    QCOMPARE(Animation::runningCount(), 0);

    // A new change of a moving value takes over from where it is; the replaced animation's
    // block completes unfinished.
    std::optional<bool> replacedFinished;
    Animation::animate(
        10, [&] { portrait.setOpacity(1); }, [&](bool finished) { replacedFinished = finished; });
    QCOMPARE(Animation::runningCount(), 1);
    // Set outside a block, the value applies at once and stops the 10 second animation. The
    // optional tells a completion that has not run from one that ran with false.
    portrait.setOpacity(0.5);
    QCOMPARE(portrait.presentedOpacity(), 0.5);
    QCOMPARE(Animation::runningCount(), 0);
    QTRY_VERIFY(replacedFinished.has_value());
    QCOMPARE(*replacedFinished, false);

    // A block without animated changes completes at once (asynchronously).
    bool empty = false;
    Animation::animate(
        10, [] {}, [&](bool finished) { empty = finished; });
    QVERIFY(!empty);
    // QTRY_VERIFY gives up after 5 seconds by default, so a completion that waited for the full
    // duration of 10 would fail here. It must also report true.
    QTRY_VERIFY(empty);
}

void TestScreen::imageViewDrawsAtItsOpacity() {
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ImageView view(red);
    view.resize(8, 8);
    QCOMPARE(view.sizeHint(), QSize(4, 4));
    view.setContentMode(ImageView::ContentMode::ScaleToFill);
    QImage opaque = view.grab().toImage();
    // The image is 4 by 4 and the view 8 by 8, so the corner pixel is red only if the image is
    // really stretched to fill the view.
    QCOMPARE(opaque.pixelColor(7, 7), QColor(Qt::red));
    view.setOpacity(0.0);
    QImage hidden = view.grab().toImage();
    QVERIFY(hidden.pixelColor(7, 7) != QColor(Qt::red));
    view.setOpacity(2.0); // clamped
    QCOMPARE(view.opacity(), 1.0);
}

QTEST_MAIN(TestScreen)
#include "tst_screen.moc"
