/*
 * Stores the highlighted and selected flags and schedules a repaint on every set, even when
 * nothing changed.
 */
#include "kit/ui/CollectionViewCell.h"

namespace kit {

CollectionViewCell::CollectionViewCell(QWidget* parent) : QWidget(parent) {}

void CollectionViewCell::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    update();
}

void CollectionViewCell::setSelected(bool selected) {
    m_selected = selected;
    update();
}

} // namespace kit
