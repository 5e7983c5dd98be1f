// The README's road, walked as a member walks it: the program itself (its AppDelegate with
// the composition root, storyboards and services it makes, nothing replaced) against the demo
// studio server started as scripts/run starts it, on a real X server, driven by pointer and
// keyboard input sent through that server. Each step is checked on what the member sees and
// hears, and a picture of the whole screen is kept for each one under the build's
// test-output/pictures/road. A step that does not come about fails the run and names itself.
//
// Run it through tests/support/with-keyring.sh (a throw-away home with an unlocked keyring)
// and tests/support/with-xvfb.sh (the X server); road.cmake registers it so.

#include "App/AppDelegate.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/Discover/EssentialsDiscoverCell.h"
#include "Essentials/View/Discover/EssentialsDiscoverCellModel.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Essentials/View/Exercise/EssentialsExerciseController.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Launch/WelcomeController.h"
#include "Services/Audio/AudioService.h"
#include "Views/Audio/AudioDock.h"
#include "Views/Audio/AudioViewController.h"
#include "Views/Audio/MovieController.h"
#include "Views/Login/LoginController.h"
#include "Views/Picker/CustomerSelectionViewController.h"
#include "Views/Picker/PellumAppCell.h"
#include "Views/Picker/PellumLoginViewController.h"
#include "Views/Picker/PellumMyAppsViewController.h"
#include "Views/Settings/SettingsViewController.h"

#include "road/RoadInput.h"
#include "support/ClassDetailScreen.h"
#include "support/TestPictures.h"

#include "kit/media/GStreamerAudioEngine.h"
#include "kit/ui/Alert.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/CellNode.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/PageViewController.h"
#include "kit/ui/StartupTrace.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The demo's users, as the README names them.
const QString PreviewEmail = QStringLiteral("preview.demo@example.com");
const QString PreviewPassword = QStringLiteral("pellum-preview-5");
const QString MemberEmail = QStringLiteral("maya.okafor@example.com");
const QString MemberPassword = QStringLiteral("harbour-demo-7");
const QString StudioName = QStringLiteral("Harbour Light");

/// Long enough for a machine with every core busy; a step that comes about ends its wait.
constexpr int kScreenWait = 30000;
// Used where a step waits on the network, a decoder or playback rather than on a screen change, so
// it is twice the screen wait: 60 s against 30 s.
constexpr int kMediaWait = 60000;

/// Whatever the studio server and the app need that the run sets up: the server as a
/// program of its own, and a copy of the app's bundle whose endpoint is that server.
struct Surroundings {
    // Declared before the server so that it is destroyed after it: members go in reverse order,
    // and the server's state file lives in this folder.
    QTemporaryDir folder;
    QProcess server;
    // Filled in by start() from what the server prints. copyBundle() reads its host and port, so
    // it has to be set before that call.
    QUrl base;
    QString error;

    // The steps depend on one another: the folder holds the server's state, the server's address
    // goes into the bundle copy, and the copy has to exist before the app looks for its resources.
    // On false, `error` holds the reason and the server may already be running, so the caller
    // still has to call stop().
    bool start(const QString& serverProgram, const QString& resources) {
        if (!folder.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        // Any free port; the server names its address on its first line.
        server.setProgram(serverProgram);
        // Port 0 asks the system for a free port, so two runs on one machine do not collide. The
        // state file sits in the temporary folder and goes with it, so nothing written there
        // carries over to the next run.
        server.setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--state"),
                             folder.filePath(QStringLiteral("state.json"))});
        // The server's error output goes straight to the run's own, while its standard output
        // stays readable here for the address.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        if (!server.waitForStarted(kScreenWait)) {
            error = QStringLiteral("the studio server did not start: %1").arg(server.errorString());
            return false;
        }
        // The first line may arrive in pieces, so the output is gathered until a line end is in
        // it. The loop also ends when a wait runs out or the server exits; the search for the
        // address then decides whether what came is enough.
        QByteArray said;
        while (!said.contains('\n') && server.waitForReadyRead(kScreenWait))
            said += server.readAllStandardOutput();
        // Words before the address are skipped, and an address at position 0 counts as found,
        // hence the test for below 0. What follows the address is taken into the URL apart from
        // the white space trimmed at the end.
        const qsizetype at = said.indexOf("http://");
        if (at < 0) {
            error = QStringLiteral("the studio server did not say where it listens: %1")
                        .arg(QString::fromUtf8(said));
            return false;
        }
        base = QUrl(QString::fromUtf8(said.mid(at).trimmed()));
        return copyBundle(resources);
    }

    // Does nothing if the server did not start or has already ended, so main() can call it after a
    // failed start() too. Otherwise it asks the server to end, gives it 10 s, and then kills it;
    // the second wait collects a killed process before the folder is removed.
    void stop() {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished(10000);
    }

    /// The bundle as built, its alpha endpoint moved to this run's server.
    bool copyBundle(const QString& resources) {
        // The app gets a copy because endpoints.json is rewritten below, and the built bundle must
        // stay as it is for other runs.
        const QDir source(resources);
        const QString target = folder.filePath(QStringLiteral("resources"));
        // Only files are visited, so an empty folder of the bundle has no counterpart in the copy.
        // The path relative to the source keeps the tree: `images/a.png` in the bundle becomes
        // `resources/images/a.png` in the temporary folder.
        QDirIterator files(resources, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString copy = QDir(target).filePath(source.relativeFilePath(path));
            // mkpath() also succeeds when the folder is already there, which is the case from the
            // second file of a folder on. QFile::copy() does not overwrite, which is no hindrance
            // in a fresh folder.
            if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(path, copy)) {
                error = QStringLiteral("cannot copy %1").arg(path);
                return false;
            }
        }
        QFile endpoints(QDir(target).filePath(QStringLiteral("endpoints.json")));
        if (!endpoints.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the bundle has no endpoints.json");
            return false;
        }
        QJsonObject root = QJsonDocument::fromJson(endpoints.readAll()).object();
        endpoints.close();
        QJsonObject all = root.value(QStringLiteral("endpoints")).toObject();
        QJsonObject alpha = all.value(QStringLiteral("alpha")).toObject();
        // Host and port go into one value: host `localhost` with port 40123 is written as
        // `localhost:40123`.
        alpha.insert(QStringLiteral("host"),
                     QStringLiteral("%1:%2").arg(base.host()).arg(base.port()));
        alpha.insert(QStringLiteral("secure"), false);
        // Qt's JSON objects are values: `alpha` and `all` are copies, and a change to them reaches
        // the file only if they are put back, the inner one first. The other endpoints and the
        // other keys of alpha go back as they were read.
        all.insert(QStringLiteral("alpha"), alpha);
        root.insert(QStringLiteral("endpoints"), all);
        // QFile::copy() takes the permissions of the source along, so a bundle whose
        // endpoints.json is read-only ends here with an error.
        if (!endpoints.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            endpoints.write(QJsonDocument(root).toJson()) <= 0) {
            error = QStringLiteral("cannot write endpoints.json");
            return false;
        }
        // This is the environment variable, set to the copy; the macro of the same name in main()
        // is the path of the built bundle. It has to be set before the AppDelegate is made, which
        // is why main() calls start() first.
        qputenv("VL_RESOURCES_DIR", QFile::encodeName(target));
        return true;
    }
};

/// The classes of the demo studio that carry every stop of the road: music, a video, two
/// routines or more and a guide (from the server's own data set).
QStringList roadClasses(const QString& catalogue) {
    // A catalogue that cannot be opened gives an empty list, which initTestCase() turns into a
    // failure before the walk begins.
    QFile file(catalogue);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The ids are kept as text because the Discover tiles' identifiers are compared with them as
    // strings: the number 12 becomes "12".
    QStringList ids;
    const auto classes =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("classes")).toArray();
    for (const auto& value : classes) {
        const QJsonObject cls = value.toObject();
        // A class without routines gives an empty array here and is dropped by the size test
        // below.
        const QJsonArray routines = cls.value(QStringLiteral("routines")).toArray();
        bool video = false;
        for (const auto& routine : routines)
            video = video || routine.toObject().value(QStringLiteral("video_url")).isString();
        // Two routines are the least the walk needs, since the Right arrow key has to have one to
        // turn to. A missing `archived` reads as false and keeps the class, while `purchased_by`
        // rules a class out by being there, whatever its value.
        if (video && routines.size() >= 2 && cls.value(QStringLiteral("guide")).isObject() &&
            cls.value(QStringLiteral("playlist")).isObject() &&
            !cls.value(QStringLiteral("archived")).toBool() &&
            !cls.contains(QStringLiteral("purchased_by")))
            ids.append(QString::number(cls.value(QStringLiteral("id")).toInteger()));
    }
    return ids;
}

// In screen coordinates, which is what both the pointer input and QApplication::widgetAt() work
// with. For a widget 100 wide the centre is at x 49, as QRect's last column is 99.
QPoint centre(const QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

/// Whether the widget shows on screen, whole or in part, inside every parent.
bool onScreen(const QWidget* widget) {
    // isVisible() alone is not enough: it stays true for a row that is scrolled out of its list.
    // The clipping below finds that out.
    if (!widget || !widget->isVisible())
        return false;
    // The rectangle is moved into the parent's coordinates and cut to the parent, level by level
    // up to the window. A row 40 high at y 590 in a viewport 600 high keeps 10 pixels and counts
    // as shown; at y 600 nothing is left and it does not. Widgets lying over it are not considered
    // here; click() looks for those.
    QRect visible = widget->rect();
    for (const QWidget* w = widget; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        visible.translate(w->pos());
        visible &= w->parentWidget()->rect();
        if (visible.isEmpty())
            return false;
    }
    return true;
}

} // namespace

// QTest runs the private slots: initTestCase() first, then the walk, with cleanup() after it. The
// checks fail by returning from the function they stand in, so the helpers that check return void
// and their callers look at QTest::currentTestFailed().
class Road : public QObject {
    Q_OBJECT
public:
    // The delegate is held by reference and has to outlive this object; main() declares it first
    // for that reason.
    Road(AppDelegate& delegate, QStringList classes)
        : m_delegate(delegate), m_classes(std::move(classes)) {}

private slots:
    void initTestCase();
    void walksTheRoad();
    void cleanup();

private:
    /// Names the step the following checks belong to, and keeps the picture of the last one.
    void step(const QString& name);
    // Numbered in the order taken, so the files sort as the walk went: the first one is
    // `01-picker`.
    void picture(const QString& name);
    /// Paints every window now, so that the X server shows the present state.
    static void paintNow();
    /// What the X server shows of the widget, painted now.
    static QImage screenImage(const QWidget* widget);
    // Asked anew at each use instead of being kept, so a window or root controller that is
    // replaced during the walk is followed. Null while there is no window or its root is of
    // another class.
    kit::NavigationController* navigation() const;
    // Null also when the top screen is of another class, so a wait can ask for the next screen
    // while the previous one is still there.
    template <class T> T* top() const {
        auto* nav = navigation();
        return nav ? qobject_cast<T*>(nav->topViewController()) : nullptr;
    }
    /// The top screen once it has come to rest: in place, and the only screen shown.
    template <class T> T* shown() const {
        T* screen = top<T>();
        return screen && isSettled(screen) ? screen : nullptr;
    }
    bool isSettled(kit::ViewController* screen) const;
    // Puts the step in front of the message, as in "picker: the picker shows its Start button", so
    // a failure can be placed without counting lines.
    QString why(const QString& what) const { return m_step + QStringLiteral(": ") + what; }
    /// Clicks the widget's centre as the member does: once nothing covers it, with the
    /// pointer over it first.
    void click(const QWidget* widget);
    /// Clicks what `find` answers, asked again until the same widget holds still.
    void click(const std::function<const QWidget*()>& find);
    /// Clicks into a text field and types into it.
    void typeInto(kit::TextField* field, const QString& text);
    /// The navigation bar's back item, as the member sees it.
    QWidget* backItem() const;
    /// Turns the wheel over `area` until `find` answers a widget shown on screen.
    QWidget* scrollTo(QAbstractScrollArea* area, const std::function<QWidget*()>& find);
    // The row's widget, or null while the table has no node for it. `nth` counts from 0 among the
    // rows with the same cell identifier, not among all rows of the table.
    QWidget* classDetailRow(EssentialsClassDetailController* detail, const QString& cell,
                            int nth = 0) const;

    AppDelegate& m_delegate;
    QStringList m_classes;
    RoadInput m_input;
    // Prefix of the failure messages and, with dashes for blanks, part of the name of the picture
    // taken on failure.
    QString m_step;
    int m_pictures = 0;
};

// Tries the expression again and again while the event loop runs, so it must bear being evaluated
// many times, with nulls until the screen is there. On a timeout it fails the test and returns
// from the enclosing function, so it fits only functions returning void.
#define ROAD_WAIT(expression, what, timeout)                                                       \
    QTRY_VERIFY2_WITH_TIMEOUT((expression), qPrintable(why(what)), (timeout))
/// A helper's failure ends the walk there.
#define ROAD_DO(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)
// A wait that fails inside click() returns from click() alone. Without the check after it, the
// walk would go on and press on a screen that is not the one it expects.
#define ROAD_CLICK(widget) ROAD_DO(click(widget))

void Road::initTestCase() {
    // A failure in this slot keeps QTest from running the walk.
    QVERIFY2(m_input.isReady(), qPrintable(m_input.errorString()));
    QVERIFY2(!m_classes.isEmpty(), "the demo data set has no class for the whole road");
    // Cleared after the checks, so the folder holds the pictures of this run alone, while a run
    // that fails these checks leaves the earlier ones in place.
    QDir(testsupport::roadPicturesFolder()).removeRecursively();
}

void Road::cleanup() {
    // What the screen showed when a step did not come about.
    if (!QTest::currentTestFailed())
        return;
    // replace() changes the string in place, so it works on a copy and m_step stays readable. The
    // step "pick Harbour Light" gives the name `failed-pick-Harbour-Light`, behind the picture's
    // number.
    picture(QStringLiteral("failed-") +
            QString(m_step).replace(QLatin1Char(' '), QLatin1Char('-')));
    // And which screens were there, shown or not.
    if (auto* nav = navigation())
        for (kit::ViewController* screen : nav->viewControllers())
            qInfo().noquote() << "road: screen" << screen->metaObject()->className()
                              << (screen->isViewLoaded() ? screen->view()->geometry() : QRect())
                              << (screen->isViewLoaded() && screen->view()->isVisible() ? "shown"
                                                                                        : "hidden");
    // And where the music was.
    AudioService& audio = AudioService::shared();
    const CurrentTrackInfo track = audio.currentTrackInfo();
    qInfo().noquote() << "road: audio engine state" << int(audio.engine().state()) << "track"
                      << track.trackIndex << "at" << track.amountPlayed << "s of"
                      << audio.engine().trackLengthSeconds();
}

// Position and company both matter: a view away from x 0 is still sliding, and a second visible
// view in the stack means the change of screens has not ended. A click sent during either could
// land on something that moves away.
bool Road::isSettled(kit::ViewController* screen) const {
    if (!screen->isViewLoaded() || !screen->view()->isVisible() || screen->view()->x() != 0)
        return false;
    for (kit::ViewController* other : navigation()->viewControllers())
        if (other != screen && other->isViewLoaded() && other->view()->isVisible())
            return false;
    return true;
}

// Flushed at once, since output to a pipe or file is buffered: a run that hangs or crashes still
// shows the step it was in.
void Road::step(const QString& name) {
    m_step = name;
    std::printf("road: %s\n", qPrintable(name));
    std::fflush(stdout);
}

void Road::paintNow() {
    // The X server shows what was last painted; a step's change is painted on a later turn.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
}

// Window 0 is the whole screen, so this reads the pixels as displayed at the widget's place,
// including whatever lies over it. It does not ask the widget to draw itself into an image, which
// would prove nothing about the display.
QImage Road::screenImage(const QWidget* widget) {
    paintNow();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

void Road::picture(const QString& name) {
    paintNow();
    testsupport::saveScreenPicture(
        QStringLiteral("%1-%2").arg(++m_pictures, 2, 10, QLatin1Char('0')).arg(name));
}

kit::NavigationController* Road::navigation() const {
    kit::Window* window = m_delegate.window();
    return window ? qobject_cast<kit::NavigationController*>(window->rootViewController())
                  : nullptr;
}

// For a widget known beforehand. The QPointer turns null if the widget is destroyed during the
// wait, so the wait then runs out with a message instead of touching freed memory. A row that may
// be made again needs the overload taking a function.
void Road::click(const QWidget* widget) {
    const QPointer<const QWidget> target(widget);
    click([target] { return target.data(); });
}

void Road::click(const std::function<const QWidget*()>& find) {
    // What the last try saw. A click needs three tries at the least: the first notes the widget,
    // the second its centre, and the third finds both unchanged.
    QPointer<const QWidget> target;
    QPoint at;
    // Where it is once it stays there, with nothing over it. A row made again meanwhile (the
    // screen reloaded it) is found anew.
    const auto reachable = [&] {
        const QWidget* now = find();
        // Another widget than last time starts the count again, and so does one that is not on
        // screen; the position is reset so that the old one cannot match by accident.
        const bool same = now && now == target;
        target = now;
        if (!same || !onScreen(target)) {
            at = {};
            return false;
        }
        const QPoint centreNow = centre(target);
        // widgetAt() answers the topmost widget at the point. That may be a child, such as a label
        // inside a row, which still counts as the target; a dialog or a sliding screen above it
        // does not, and the wait goes on.
        QWidget* hit = QApplication::widgetAt(centreNow);
        const bool still = centreNow == at;
        at = centreNow;
        return still && hit && (hit == target || target->isAncestorOf(hit));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(reachable(), qPrintable(why("nothing covers what is clicked")),
                              kScreenWait);
    // A hand moves onto the control before it presses.
    m_input.moveTo(at + QPoint(1, 1));
    // If the pointer already rests on this point, as after a click at the same place, a single
    // move there would change nothing. Coming from the neighbouring pixel makes it a real
    // movement.
    m_input.moveTo(at);
    (void)QTest::qWaitFor([&] { return target && target->underMouse(); }, kScreenWait / 6);
    // The wait for the hover before this lasts 30000 / 6 = 5000 ms at most and its result is
    // dropped, so a widget that does not report the pointer is clicked all the same. The app
    // handles the press on later turns of its event loop, so callers wait for the effect.
    m_input.click(at);
}

void Road::typeInto(kit::TextField* field, const QString& text) {
    // Keys go to whatever has the focus, so typing starts after the click has brought it to this
    // field. Typed sooner, the first characters would be lost or end up elsewhere.
    ROAD_CLICK(field->editor());
    QTRY_VERIFY2_WITH_TIMEOUT(field->editor()->hasFocus(),
                              qPrintable(why("the field takes the keys")), kScreenWait);
    m_input.type(text);
    // The keys arrive through the X server one after another, so the text is compared until it is
    // complete. The whole content is compared, which means the field has to be empty at the start.
    QTRY_COMPARE_WITH_TIMEOUT(field->editor()->text(), text, kScreenWait);
}

QWidget* Road::backItem() const {
    auto* nav = navigation();
    // With the bar hidden there is nothing to click, and null keeps the caller's wait going.
    if (!nav || nav->isNavigationBarHidden())
        return nullptr;
    QAbstractButton* back = nav->navigationBar()->backButton();
    return onScreen(back) ? back : nullptr;
}

QWidget* Road::scrollTo(QAbstractScrollArea* area, const std::function<QWidget*()>& find) {
    // Looks before it turns, so a widget that is already shown is returned without scrolling. The
    // limit of 40 turns ends the search in a list that keeps growing or moving.
    for (int turn = 0; turn < 40; ++turn) {
        if (QWidget* found = find(); found && onScreen(found))
            return found;
        // Up to 3 s are given for the list to move after a turn. Standing still ends the search
        // only at the bottom; elsewhere the wheel is simply turned again.
        const int before = area->verticalScrollBar()->value();
        m_input.wheel(centre(area->viewport()), 1);
        // The list moved, or it is at its end.
        if (!QTest::qWaitFor([&] { return area->verticalScrollBar()->value() != before; },
                             kScreenWait / 10) &&
            before == area->verticalScrollBar()->maximum())
            break;
    }
    // Looks once more, since the last turn may have brought the widget in. Null means it was not
    // found, and the callers check for that.
    QWidget* found = find();
    return found && onScreen(found) ? found : nullptr;
}

QWidget* Road::classDetailRow(EssentialsClassDetailController* detail, const QString& cell,
                              int nth) const {
    kit::NodeTable* table = testsupport::ClassDetailScreen(detail).table();
    if (!table)
        return nullptr;
    const auto& items = table->model().items();
    int seen = 0;
    for (int i = 0; i < items.size(); ++i) {
        // The order of the two tests matters: `seen` goes up for matching rows only. With the rows
        // header, routine, routine and nth 1, the first routine compares 0 with 1 and is passed
        // over, and the second compares 1 with 1 and is taken.
        if (items[i].cellIdentifier != cell || seen++ != nth)
            continue;
        // The model lists its items flat while the table goes by index path, so the item's
        // identifier leads from one to the other.
        const auto path = table->model().indexPath(items[i].identifier);
        kit::CellNode* node = path ? table->nodeForRow(*path) : nullptr;
        return node ? node->view() : nullptr;
    }
    return nullptr;
}

// One slot for the whole walk, because each step starts from the screen the one before it left.
// The first failure therefore ends it.
void Road::walksTheRoad() {
    step(QStringLiteral("picker"));
    // shown() stands first so that top() is not null when its button is asked for. The same order
    // is kept in the later waits of this kind.
    ROAD_WAIT(shown<CustomerSelectionViewController>() &&
                  onScreen(top<CustomerSelectionViewController>()->start()),
              "the picker shows its Start button", kScreenWait);
    picture(QStringLiteral("picker"));
    ROAD_CLICK(top<CustomerSelectionViewController>()->start());

    step(QStringLiteral("preview sign-in"));
    ROAD_WAIT(shown<PellumLoginViewController>(), "the picker's sign-in opens", kScreenWait);
    auto* previewLogin = top<PellumLoginViewController>();
    ROAD_DO(typeInto(previewLogin->emailField(), PreviewEmail));
    ROAD_DO(typeInto(previewLogin->passwordField(), PreviewPassword));
    picture(QStringLiteral("preview-sign-in"));
    ROAD_CLICK(previewLogin->signIn());

    step(QStringLiteral("pick Harbour Light"));
    PellumAppCell* studio = nullptr;
    ROAD_WAIT(shown<PellumMyAppsViewController>(), "the studios are listed", kScreenWait);
    auto* apps = top<PellumMyAppsViewController>();
    // The list may still be filling, so the collection view, the cell and its model are each
    // tested before use, and `studio` keeps a cell only once it is on screen. The name is matched
    // by its beginning, so words after it do no harm.
    ROAD_WAIT(([&] {
                  for (int i = 0;
                       apps->collectionView() && i < apps->collectionView()->numberOfItems(0); ++i)
                      if (auto* cell = apps->cellForItem(i);
                          cell && cell->model() && cell->model()->name.startsWith(StudioName) &&
                          onScreen(cell))
                          studio = cell;
                  return studio != nullptr;
              }()),
              "Harbour Light is listed", kScreenWait);
    picture(QStringLiteral("studios"));
    ROAD_CLICK(studio);

    step(QStringLiteral("welcome"));
    ROAD_WAIT(shown<WelcomeController>() && onScreen(top<WelcomeController>()->signIn()),
              "the studio's welcome screen shows Sign In", kScreenWait);
    picture(QStringLiteral("welcome"));
    ROAD_CLICK(top<WelcomeController>()->signIn());

    step(QStringLiteral("member sign-in"));
    ROAD_WAIT(shown<LoginController>(), "the member sign-in opens", kScreenWait);
    auto* login = top<LoginController>();
    ROAD_DO(typeInto(login->emailField(), MemberEmail));
    ROAD_DO(typeInto(login->passwordField(), MemberPassword));
    picture(QStringLiteral("member-sign-in"));
    ROAD_CLICK(login->signIn());

    step(QStringLiteral("Discover with artwork"));
    ROAD_WAIT(shown<EssentialsDiscoverController>(), "Discover opens", kScreenWait);
    auto* discover = top<EssentialsDiscoverController>();
    // Counts the tiles that have a picture and are on screen; a tile with a model but no image yet
    // does not count.
    const auto artworkShown = [&] {
        int shown = 0;
        for (auto* cell : discover->collectionView()->visibleCells())
            if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell);
                tile && tile->model() && !tile->artwork()->image().isNull() && onScreen(tile))
                ++shown;
        return shown;
    };
    // The view is tested before artworkShown(), which uses it without a test of its own. The long
    // wait applies because the artwork has to be fetched.
    ROAD_WAIT(discover->collectionView() && artworkShown() >= 2 &&
                  !discover->emptyView()->isVisible(),
              "the class tiles show their artwork", kMediaWait);
    picture(QStringLiteral("discover"));
    // Any class from roadClasses() will do, whichever the list shows first. The identifier may be
    // missing, so it is tested before it is read.
    const auto roadTile = [&]() -> QWidget* {
        for (auto* cell : discover->collectionView()->visibleCells())
            if (auto* tile = qobject_cast<EssentialsDiscoverCell*>(cell);
                tile && tile->model() && tile->model()->identifier &&
                m_classes.contains(*tile->model()->identifier) && onScreen(tile))
                return tile;
        return nullptr;
    };
    QWidget* tile = scrollTo(discover->collectionView(), roadTile);
    QVERIFY2(tile, qPrintable(why("a class with music, a video, routines and a guide is listed")));
    // Copied before the click: the guide step needs it much later, when this tile may be gone.
    const QString classId = *qobject_cast<EssentialsDiscoverCell*>(tile)->model()->identifier;
    ROAD_CLICK(tile);

    step(QStringLiteral("a class"));
    ROAD_WAIT(shown<EssentialsClassDetailController>(), "the class opens", kScreenWait);
    // Stays in the navigation stack until the walk goes back to Discover. The later waits compare
    // the shown screen with this pointer, which proves that the same class screen came back and
    // keeps `screen` usable.
    auto* detail = top<EssentialsClassDetailController>();
    const testsupport::ClassDetailScreen screen(detail);
    // Answers None while the button's row or its model is missing, so the waits below simply try
    // again.
    const auto buttonState = [&] {
        auto* cell = screen.buttonRow();
        return cell && cell->model() ? cell->model()->state : EssentialsClassDetailButtonStateNone;
    };
    ROAD_WAIT(buttonState() == EssentialsClassDetailButtonStateSync &&
                  onScreen(screen.mainButton()),
              "the class offers Sync", kScreenWait);
    // An opacity of 1 means the header's artwork has finished fading in. The blur has to be over
    // as well, because the Play step counts blurs and one still running would upset the
    // comparison.
    ROAD_WAIT(screen.header() && screen.header()->artwork()->opacity() == 1 &&
                  !screen.backdrop()->image().isNull() && !screen.backdrop()->isBlurring(),
              "the class shows its header over its artwork", kScreenWait);
    picture(QStringLiteral("class"));

    step(QStringLiteral("Sync until Play"));
    // A function and not a widget, so that click() finds the button again if its row is made anew
    // while the state changes.
    const auto mainButton = [&]() -> QWidget* { return screen.mainButton(); };
    ROAD_CLICK(mainButton);
    // The bar follows the download: it grows, never falls back, and reaches Play.
    float highest = 0;
    // Noted during the wait and checked after it, since the wait itself can only ask whether the
    // button has reached Play. The margin of 0.001 absorbs rounding: after 0.4, a value of 0.3995
    // passes, while 0.39 counts as falling back.
    bool fellBack = false;
    bool midway = false;
    ROAD_WAIT(([&] {
                  if (buttonState() == EssentialsClassDetailButtonStateSyncing) {
                      const float now = screen.mainButton()->progress();
                      fellBack = fellBack || now + 0.001f < highest;
                      // One picture from the middle of the download. A download that goes by
                      // between two tries leaves none, which is no failure, but the pictures after
                      // it are then numbered one lower.
                      if (now > 0.05f && now < 0.95f && !midway) {
                          midway = true;
                          picture(QStringLiteral("syncing"));
                      }
                      highest = std::max(highest, now);
                  }
                  return buttonState() == EssentialsClassDetailButtonStatePlay;
              }()),
              "the music downloads and the button offers Play", kMediaWait);
    QVERIFY2(!fellBack, qPrintable(why("the progress bar never went back")));
    picture(QStringLiteral("synced"));

    step(QStringLiteral("Play"));
    // Read before the click, so that a blur started by opening the player would show up in the
    // comparison further down.
    const int blursBefore = kit::BackdropView::blursRun();
    ROAD_CLICK(mainButton);
    ROAD_WAIT(shown<AudioViewController>(), "the full player opens", kScreenWait);
    auto* player = top<AudioViewController>();
    // Its first frame shows the class's blurred artwork, made once for the class screen.
    QVERIFY2(
        !player->background()->image().isNull() ||
            QTest::qWaitFor([&] { return !player->background()->image().isNull(); }, kScreenWait),
        qPrintable(why("the backdrop shows the artwork")));
    // The count must not have moved: the player has an image, and no new blur was run to make it.
    QCOMPARE(kit::BackdropView::blursRun(), blursBefore);
    ROAD_WAIT(AudioService::shared().playing(), "the music plays", kMediaWait);
    const QString firstTime = player->trackTime()->text();
    // Both are asked for: the service's position shows that the music runs on, the label that the
    // player follows it. More than a full second has to pass, so the text has had time to change.
    ROAD_WAIT(AudioService::shared().currentTrackInfo().amountPlayed > 1.2 &&
                  player->trackTime()->text() != firstTime,
              "the elapsed time advances", kMediaWait);
    picture(QStringLiteral("full-player"));

    step(QStringLiteral("back to the class with the dock"));
    ROAD_WAIT(backItem(), "the player shows its back item", kScreenWait);
    ROAD_CLICK(backItem());
    ROAD_WAIT(shown<EssentialsClassDetailController>() == detail, "the class shows again",
              kScreenWait);
    // Looked up afresh at each try, and held so that it turns null if the dock is destroyed; the
    // waits below test it for that.
    QPointer<AudioDock> dock;
    ROAD_WAIT(([&] {
                  dock = navigation()->view()->findChild<AudioDock*>();
                  // onScreen() is content with a part of the dock, so the toolbar's full height is
                  // asked for too; otherwise the wait could end in the middle of the slide.
                  return dock && onScreen(dock) &&
                         navigation()->toolbar()->height() == kit::Toolbar::Height;
              }()),
              "the dock slides all the way in", kScreenWait);
    ROAD_WAIT(AudioService::shared().playing(), "the music plays on", kScreenWait);
    picture(QStringLiteral("class-with-dock"));
    // Its time runs on, on the screen itself.
    const QString dockTime = dock->duration()->text();
    // The label's text and the pixels are compared separately, because a text can change without
    // the display showing it. screenImage() repaints first, so a stale picture does not fail the
    // wait.
    const QImage dockShown = screenImage(dock);
    ROAD_WAIT(dock && dock->duration()->text() != dockTime && screenImage(dock) != dockShown,
              "the dock's time runs on", kMediaWait);

    step(QStringLiteral("Watch"));
    // The header is the first row of the first section. Null while that row has no node or is not
    // a header cell, and asked again by click() in case the row is made anew.
    const auto watch = [&]() -> QWidget* {
        auto* header =
            dynamic_cast<EssentialsClassDetailHeaderCell*>(screen.table()->nodeForRow({0, 0}));
        return header ? header->watchControl() : nullptr;
    };
    ROAD_WAIT(watch() && onScreen(watch()), "the class offers Watch", kScreenWait);
    ROAD_CLICK(watch);
    ROAD_WAIT(shown<MovieController>(), "the video player opens", kScreenWait);
    auto* movie = top<MovieController>();
    const int videos = int(movie->movieURLs().size());
    // Music that is merely paused would pass the first test; the engine's state shows that it has
    // really stopped.
    ROAD_WAIT(!AudioService::shared().playing() &&
                  AudioService::shared().engine().state() == kit::AudioEngineState::Stopped,
              "the music stops for the video", kMediaWait);
    ROAD_WAIT(movie->moviePlayer()->currentPlaybackTime() > 1.0 &&
                  !movie->moviePlayer()->currentFrame().isNull(),
              "the video plays past its first second", kMediaWait);
    picture(QStringLiteral("video"));
    // The index runs from 0, so it equals the number of videos once it has gone past the last one:
    // with two videos it is 0, then 1, then 2 at the end. They all have to finish within the one
    // wait of 60 s.
    ROAD_WAIT(int(movie->currentPlaybackIndex()) == videos, "the videos play to their end",
              kMediaWait);
    QVERIFY2(movie->moviePlayer()->framesShown() == videos,
             qPrintable(why("every video showed its pictures")));
    // Asked again after the last video, since its end would be a moment for the music to start by
    // itself.
    QVERIFY2(!AudioService::shared().playing(), qPrintable(why("the music stays stopped")));
    picture(QStringLiteral("video-ended"));
    ROAD_CLICK(movie->doneButton());
    ROAD_WAIT(shown<EssentialsClassDetailController>() == detail, "Done goes back to the class",
              kScreenWait);

    step(QStringLiteral("a routine"));
    const auto routineRow = [&]() -> QWidget* {
        return classDetailRow(detail, QStringLiteral("EssentialsClassDetailRoutineCell"));
    };
    QVERIFY2(scrollTo(screen.table(), routineRow), qPrintable(why("the class lists its routines")));
    ROAD_CLICK(routineRow);
    ROAD_WAIT(shown<EssentialsExerciseController>(), "the routine opens", kScreenWait);
    // Going back may destroy this screen, and the check after Alt+Left has to be able to tell.
    QPointer<EssentialsExerciseController> routines = top<EssentialsExerciseController>();
    ROAD_WAIT(routines->pageController() && routines->pageController()->currentViewController() &&
                  !routines->routineTitle()->text().isEmpty(),
              "the routine shows its exercises", kScreenWait);
    const QString firstRoutine = routines->routineIdentifier();
    picture(QStringLiteral("routine"));

    step(QStringLiteral("the next routine by the Right arrow key"));
    // Nothing is clicked first: the screen has to take the key just as it stands after opening.
    m_input.press(RoadInput::Key::Right);
    // The turn has to be finished as well, so that the picture shows one page at rest and the next
    // key does not meet a turn in progress.
    ROAD_WAIT(routines->routineIdentifier() != firstRoutine &&
                  !routines->pageController()->isTransitioning(),
              "the Right arrow key turns to the next routine", kScreenWait);
    picture(QStringLiteral("next-routine"));
    ROAD_WAIT(backItem(), "the routines show their back item", kScreenWait);
    const QString shownRoutine = routines->routineIdentifier();
    // This chord contains the Left arrow key, which alone could be taken for turning a page back.
    // The routine shown is noted before it, so the check below can tell the two apart.
    m_input.press(RoadInput::Key::AltLeft);
    ROAD_WAIT(shown<EssentialsClassDetailController>() == detail, "Alt+Left goes back to the class",
              kScreenWait);
    // If the screen is already destroyed there is nothing left to compare, and the step passes on
    // having reached the class.
    QVERIFY2(routines.isNull() || routines->routineIdentifier() == shownRoutine,
             qPrintable(why("Alt+Left turned no page on its way back")));

    step(QStringLiteral("a guide"));
    const auto guideRow = [&]() -> QWidget* {
        return classDetailRow(detail, QStringLiteral("EssentialsClassDetailGuideCell"));
    };
    QVERIFY2(scrollTo(screen.table(), guideRow), qPrintable(why("the class lists its guide")));
    ROAD_CLICK(guideRow);
    ROAD_WAIT(shown<EssentialsGuideViewController>(), "the guide opens", kScreenWait);
    // The guide's identifier is built from the id read off the Discover tile: class 12 has to open
    // guide `class_12`.
    ROAD_WAIT(shown<EssentialsGuideViewController>()->guideIdentifier() ==
                  QStringLiteral("class_%1").arg(classId),
              "the class's own guide shows", kScreenWait);
    picture(QStringLiteral("guide"));

    step(QStringLiteral("back"));
    ROAD_WAIT(backItem(), "the guide shows its back item", kScreenWait);
    ROAD_CLICK(backItem());
    ROAD_WAIT(shown<EssentialsClassDetailController>() == detail, "back to the class", kScreenWait);
    // The way back goes one screen at a time. The class has to be at rest with its back item
    // showing before the second click, which could otherwise fall into the slide of the first.
    ROAD_WAIT(backItem(), "the class shows its back item", kScreenWait);
    ROAD_CLICK(backItem());
    ROAD_WAIT(shown<EssentialsDiscoverController>() == discover, "back to Discover", kScreenWait);
    picture(QStringLiteral("back-to-discover"));

    step(QStringLiteral("settings"));
    QWidget* settingsItem = nullptr;
    ROAD_WAIT(([&] {
                  // Found by its object name, so the search does not depend on the item's title or
                  // picture.
                  settingsItem = navigation()->navigationBar()->findChild<kit::BarButtonItem*>(
                      QStringLiteral("settings"));
                  return settingsItem && onScreen(settingsItem);
              }()),
              "Discover offers the settings", kScreenWait);
    ROAD_CLICK(settingsItem);
    ROAD_WAIT(shown<SettingsViewController>(), "the settings open", kScreenWait);
    auto* settings = top<SettingsViewController>();
    // Goes by the row's identifier, not its wording. Null while the table is missing or has no
    // node for the row, as may be the case for one further down the list.
    const auto settingsRow = [&](const QString& identifier) -> QWidget* {
        const auto path = settings->model().indexPath(identifier);
        kit::CellNode* node =
            path && settings->tableView() ? settings->tableView()->nodeForRow(*path) : nullptr;
        return node ? node->view() : nullptr;
    };
    ROAD_WAIT(settingsRow(QStringLiteral("about")), "the settings list About", kScreenWait);
    picture(QStringLiteral("settings"));

    step(QStringLiteral("About"));
    // The wait above is met by a row that exists; this brings it into view, which a click needs.
    QWidget* about = scrollTo(settings->tableView(), [&] { return settingsRow("about"); });
    QVERIFY2(about, qPrintable(why("About shows in the list")));
    ROAD_CLICK(about);
    // About is a screen of the same class as the settings, so the class alone would be satisfied
    // by the one already there. Comparing with `settings` makes sure a new one is on top.
    ROAD_WAIT(shown<SettingsViewController>() && top<SettingsViewController>() != settings,
              "About opens", kScreenWait);
    ROAD_WAIT(shown<SettingsViewController>()->tableView() &&
                  top<SettingsViewController>()->tableView()->reloadCount() > 0,
              "About shows its rows", kScreenWait);
    picture(QStringLiteral("about"));
    ROAD_WAIT(backItem(), "About shows its back item", kScreenWait);
    ROAD_CLICK(backItem());
    ROAD_WAIT(shown<SettingsViewController>() == settings, "back to the settings", kScreenWait);

    step(QStringLiteral("sign out to the welcome screen"));
    QWidget* signOut = scrollTo(settings->tableView(), [&] { return settingsRow("signout"); });
    QVERIFY2(signOut, qPrintable(why("Sign Out shows in the list")));
    ROAD_CLICK(signOut);
    // Taken from the last of the visible alerts and by its text. The search stays inside the
    // alert's widget, so the row in the list behind it cannot be picked by mistake.
    QAbstractButton* confirm = nullptr;
    ROAD_WAIT(([&] {
                  const auto alerts = kit::Alert::visibleAlerts();
                  if (alerts.isEmpty() || !alerts.last()->widget())
                      return false;
                  for (auto* button : alerts.last()->widget()->findChildren<QAbstractButton*>())
                      if (button->text() == QStringLiteral("Sign Out") && onScreen(button))
                          confirm = button;
                  return confirm != nullptr;
              }()),
              "the sign-out question shows", kScreenWait);
    QCOMPARE(kit::Alert::visibleAlerts().last()->title(),
             QStringLiteral("Do you want to sign out?"));
    picture(QStringLiteral("sign-out-question"));
    ROAD_CLICK(confirm);
    // The stack must hold the welcome screen alone: with the member's screens still below it, the
    // back item would lead into the account that was just signed out.
    ROAD_WAIT(shown<WelcomeController>() && navigation()->viewControllers().size() == 1 &&
                  onScreen(top<WelcomeController>()->signIn()),
              "the welcome screen shows again", kScreenWait);
    picture(QStringLiteral("signed-out"));
}

int main(int argc, char** argv) {
    // A throw-away home with its own keyring, and a real display: never the desktop's.
    if (qgetenv("VL_KEYRING_STATUS") != "ready" ||
        qEnvironmentVariableIsEmpty("VL_KEYRING_SESSION")) {
        std::fprintf(stderr, "road: run through tests/support/with-keyring.sh (keyring: %s)\n",
                     qgetenv("VL_KEYRING_STATUS").constData());
        return 1;
    }
    // Checked before QApplication is made, since that is when Qt picks its platform. On another
    // platform there would be no X server to send the input through or read the pictures from.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
        std::fprintf(stderr, "road: run through tests/support/with-xvfb.sh (a real X server)\n");
        return 1;
    }
    kit::StartupTrace::begin();
    QApplication application(argc, argv);
    kit::StartupTrace::watchFirstFrame();

    // Made before the AppDelegate and outside its block, so the server is listening and the
    // environment is set when the app starts, and the server is still there while the app shuts
    // down.
    Surroundings surroundings;
    if (!surroundings.start(QStringLiteral(VL_STUDIO_SERVER_PROGRAM),
                            QStringLiteral(VL_RESOURCES_DIR))) {
        std::fprintf(stderr, "road: %s\n", qPrintable(surroundings.error));
        surroundings.stop();
        return 1;
    }
    const QStringList classes = roadClasses(QStringLiteral(VL_STUDIO_DATA_DIR "/catalogue.json"));

    // Stays 1 if the app's event loop ends before the walk has run, so such a run counts as
    // failed.
    int result = 1;
    {
        // The block ends the app before the server is stopped. Inside it, `road` is destroyed
        // before the delegate it refers to.
        AppDelegate delegate;
        Road road(delegate, classes);
        // The walk runs inside the app's own event loop, as the member's input arrives.
        QTimer::singleShot(0, &application, [&] {
            // Starts on the first turn of the loop that run() enters below. The waits inside keep
            // handling events, so the app goes on working while this call has not returned; quit()
            // then lets run() return.
            result = QTest::qExec(&road, argc, argv);
            QCoreApplication::quit();
        });
        delegate.run(application);
    }
    surroundings.stop();
    return result;
}

#include "tst_road.moc"
