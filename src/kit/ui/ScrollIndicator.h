#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace kit {

/// The thin scroll indicator of a phone, drawn over a scroll area's content. Attaching it
/// turns the area's vertical scroll bar off (its range and value still drive the scrolling),
/// so the content keeps the area's whole width and nothing covers it at rest. While the
/// content moves the indicator shows at the right edge, as long as the visible part is of
/// the whole content and placed as the visible part is; `HoldMs` after the last move it
/// fades out. It takes no mouse input. Main thread only.
class ScrollIndicator : public QWidget {
    Q_OBJECT
public:
    /// Adds an indicator to `area` (its child, deleted with it) and returns it; the area's
    /// indicator when it has one already.
    static ScrollIndicator* attach(QAbstractScrollArea* area);
    /// The indicator of `area`; null when it has none.
    static ScrollIndicator* of(const QAbstractScrollArea* area);

    /// Whether the indicator is drawn now (from a move until it has faded out).
    bool isShowing() const { return isVisible() && m_opacity > 0; }
    /// The knob in the area's coordinates; empty while the content fits the area.
    QRect knobRect() const;

    static constexpr int Thickness = 3; ///< points
    static constexpr int EdgeInset = 2; ///< points from the right, top and bottom edges
    static constexpr int MinimumKnobLength = 36;
    static constexpr int HoldMs = 600;
    static constexpr int FadeMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollIndicator(QAbstractScrollArea* area);
    /// The content moved: show at full strength and start the hold again.
    void flash();
    void place();
    void fadeOut();

    QPointer<QAbstractScrollArea> m_area;
    QTimer* m_hold;
    QVariantAnimation* m_fade;
    qreal m_opacity = 0;
    QImage m_knob;    ///< the knob as last drawn, at the device pixel ratio
    QSize m_knobSize; ///< its size in points
};

} // namespace kit
