#pragma once

#include <QColor>

class QWidget;

namespace kit {

/// Fills `view`'s background with `color` (its palette's window colour); an invalid colour
/// leaves the background unfilled.
void setBackgroundColor(QWidget* view, const QColor& color);

} // namespace kit
