#pragma once

#include "kit/ui/Button.h"

namespace kit {

/// The round video play button laid over artwork: a circular button whose ring (2 points,
/// white at 50 % opacity, taking no touches) lies over its content, and a play glyph, the
/// title in the title colour of its state (the theme sets both), or a drawn play triangle
/// when the title is empty. A button made with `Ring::None` is a plain button.
class VideoPlayButton : public Button {
    Q_OBJECT
public:
    enum class Ring { Drawn, None };

    explicit VideoPlayButton(QWidget* parent = nullptr, Ring ring = Ring::Drawn);

    /// The ring over the content; null for a button without one.
    QWidget* ringView() const { return m_ring; }

    static constexpr qreal RingWidth = 2;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_ring = nullptr;
};

} // namespace kit
