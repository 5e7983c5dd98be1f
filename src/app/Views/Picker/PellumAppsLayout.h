#pragma once

#include "kit/ui/CollectionViewLayout.h"

#include <vector>

/// The app list's flow: items as wide as the view and `itemHeight` high, one under the
/// other, `lineSpacing` apart.
class PellumAppsLayout : public kit::CollectionViewLayout {
public:
    PellumAppsLayout(double itemHeight, double lineSpacing)
        : m_itemHeight(itemHeight), m_lineSpacing(lineSpacing) {}

    void prepare(double width, const QList<int>& itemCounts) override;
    QSizeF contentSize() const override { return m_contentSize; }
    QRectF frameForItem(const kit::IndexPath& path) const override;

private:
    double m_itemHeight;
    double m_lineSpacing;
    QSizeF m_contentSize;
    std::vector<std::vector<QRectF>> m_frames;
};
