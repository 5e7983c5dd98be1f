/*
 * Checks alerts and progress HUDs shown over a key window. init() makes a new Window for each
 * test, because showAlert() and showOver(nullptr, ...) are given no parent and attach to the key
 * window. The tests drive the presenters with tap(), dismiss() or mouse clicks and then compare
 * the static lists of visible ones. Those lists outlive a single test, so cleanup() empties them
 * before it destroys the window. A presenter leaves its list at once but is deleted later, which
 * the QPointer guards wait for.
 */
#include "kit/ui/Alert.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kit;

class TestPresenters : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void alertsStackAndReportTheTappedButton_data();
    void alertsStackAndReportTheTappedButton();
    void alertHandlerMayShowAnotherAlert();
    void alertDismissRunsNoHandler();
    void alertButtonClickTaps();
    void hudsCoverTheirViewUntilDismissed();
    void hudBlocksTouchesOfTheViewItCovers();

private:
    std::unique_ptr<Window> m_window;
};

void TestPresenters::init() {
    m_window = std::make_unique<Window>();
    m_window->makeKeyAndVisible();
}

void TestPresenters::cleanup() {
    // A test that fails returns early and can leave alerts or HUDs showing. They are dismissed
    // while the window and its children still exist, so the next test starts with empty lists.
    for (Alert* alert : Alert::visibleAlerts())
        alert->dismiss();
    for (ProgressHUD* hud : ProgressHUD::visibleHUDs())
        hud->dismiss();
    m_window.reset();
    // Carries out pending deleteLater() calls now instead of leaving them to the event loop of the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPresenters::alertsStackAndReportTheTappedButton_data() {
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<int>("tapped");
    QTest::addColumn<QString>("tappedTitle");
    QTest::addColumn<int>("cancelIndex");
    QTest::newRow("cancel only") << "Close" << QStringList{} << 0 << "Close" << 0;
    // The cancel button takes index 0 and the others follow from 1, so "Settings", the second of
    // the others, is 1 + 1 = 2.
    QTest::newRow("cancel then others")
        << "Cancel" << QStringList{"Retry", "Settings"} << 2 << "Settings" << 0;
    // An empty cancel title makes no button: the others start at 0, "Later" is 1 and the cancel
    // index is -1.
    QTest::newRow("no cancel") << "" << QStringList{"OK", "Later"} << 1 << "Later" << -1;
}

void TestPresenters::alertsStackAndReportTheTappedButton() {
    QFETCH(QString, cancel);
    QFETCH(QStringList, others);
    QFETCH(int, tapped);
    QFETCH(QString, tappedTitle);
    QFETCH(int, cancelIndex);

    QList<int> calls;
    Alert* first = Alert::showAlert(QStringLiteral("Title"), QStringLiteral("Message"), cancel,
                                    others, [&](int index) { calls.append(index); });
    Alert* second = Alert::showAlert(QStringLiteral("Second"), {}, QStringLiteral("OK"));
    // Shown without blocking, both at once, the last on top.
    QCOMPARE(Alert::visibleAlerts(), (QList<Alert*>{first, second}));
    QVERIFY(first->widget()->isVisible());
    QCOMPARE(first->widget()->parentWidget(), m_window.get());
    QCOMPARE(first->title(), QStringLiteral("Title"));
    QCOMPARE(first->message(), QStringLiteral("Message"));
    // For "cancel then others" this is 2 + 1 = 3 buttons, with indexes 0 to 2.
    QCOMPARE(first->numberOfButtons(), others.size() + (cancel.isEmpty() ? 0 : 1));
    QCOMPARE(first->cancelButtonIndex(), cancelIndex);
    QCOMPARE(first->buttonTitleAtIndex(tapped), tappedTitle);

    // The count itself is the first index out of range. tap() must return false, run no handler
    // and leave the alert up.
    QVERIFY(!first->tap(first->numberOfButtons())); // no such button
    QVERIFY(calls.isEmpty());

    // Becomes null when the alert is destroyed. The alert must survive until control returns to
    // the event loop, because tap() is called on it once more below.
    QPointer<Alert> guard = first;
    QVERIFY(first->tap(tapped));
    QCOMPARE(calls, QList<int>{tapped});
    QCOMPARE(Alert::visibleAlerts(), QList<Alert*>{second});
    QVERIFY(!first->tap(tapped)); // gone: a second tap does nothing
    QCOMPARE(calls.size(), 1);
    QTRY_VERIFY(guard.isNull());
}

void TestPresenters::alertHandlerMayShowAnotherAlert() {
    Alert* shownFromHandler = nullptr;
    // A failing QVERIFY in here only leaves the lambda, not the test. shownFromHandler then stays
    // null, so the check after the tap fails as well.
    Alert::showAlert(QStringLiteral("A"), {}, QStringLiteral("Close"), {}, [&](int) {
        // The tapped alert has to be off the list before its handler runs, otherwise A would still
        // be counted next to B.
        QVERIFY(Alert::visibleAlerts().isEmpty());
        shownFromHandler = Alert::showAlert(QStringLiteral("B"), {}, QStringLiteral("Close"));
    });
    Alert::visibleAlerts().first()->tap(0);
    QVERIFY(shownFromHandler);
    QCOMPARE(Alert::visibleAlerts(), QList<Alert*>{shownFromHandler});
}

void TestPresenters::alertDismissRunsNoHandler() {
    bool called = false;
    Alert* alert = Alert::showAlert(QStringLiteral("A"), {}, QStringLiteral("Close"), {},
                                    [&](int) { called = true; });
    QPointer<Alert> guard = alert;
    alert->dismiss();
    QVERIFY(Alert::visibleAlerts().isEmpty());
    QVERIFY(!called);
    QTRY_VERIFY(guard.isNull());
}

void TestPresenters::alertButtonClickTaps() {
    int tapped = -1;
    Alert* alert = Alert::showAlert(QStringLiteral("A"), {}, QStringLiteral("Cancel"),
                                    {QStringLiteral("Go")}, [&](int index) { tapped = index; });
    QPushButton* go = nullptr;
    // Finds the real button by its title, so the click runs through the widget's own signal rather
    // than through a direct tap(). If no title matches, go stays null and the check below stops
    // the test.
    for (auto* button : alert->widget()->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Go"))
            go = button;
    QVERIFY(go);
    QTest::mouseClick(go, Qt::LeftButton);
    QCOMPARE(tapped, 1);
    QVERIFY(Alert::visibleAlerts().isEmpty());
}

void TestPresenters::hudsCoverTheirViewUntilDismissed() {
    auto* view = new QWidget(m_window.get());
    view->setGeometry(0, 0, 300, 400);
    view->show();
    ProgressHUD* light =
        ProgressHUD::showOver(view, ProgressHUD::Style::Light, QStringLiteral("Loading"));
    // Without a view the HUD covers the key window, as the parent check below shows.
    ProgressHUD* extraLight = ProgressHUD::showOver(nullptr, ProgressHUD::Style::ExtraLight, {});
    QCOMPARE(ProgressHUD::visibleHUDs(), (QList<ProgressHUD*>{light, extraLight}));
    QCOMPARE(light->style(), ProgressHUD::Style::Light);
    QCOMPARE(light->text(), QStringLiteral("Loading"));
    QCOMPARE(extraLight->style(), ProgressHUD::Style::ExtraLight);
    QCOMPARE(light->geometry(), view->rect());
    QCOMPARE(extraLight->parentWidget(), m_window.get());
    QVERIFY(light->isVisible());
    // The HUD must follow a resize of its view synchronously, since no event loop runs before the
    // comparison.
    view->resize(320, 480);
    QCOMPARE(light->geometry(), view->rect());

    QPointer<ProgressHUD> guard = light;
    light->dismiss();
    light->dismiss(); // twice is harmless
    QCOMPARE(ProgressHUD::visibleHUDs(), QList<ProgressHUD*>{extraLight});
    QTRY_VERIFY(guard.isNull());

    // A HUD goes with the view it covers.
    ProgressHUD::showOver(view, ProgressHUD::Style::Light, QStringLiteral("Again"));
    // Deleting the view must also take its HUD off the static list at once, or the list would keep
    // a dangling pointer.
    delete view;
    QCOMPARE(ProgressHUD::visibleHUDs(), QList<ProgressHUD*>{extraLight});
}

void TestPresenters::hudBlocksTouchesOfTheViewItCovers() {
    auto* button = new QPushButton(QStringLiteral("Go"), m_window.get());
    button->setGeometry(0, 0, 300, 200);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);

    ProgressHUD* hud = ProgressHUD::showOver(button, ProgressHUD::Style::Light, {});
    // The click is sent to the HUD itself. Qt hands a mouse event that a widget ignores on to its
    // parent, so the HUD has to accept it to keep the count at 1.
    QTest::mouseClick(hud, Qt::LeftButton, {}, QPoint(5, 5)); // beside the panel
    QTest::mouseClick(hud, Qt::LeftButton);                   // on the panel
    QCOMPARE(clicks.size(), 1);

    hud->dismiss();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.size(), 2);
}

// QTEST_MAIN supplies a main() with the QApplication that widgets need. The class sits in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(TestPresenters)
#include "tst_presenters.moc"
