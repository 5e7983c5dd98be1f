#pragma once

#include <QImage>
#include <QWidget>

namespace kit {

/// Shows an image, scaled by its content mode, at an opacity. Opacity changes made inside an
/// `Animation` block move there over the block's duration (a cross-fade of two stacked
/// views is two such changes). Without an image the view draws nothing.
class ImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double presentedOpacity READ presentedOpacity WRITE setOpacityNow)
public:
    enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    /// 0 (transparent) to 1 (opaque); the value set, also while an animation moves there.
    double opacity() const { return m_targetOpacity; }
    /// The opacity drawn now (differs from `opacity` while an animation runs).
    double presentedOpacity() const { return m_opacity; }
    void setOpacity(double opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOpacityNow(double opacity);

    QImage m_image;
    ContentMode m_contentMode = ContentMode::ScaleAspectFill;
    double m_opacity = 1.0;
    double m_targetOpacity = 1.0;
};

} // namespace kit
