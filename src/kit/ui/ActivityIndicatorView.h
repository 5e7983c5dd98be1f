#pragma once

#include <QColor>
#include <QWidget>

namespace kit {

/// A spinning indicator of work in progress. Hidden while stopped unless told otherwise.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    enum class Style { White, WhiteLarge, Gray };

    explicit ActivityIndicatorView(Style style = Style::Gray, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    bool isAnimating() const { return m_timer != 0; }
    void startAnimating();
    void stopAnimating();

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    Style m_style;
    QColor m_color;
    bool m_hidesWhenStopped = true;
    int m_timer = 0;
    int m_phase = 0;
};

} // namespace kit
