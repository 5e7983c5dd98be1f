#pragma once

#include "kit/ui/CollectionView.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/CollectionViewLayout.h"

#include <QColor>

#include <functional>

namespace kit {

class Label;

/// Rows one under the other, as wide as the view, each as high as the row height or as the
/// height function answers; sections follow one another.
class ListLayout : public CollectionViewLayout {
public:
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    /// Heights per row; none: every row is `rowHeight` high.
    void setHeightForRow(std::function<double(const IndexPath&)> height) {
        m_heightForRow = std::move(height);
    }

    void prepare(double width, const QList<int>& itemCounts) override;

private:
    double m_rowHeight = 44;
    std::function<double(const IndexPath&)> m_heightForRow;
};

/// A row of a table: a content view for the row's own views, an accessory at the right, a
/// background colour (none: clear), and a grey look while highlighted or selected. The
/// default content is one text label (`textLabel`).
class TableViewCell : public CollectionViewCell {
    Q_OBJECT
public:
    enum class Accessory { None, DisclosureIndicator };

    explicit TableViewCell(QWidget* parent = nullptr);

    /// Where the row's own views go: the row less the accessory's room.
    QWidget* contentView() const { return m_content; }
    /// A text label filling the content view, made on first use.
    Label* textLabel();

    void setAccessory(Accessory accessory);
    void setBackgroundColor(const std::optional<QColor>& color);
    /// Whether a separator line runs along the bottom (the table sets it).
    bool showsSeparator() const { return m_separator; }
    void setShowsSeparator(bool shows);

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;

    static constexpr int AccessoryWidth = 33;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();

    QWidget* m_content = nullptr;
    Label* m_textLabel = nullptr;
    Accessory m_accessory = Accessory::None;
    std::optional<QColor> m_background;
    bool m_separator = false;
};

/// A plain table: a collection view with a `ListLayout`, rows of `TableViewCell`s (any
/// `CollectionViewCell` works), separator lines or none. Rows are selected by a tap and
/// stay selected until `deselectRow`.
class TableView : public CollectionView {
    Q_OBJECT
public:
    enum class SeparatorStyle { None, SingleLine };

    explicit TableView(QWidget* parent = nullptr);

    ListLayout* listLayout() const;
    double rowHeight() const;
    void setRowHeight(double height);
    void setHeightForRow(std::function<double(const IndexPath&)> height);

    void setSeparatorStyle(SeparatorStyle style);

    void deselectRow(const IndexPath& path, bool animated) { deselectItem(path, animated); }

protected:
    void configureCell(CollectionViewCell* cell, const IndexPath& path) override;

private:
    SeparatorStyle m_separatorStyle = SeparatorStyle::SingleLine;
};

} // namespace kit
