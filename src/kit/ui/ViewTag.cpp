/*
 * Stores tags as a dynamic property on the widget and searches a view tree level by level through
 * a queue.
 */
#include "kit/ui/ViewTag.h"

#include <QQueue>
#include <QVariant>
#include <QWidget>

namespace kit {

namespace {
constexpr const char* TagProperty = "kitViewTag";
}

void setTag(QWidget* view, int tag) {
    if (view)
        view->setProperty(TagProperty, tag);
}

int tag(const QWidget* view) {
    return view ? view->property(TagProperty).toInt() : 0;
}

QWidget* viewWithTag(QWidget* root, int tag) {
    QQueue<QWidget*> queue;
    if (root)
        queue.enqueue(root);
    while (!queue.isEmpty()) {
        QWidget* view = queue.dequeue();
        // Untagged views count as 0, so a search for 0 stops at the first of them. The `kit::` is
        // needed because the parameter hides the function.
        if (kit::tag(view) == tag)
            return view;
        for (QObject* child : view->children())
            if (auto* widget = qobject_cast<QWidget*>(child))
                queue.enqueue(widget);
    }
    return nullptr;
}

} // namespace kit
