#pragma once

#include <QWidget>

namespace kit {

/// The bar at the bottom of a navigation controller. Views added to it are item views: each
/// covers the bar's bounds (0, 0, width, `Height`), also while the bar slides in or out, and
/// is found again by its tag (`viewWithTag`). The bar paints its palette's window colour.
class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 44;

    explicit Toolbar(QWidget* parent = nullptr);

    /// The bar's bounds at full height, also while hidden.
    QRect bounds() const { return QRect(0, 0, width(), Height); }
    /// Adds `view` as an item view and shows it.
    void addItemView(QWidget* view);
    /// The item view (or a view inside one) with this tag; null when none has it.
    QWidget* viewWithTag(int tag) const;

    QSize sizeHint() const override { return QSize(320, Height); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutItems();
};

} // namespace kit
