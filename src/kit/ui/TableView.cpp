/*
 * Stacks rows of variable height and paints their decoration. The layout turns item counts into
 * frames in one pass, and the table's setters store a new height rule there and then invalidate
 * the layout. Cells paint background, highlight, chevron and separator themselves, while their
 * content sits in a child widget narrowed to leave the accessory free. The separator style belongs
 * to the table, which pushes it into each cell it configures.
 */
#include "kit/ui/TableView.h"

#include "kit/ui/Label.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kit {

void ListLayout::prepare(double width, const QList<int>& itemCounts) {
    // Starts again with one empty list per section, so frames from an earlier pass are dropped and
    // a section without rows keeps its index.
    m_frames.assign(itemCounts.size(), {});
    double y = 0;
    for (int s = 0; s < itemCounts.size(); ++s)
        for (int i = 0; i < itemCounts[s]; ++i) {
            // The height function wins over the fixed height, and a negative answer counts as 0 so
            // that later rows never move up.
            const double height =
                m_heightForRow ? std::max(0.0, m_heightForRow({s, i})) : m_rowHeight;
            // `y` runs on across sections: counts {2, 1} at height 44 put rows at 0, 44 and 88,
            // with a content height of 132.
            m_frames[s].emplace_back(0, y, width, height);
            y += height;
        }
    m_contentSize = QSizeF(width, y);
}

TableViewCell::TableViewCell(QWidget* parent) : CollectionViewCell(parent) {
    m_content = new QWidget(this);
}

Label* TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = new Label(QString(), m_content);
        // The layout is installed together with the label, so the content view has none until the
        // label is first asked for. Later calls return the same label.
        auto* layout = new QVBoxLayout(m_content);
        layout->setContentsMargins(15, 0, 15, 0);
        layout->addWidget(m_textLabel);
    }
    return m_textLabel;
}

void TableViewCell::setAccessory(Accessory accessory) {
    m_accessory = accessory;
    // The accessory changes the content's width without a resize event, so the geometry is redone
    // here.
    layoutContent();
    update();
}

void TableViewCell::setBackgroundColor(const std::optional<QColor>& color) {
    m_background = color;
    update();
}

void TableViewCell::setShowsSeparator(bool shows) {
    m_separator = shows;
    update();
}

void TableViewCell::setHighlighted(bool highlighted) {
    CollectionViewCell::setHighlighted(highlighted);
}

void TableViewCell::setSelected(bool selected) {
    CollectionViewCell::setSelected(selected);
}

void TableViewCell::resizeEvent(QResizeEvent* event) {
    CollectionViewCell::resizeEvent(event);
    layoutContent();
}

void TableViewCell::layoutContent() {
    const int accessory = m_accessory == Accessory::None ? 0 : AccessoryWidth;
    // A 320-wide row with an indicator leaves 287 for the content; a row narrower than the
    // accessory gets 0 instead of a negative width.
    m_content->setGeometry(0, 0, std::max(0, width() - accessory), height());
}

void TableViewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_background)
        painter.fillRect(rect(), *m_background);
    // Translucent and painted over the background, so the row's own colour still shows through a
    // little.
    if (isHighlighted() || isSelected())
        painter.fillRect(rect(), QColor(217, 217, 217, 200));
    if (m_accessory == Accessory::DisclosureIndicator) {
        // A chevron pointing right, centred in the accessory's room.
        const QPointF centre(width() - AccessoryWidth / 2.0, height() / 2.0);
        QPainterPath chevron;
        chevron.moveTo(centre + QPointF(-2.5, -6));
        chevron.lineTo(centre + QPointF(3.5, 0));
        chevron.lineTo(centre + QPointF(-2.5, 6));
        painter.setPen(QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);
    }
    if (m_separator)
        painter.fillRect(QRectF(15, height() - 0.5, width() - 15, 0.5), QColor(200, 199, 204));
}

TableView::TableView(QWidget* parent) : CollectionView(std::make_unique<ListLayout>(), parent) {}

ListLayout* TableView::listLayout() const {
    // The cast is unchecked and relies on the constructor having given the base a `ListLayout`; a
    // layout of another type would make it undefined.
    return static_cast<ListLayout*>(collectionViewLayout());
}

double TableView::rowHeight() const {
    return listLayout()->rowHeight();
}

void TableView::setRowHeight(double height) {
    listLayout()->setRowHeight(height);
    invalidateLayout();
}

void TableView::setHeightForRow(std::function<double(const IndexPath&)> height) {
    listLayout()->setHeightForRow(std::move(height));
    invalidateLayout();
}

void TableView::setSeparatorStyle(SeparatorStyle style) {
    m_separatorStyle = style;
    // Cells already on screen are updated at once. The path passed is empty, so an override of
    // `configureCell` that reads it must expect that.
    for (CollectionViewCell* cell : visibleCells())
        configureCell(cell, {});
}

void TableView::configureCell(CollectionViewCell* cell, const IndexPath& path) {
    Q_UNUSED(path);
    // Cells of other types are left alone, since only `TableViewCell` has a separator.
    if (auto* row = qobject_cast<TableViewCell*>(cell))
        row->setShowsSeparator(m_separatorStyle == SeparatorStyle::SingleLine);
}

} // namespace kit
