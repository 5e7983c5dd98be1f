#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/Button.h"
#include "kit/ui/CircularSlider.h"
#include "kit/ui/ImageBlur.h"
#include "kit/ui/Label.h"
#include "kit/ui/LongPressGestureRecognizer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewTag.h"

#include "support/TestPictures.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>

using namespace kit;

namespace {

/// How long a blur may take: it runs on a worker, and under the sanitizers on a busy machine
/// a debug build's blur takes seconds.
constexpr int kBlurWaitMs = 60000;

/// A picture with detail to blur: stripes of two colours.
QImage stripes(QColor a = Qt::yellow, QColor b = Qt::blue, QSize size = QSize(300, 300)) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 20) {
        painter.fillRect(x, 0, 10, size.height(), a);
        painter.fillRect(x + 10, 0, 10, size.height(), b);
    }
    return image;
}

/// Spread of the red channel over one period of the stripes in the middle: high for stripes,
/// low once blurred.
int spread(const QImage& image) {
    int lowest = 255, highest = 0;
    const int y = image.height() / 2;
    for (int x = image.width() / 2 - 10; x < image.width() / 2 + 10; ++x) {
        const int red = qRed(image.pixel(x, y));
        lowest = std::min(lowest, red);
        highest = std::max(highest, red);
    }
    return highest - lowest;
}

class Blank : public ViewController {};

} // namespace

class PlayerControlsTest : public QObject {
    Q_OBJECT
    /// The CPU pool the kit's background work runs on; this test owns it.
    kit::CpuPool m_cpuPool;

private slots:
    void init() { Animation::setInstant(true); }
    void cleanup() { Animation::setInstant(false); }

    void toolbarShowsAndHidesAnimated() {
        Animation::setInstant(false);
        NavigationController nav(new Blank);
        QWidget* root = nav.view();
        root->resize(375, 667);
        root->show();
        Toolbar* toolbar = nav.toolbar();
        QVERIFY(nav.isToolbarHidden());
        QVERIFY(toolbar->isHidden());
        QCOMPARE(toolbar->bounds(), QRect(0, 0, 375, Toolbar::Height)); // also while hidden

        // An item view made with the bar's bounds, tagged, found again by its tag.
        auto* item = new Label(QStringLiteral("1. Intro"));
        item->setAlignment(Qt::AlignCenter);
        setTag(item, 313370);
        toolbar->addItemView(item);
        QCOMPARE(toolbar->viewWithTag(313370), item);
        QCOMPARE(viewWithTag(toolbar, 313370), item);
        QCOMPARE(toolbar->viewWithTag(1), nullptr);

        nav.setToolbarHidden(false, true);
        QVERIFY(!nav.isToolbarHidden());
        QVERIFY(toolbar->isVisible());
        QVERIFY(toolbar->height() < Toolbar::Height); // sliding in
        QTRY_COMPARE(toolbar->height(), Toolbar::Height);
        QCOMPARE(item->geometry(), QRect(0, 0, 375, Toolbar::Height));
        QCOMPARE(toolbar->geometry().bottom(), 666);
        testsupport::savePicture(root, QStringLiteral("kit-navigation-toolbar"));

        // Hidden, then shown again before the slide ends: it stays shown.
        nav.setToolbarHidden(true, true);
        QVERIFY(nav.isToolbarHidden());
        nav.setToolbarHidden(false, true);
        QTRY_COMPARE(toolbar->height(), Toolbar::Height);
        // Once both slides and their completions are over, the cut-short one has not hidden it.
        QTRY_VERIFY(Animation::runningCount() == 0 && kit::main::queuedCount() == 0);
        QVERIFY(toolbar->isVisible());
        QCOMPARE(toolbar->height(), Toolbar::Height);

        nav.setToolbarHidden(true, true);
        QTRY_VERIFY(toolbar->isHidden());
        QCOMPARE(toolbar->viewWithTag(313370), item); // items stay in the hidden bar

        // Resized while hidden: an item made now fits the bar when it shows.
        root->resize(320, 568);
        QCOMPARE(toolbar->bounds().width(), 320);
        nav.setToolbarHidden(false, false);
        QCOMPARE(toolbar->height(), Toolbar::Height);
        QCOMPARE(item->width(), 320);
    }

    void circularSliderDrags() {
        // On a dark ground, as on the player's blurred artwork.
        QWidget frame;
        frame.setAutoFillBackground(true);
        QPalette dark = frame.palette();
        dark.setColor(QPalette::Window, QColor(60, 60, 70));
        frame.setPalette(dark);
        frame.resize(200, 200);
        CircularSlider& slider = *new CircularSlider(&frame);
        slider.resize(200, 200);
        slider.setHandleType(CircularSlider::HandleType::BigCircle);
        slider.setMaximumValue(120);
        frame.show();
        QStringList events;
        QList<float> values;
        connect(&slider, &CircularSlider::touchDown, [&] { events.append("down"); });
        connect(&slider, &CircularSlider::valueChanged, [&](float v) {
            events.append("value");
            values.append(v);
        });
        connect(&slider, &CircularSlider::touchUpInside, [&] { events.append("up inside"); });
        connect(&slider, &CircularSlider::touchUpOutside, [&] { events.append("up outside"); });

        slider.setValue(30); // in code: no signal
        QVERIFY(events.isEmpty());
        QCOMPARE(slider.value(), 30.0f);
        // A quarter of the ring is at three o'clock.
        const QPointF quarter = slider.pointForValue(30);
        QVERIFY(std::abs(quarter.y() - 100) < 0.01 && quarter.x() > 150);

        QTest::mousePress(&slider, Qt::LeftButton, {}, slider.pointForValue(30).toPoint());
        QVERIFY(slider.isTracking());
        QTest::mouseMove(&slider, QPoint(100, 190)); // six o'clock: half of 120
        QTest::mouseMove(&slider, QPoint(10, 100));  // nine o'clock
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10, 100));
        QCOMPARE(events, QStringList({"down", "value", "value", "up inside"}));
        QCOMPARE(values, (QList<float>{60, 90}));
        QVERIFY(!slider.isTracking());

        // A drag does not wrap over the top: from near the end it stops at the maximum.
        events.clear();
        values.clear();
        slider.setValue(115);
        QTest::mousePress(&slider, Qt::LeftButton, {}, slider.handleCentre().toPoint());
        QTest::mouseMove(&slider, QPoint(130, 20)); // just past the top
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(260, 20));
        QCOMPARE(values, QList<float>{120});
        QCOMPARE(events.last(), QStringLiteral("up outside"));

        // An empty range (a track not measured yet) holds the minimum.
        slider.setMaximumValue(0);
        QCOMPARE(slider.value(), 0.0f);
        slider.setMaximumValue(1);
        slider.setValue(0.25f);
        const QImage shot = slider.grab().toImage();
        const QPoint handle = slider.handleCentre().toPoint();
        QCOMPARE(QColor(shot.pixel(handle)), QColor(Qt::white));
        QVERIFY(QColor(shot.pixel(100, 100)) != QColor(Qt::white)); // the centre is open
        testsupport::savePicture(&frame, QStringLiteral("kit-circularslider"));
    }

    void holdButtonReportsAHold_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("moves");
        QTest::newRow("tap") << false << false;
        QTest::newRow("hold") << true << false;
        QTest::newRow("hold and move") << true << true;
    }
    void holdButtonReportsAHold() {
        QFETCH(bool, held);
        QFETCH(bool, moves);
        Button button(QStringLiteral("▶▶"));
        button.resize(60, 60);
        button.show();
        auto* hold = new LongPressGestureRecognizer(&button);
        hold->setMinimumPressDuration(0.2);
        QList<LongPressGestureRecognizer::State> states;
        connect(hold, &LongPressGestureRecognizer::stateChanged,
                [&](LongPressGestureRecognizer::State s) { states.append(s); });
        QSignalSpy clicks(&button, &Button::clicked);

        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 30));
        if (held)
            QTRY_COMPARE(hold->state(), LongPressGestureRecognizer::Began);
        QVERIFY(button.isDown() != held);
        if (moves)
            QTest::mouseMove(&button, QPoint(35, 30));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(moves ? 35 : 30, 30));
        // A hold seeks instead of tapping: it ends on release and clicks nothing.
        QCOMPARE(clicks.size(), held ? 0 : 1);
        QList<LongPressGestureRecognizer::State> expected;
        if (held) {
            expected.append(LongPressGestureRecognizer::Began);
            if (moves)
                expected.append(LongPressGestureRecognizer::Changed);
            expected.append(LongPressGestureRecognizer::Ended);
        }
        QCOMPARE(states, expected);
        QCOMPARE(int(LongPressGestureRecognizer::Began), 1); // the numbers handlers test
        QCOMPARE(int(LongPressGestureRecognizer::Ended), 3);
        QCOMPARE(int(LongPressGestureRecognizer::Cancelled), 4);

        // The next tap is a plain tap again.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks.size(), held ? 1 : 2);
    }

    void holdIsCancelledWhenTheButtonGoes() {
        Button button(QStringLiteral("◀◀"));
        button.resize(60, 60);
        button.show();
        auto* hold = new LongPressGestureRecognizer(&button);
        hold->setMinimumPressDuration(0.1);
        QSignalSpy states(hold, &LongPressGestureRecognizer::stateChanged);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 30));
        QTRY_COMPARE(hold->state(), LongPressGestureRecognizer::Began);
        button.hide();
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.last().first().value<LongPressGestureRecognizer::State>(),
                 LongPressGestureRecognizer::Cancelled);
    }

    void blurSoftensAndTints() {
        const QImage sharp = stripes();
        QVERIFY(spread(sharp) > 200);
        const QImage soft = ImageBlur::blurred(sharp, 42, 8, Qt::black);
        QCOMPARE(soft.size(), sharp.size());
        QVERIFY2(spread(soft) <= 4, qPrintable(QString::number(spread(soft))));
        // The black tint darkens: the mean of yellow and blue is about (128, 128, 128).
        const QColor middle = soft.pixelColor(150, 150);
        QVERIFY(middle.red() < 110 && middle.red() > 80);
        // Large images are scaled down before the blur.
        const QImage large =
            ImageBlur::blurred(stripes(Qt::red, Qt::green, QSize(2048, 1024)), 42, 8, QColor());
        QCOMPARE(large.width(), ImageBlur::MaximumSide);
        QVERIFY(ImageBlur::blurred(QImage(), 42, 8, Qt::black).isNull());
    }

    void backdropBlursOncePerImageOffTheMainThread() {
        BackdropView::clearCache();
        const QImage artwork = stripes();
        std::atomic<int> onMainThread{0};
        const BackdropView::Prepare darken{
            QStringLiteral("darken 20%"), [&onMainThread](const QImage& image) {
                onMainThread += QThread::currentThread() == qApp->thread();
                QImage dark = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QPainter(&dark).fillRect(dark.rect(), QColor(0, 0, 0, 51));
                return dark;
            }};
        const int before = BackdropView::blursRun();

        BackdropView first;
        first.resize(375, 667);
        first.show();
        QSignalSpy shown(&first, &BackdropView::blurredImageShown);
        first.setBlurredImage(artwork, {}, darken);
        QVERIFY(first.isBlurring());
        QVERIFY(first.image().isNull()); // the main thread did not wait
        // A second view asking for the same while the work runs waits for it.
        BackdropView second;
        QSignalSpy secondShown(&second, &BackdropView::blurredImageShown);
        second.setBlurredImage(artwork, {}, darken);
        QVERIFY(shown.wait(kBlurWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(secondShown.size(), 1, kBlurWaitMs);
        QCOMPARE(BackdropView::blursRun(), before + 1);
        QCOMPARE(onMainThread.load(), 0);
        QVERIFY(spread(first.image()) <= 4);
        QCOMPARE(second.image(), first.image());
        testsupport::savePicture(&first, QStringLiteral("kit-backdrop"));

        // Shown again later (the screen appears again): taken from the kept results.
        BackdropView third;
        third.setBlurredImage(artwork, {}, darken);
        QCOMPARE(third.image(), first.image());
        QCOMPARE(BackdropView::blursRun(), before + 1);
        // Other settings are other work.
        third.setBlurredImage(artwork, {10, 2, Qt::black}, darken);
        QTRY_VERIFY_WITH_TIMEOUT(!third.isBlurring(), kBlurWaitMs);
        QCOMPARE(BackdropView::blursRun(), before + 2);
    }

    void theLatestBackdropWins() {
        BackdropView::clearCache();
        BackdropView view;
        view.resize(100, 100);
        QSignalSpy shown(&view, &BackdropView::blurredImageShown);
        const QImage placeholder = stripes(Qt::gray, Qt::white);
        const QImage artwork = stripes(Qt::red, Qt::darkRed);
        view.setBlurredImage(placeholder);
        view.setBlurredImage(artwork);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBlurring(), kBlurWaitMs);
        QCOMPARE(shown.size(), 1);
        QVERIFY(view.image().pixelColor(150, 150).red() > view.image().pixelColor(150, 150).blue());
    }
};

QTEST_MAIN(PlayerControlsTest)
#include "tst_playercontrols.moc"
