#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

/// An app icon tile: the image filling a rounded square (aspect fill, clipped), over a
/// background colour, with a border.
class PellumAppIconView : public QWidget {
    Q_OBJECT
public:
    explicit PellumAppIconView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& colour);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& colour);
    static constexpr double CornerRadius = 23;
    static constexpr double BorderWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QColor m_background = Qt::lightGray;
    QColor m_border = Qt::white;
};
