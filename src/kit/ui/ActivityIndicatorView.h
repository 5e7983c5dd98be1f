#pragma once

#include <QColor>
#include <QWidget>

namespace kit {

/// A spinner that turns while it is animating. By default it hides itself while stopped.
/// Main thread only.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicatorView(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != 0; }

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
    int m_phase = 0;
    bool m_hidesWhenStopped = true;
    QColor m_color = Qt::gray;
};

} // namespace kit
