#pragma once

#include "kit/ui/CollectionViewLayout.h"

/// The app list's flow: items as wide as the view and `itemHeight` high, one under the
/// other, `lineSpacing` apart.
class PellumAppsLayout : public kit::CollectionViewLayout {
public:
    PellumAppsLayout(double itemHeight, double lineSpacing)
        : m_itemHeight(itemHeight), m_lineSpacing(lineSpacing) {}

    void prepare(double width, const QList<int>& itemCounts) override;

private:
    double m_itemHeight;
    double m_lineSpacing;
};
