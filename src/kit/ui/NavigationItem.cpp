/*
 * Holds what a screen shows in the navigation bar and emits changed after a setter has stored its
 * new value, so a listener reads the new state. Bar button items are deleted with this object or
 * when replaced, and guarded pointers make one deleted elsewhere drop out.
 */
#include "kit/ui/NavigationItem.h"

#include "kit/ui/BarButtonItem.h"

namespace kit {

NavigationItem::NavigationItem(QObject* parent) : QObject(parent) {}

NavigationItem::~NavigationItem() {
    for (const auto& item : std::as_const(m_rightItems))
        delete item.data();
    delete m_backItem.data();
}

void NavigationItem::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    emit changed();
}

QList<BarButtonItem*> NavigationItem::rightBarButtonItems() const {
    QList<BarButtonItem*> items;
    for (const auto& item : m_rightItems)
        if (item)
            items.append(item.data());
    return items;
}

BarButtonItem* NavigationItem::rightBarButtonItem() const {
    const auto items = rightBarButtonItems();
    return items.isEmpty() ? nullptr : items.first();
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem*>& items, bool) {
    const auto old = m_rightItems;
    m_rightItems.clear();
    for (BarButtonItem* item : items)
        if (item)
            m_rightItems.append(item);
    // Items present in both lists are kept. The others are hidden at once but deleted later, since
    // the change may come from a handler of the very item being replaced.
    for (const auto& item : old)
        if (item && !items.contains(item.data())) {
            item->hide();
            item->deleteLater();
        }
    emit changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* item, bool animated) {
    setRightBarButtonItems(item ? QList<BarButtonItem*>{item} : QList<BarButtonItem*>{}, animated);
}

BarButtonItem* NavigationItem::backBarButtonItem() const {
    return m_backItem.data();
}

void NavigationItem::setBackBarButtonItem(BarButtonItem* item) {
    // Setting the same item again must stop here, or it would be scheduled for deletion while
    // still in use.
    if (item == m_backItem)
        return;
    if (m_backItem) {
        m_backItem->hide();
        m_backItem->deleteLater();
    }
    m_backItem = item;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    if (hides == m_hidesBackButton)
        return;
    m_hidesBackButton = hides;
    emit changed();
}

} // namespace kit
