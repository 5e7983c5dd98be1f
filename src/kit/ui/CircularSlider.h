#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kit {

/// A ring with a handle that marks a value between a minimum and a maximum: the value runs
/// clockwise from the top, the ring's played part before the handle in one colour and the
/// rest in another. Dragging the handle (a press anywhere on the control, then moves) sends
/// `valueChanged` with each new value, between `touchDown` and `touchUpInside` or
/// `touchUpOutside`; a drag does not wrap past the top from one end to the other. Setting
/// the value in code sends nothing.
class CircularSlider : public QWidget {
    Q_OBJECT
public:
    enum class HandleType {
        Circle,    ///< a filled circle as wide as the ring's line
        BigCircle, ///< a filled circle five points wider than the ring's line
    };

    explicit CircularSlider(QWidget* parent = nullptr);

    void setMinimumValue(float value);
    float maximumValue() const { return m_maximum; }
    void setMaximumValue(float value);
    float value() const { return m_value; }
    /// Clamped to the range (the minimum when the range is empty).
    void setValue(float value);

    void setHandleType(HandleType type);
    void setFilledColor(const QColor& color);
    void setUnfilledColor(const QColor& color);
    void setHandleColor(const QColor& color);

    /// Whether a drag is running.
    bool isTracking() const { return m_tracking; }
    /// The handle's centre for the current value, in the control's coordinates.
    QPointF handleCentre() const;
    /// The point on the ring for a value.
    QPointF pointForValue(float value) const;

    QSize sizeHint() const override { return QSize(200, 200); }

signals:
    void valueChanged(float value);
    void touchDown();
    void touchUpInside();
    void touchUpOutside();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// A handle that moves less than this (in pixels) from where it was painted is not
    /// painted again yet.
    static constexpr double MinimumVisibleMove = 0.25;

    float clamped(float value) const;
    double handleDiameter() const;
    double radius() const;
    /// 0 to 1 along the ring for the current value.
    double fraction() const;

    float m_minimum = 0;
    float m_maximum = 1;
    float m_value = 0;
    double m_lineWidth = 5;
    HandleType m_handleType = HandleType::Circle;
    QColor m_filledColor = Qt::white;
    QColor m_unfilledColor = QColor(0, 0, 0, 77);
    QColor m_handleColor = Qt::white;
    bool m_tracking = false;
    /// Where the last paint put the handle; none before the first paint.
    std::optional<QPointF> m_paintedHandle;
};

} // namespace kit
