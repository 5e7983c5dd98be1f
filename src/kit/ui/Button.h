#pragma once

#include "kit/ui/ControlState.h"
#include "kit/ui/LayerStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include <map>
#include <optional>

namespace kit {

/// A button with a title, a title colour and a background image per state, a title font,
/// and a layer look (corner radius, border, clipping). A state without a colour or image of
/// its own shows the normal state's. `clicked` reports a tap.
class Button : public QAbstractButton, public LayerStyle {
    Q_OBJECT
public:
    explicit Button(const QString& title = {}, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);

    /// The colour set for exactly this state.
    std::optional<QColor> titleColor(ControlState state) const;
    void setTitleColor(const std::optional<QColor>& color, ControlState state);
    /// The background image set for exactly this state (stretched over the button).
    std::optional<QImage> backgroundImage(ControlState state) const;
    void setBackgroundImage(const std::optional<QImage>& image, ControlState state);

    /// The title label's font and its own text colour (used when no state has a colour).
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& font);
    std::optional<QColor> titleLabelTextColor() const { return m_titleLabelTextColor; }
    void setTitleLabelTextColor(const std::optional<QColor>& color);

    /// Whether the background image is darkened while highlighted / lightened while disabled.
    bool adjustsImageWhenHighlighted() const { return m_adjustsWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenDisabled() const { return m_adjustsWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts);

    ControlState currentState() const;
    /// What the current state shows after the fallbacks.
    QColor effectiveTitleColor() const;
    std::optional<QImage> effectiveBackgroundImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void layerStyleChanged() override { update(); }

private:
    std::map<ControlState, QColor> m_titleColors;
    std::map<ControlState, QImage> m_backgroundImages;
    QFont m_titleFont;
    std::optional<QColor> m_titleLabelTextColor;
    bool m_adjustsWhenHighlighted = true;
    bool m_adjustsWhenDisabled = true;
};

} // namespace kit
