#pragma once

#include <QString>
#include <QWidget>

namespace kit {

/// A reusable cell of a `CollectionView`. The view makes cells through the factory registered
/// for a cell identifier and hands them out again through `dequeueReusableCell` once they
/// scroll away or their item goes: `prepareForReuse` then resets what the last item left.
/// A cell draws its highlighted and selected looks itself (override the setters). Touches
/// on the cell reach the collection view unless a child (a button) takes them.
class CollectionViewCell : public QWidget {
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget* parent = nullptr);

    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);

    /// Called when the cell is handed out again, before the data source fills it.
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    QString m_reuseIdentifier;
    bool m_highlighted = false;
    bool m_selected = false;
};

} // namespace kit
