#pragma once

#include "kit/ui/CollectionViewLayout.h"

#include <QMarginsF>
#include <QSize>

#include <functional>

namespace kit {

/// A block grid that scrolls vertically: the width holds as many columns of blocks as fit
/// (at least one), centred; each item covers a rectangle of blocks (its span, from the
/// delegate; 1 x 1 by default) and is placed, in list order, at the first position (rows from
/// the top, each row from the left) where all its blocks are free. An item's frame is its
/// blocks' rectangle shrunk by its insets. Sections follow one another in the same grid.
/// Every item is placed ahead of time.
class QuiltLayout : public CollectionViewLayout {
public:
    struct Delegate {
        /// Blocks an item covers (columns x rows); none for 1 x 1.
        std::function<QSize(const IndexPath&)> blockSpan;
        /// Space an item leaves inside its blocks; none for no insets.
        std::function<QMarginsF(const IndexPath&)> insets;
    };

    void setBlockSize(const QSizeF& size) { m_blockSize = size; }
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    /// The block for a width: the width less `margin` divided into the largest number of
    /// equal columns that are each at least `minimumWidth` wide; the height is the width
    /// times `aspect`. 0 x 0 when not even one column fits.
    static QSizeF blockSizeFitting(double width, double margin, double minimumWidth, double aspect);

    int numberOfColumns() const { return m_columns; }

    void prepare(double width, const QList<int>& itemCounts) override;

private:
    QSizeF m_blockSize{100, 100};
    Delegate m_delegate;
    int m_columns = 1;
};

} // namespace kit
