/*
 * Finds the items in a vertical band without testing every frame. Indexing turns each section's
 * frames into two non-decreasing lists, running largest bottoms and smallest tops still to come;
 * the query then bisects the first and stops early on the second. The index must be rebuilt
 * whenever the frames change.
 */
#include "kit/ui/CollectionViewLayout.h"

#include <algorithm>
#include <limits>

namespace kit {

void CollectionViewLayout::indexFrames() {
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    m_bottomsSoFar.assign(m_frames.size(), {});
    m_topsFromHere.assign(m_frames.size(), {});
    for (std::size_t s = 0; s < m_frames.size(); ++s) {
        const auto& frames = m_frames[s];
        auto& bottoms = m_bottomsSoFar[s];
        auto& tops = m_topsFromHere[s];
        bottoms.resize(frames.size());
        tops.resize(frames.size());
        // Leading empty frames keep minus infinity, so the search passes over them; bottoms 50,
        // 40, 90 become 50, 50, 90, which stays sorted for bisecting.
        double bottom = -Infinity;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!frames[i].isEmpty())
                bottom = std::max(bottom, frames[i].bottom());
            bottoms[i] = bottom;
        }
        double top = Infinity;
        for (std::size_t i = frames.size(); i-- > 0;) {
            if (!frames[i].isEmpty())
                top = std::min(top, frames[i].top());
            tops[i] = top;
        }
    }
}

std::vector<IndexPath> CollectionViewLayout::itemsIntersecting(double top, double bottom) const {
    std::vector<IndexPath> found;
    for (std::size_t s = 0; s < m_frames.size() && s < m_bottomsSoFar.size(); ++s) {
        const auto& frames = m_frames[s];
        const auto& bottoms = m_bottomsSoFar[s];
        const auto& tops = m_topsFromHere[s];
        // A section whose item count differs from its index is skipped, keeping the subscripts
        // below in range.
        if (bottoms.size() != frames.size())
            continue;
        // Items before the first whose bottom (or an earlier one's) reaches the band end
        // above it; from the first item after which every top is below the band, none is in.
        auto i =
            std::size_t(std::upper_bound(bottoms.begin(), bottoms.end(), top) - bottoms.begin());
        for (; i < frames.size() && tops[i] < bottom; ++i) {
            const QRectF& frame = frames[i];
            // The running values only bound the range, so each frame is still tested; one merely
            // touching the band's edge is left out.
            if (!frame.isEmpty() && frame.bottom() > top && frame.top() < bottom)
                found.push_back({int(s), int(i)});
        }
    }
    return found;
}

} // namespace kit
