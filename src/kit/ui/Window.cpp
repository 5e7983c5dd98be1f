#include "kit/ui/Window.h"

#include "kit/ui/BackgroundColor.h"
#include "kit/ui/Screen.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace kit {

namespace {

QPointer<Window> g_keyWindow;

/// How long a launch image waits to be drawn before the start-up goes on without it.
constexpr int LaunchFrameWaitMs = 500;

/// The launch image over the whole window; tells once it has been drawn.
class LaunchView : public QWidget {
public:
    LaunchView(std::function<QImage()> image, std::function<void()> drawn, QWidget* parent)
        : QWidget(parent), m_source(std::move(image)), m_drawn(std::move(drawn)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QTimer::singleShot(LaunchFrameWaitMs, this, [this] { tellDrawn(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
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
    if (!g_keyWindow)
        g_keyWindow = this;
}

Window::~Window() {
    if (m_root && m_rootAppeared) {
        m_root->sendWillDisappear(false);
        m_root->sendDidDisappear(false);
    }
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
        if (old->isViewLoaded())
            old->view()->hide();
        old->deleteLater();
    }
    m_root = controller;
    m_rootAppeared = false;
    if (!controller)
        return;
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
    m_backgroundColor = color;
    kit::setBackgroundColor(this, color);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_launchView)
        m_launchView->setGeometry(rect());
    if (g_keyWindow == this)
        Screen::main().windowResized(QSizeF(event->size()));
}

void Window::appearRoot() {
    if (!m_root || m_rootAppeared)
        return;
    m_rootAppeared = true;
    m_root->sendWillAppear(false);
    m_root->sendDidAppear(false);
}

} // namespace kit
