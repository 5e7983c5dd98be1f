#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kit {

class BarButtonItem;

/// What a screen shows in the navigation bar while it is on top: its title, the items on
/// the right and whether the back button is hidden. The item keeps its bar button items
/// and deletes them with itself. `changed` tells the bar to redraw.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(QObject* parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    QList<BarButtonItem*> rightBarButtonItems() const;
    BarButtonItem* rightBarButtonItem() const;
    /// Takes ownership of the items; items no longer listed are deleted later.
    void setRightBarButtonItems(const QList<BarButtonItem*>& items, bool animated = false);
    void setRightBarButtonItem(BarButtonItem* item, bool animated = false);

    /// The item that stands for this screen in the back button of the screen above it; the
    /// navigation item takes ownership. None by default.
    BarButtonItem* backBarButtonItem() const;
    void setBackBarButtonItem(BarButtonItem* item);

    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

signals:
    void changed();

private:
    QString m_title;
    QList<QPointer<BarButtonItem>> m_rightItems;
    QPointer<BarButtonItem> m_backItem;
    bool m_hidesBackButton = false;
};

} // namespace kit
