/*
 * Groups a flat list of items into sections and works out the changes between two such lists. The
 * constructor stores the items section by section in one flat list, with a parallel list of string
 * keys, and both lookup and diff compare those keys instead of the identifiers. diff goes from
 * coarse to fine: duplicate keys or any section change end it early with a reload, and only then
 * are items compared. Moves, of sections and of items, are whatever falls outside a longest
 * increasing run of old positions.
 */
#include "kit/ui/ListModel.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kit {

namespace {

/// Indices (into `values`) of one longest strictly increasing subsequence.
QSet<int> longestIncreasingRun(const QList<int>& values) {
    // For the values 2, 0, 1, 3 the 0 replaces the 2 as the best run of length one, then 1 and 3
    // extend it. tails ends as the indices 1, 2, 3, so index 0 is the one left out.
    QList<int> tails;                   // index of the smallest tail of each run length
    QList<int> previous(values.size()); // predecessor of each index in its run
    for (int i = 0; i < values.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](int index, int value) { return values[index] < value; });
        // The predecessor is read before tails changes, because append can invalidate the
        // iterator.
        previous[i] = it == tails.begin() ? -1 : *(it - 1);
        if (it == tails.end())
            tails.append(i);
        else
            *it = i;
    }
    QSet<int> run;
    // Walks back from the end of the longest run through the predecessors until -1; empty input
    // starts at -1 and gives an empty set.
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
        run.insert(i);
    return run;
}

} // namespace

QString listIdentifierKey(const QVariant& identifier) {
    // The prefixes keep kinds apart: the number 5 becomes "n:5" and the text "5" becomes "s:5".
    // Items without an identifier all get "none", so two of them in one model count as duplicates.
    switch (identifier.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QStringLiteral("n:") + identifier.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = identifier.toDouble();
        // A whole number is the same identity as the integer of that value.
        if (value == static_cast<double>(static_cast<long long>(value)))
            return QStringLiteral("n:") + QString::number(static_cast<long long>(value));
        // Seventeen significant digits are enough to keep any two different doubles apart.
        return QStringLiteral("n:") + QString::number(value, 'g', 17);
    }
    case QMetaType::QString:
        return QStringLiteral("s:") + identifier.toString();
    case QMetaType::UnknownType:
        return QStringLiteral("none");
    default:
        return QStringLiteral("%1:%2").arg(identifier.typeId()).arg(identifier.toString());
    }
}

bool ListItem::hasEqualModel(const ListItem& other) const {
    // Handles the same object and two null models first, so isEqual runs only on two distinct,
    // existing models.
    if (model == other.model)
        return true;
    if (!model || !other.model)
        return false;
    return model->isEqual(*other.model);
}

bool ListDiff::hasChanges() const {
    // Because reloadAll counts, two models with duplicate identifiers report changes even when
    // their contents are the same.
    return reloadAll || !deleted.isEmpty() || !inserted.isEmpty() || !modified.isEmpty() ||
           !moved.isEmpty() || !deletedSections.isEmpty() || !insertedSections.isEmpty() ||
           !movedSections.isEmpty();
}

ListModel::ListModel(QList<ListItem> items) {
    // The hash has no order, so names records where each section first occurs. Items in sections
    // A, B, A give A with first 0 and count 2, then B with first 2 and count 1.
    QList<QString> names;
    QHash<QString, QList<ListItem>> bySection;
    for (ListItem& item : items) {
        if (!bySection.contains(item.sectionName))
            names.append(item.sectionName);
        bySection[item.sectionName].append(std::move(item));
    }
    for (const QString& name : names) {
        const QList<ListItem>& sectionItems = bySection[name];
        m_sections.append({name, int(m_items.size()), int(sectionItems.size())});
        m_items.append(sectionItems);
    }
    QSet<QString> keys;
    m_keys.reserve(m_items.size());
    for (const ListItem& item : std::as_const(m_items)) {
        const QString key = listIdentifierKey(item.identifier);
        // Keys are checked across the whole model, so the same identifier in two different
        // sections is also a duplicate.
        m_duplicates = m_duplicates || keys.contains(key);
        keys.insert(key);
        m_keys.append(key);
    }
}

int ListModel::numberOfRows(int section) const {
    return section >= 0 && section < m_sections.size() ? m_sections[section].count : 0;
}

QString ListModel::sectionName(int section) const {
    return section >= 0 && section < m_sections.size() ? m_sections[section].name : QString();
}

bool ListModel::contains(const IndexPath& path) const {
    return path.section >= 0 && path.section < m_sections.size() && path.row >= 0 &&
           path.row < m_sections[path.section].count;
}

const ListItem& ListModel::item(const IndexPath& path) const {
    // The caller must pass a valid path; the assertion is compiled out of release builds.
    Q_ASSERT(contains(path));
    return m_items[m_sections[path.section].first + path.row];
}

std::optional<IndexPath> ListModel::indexPath(const QVariant& identifier) const {
    const QString key = listIdentifierKey(identifier);
    for (int s = 0; s < m_sections.size(); ++s)
        for (int r = 0; r < m_sections[s].count; ++r)
            if (m_keys[m_sections[s].first + r] == key)
                return IndexPath{s, r};
    return std::nullopt;
}

ListDiff ListModel::diff(const ListModel& from, const ListModel& to) {
    ListDiff diff;
    if (from.m_duplicates || to.m_duplicates) {
        diff.reloadAll = true;
        return diff;
    }

    // Sections, by name.
    QHash<QString, int> oldSections, newSections;
    for (int s = 0; s < from.m_sections.size(); ++s)
        oldSections.insert(from.m_sections[s].name, s);
    for (int s = 0; s < to.m_sections.size(); ++s)
        newSections.insert(to.m_sections[s].name, s);
    for (int s = 0; s < from.m_sections.size(); ++s)
        if (!newSections.contains(from.m_sections[s].name))
            diff.deletedSections.append(s);
    QList<int> commonSectionOrder; // old index of each surviving section, in new order
    QList<int> commonSectionNew;
    for (int s = 0; s < to.m_sections.size(); ++s) {
        const auto old = oldSections.constFind(to.m_sections[s].name);
        if (old == oldSections.cend()) {
            diff.insertedSections.append(s);
        } else {
            commonSectionOrder.append(*old);
            commonSectionNew.append(s);
        }
    }
    // The set holds positions in commonSectionOrder, not section numbers. Going from A, B, C to C,
    // A, B gives the order 2, 0, 1; A and B are kept and only C moves, from 2 to 0.
    const QSet<int> keptSections = longestIncreasingRun(commonSectionOrder);
    for (int i = 0; i < commonSectionOrder.size(); ++i)
        if (!keptSections.contains(i))
            diff.movedSections.append({commonSectionOrder[i], commonSectionNew[i]});
    // Sections that come, go or move: the view reloads (also from or to an empty list).
    if (!diff.deletedSections.isEmpty() || !diff.insertedSections.isEmpty() ||
        !diff.movedSections.isEmpty()) {
        diff.reloadAll = true;
        return diff;
    }

    // Items, by identifier; the sections are the same, in the same order.
    auto pathOf = [](const ListModel& model, int index) {
        // Sections lie one after another in the flat list, so the first one that ends past the
        // index holds it. With sections of 2 and 3 items, index 3 is section 1, row 1.
        for (int s = 0; s < model.m_sections.size(); ++s) {
            const Section& section = model.m_sections[s];
            if (index < section.first + section.count)
                return IndexPath{s, index - section.first};
        }
        return IndexPath{};
    };
    QHash<QString, int> oldIndex, newIndex;
    oldIndex.reserve(from.m_keys.size());
    newIndex.reserve(to.m_keys.size());
    for (int i = 0; i < from.m_keys.size(); ++i)
        oldIndex.insert(from.m_keys[i], i);
    QList<int> commonOld, commonNew;
    for (int i = 0; i < to.m_keys.size(); ++i) {
        newIndex.insert(to.m_keys[i], i);
        const auto old = oldIndex.constFind(to.m_keys[i]);
        if (old == oldIndex.cend()) {
            diff.inserted.append(pathOf(to, i));
        } else {
            commonOld.append(*old);
            commonNew.append(i);
        }
    }
    // Needs newIndex complete, so it runs after the loop over the new items.
    for (int i = 0; i < from.m_keys.size(); ++i)
        if (!newIndex.contains(from.m_keys[i]))
            diff.deleted.append(pathOf(from, i));
    // Keeping a longest run gives the fewest moves. Insertions and deletions alone cause none:
    // from x, a, b to a, b the old indices 1, 2 still increase.
    const QSet<int> kept = longestIncreasingRun(commonOld);
    for (int i = 0; i < commonOld.size(); ++i) {
        const IndexPath before = pathOf(from, commonOld[i]);
        const IndexPath after = pathOf(to, commonNew[i]);
        // An item that changes section moves, even when its order among the others holds.
        if (!kept.contains(i) || before.section != after.section)
            diff.moved.append({before, after});
        if (!from.m_items[commonOld[i]].hasEqualModel(to.m_items[commonNew[i]]))
            diff.modified.append({before, after});
    }
    return diff;
}

} // namespace kit
