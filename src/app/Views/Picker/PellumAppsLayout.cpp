#include "Views/Picker/PellumAppsLayout.h"

void PellumAppsLayout::prepare(double width, const QList<int>& itemCounts) {
    m_frames.assign(std::size_t(itemCounts.size()), {});
    double y = 0;
    bool first = true;
    for (qsizetype section = 0; section < itemCounts.size(); ++section) {
        for (int item = 0; item < itemCounts.at(section); ++item) {
            if (!first)
                y += m_lineSpacing;
            first = false;
            m_frames[std::size_t(section)].push_back(QRectF(0, y, width, m_itemHeight));
            y += m_itemHeight;
        }
    }
    m_contentSize = QSizeF(width, y);
}

QRectF PellumAppsLayout::frameForItem(const kit::IndexPath& path) const {
    if (path.section < 0 || std::size_t(path.section) >= m_frames.size())
        return {};
    const auto& items = m_frames[std::size_t(path.section)];
    if (path.row < 0 || std::size_t(path.row) >= items.size())
        return {};
    return items[std::size_t(path.row)];
}
