#pragma once

#include "kit/ui/IndexPath.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace kit {

/// Places the items of a collection view: `prepare` computes every item's frame (in content
/// coordinates, before the view's content inset) for a width and the item counts of each
/// section; the view then asks for frames and the content size.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    virtual void prepare(double width, const QList<int>& itemCounts) = 0;
    virtual QSizeF contentSize() const = 0;
    /// The frame of an item of the last `prepare`; empty for one that does not exist.
    virtual QRectF frameForItem(const IndexPath& path) const = 0;
};

} // namespace kit
