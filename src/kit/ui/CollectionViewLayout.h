#pragma once

#include "kit/ui/IndexPath.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace kit {

/// Places the items of a collection view: `prepare` computes every item's frame (in content
/// coordinates, before the view's content inset) for a width and the item counts of each
/// section; the view then asks for frames and the content size.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    virtual void prepare(double width, const QList<int>& itemCounts) = 0;
    QSizeF contentSize() const { return m_contentSize; }
    /// The frame of an item of the last `prepare`; empty for one that does not exist.
    QRectF frameForItem(const IndexPath& path) const {
        if (path.section < 0 || std::size_t(path.section) >= m_frames.size())
            return {};
        const auto& items = m_frames[std::size_t(path.section)];
        if (path.row < 0 || std::size_t(path.row) >= items.size())
            return {};
        return items[std::size_t(path.row)];
    }

protected:
    /// What `prepare` sets: each section's item frames, and the size they take together.
    std::vector<std::vector<QRectF>> m_frames;
    QSizeF m_contentSize;
};

} // namespace kit
