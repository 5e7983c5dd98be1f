/*
 * Packs items of differing block spans into a vertical grid by first fit. blockSizeFitting derives
 * a block size from a width, while prepare reads the stored block size and delegate, so both must
 * be set before it runs. One occupancy grid serves all sections, and each prepare rebuilds the
 * frames and content size from scratch.
 */
#include "kit/ui/QuiltLayout.h"

#include <algorithm>
#include <cmath>

namespace kit {

QSizeF QuiltLayout::blockSizeFitting(double width, double margin, double minimumWidth,
                                     double aspect) {
    const double room = width - margin;
    // Past this check the room holds at least one minimum width, so columns is 1 or more and the
    // division below is never by zero.
    if (minimumWidth <= 0 || room < minimumWidth)
        return QSizeF(0, 0);
    // Width 320, margin 20 and minimum 90 leave 300 of room: 3.33 rounds down to 3 columns, each
    // widened to 100.
    const double columns = std::floor(room / minimumWidth);
    const double blockWidth = room / columns;
    return QSizeF(blockWidth, blockWidth * aspect);
}

void QuiltLayout::prepare(double width, const QList<int>& itemCounts) {
    m_frames.assign(itemCounts.size(), {});
    const double blockWidth = m_blockSize.width();
    const double blockHeight = m_blockSize.height();
    if (blockWidth <= 0 || blockHeight <= 0) {
        m_columns = 1;
        m_contentSize = QSizeF(width, 0);
        // Items still get an empty frame each, so m_frames keeps one entry per item even without a
        // usable block size.
        for (int s = 0; s < itemCounts.size(); ++s)
            m_frames[s].assign(std::max(0, itemCounts[s]), QRectF());
        return;
    }
    m_columns = std::max(1, static_cast<int>(std::floor(width / blockWidth)));
    // Width 375 with 100-point blocks gives 3 columns and 37.5 on each side. A block wider than
    // the view makes this negative and overhangs both edges equally.
    const double left = (width - m_columns * blockWidth) / 2.0;

    // The blocks taken, row after row of m_columns (one allocation for the grid, not one per
    // row).
    std::vector<char> taken;
    const auto rows = [&] { return int(taken.size()) / m_columns; };
    const auto at = [&](int row, int column) -> char& {
        return taken[size_t(row) * size_t(m_columns) + size_t(column)];
    };
    int firstOpenRow = 0; // rows above are full
    auto isFree = [&](int row, int column, const QSize& span) {
        for (int r = row; r < row + span.height(); ++r) {
            // Rows not yet allocated hold nothing, so the rest of the span is free.
            if (r >= rows())
                return true;
            for (int c = column; c < column + span.width(); ++c)
                if (at(r, c))
                    return false;
        }
        return true;
    };
    int usedRows = 0;
    for (int s = 0; s < itemCounts.size(); ++s) {
        m_frames[s].reserve(size_t(std::max(0, itemCounts[s])));
        for (int i = 0; i < itemCounts[s]; ++i) {
            const IndexPath path{s, i};
            QSize span = m_delegate.blockSpan ? m_delegate.blockSpan(path) : QSize(1, 1);
            // The search below ends only because the span is never wider than the grid: the first
            // unallocated row then always fits it.
            span = QSize(std::clamp(span.width(), 1, m_columns), std::max(1, span.height()));
            int row = firstOpenRow;
            int column = 0;
            for (;; ++row) {
                bool placed = false;
                for (column = 0; column + span.width() <= m_columns; ++column)
                    if (isFree(row, column, span)) {
                        placed = true;
                        break;
                    }
                if (placed)
                    break;
            }
            if (rows() < row + span.height())
                taken.resize(size_t(row + span.height()) * size_t(m_columns), 0);
            for (int r = row; r < row + span.height(); ++r)
                for (int c = column; c < column + span.width(); ++c)
                    at(r, c) = 1;
            // With 3 columns and spans 2x1, 2x1, 1x1, the third item goes back to row 0, column 2.
            // Row 0 is then full and later searches start at row 1.
            while (firstOpenRow < rows()) {
                bool full = true;
                for (int c = 0; c < m_columns && full; ++c)
                    full = at(firstOpenRow, c);
                if (!full)
                    break;
                ++firstOpenRow;
            }
            // A later item may fill a gap higher up, so the maximum is kept.
            usedRows = std::max(usedRows, row + span.height());
            QRectF frame(left + column * blockWidth, row * blockHeight, span.width() * blockWidth,
                         span.height() * blockHeight);
            // Insets shrink only the frame; the item's blocks stay taken in full.
            if (m_delegate.insets)
                frame = frame.marginsRemoved(m_delegate.insets(path));
            m_frames[s].push_back(frame);
        }
    }
    m_contentSize = QSizeF(width, usedRows * blockHeight);
}

} // namespace kit
