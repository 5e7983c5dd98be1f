#pragma once

#include <QWidget>

namespace kit {

/// A round progress fill laid over another view: a dark veil with a clear sector that grows
/// clockwise from the top as the progress goes from 0 to 1. Lets touches through.
class CircularProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressView(QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    /// Clamped to 0..1.
    void setProgress(double progress);
    /// Rounds the veil's corners, to match the view it covers.
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    double m_cornerRadius = 0;
};

} // namespace kit
