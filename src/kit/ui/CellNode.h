#pragma once

#include "kit/ui/DisplayNode.h"

#include <QPointer>
#include <QSizeF>

#include <QWidget>

namespace kit {

/// A row of a `NodeTable`, made from one cell model. The table calls, in this order and
/// never at the same time: the constructor (by the row's factory), `calculateSizeThatFits`,
/// then `layout`; it repeats the last two when the offered width changes. These three may run
/// on a worker thread and must touch only the row's own data. The row keeps what it measured
/// for its layout pass, which places its subnodes without measuring again.
///
/// Once the table shows the row it makes a view for it on the main thread and calls
/// `didLoad` once: the place to add real controls (buttons, switches) as children of that
/// view. `viewDidLayout` follows every layout pass shown, to place them. When a reload
/// replaces the row, its view goes on the next turn of the event loop and the row goes with
/// it, after the view's children: until then those controls may still call into the row,
/// whose `view()` is already null.
class CellNode : public DisplayNode {
public:
    /// The row's size for the offered size: the table's width and an unbounded height
    /// (`UnboundedHeight`). The default is empty: an unknown row takes no room.
    virtual QSizeF calculateSizeThatFits(const QSizeF& constrained);
    /// Places the subnodes from what `calculateSizeThatFits` kept; nothing by default.
    virtual void layout() {}

    /// Measures at `constrained`, takes the size as the frame's and lays out.
    QSizeF measureAndLayout(const QSizeF& constrained);
    QSizeF calculatedSize() const { return m_calculated; }

    /// Main thread: the row's view exists (called once).
    virtual void didLoad(QWidget* view) { Q_UNUSED(view); }
    /// Main thread: the row was laid out again while it has a view.
    virtual void viewDidLayout(QWidget* view) { Q_UNUSED(view); }
    /// Main thread: a press on the row highlights it (when the table's delegate allows it).
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool isHighlighted() const { return m_highlighted; }

    /// Whether, as the table's last row, the row's view reaches down to the bottom edge of
    /// the visible table, so that nodes placed below the row's bounds (a footer) show there.
    /// The row still takes only its calculated height in the table.
    bool extendsToTableBottom() const { return m_extends; }
    void setExtendsToTableBottom(bool extends) { m_extends = extends; }

    /// The row's view; null until the table shows the row. Main thread only.
    QWidget* view() const { return m_view; }
    /// Main thread: draws the row again (after a change of its nodes, e.g. an image arrived).
    void setNeedsDisplay();

    static constexpr qreal UnboundedHeight = 1e7;

private:
    friend class NodeTable;
    QSizeF m_calculated;
    bool m_highlighted = false;
    bool m_extends = false;
    QPointer<QWidget> m_view;
};

} // namespace kit
