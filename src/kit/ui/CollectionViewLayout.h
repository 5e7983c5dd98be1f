#pragma once

#include "kit/ui/IndexPath.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace kit {

/// Places the items of a collection view: `prepare` computes every item's frame (in content
/// coordinates, before the view's content inset) for a width and the item counts of each
/// section; the view then asks for frames and the content size, and for the items in a part
/// of the content (`itemsIntersecting`, after `indexFrames`), which takes time in proportion
/// to the items found, not to all items, when the frames go down the content in list order.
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

    /// Makes the index `itemsIntersecting` reads; the view calls it after every `prepare`.
    void indexFrames();
    /// The items whose frames (not empty) intersect the band of the content from `top` to
    /// `bottom`, section by section in list order.
    std::vector<IndexPath> itemsIntersecting(double top, double bottom) const;

protected:
    /// What `prepare` sets: each section's item frames, and the size they take together.
    std::vector<std::vector<QRectF>> m_frames;
    QSizeF m_contentSize;

private:
    /// Per section: the largest bottom of the items up to each one, and the smallest top of
    /// the items from each one on (empty frames count as neither).
    std::vector<std::vector<double>> m_bottomsSoFar;
    std::vector<std::vector<double>> m_topsFromHere;
};

} // namespace kit
