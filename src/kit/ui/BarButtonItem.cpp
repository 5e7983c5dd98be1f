/*
 * Draws a text-only button whose font and colour depend on its state. `currentState` picks the
 * state, and the `effective` methods look up its attributes and fall back step by step. `sizeHint`
 * and `paintEvent` take the font from the same method, so measuring and drawing agree.
 */
#include "kit/ui/BarButtonItem.h"

#include "kit/ui/Appearance.h"
#include "kit/ui/FontRegistry.h"
#include "kit/ui/NavigationBar.h"

#include <QPainter>

namespace kit {

namespace {
constexpr int kHorizontalPadding = 8;
constexpr int kDefaultTitleSize = 17;
} // namespace

BarButtonItem::BarButtonItem(const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_attributes(Appearance::barButtonItem().titleTextAttributes) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void BarButtonItem::setTitle(const QString& title) {
    setText(title);
    updateGeometry();
    update();
}

TextAttributes BarButtonItem::titleTextAttributes(ControlState state) const {
    const auto it = m_attributes.find(state);
    return it == m_attributes.end() ? TextAttributes{} : it->second;
}

void BarButtonItem::setTitleTextAttributes(const TextAttributes& attributes, ControlState state) {
    m_attributes[state] = attributes;
    updateGeometry();
    update();
}

ControlState BarButtonItem::currentState() const {
    // Tested first, so a disabled item counts as disabled even while it is down.
    if (!isEnabled())
        return ControlState::Disabled;
    if (isDown())
        return ControlState::Highlighted;
    return ControlState::Normal;
}

QFont BarButtonItem::effectiveFont() const {
    const auto state = titleTextAttributes(currentState());
    if (state.font)
        return *state.font;
    if (const auto normal = titleTextAttributes(ControlState::Normal); normal.font)
        return *normal.font;
    return FontRegistry::systemFont(kDefaultTitleSize);
}

QColor BarButtonItem::effectiveTitleColor() const {
    const auto state = currentState();
    // A colour set for the current state is drawn as it is, without the dimming below.
    if (const auto own = titleTextAttributes(state); own.foregroundColor)
        return *own.foregroundColor;
    QColor color;
    // Falls back to the normal state's colour, then to the tint of a navigation bar that is the
    // direct parent, then to the system tint. An item inside another container skips the bar.
    if (const auto normal = titleTextAttributes(ControlState::Normal); normal.foregroundColor)
        color = *normal.foregroundColor;
    else if (const auto* bar = qobject_cast<const NavigationBar*>(parentWidget());
             bar && bar->tintColor())
        color = *bar->tintColor();
    else
        color = Appearance::defaultTintColor();
    // A borrowed colour shows the state through its alpha: an opaque one drops to 0.35 when
    // disabled and 0.2 when pressed, and one of alpha 0.5 drops to 0.1 when pressed.
    if (state == ControlState::Disabled)
        color.setAlphaF(color.alphaF() * 0.35);
    else if (state == ControlState::Highlighted)
        color.setAlphaF(color.alphaF() * 0.2);
    return color;
}

QSize BarButtonItem::sizeHint() const {
    const QFontMetrics metrics(effectiveFont());
    // A title 60 wide asks for 60 + 2 * 8 = 76.
    return {metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding, NavigationBar::kHeight};
}

void BarButtonItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(effectiveFont());
    painter.setPen(effectiveTitleColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace kit
