/*
 * Draws a button from title colours and background images kept per state, with a fallback to the
 * normal state. The maps hold entries only for states that were given a value, and the `effective`
 * methods turn them into what `paintEvent` draws. Text and title font also decide the size hint,
 * so their setters renew the layout as well as the picture.
 */
#include "kit/ui/Button.h"

#include "kit/ui/FontRegistry.h"

#include <QPainter>
#include <QPainterPath>

namespace kit {

namespace {
constexpr int kDefaultTitleSize = 15;
// Added twice to the width but once to the height, so 24 across and 12 down in all.
constexpr int kPadding = 12;
} // namespace

Button::Button(const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_titleFont(FontRegistry::systemFont(kDefaultTitleSize)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
}

void Button::setTitle(const QString& title) {
    if (title == text())
        return;
    setText(title);
    updateGeometry();
    update();
}

std::optional<QColor> Button::titleColor(ControlState state) const {
    const auto it = m_titleColors.find(state);
    return it == m_titleColors.end() ? std::nullopt : std::optional<QColor>(it->second);
}

void Button::setTitleColor(const std::optional<QColor>& color, ControlState state) {
    // Passing no colour removes the entry, so the state falls back to the normal colour again.
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
    update();
}

std::optional<QImage> Button::backgroundImage(ControlState state) const {
    const auto it = m_backgroundImages.find(state);
    return it == m_backgroundImages.end() ? std::nullopt : std::optional<QImage>(it->second);
}

void Button::setBackgroundImage(const std::optional<QImage>& image, ControlState state) {
    if (image)
        m_backgroundImages[state] = *image;
    else
        m_backgroundImages.erase(state);
    update();
}

void Button::setTitleFont(const QFont& font) {
    m_titleFont = font;
    updateGeometry();
    update();
}

void Button::setTitleLabelTextColor(const std::optional<QColor>& color) {
    m_titleLabelTextColor = color;
    update();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    m_adjustsWhenHighlighted = adjusts;
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    m_adjustsWhenDisabled = adjusts;
}

ControlState Button::currentState() const {
    if (!isEnabled())
        return ControlState::Disabled;
    if (isDown())
        return ControlState::Highlighted;
    return ControlState::Normal;
}

QColor Button::effectiveTitleColor() const {
    // The order is this state, the normal state, the label text colour, then white. A borrowed
    // colour is not dimmed for the pressed or disabled state.
    if (const auto own = titleColor(currentState()))
        return *own;
    if (const auto normal = titleColor(ControlState::Normal))
        return *normal;
    return m_titleLabelTextColor.value_or(QColor(Qt::white));
}

std::optional<QImage> Button::effectiveBackgroundImage() const {
    // A stored null image counts as set: it blocks the fallback, and `paintEvent` then draws no
    // background.
    if (auto own = backgroundImage(currentState()))
        return own;
    return backgroundImage(ControlState::Normal);
}

QSize Button::sizeHint() const {
    const QFontMetrics metrics(m_titleFont);
    return {metrics.horizontalAdvance(text()) + 2 * kPadding, metrics.height() + kPadding};
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // Set before any drawing, so that image, shading, title and border are all cut to the outline.
    if (clipsToBounds())
        painter.setClipPath(layerOutline(bounds));
    const ControlState state = currentState();
    if (const auto image = effectiveBackgroundImage(); image && !image->isNull()) {
        // Stretched to the whole button without keeping the image's proportions.
        painter.drawImage(bounds, *image);
        // A state showing the normal image is adjusted like the platform does.
        const bool ownImage = backgroundImage(state).has_value();
        // An image given for the state is drawn as it is; only a borrowed normal image is shaded,
        // with black at 80 of 255 (about 31 %) when pressed or white at 110 of 255 (about 43 %)
        // when disabled. The fill covers the full bounds, including transparent parts of the
        // image.
        if (!ownImage && state == ControlState::Highlighted && m_adjustsWhenHighlighted)
            painter.fillRect(bounds, QColor(0, 0, 0, 80));
        else if (!ownImage && state == ControlState::Disabled && m_adjustsWhenDisabled)
            painter.fillRect(bounds, QColor(255, 255, 255, 110));
    }
    painter.setFont(m_titleFont);
    painter.setPen(effectiveTitleColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Drawn last, so that the image and its shading do not cover it.
    drawLayerBorder(painter, bounds);
}

} // namespace kit
