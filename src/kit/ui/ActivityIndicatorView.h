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

    bool isAnimating() const { return m_timer != 0; }
    void startAnimating();
    void stopAnimating();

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
