/*
 * Gives its child widgets the full bounds of the bar, one over the other, and paints a plain
 * ground with a hairline behind them. Geometry is applied when a view is added, when a child is
 * polished and on each resize, so views parented directly to the bar are fitted too.
 */
#include "kit/ui/Toolbar.h"

#include "kit/ui/ViewTag.h"

#include <QChildEvent>
#include <QPainter>

namespace kit {

Toolbar::Toolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kitToolbar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(247, 247, 247));
    setPalette(colours);
}

void Toolbar::addItemView(QWidget* view) {
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(bounds());
    // Changing the parent hides a widget, so it has to be shown again.
    view->show();
}

QWidget* Toolbar::viewWithTag(int tag) const {
    for (QObject* child : children())
        if (auto* view = qobject_cast<QWidget*>(child))
            if (QWidget* found = kit::viewWithTag(view, tag))
                return found;
    return nullptr;
}

bool Toolbar::event(QEvent* event) {
    // Polishing comes after the child's construction; when a child is merely added, it may not yet
    // be a complete `QWidget`.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* view = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            view->setGeometry(bounds());
    }
    return QWidget::event(event);
}

void Toolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

void Toolbar::layoutItems() {
    for (QObject* child : children())
        if (auto* view = qobject_cast<QWidget*>(child))
            view->setGeometry(bounds());
}

void Toolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor ground = palette().color(QPalette::Window);
    painter.fillRect(rect(), ground);
    // A fully transparent window colour removes the hairline together with the ground.
    if (ground.alpha() > 0)
        painter.fillRect(QRect(0, 0, width(), 1), QColor(0, 0, 0, 50)); // the hairline on top
}

} // namespace kit
