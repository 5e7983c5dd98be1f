/*
 * Changes only the Window role in a copy of the view's palette, then switches automatic filling by
 * the colour's validity.
 */
#include "kit/ui/BackgroundColor.h"

#include <QPalette>
#include <QWidget>

namespace kit {

void setBackgroundColor(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(color.isValid());
}

} // namespace kit
