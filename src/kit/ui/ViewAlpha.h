#pragma once

class QWidget;

namespace kit {

/// A view's alpha, 0 (transparent) to 1 (opaque), drawn over its whole subtree. Changes made
/// inside an `Animation` block move there over the block's duration. Views start at 1.
void setAlpha(QWidget* view, double alpha);
/// The alpha set last (also while an animation moves there).
double alpha(const QWidget* view);
/// The alpha drawn now.
double presentedAlpha(const QWidget* view);

} // namespace kit
