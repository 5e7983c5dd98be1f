/*
 * Hosts one root screen, tells it when it appears and disappears, and turns the desktop's back
 * keys and mouse button into a click on a navigation bar's back button. A launch view can cover
 * the window until a root is set. Input is caught by a filter on the whole application, which acts
 * only on widgets of this window. `m_rootAppeared` keeps the root's appear and disappear calls in
 * pairs.
 */
#include "kit/ui/Window.h"

#include "kit/ui/Alert.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/Screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace kit {

namespace {

// Becomes null by itself when the key window is deleted.
QPointer<Window> g_keyWindow;

/// How long a launch image waits to be drawn before the start-up goes on without it.
constexpr int LaunchFrameWaitMs = 500;

/// The launch image over the whole window; tells once it has been drawn.
class LaunchView : public QWidget {
public:
    // The wait timer starts at once, so `drawn` is called even if no paint event comes. Both
    // timers belong to the view and end with it.
    LaunchView(std::function<QImage()> image, std::function<void()> drawn, QWidget* parent)
        : QWidget(parent), m_source(std::move(image)), m_drawn(std::move(drawn)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QTimer::singleShot(LaunchFrameWaitMs, this, [this] { tellDrawn(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Emptied by the first paint, so the image is asked for once and later paints reuse it.
        if (auto source = std::exchange(m_source, nullptr))
            m_image = source();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull())
            painter.fillRect(rect(), palette().color(QPalette::Window));
        else
            painter.drawImage(rect(), m_image);
        // The frame goes out when the event loop next turns.
        QTimer::singleShot(0, this, [this] { tellDrawn(); });
    }

private:
    void tellDrawn() {
        // Each paint and the wait timer end up here. The callback is taken out before it is
        // called, so it runs once even if it leads back here.
        if (auto drawn = std::exchange(m_drawn, nullptr))
            drawn();
    }

    std::function<QImage()> m_source;
    QImage m_image;
    std::function<void()> m_drawn;
};

} // namespace

Window::Window(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    resize(Screen::main().sizeForOrientation(Screen::main().statusBarOrientation()).toSize());
    // The first window is key without being asked; later ones need `makeKeyAndVisible`.
    if (!g_keyWindow)
        g_keyWindow = this;
    // Keys and mouse buttons meet the window before the widget that has them would act.
    qApp->installEventFilter(this);
}

Window::~Window() {
    if (m_root && m_rootAppeared) {
        m_root->sendWillDisappear(false);
        m_root->sendDidDisappear(false);
    }
    // Deleted here and not with the window's other children, so the screen goes while the window
    // is still whole.
    delete m_root.data();
}

Window* Window::keyWindow() {
    return g_keyWindow;
}

void Window::setRootViewController(ViewController* controller) {
    if (controller == m_root)
        return;
    if (m_root) {
        ViewController* old = m_root;
        if (m_rootAppeared) {
            old->sendWillDisappear(false);
            old->sendDidDisappear(false);
        }
        // The old screen lives until the event loop turns, so its view is hidden now. An unloaded
        // view is not built just for that.
        if (old->isViewLoaded())
            old->view()->hide();
        old->deleteLater();
    }
    m_root = controller;
    m_rootAppeared = false;
    if (!controller)
        return;
    // The `shown` callback may be what sets the root, and it runs inside the launch view's timer,
    // so the view is not deleted on the spot.
    if (m_launchView)
        m_launchView->deleteLater();
    controller->setParent(this);
    QWidget* view = controller->view();
    layout()->addWidget(view);
    view->show();
    if (isVisible())
        appearRoot();
}

void Window::showLaunchImage(std::function<QImage()> image, std::function<void()> shown) {
    delete m_launchView.data();
    auto* view = new LaunchView(std::move(image), std::move(shown), this);
    view->setGeometry(rect());
    m_launchView = view;
    show();
}

void Window::makeKeyAndVisible() {
    g_keyWindow = this;
    show();
    appearRoot();
}

void Window::setBackgroundColor(const QColor& color) {
    kit::setBackgroundColor(this, color);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_launchView)
        m_launchView->setGeometry(rect());
    // Only the key window's size counts as the screen's.
    if (g_keyWindow == this)
        Screen::main().windowResized(QSizeF(event->size()));
}

bool Window::isBackKey(const QKeyEvent* event) {
    // The keypad flag says where a key sits and can come with arrow keys, so it is ignored:
    // Alt+Left still counts with it, while Ctrl+Alt+Left does not.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return modifiers == Qt::NoModifier;
    case Qt::Key_Left:
        return modifiers == Qt::AltModifier;
    case Qt::Key_Back:
        return true;
    default:
        return false;
    }
}

bool Window::goBack() {
    if (!Alert::visibleAlerts().isEmpty())
        return false;
    // The innermost bar wins: a navigation controller shown inside another one.
    QAbstractButton* back = nullptr;
    int deepest = -1;
    for (NavigationBar* bar : findChildren<NavigationBar*>()) {
        QAbstractButton* button = bar->backButton();
        if (!bar->isBackButtonVisible() || !button->isVisibleTo(this) || !button->isEnabled() ||
            !bar->isVisibleTo(this))
            continue;
        // Counts the steps from the bar up to the window: a bar directly in the window has depth
        // 1, one inside a child view 2. The deepest bar wins, and of equal ones the first found.
        int depth = 0;
        for (const QWidget* widget = bar; widget && widget != this; widget = widget->parentWidget())
            ++depth;
        if (depth > deepest) {
            deepest = depth;
            back = button;
        }
    }
    if (!back)
        return false;
    back->click();
    return true;
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application: those for objects that are no widgets,
    // and for other windows such as dialogs, pass untouched.
    if (!widget || widget->window() != this)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton)
            return false;
        // The press is used up even when there is no screen to go back to.
        goBack();
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key goes back once, not screen after screen.
    if (!isBackKey(key) || key->isAutoRepeat())
        return false;
    if (Alert* alert = Alert::topAlert()) {
        // Other back keys are swallowed without effect while an alert is up.
        if (key->key() == Qt::Key_Escape)
            alert->cancel();
        return true; // the alert stands in front of every screen
    }
    // A widget that takes the key as its own (a text field takes Backspace) keeps it: it
    // says so to the same question the shortcut machinery asks it.
    QKeyEvent wanted(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(),
                     key->isAutoRepeat(), ushort(key->count()));
    // Key events start out accepted, so without this every widget would seem to want the key. The
    // question is no `KeyPress` and so passes this filter.
    wanted.ignore();
    QCoreApplication::sendEvent(widget, &wanted);
    if (wanted.isAccepted())
        return false;
    return goBack();
}

void Window::appearRoot() {
    if (!m_root || m_rootAppeared)
        return;
    // Set before the callbacks, so that one of them leading back here does not announce the root
    // twice.
    m_rootAppeared = true;
    m_root->sendWillAppear(false);
    m_root->sendDidAppear(false);
}

} // namespace kit
