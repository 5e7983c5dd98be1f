#pragma once

class QWidget;

namespace kit {

/// Integer tags on views, to find a view again inside a view tree (0 is every view's tag
/// until one is set).
void setTag(QWidget* view, int tag);
int tag(const QWidget* view);
/// `root` itself when it has the tag, else the first descendant that has it (breadth
/// first); null when none has.
QWidget* viewWithTag(QWidget* root, int tag);

} // namespace kit
