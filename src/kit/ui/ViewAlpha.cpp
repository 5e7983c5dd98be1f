/*
 * Keeps two values per view: the alpha asked for, in a dynamic property written at once, and the
 * alpha drawn, in an opacity effect that `Animation` may move there over time.
 */
#include "kit/ui/ViewAlpha.h"

#include "kit/ui/Animation.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace kit {

namespace {
constexpr const char* AlphaProperty = "kitAlpha";
}

void setAlpha(QWidget* view, double alpha) {
    if (!view)
        return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    view->setProperty(AlphaProperty, alpha);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        // An opaque view without an effect already looks right, so none is made.
        if (alpha >= 1.0)
            return;
        effect = new QGraphicsOpacityEffect(view);
        // A new effect starts at 0.7 in Qt; from 1 the change begins at the look drawn so far.
        effect->setOpacity(1.0);
        view->setGraphicsEffect(effect);
    }
    Animation::setProperty(effect, "opacity", alpha);
}

double alpha(const QWidget* view) {
    if (!view)
        return 0;
    const QVariant value = view->property(AlphaProperty);
    return value.isValid() ? value.toDouble() : 1.0;
}

double presentedAlpha(const QWidget* view) {
    if (!view)
        return 0;
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace kit
