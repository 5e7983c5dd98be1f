#pragma once

#include "kit/ui/IndexPath.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace kit {

/// What a list item shows: a model that knows when another one shows the same thing.
class ListCellModel {
public:
    virtual ~ListCellModel() = default;
    /// Whether `other` would show the same; called only with another model than this one.
    virtual bool isEqual(const ListCellModel& other) const = 0;
};

/// One entry of a list: its identity (a number or a text), the section it falls in (items
/// with the same section name form one section; the screen's own lists often leave it empty),
/// the identifier of the cell that draws it and the model that cell shows.
struct ListItem {
    QVariant identifier;
    QString sectionName;
    QString cellIdentifier;
    std::shared_ptr<const ListCellModel> model;

    /// The models are equal: the same object (both none included) or `isEqual`.
    bool hasEqualModel(const ListItem& other) const;
};

/// The changes that turn one list model into another, in the form batch updates take them:
/// deletions at the old positions, insertions at the new ones, modified and moved items with
/// both. A moved item that also changed appears in both lists. Section changes are reported
/// by index; a view applies them by reloading.
struct ListDiff {
    struct Change {
        IndexPath from; ///< in the old model
        IndexPath to;   ///< in the new model
        friend bool operator==(const Change&, const Change&) = default;
    };
    struct SectionMove {
        int from = 0;
        int to = 0;
        friend bool operator==(const SectionMove&, const SectionMove&) = default;
    };

    QList<IndexPath> deleted;
    QList<IndexPath> inserted;
    QList<Change> modified;
    QList<Change> moved;
    QList<int> deletedSections;
    QList<int> insertedSections;
    QList<SectionMove> movedSections;
    /// Identities cannot be followed (an identifier occurs twice in one model, or the sections
    /// changed): the view must reload everything. The item lists are then empty.
    bool reloadAll = false;

    /// Something changed (an item or section change, or a reload).
    bool hasChanges() const;
};

/// An immutable list of items grouped into sections (in the order their names first occur;
/// within a section the items keep their list order). Cheap to copy; a screen replaces its
/// model with a new one and applies the diff of the two to its view.
class ListModel {
public:
    ListModel() = default;
    explicit ListModel(QList<ListItem> items);

    bool isEmpty() const { return m_items.isEmpty(); }
    /// All items, section by section.
    const QList<ListItem>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }

    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRows(int section) const;
    QString sectionName(int section) const;
    /// The item at a valid index path.
    const ListItem& item(const IndexPath& path) const;
    bool contains(const IndexPath& path) const;
    /// Where the first item with this identifier stands; none when no item has it.
    std::optional<IndexPath> indexPath(const QVariant& identifier) const;
    /// Whether two items share an identifier (their identities cannot be told apart).
    bool hasDuplicateIdentifiers() const { return m_duplicates; }

    /// The changes from `from` to `to`: items are the same item when their identifiers are
    /// equal, changed when their models are not equal.
    static ListDiff diff(const ListModel& from, const ListModel& to);

private:
    struct Section {
        QString name;
        int first = 0; ///< index of its first item in m_items
        int count = 0;
    };
    QList<ListItem> m_items;
    QList<QString> m_keys; ///< `listIdentifierKey` of each item
    QList<Section> m_sections;
    bool m_duplicates = false;
};

/// The key two equal identifiers share (numbers of any type by value, texts by content).
QString listIdentifierKey(const QVariant& identifier);

} // namespace kit
