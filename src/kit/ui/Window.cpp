#include "kit/ui/Window.h"

#include "kit/ui/Screen.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace kit {

namespace {
QPointer<Window> g_keyWindow;
}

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
    controller->setParent(this);
    QWidget* view = controller->view();
    layout()->addWidget(view);
    view->show();
    if (isVisible())
        appearRoot();
}

void Window::makeKeyAndVisible() {
    g_keyWindow = this;
    show();
    appearRoot();
}

void Window::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(color.isValid());
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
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
