#pragma once

#include <QColor>
#include <QWidget>

/// The picker's small grey spinner: turns while animating and hides when stopped.
class PickerActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PickerActivityIndicator(QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer != 0; }
    void startAnimating();
    void stopAnimating();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
    int m_phase = 0;
};
