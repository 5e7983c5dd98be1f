/*
 * Stacks the items of all sections in one column and records their frames and the total size.
 */
#include "Views/Picker/PellumAppsLayout.h"

void PellumAppsLayout::prepare(double width, const QList<int>& itemCounts) {
    m_frames.assign(std::size_t(itemCounts.size()), {});
    double y = 0;
    bool first = true;
    for (qsizetype section = 0; section < itemCounts.size(); ++section) {
        for (int item = 0; item < itemCounts.at(section); ++item) {
            // The gap precedes each item but the very first, even across sections: three items 100
            // high, 1 apart, start at 0, 101 and 202, and the content ends at 302.
            if (!first)
                y += m_lineSpacing;
            first = false;
            m_frames[std::size_t(section)].push_back(QRectF(0, y, width, m_itemHeight));
            y += m_itemHeight;
        }
    }
    m_contentSize = QSizeF(width, y);
}
