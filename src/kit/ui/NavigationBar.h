#pragma once

#include "kit/ui/TextAttributes.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace kit {

class BarButtonItem;

/// The bar styles of a navigation bar; the numbers are the platform's.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

/// The bar at the top of a navigation controller: a title, a back button (the back indicator
/// image with the back title) and left and right bar button items. Its tint colour, title
/// text attributes and back indicator images start from the global `Appearance` when it is
/// created. Every property of its look reads back as it was set.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit NavigationBar(QWidget* parent = nullptr);

    // Look.
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    std::optional<QColor> tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<QColor>& color);
    /// A translucent bar lets the screen's view run under it (`NavigationController`); an
    /// opaque one sits above the view.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    /// The background image for the default bar metrics; none draws the bar style's colour.
    std::optional<QImage> backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const std::optional<QImage>& image);
    /// None draws the system hairline under the bar; an empty (null) image draws nothing.
    std::optional<QImage> shadowImage() const { return m_shadowImage; }
    void setShadowImage(const std::optional<QImage>& image);
    TextAttributes titleTextAttributes() const { return m_titleAttributes; }
    void setTitleTextAttributes(const TextAttributes& attributes);
    /// The back button's glyph, drawn as a template: its shape (alpha) in the tint colour.
    std::optional<QImage> backIndicatorImage() const { return m_backIndicatorImage; }
    void setBackIndicatorImage(const std::optional<QImage>& image);
    std::optional<QImage> backIndicatorTransitionMaskImage() const { return m_backIndicatorMask; }

    // Content, set by the navigation controller from the top screen's navigation item.
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    /// The back button (hidden until shown with setBackButtonVisible); a tap emits
    /// backTriggered.
    QAbstractButton* backButton() const;
    bool isBackButtonVisible() const { return m_backVisible; }
    void setBackButtonVisible(bool visible);
    QString backButtonTitle() const { return m_backTitle; }
    void setBackButtonTitle(const QString& title);
    /// The title's offset inside the back button (from the bar button item appearance).
    QPointF backButtonTitlePositionAdjustment() const { return m_backTitleAdjustment; }
    /// Items are shown in order from the bar's edge inwards; the bar becomes their parent
    /// widget, and items it no longer shows are hidden (their owner keeps them).
    QList<BarButtonItem*> rightItems() const;
    void setRightItems(const QList<BarButtonItem*>& items);

    /// The title as the bar draws it: shortened with an ellipsis only where the items leave
    /// too little room.
    QString shownTitle() const;
    /// The title's font and colour after the defaults of the bar style.
    QFont effectiveTitleFont() const;
    QColor effectiveTitleColor() const;
    /// The tint colour after the system default.
    QColor effectiveTintColor() const;

    QSize sizeHint() const override;

signals:
    void backTriggered();
    void translucentChanged(bool translucent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void setItems(QList<QPointer<BarButtonItem>>& slot, const QList<BarButtonItem*>& items);

    BarStyle m_barStyle = BarStyle::Default;
    std::optional<QColor> m_tintColor;
    bool m_translucent = true;
    std::optional<QImage> m_backgroundImage;
    std::optional<QImage> m_shadowImage;
    TextAttributes m_titleAttributes;
    std::optional<QImage> m_backIndicatorImage;
    std::optional<QImage> m_backIndicatorMask;
    QString m_title;
    bool m_backVisible = false;
    QString m_backTitle;
    QPointF m_backTitleAdjustment;
    QAbstractButton* m_backButton = nullptr;
    QList<QPointer<BarButtonItem>> m_rightItems;
    QRect m_titleRect;
};

} // namespace kit
