/*
 * Shows a grid of sections and rows by keeping cells just for the items within one viewport height
 * of what is visible. The data source gives item counts and cells, the layout turns the counts and
 * a width into frames, and `viewportRect` maps those frames to pixels using `m_offset` and
 * `topInset()`. Scrolling by drag, wheel, key or bar goes through `setContentOffsetY`, and
 * `layoutCells` then recycles cells that left the band and makes those that entered it. `m_counts`
 * is a snapshot that `reloadData` and `performBatchUpdates` renew, so a change in the data shows
 * after one of them is called.
 */
#include "kit/ui/CollectionView.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/CollectionViewCell.h"
#include "kit/ui/CollectionViewLayout.h"
#include "kit/ui/RefreshControl.h"
#include "kit/ui/ScrollIndicator.h"
#include "kit/ui/ViewAlpha.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kit {

namespace {

constexpr int DragThreshold = 8;       ///< pixels a press moves before it scrolls
constexpr double PullResistance = 0.5; ///< content moves this much per point pulled
constexpr double WheelStep = 40;       ///< points per wheel notch
constexpr int WheelPullEndMs = 250;    ///< a wheel pull ends after this pause

/// Sets a view's alpha at once, also inside an animation block.
void setAlphaNow(QWidget* view, double value) {
    Animation::animate(0, [&] { setAlpha(view, value); });
}

} // namespace

CollectionView::CollectionView(std::unique_ptr<CollectionViewLayout> layout, QWidget* parent)
    : QAbstractScrollArea(parent), m_layout(std::move(layout)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Items keep the view's whole width: no scroll bar takes their right edge.
    ScrollIndicator::attach(this);
    viewport()->setAutoFillBackground(false);
    m_wheelTimer = new QTimer(this);
    m_wheelTimer->setSingleShot(true);
    m_wheelTimer->setInterval(WheelPullEndMs);
    // No wheel event came for the interval, so the pull counts as over. `m_wheelPull` holds raw
    // wheel travel, while `endPull` takes the distance the content moved, hence the factor. The
    // travel is zeroed first so that the next wheel event starts a new pull.
    connect(m_wheelTimer, &QTimer::timeout, this, [this] {
        const double pulled = m_wheelPull * PullResistance;
        m_wheelPull = 0;
        endPull(pulled);
    });
    m_scrollClock.start();
    m_fastScrollTimer = new QTimer(this);
    m_fastScrollTimer->setSingleShot(true);
    connect(m_fastScrollTimer, &QTimer::timeout, this, &CollectionView::updateFastScrolling);
}

CollectionView::~CollectionView() = default;

void CollectionView::setBackgroundColor(const std::optional<QColor>& color) {
    viewport()->setAutoFillBackground(color.has_value());
    if (color) {
        QPalette colours = viewport()->palette();
        colours.setColor(viewport()->backgroundRole(), *color);
        viewport()->setPalette(colours);
    }
    viewport()->update();
}

// Keeps the bare pointer and loads nothing: the old counts and cells stay until `reloadData` or a
// batch update.
void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    m_dataSource = dataSource;
}

void CollectionView::setDelegate(CollectionViewDelegate* delegate) {
    m_delegate = delegate;
}

// A null layout is ignored and the current one stays. The new layout is prepared at once from the
// counts of the last load, and the existing cells move to its frames without animation.
void CollectionView::setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout) {
    if (!layout)
        return;
    m_layout = std::move(layout);
    invalidateLayout();
}

void CollectionView::registerCell(const QString& cellIdentifier,
                                  std::function<CollectionViewCell*()> factory) {
    m_factories.insert(cellIdentifier, std::move(factory));
}

// Meant to be called from the data source's `cellForItem`. It takes the most recently recycled
// cell of this identifier, skipping null entries, and makes a new one just when the queue has
// none. The result is null when no factory is registered or the factory returns null.
CollectionViewCell* CollectionView::dequeueReusableCell(const QString& cellIdentifier,
                                                        const IndexPath& path) {
    Q_UNUSED(path);
    auto& queue = m_reuseQueue[cellIdentifier];
    while (!queue.isEmpty()) {
        CollectionViewCell* cell = queue.takeLast();
        if (!cell)
            continue;
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = m_factories.constFind(cellIdentifier);
    if (factory == m_factories.cend() || !*factory) {
        Log::error(
            QStringLiteral("CollectionView: no cell registered for \"%1\"").arg(cellIdentifier));
        return nullptr;
    }
    CollectionViewCell* cell = (*factory)();
    if (!cell)
        return nullptr;
    ++m_createdCells;
    // `recycle` files the cell under this identifier; a cell without one is deleted there instead
    // of kept.
    cell->m_reuseIdentifier = cellIdentifier;
    cell->setParent(viewport());
    cell->hide();
    return cell;
}

// Answers from the counts of the last load or batch update, not from the data source; a section
// out of range has 0 items.
int CollectionView::numberOfItems(int section) const {
    return section >= 0 && section < m_counts.size() ? m_counts[section] : 0;
}

QSizeF CollectionView::contentSize() const {
    return m_layout ? m_layout->contentSize() : QSizeF();
}

// The room above the first item. It grows by the refresh control's height while refreshing, so a
// change of the refreshing state moves the drawn content unless `m_offset` shifts by the same
// amount, as `refreshingChanged` does.
double CollectionView::topInset() const {
    return m_contentInset.top() +
           (m_refreshControl && m_refreshControl->isRefreshing() ? RefreshControl::Height : 0);
}

// The lowest scroll position, never negative. With no insets, 1000 points of content in a
// 600-pixel viewport give 400; content of 300 points gives 0, so it does not scroll.
double CollectionView::maximumContentOffsetY() const {
    return std::max(0.0, topInset() + contentSize().height() + m_contentInset.bottom() -
                             viewport()->height());
}

void CollectionView::setContentInset(const QMarginsF& inset) {
    m_contentInset = inset;
    invalidateLayout();
}

void CollectionView::prepareLayout() {
    if (!m_layout)
        return;
    // The layout works in content coordinates without the side insets; `viewportRect` adds the
    // left one back. The frames are indexed after the layout is prepared because they depend on
    // this width and these counts.
    m_layout->prepare(
        std::max(0.0, viewport()->width() - m_contentInset.left() - m_contentInset.right()),
        m_counts);
    m_layout->indexFrames();
}

std::vector<IndexPath> CollectionView::itemsInView() const {
    if (!m_layout)
        return {};
    // The band `inView` takes, in content coordinates, a point wider for the rounding.
    const double margin = viewport()->height();
    const double top = m_offset - topInset() - margin - 1;
    // With a 600-pixel viewport, no inset and offset 0, `top` is -601 and the band ends at 1201.
    // The layout narrows the candidates, then `inView` drops those that the extra point let in, so
    // this list and `layoutCells` agree on which items keep a cell.
    std::vector<IndexPath> paths =
        m_layout->itemsIntersecting(top, top + viewport()->height() + 2 * margin + 2);
    std::erase_if(paths, [this](const IndexPath& path) { return !inView(frameForItem(path)); });
    return paths;
}

QRectF CollectionView::frameForItem(const IndexPath& path) const {
    return m_layout ? m_layout->frameForItem(path) : QRectF();
}

QRect CollectionView::viewportRect(const QRectF& frame) const {
    const double left = frame.left() + m_contentInset.left();
    const double top = frame.top() + topInset() - m_offset;
    // Edges rounded alike, so neighbouring items leave no gaps.
    const int x = static_cast<int>(std::lround(left));
    const int y = static_cast<int>(std::lround(top));
    // The size comes from the rounded edges, not from the rounded width. An item at 10.4 that is
    // 10.4 wide gets x 10 and width 11, since its right edge at 20.8 rounds to 21, which is where
    // the next item starts.
    return QRect(x, y, static_cast<int>(std::lround(left + frame.width())) - x,
                 static_cast<int>(std::lround(top + frame.height())) - y);
}

QRect CollectionView::visualRectForItem(const IndexPath& path) const {
    return viewportRect(frameForItem(path));
}

// True for a frame that touches the viewport or the screenful above or below it, so cells are
// ready before they scroll in. An empty frame is never in view, so an item without a size gets no
// cell.
bool CollectionView::inView(const QRectF& frame) const {
    if (frame.isEmpty())
        return false;
    const int margin = viewport()->height();
    return viewportRect(frame).intersects(viewport()->rect().adjusted(0, -margin, 0, margin));
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(const QPoint& point) const {
    if (!m_layout)
        return std::nullopt;
    // The reverse of `viewportRect`: a viewport y back to a content y. The search reaches a point
    // to either side because drawn edges are rounded; the pixel rectangle then decides.
    const double y = point.y() + m_offset - topInset();
    for (const IndexPath& path : m_layout->itemsIntersecting(y - 1, y + 1))
        if (visualRectForItem(path).contains(point))
            return path;
    return std::nullopt;
}

CollectionViewCell* CollectionView::cellForItem(const IndexPath& path) const {
    const auto it = m_cells.find(path);
    return it == m_cells.end() ? nullptr : it->second;
}

// `m_cells` also holds cells prepared outside the viewport, so they are filtered by what is on
// screen. `preparedCells` returns the unfiltered set.
QList<CollectionViewCell*> CollectionView::visibleCells() const {
    QList<CollectionViewCell*> cells;
    for (const auto& [path, cell] : m_cells)
        if (visualRectForItem(path).intersects(viewport()->rect()))
            cells.append(cell);
    return cells;
}

QList<CollectionViewCell*> CollectionView::preparedCells() const {
    QList<CollectionViewCell*> cells;
    cells.reserve(qsizetype(m_cells.size()));
    for (const auto& [path, cell] : m_cells)
        cells.append(cell);
    return cells;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    QList<IndexPath> paths;
    for (const auto& [path, cell] : m_cells)
        if (visualRectForItem(path).intersects(viewport()->rect()))
            paths.append(path);
    return paths;
}

// Starts over from the data source: highlight, cells and selection are dropped, and the counts are
// read anew. The highlight goes first, while its cell is still in `m_cells` and the delegate can
// be told; the selection is dropped without telling the delegate.
void CollectionView::reloadData() {
    ++m_reloads;
    setHighlightedPath(std::nullopt);
    clearCells();
    m_selected.reset();
    m_counts.clear();
    if (m_dataSource) {
        const int sections = std::max(0, m_dataSource->numberOfSections(this));
        for (int s = 0; s < sections; ++s)
            m_counts.append(std::max(0, m_dataSource->numberOfItems(this, s)));
    }
    prepareLayout();
    // Pulls the position back when the content got shorter, but keeps a pull past the top. With a
    // maximum of 400, an offset of 900 becomes 400, while -30 stays -30.
    m_offset = std::clamp(m_offset, std::min(0.0, m_offset), maximumContentOffsetY());
    updateScrollBar();
    layoutCells(false);
}

void CollectionView::invalidateLayout() {
    prepareLayout();
    updateScrollBar();
    layoutCells(false);
}

// Moves the shown cells from the old counts to the new ones. The data source must already report
// the new state, since its counts are read here and compared with `m_counts`. In `updates`,
// deleted rows and the `from` paths are old positions; inserted rows and the `to` paths are new
// ones. An update that does not add up becomes a full reload.
void CollectionView::performBatchUpdates(const ListDiff& updates,
                                         std::function<void(bool)> completion, bool animated) {
    QList<int> counts;
    if (m_dataSource) {
        const int sections = std::max(0, m_dataSource->numberOfSections(this));
        for (int s = 0; s < sections; ++s)
            counts.append(std::max(0, m_dataSource->numberOfItems(this, s)));
    }
    const int oldTotal = std::accumulate(m_counts.begin(), m_counts.end(), 0);

    // The counts must add up: what was there, less what went, plus what came. The rows that
    // went and came are kept sorted per section: an update's cost follows its changes and the
    // rows on screen, not the size of the grid.
    bool consistent = !updates.reloadAll && oldTotal > 0 && counts.size() == m_counts.size();
    std::vector<std::vector<int>> gone(m_counts.size()), came(m_counts.size());
    auto validOld = [&](const IndexPath& p) {
        return p.section >= 0 && p.section < m_counts.size() && p.row >= 0 &&
               p.row < m_counts[p.section];
    };
    auto validNew = [&](const IndexPath& p) {
        return p.section >= 0 && p.section < counts.size() && p.row >= 0 &&
               p.row < counts[p.section];
    };
    if (consistent) {
        for (const IndexPath& p : updates.deleted) {
            consistent = consistent && validOld(p);
            // Pushed just while everything so far is valid, because the section is used as an
            // index here.
            if (consistent)
                gone[p.section].push_back(p.row);
        }
        for (const auto& move : updates.moved) {
            consistent = consistent && validOld(move.from) && validNew(move.to);
            if (consistent) {
                gone[move.from.section].push_back(move.from.row);
                came[move.to.section].push_back(move.to.row);
            }
        }
        for (const IndexPath& p : updates.inserted) {
            consistent = consistent && validNew(p);
            if (consistent)
                came[p.section].push_back(p.row);
        }
        for (const auto& change : updates.modified)
            consistent = consistent && validOld(change.from) && validNew(change.to);
        // Each row goes and comes at most once.
        for (auto* rows : {&gone, &came})
            for (auto& section : *rows) {
                std::sort(section.begin(), section.end());
                consistent = consistent &&
                             std::adjacent_find(section.begin(), section.end()) == section.end();
            }
        // The rows that stay must be equally many on both sides: 5 rows with one deleted and two
        // inserted must now be 6, as 5 - 1 = 6 - 2.
        for (int s = 0; consistent && s < counts.size(); ++s)
            consistent = m_counts[s] - int(gone[s].size()) == counts[s] - int(came[s].size());
    }
    if (!consistent) {
        // A requested reload or a first fill is expected and is not logged; a mismatch is.
        if (!updates.reloadAll && oldTotal > 0)
            Log::error(QStringLiteral("CollectionView: batch updates that do not match the "
                                      "data source; reloading"));
        reloadData();
        // Handed to the main queue instead of being called from inside this method.
        if (completion)
            main::async([completion = std::move(completion)] { completion(true); });
        return;
    }

    // Counted and announced just for updates that are not turned into a reload. At the signal, the
    // counts and cells are still the old ones.
    ++m_batchUpdates;
    emit batchUpdatesStarted(updates);

    // Where an old item stands now: moved as given; any other keeps its place in order among
    // the rows that neither went nor came.
    std::map<IndexPath, IndexPath> moved;
    for (const auto& move : updates.moved)
        moved[move.from] = move.to;
    const auto contains = [](const std::vector<int>& sorted, int row) {
        return std::binary_search(sorted.begin(), sorted.end(), row);
    };
    // Gives an old path's new place, or nothing when the item was deleted. Say row 1 goes and new
    // rows 0 and 3 come. Old row 2 has one gone row before it, so it is staying row 1; new row 0
    // pushes it to 2, and new row 3 lies beyond, so the result is 2. Old row 3 goes 2, 3, then 4.
    // This needs `gone` and `came` sorted.
    const auto newPathOf = [&](const IndexPath& old) -> std::optional<IndexPath> {
        if (const auto it = moved.find(old); it != moved.end())
            return it->second;
        const auto& went = gone[old.section];
        if (contains(went, old.row))
            return std::nullopt;
        // The how-manieth staying row it is, and the row of that place among the new ones.
        int row = old.row - int(std::lower_bound(went.begin(), went.end(), old.row) - went.begin());
        for (int arrived : came[old.section]) {
            if (arrived > row)
                break;
            ++row;
        }
        return IndexPath{old.section, row};
    };
    // Both lists are sorted for the binary searches below. `modified` holds old paths and is
    // looked up by old path; `inserted` holds new paths.
    std::vector<IndexPath> modified;
    for (const auto& change : updates.modified)
        modified.push_back(change.from);
    std::sort(modified.begin(), modified.end());
    std::vector<IndexPath> inserted(updates.inserted.begin(), updates.inserted.end());
    std::sort(inserted.begin(), inserted.end());

    setHighlightedPath(std::nullopt);
    // The selection follows its item to the new place and is cleared when the item was deleted.
    if (m_selected)
        m_selected = newPathOf(*m_selected);

    std::map<IndexPath, CollectionViewCell*> oldCells;
    // The old cells are set aside under their old paths, so that `m_cells` can be filled with new
    // paths without the two kinds mixing.
    oldCells.swap(m_cells);
    m_counts = counts;
    prepareLayout();
    // Content that got shorter than the scroll position pulls it back at once; the cells'
    // moves carry the content there.
    if (m_offset > maximumContentOffsetY())
        m_offset = maximumContentOffsetY();
    updateScrollBar();
    placeRefreshControl();

    // While this is above 0, `layoutCells` places cells through the animation system, since a move
    // may be under way.
    ++m_updatesRunning;
    Animation::animate(
        animated ? UpdateDuration : 0,
        [&] {
            for (const auto& [oldPath, cell] : oldCells) {
                const auto now = newPathOf(oldPath);
                if (!now) {
                    // The cell has no path any more but must stay visible while it fades, so
                    // `m_leaving` holds it until the completion, or a reload, recycles it.
                    m_leaving.append(cell);
                    setAlpha(cell, 0);
                    continue;
                }
                const IndexPath path = *now;
                const QRect from = cell->geometry();
                CollectionViewCell* shown = cell;
                if (std::binary_search(modified.begin(), modified.end(), oldPath)) {
                    // A changed item gets its cell filled anew where the old one stood.
                    recycle(cell);
                    shown = m_dataSource ? m_dataSource->cellForItem(this, path) : nullptr;
                    if (!shown)
                        continue;
                    shown->setParent(viewport());
                    shown->setHighlighted(false);
                    shown->setSelected(m_selected == path);
                    configureCell(shown, path);
                    // A zero duration sets the start position at once, although this runs inside
                    // the update's animation; the move below then begins where the old cell stood.
                    Animation::animate(0, [&] { shown->setGeometry(from); });
                    shown->show();
                }
                // Entered even when the new place is out of view, so that the cell can be seen
                // moving there; a later `layoutCells` recycles it.
                m_cells[path] = shown;
                Animation::setProperty(shown, "geometry", visualRectForItem(path));
            }
            // Items now in view that have no cell: new ones fade in, the others appear.
            for (const IndexPath& path : itemsInView()) {
                if (m_cells.count(path))
                    continue;
                CollectionViewCell* cell = makeCell(path);
                // `makeCell` has already put the cell at its final place. An inserted item starts
                // transparent and fades in there; one that merely came into view shows at once.
                if (cell && std::binary_search(inserted.begin(), inserted.end(), path)) {
                    setAlphaNow(cell, 0);
                    setAlpha(cell, 1);
                }
            }
        },
        [self = QPointer<CollectionView>(this), completion = std::move(completion)](bool finished) {
            // The view may be gone by the time the animation ends. The caller's completion still
            // runs then; just the work on the view is skipped.
            if (self) {
                for (const auto& cell : std::exchange(self->m_leaving, {}))
                    if (cell)
                        self->recycle(cell);
                // With overlapping updates, the last one to finish does the final pass, which
                // recycles cells that moved out of view.
                if (--self->m_updatesRunning == 0)
                    self->layoutCells(false);
                emit self->batchUpdatesFinished();
            }
            if (completion)
                completion(finished);
        });
}

// Gets a cell from the data source and makes it the one for `path`, replacing any entry there, so
// callers check `m_cells` first. A null cell leaves the item without an entry, and the next layout
// pass asks again.
CollectionViewCell* CollectionView::makeCell(const IndexPath& path) {
    if (!m_dataSource)
        return nullptr;
    CollectionViewCell* cell = m_dataSource->cellForItem(this, path);
    if (!cell)
        return nullptr;
    // The data source may return a cell that did not come from `dequeueReusableCell` and so has
    // another parent.
    if (cell->parentWidget() != viewport())
        cell->setParent(viewport());
    m_cells[path] = cell;
    if (cell->isHighlighted())
        cell->setHighlighted(false);
    cell->setSelected(m_selected == path);
    configureCell(cell, path);
    // Placed with zero duration, as this can run inside a batch update's animation: a reused cell
    // would otherwise slide in from its former place.
    Animation::animate(0, [&] { cell->setGeometry(visualRectForItem(path)); });
    cell->show();
    return cell;
}

// Hides a cell and resets its alpha, highlight and selection before it is queued for reuse. It
// does not touch `m_cells`; callers remove the entry themselves.
void CollectionView::recycle(CollectionViewCell* cell) {
    if (!cell)
        return;
    cell->hide();
    // A cell recycled during a fade can differ from 1 in its set alpha or just in the one shown,
    // so both are checked.
    if (alpha(cell) != 1 || presentedAlpha(cell) != 1)
        setAlphaNow(cell, 1);
    if (cell->isHighlighted())
        cell->setHighlighted(false);
    if (cell->isSelected())
        cell->setSelected(false);
    if (cell->m_reuseIdentifier.isEmpty()) {
        cell->deleteLater();
        return;
    }
    auto& queue = m_reuseQueue[cell->m_reuseIdentifier];
    // A cell must be queued once at most: a second entry would hand the same cell to two items.
    if (!queue.contains(cell))
        queue.append(cell);
}

void CollectionView::clearCells() {
    for (const auto& [path, cell] : m_cells)
        recycle(cell);
    m_cells.clear();
    // Cells still fading out from a batch update are taken back as well, so none of them lingers
    // over the reloaded content.
    for (const auto& cell : std::exchange(m_leaving, {}))
        if (cell)
            recycle(cell);
}

// Brings the cells in line with the current offset and layout. Cells out of the band are recycled
// before new ones are made, so one pass can reuse at one end what left at the other.
void CollectionView::layoutCells(bool animated) {
    Q_UNUSED(animated);
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (!inView(frameForItem(it->first))) {
            recycle(it->second);
            it = m_cells.erase(it);
        } else {
            const QRect frame = visualRectForItem(it->first);
            if (m_updatesRunning > 0) {
                // Also stops an update's move that a scroll overtakes.
                Animation::animate(0,
                                   [&] { Animation::setProperty(it->second, "geometry", frame); });
            } else {
                // Only batch updates move cells over time: none is moving now.
                it->second->setGeometry(frame);
            }
            ++it;
        }
    }
    for (const IndexPath& path : itemsInView())
        if (!m_cells.count(path))
            makeCell(path);
    placeRefreshControl();
}

// Keeps the control's bottom edge at the top of the content. Idle, with no inset and an offset of
// -30, that edge is at 30, so 30 pixels of it show; while refreshing, at offset 0, it shows whole.
void CollectionView::placeRefreshControl() {
    if (!m_refreshControl)
        return;
    const int top = static_cast<int>(std::lround(topInset() - m_offset));
    m_refreshControl->setGeometry(0, top - static_cast<int>(RefreshControl::Height),
                                  viewport()->width(), static_cast<int>(RefreshControl::Height));
    m_refreshControl->setPullDistance(std::max(0.0, -m_offset));
    m_refreshControl->raise();
}

void CollectionView::updateScrollBar() {
    // Changing the bar makes it call `scrollContentsBy`, which would write the bar's value back as
    // the offset. That would round 120.4 to 120 and turn a pull of -30 into 0, so the flag makes
    // it return early.
    m_syncingScrollBar = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::ceil(maximumContentOffsetY())));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(static_cast<int>(WheelStep));
    bar->setValue(static_cast<int>(std::lround(std::max(0.0, m_offset))));
    m_syncingScrollBar = false;
}

// Both forms set the `contentOffsetY` property, the plain one with zero duration. The offset is
// not clamped here: callers pass a negative one on purpose for a pull.
void CollectionView::setContentOffsetY(double offset, bool animated) {
    if (animated)
        Animation::animate(UpdateDuration,
                           [&] { Animation::setProperty(this, "contentOffsetY", offset); });
    else
        Animation::animate(0, [&] { Animation::setProperty(this, "contentOffsetY", offset); });
}

// Applies one step of scrolling. The distance is noted before `m_offset` changes, and the signal
// comes last, when the cells already stand at the new position.
void CollectionView::setContentOffsetNow(double offset) {
    if (offset == m_offset)
        return;
    noteScroll(std::abs(offset - m_offset));
    m_offset = offset;
    updateScrollBar();
    layoutCells(false);
    emit contentOffsetChanged(offset);
}

void CollectionView::noteScroll(double distance) {
    m_recentMoves.push_back({m_scrollClock.elapsed(), distance});
    updateFastScrolling();
}

// Decides from the moves of the last `FastScrollWindowMs` whether the view scrolls fast. It runs
// on each noted move and from the timer, which lets the state end when no more moves arrive.
void CollectionView::updateFastScrolling() {
    const qint64 now = m_scrollClock.elapsed();
    while (!m_recentMoves.empty() && now - m_recentMoves.front().atMs > FastScrollWindowMs)
        m_recentMoves.pop_front();
    // A move counts for a screen at most: a fling moves less from frame to frame.
    const double screen = viewport()->height();
    double moved = 0;
    for (const Move& move : m_recentMoves)
        moved += std::min(move.distance, screen);
    // The speed limit turned into a distance for the window: 3 screens per second, 600 pixels and
    // 200 ms, for instance, would need 360. The minimum number of moves and the cap per move keep
    // one long jump from counting as much as steady scrolling.
    const double fastDistance = FastScrollScreensPerSecond * screen * FastScrollWindowMs / 1000.0;
    const bool fast = screen > 0 && m_recentMoves.size() >= std::size_t(FastScrollMinimumMoves) &&
                      moved >= fastDistance;
    if (fast) // looked at again once these moves are out of the window
        m_fastScrollTimer->start(FastScrollWindowMs);
    // Just a change of state goes further, and just the end of fast scrolling is signalled.
    if (fast == m_scrollingFast)
        return;
    m_scrollingFast = fast;
    if (!fast) {
        m_fastScrollTimer->stop();
        emit fastScrollingEnded();
    }
}

void CollectionView::scrollContentsBy(int, int) {
    if (m_syncingScrollBar)
        return;
    // Reached when the bar itself is moved. The bar's absolute value is taken instead of the
    // deltas, and `layoutCells` places the cells, so the viewport's contents are not shifted here.
    setContentOffsetY(verticalScrollBar()->value(), false);
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    prepareLayout();
    // A taller viewport or a shorter layout can leave the offset past the new end. It is set
    // directly, as the two calls below bring the bar and cells up to date.
    if (m_offset > maximumContentOffsetY())
        m_offset = maximumContentOffsetY();
    updateScrollBar();
    layoutCells(false);
}

// Moves the highlight, or removes it for no path. The old one is cleared in `m_highlighted` before
// the delegate hears of it, so the delegate already finds it gone. When the delegate refuses the
// new path, nothing is highlighted.
void CollectionView::setHighlightedPath(std::optional<IndexPath> path) {
    if (path == m_highlighted)
        return;
    if (m_highlighted) {
        const IndexPath old = *std::exchange(m_highlighted, std::nullopt);
        if (CollectionViewCell* cell = cellForItem(old))
            cell->setHighlighted(false);
        if (m_delegate)
            m_delegate->didUnhighlightItem(this, old);
    }
    if (path && (!m_delegate || m_delegate->shouldHighlightItem(this, *path))) {
        m_highlighted = path;
        if (CollectionViewCell* cell = cellForItem(*path))
            cell->setHighlighted(true);
        if (m_delegate)
            m_delegate->didHighlightItem(this, *path);
    }
}

// One item at most is selected. The path is kept even when the item has no cell now, and
// `makeCell` marks the cell when it appears. The delegate is not told here; `mouseReleaseEvent`
// does that for a tap.
void CollectionView::selectItem(const IndexPath& path) {
    if (m_selected && *m_selected != path)
        if (CollectionViewCell* cell = cellForItem(*m_selected))
            cell->setSelected(false);
    m_selected = path;
    if (CollectionViewCell* cell = cellForItem(path))
        cell->setSelected(true);
}

void CollectionView::deselectItem(const IndexPath& path, bool animated) {
    Q_UNUSED(animated);
    if (m_selected != path)
        return;
    m_selected.reset();
    if (CollectionViewCell* cell = cellForItem(path))
        cell->setSelected(false);
}

void CollectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseDown = true;
    m_dragging = false;
    m_pressPoint = event->position().toPoint();
    // The drag is computed from this offset and the press point, not from move to move, so
    // rounding does not add up.
    m_pressOffset = m_offset;
    m_pressed = indexPathForItemAt(m_pressPoint);
    setHighlightedPath(m_pressed);
    event->accept();
}

void CollectionView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_mouseDown)
        return;
    const int dy = event->position().toPoint().y() - m_pressPoint.y();
    // From here on the press is a scroll until release, even if the pointer comes back to where it
    // started; it can no longer select an item.
    if (!m_dragging && std::abs(dy) >= DragThreshold) {
        m_dragging = true;
        setHighlightedPath(std::nullopt);
    }
    if (!m_dragging) {
        // A press that leaves its item loses the highlight, and gets it back on return.
        const auto here = indexPathForItemAt(event->position().toPoint());
        setHighlightedPath(here == m_pressed ? m_pressed : std::nullopt);
        return;
    }
    double offset = m_pressOffset - dy;
    // With a press at offset 0, pulling down 40 pixels gives -40, drawn as -20. There is no such
    // give at the bottom, where the offset stops at the maximum.
    if (offset < 0)
        offset *= PullResistance; // the content resists a pull past its top
    offset = std::min(offset, maximumContentOffsetY());
    setContentOffsetY(offset, false);
}

void CollectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_mouseDown || event->button() != Qt::LeftButton)
        return;
    m_mouseDown = false;
    if (m_dragging) {
        m_dragging = false;
        // The offset already includes the resistance, so it is passed on as it is; a drag that
        // ends below the top passes 0 and just settles.
        endPull(std::max(0.0, -m_offset));
        return;
    }
    // The press is taken out and the highlight removed before the delegate is called. A tap
    // selects when it ends on the item where it began, and the selection is in place by the time
    // `didSelectItem` runs.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    setHighlightedPath(std::nullopt);
    const auto here = indexPathForItemAt(event->position().toPoint());
    if (pressed && here == pressed &&
        (!m_delegate || m_delegate->shouldSelectItem(this, *pressed))) {
        selectItem(*pressed);
        if (m_delegate)
            m_delegate->didSelectItem(this, *pressed);
    }
}

void CollectionView::wheelEvent(QWheelEvent* event) {
    double delta = 0;
    // Pixel deltas are used when the device gives them. Otherwise 120 angle units are one notch: a
    // delta of 240 scrolls 80 points.
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta().y();
    else
        delta = event->angleDelta().y() / 120.0 * WheelStep;
    event->accept();
    // A pull starts by scrolling up at the top and then takes in movement both ways until its
    // travel is back to 0. Two notches up give a travel of 80 and an offset of -40; one notch down
    // brings it back to -20.
    const bool pulling = m_wheelPull > 0 || (delta > 0 && m_offset <= 0);
    if (pulling && m_refreshControl && !m_refreshControl->isRefreshing()) {
        m_wheelPull = std::max(0.0, m_wheelPull + delta);
        const double pulled = m_wheelPull * PullResistance;
        setContentOffsetY(-pulled, false);
        // Far enough: the refresh starts without waiting for the wheel to stop. The travel and the
        // timer are cleared first, so the same pull cannot end a second time.
        if (pulled >= RefreshControl::TriggerDistance) {
            m_wheelPull = 0;
            m_wheelTimer->stop();
            endPull(pulled);
        } else if (event->phase() == Qt::ScrollEnd) {
            m_wheelPull = 0;
            m_wheelTimer->stop();
            endPull(pulled);
        } else {
            // Starts the pause over. Ordinary mouse wheels report no end of scrolling, so the
            // timeout ends their pulls.
            m_wheelTimer->start();
        }
        return;
    }
    // An event with no vertical movement, such as a sideways scroll, leaves the offset alone.
    if (delta == 0)
        return;
    setContentOffsetY(std::clamp(m_offset - delta, 0.0, maximumContentOffsetY()), false);
}

void CollectionView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Refresh) ||
        (event->key() == Qt::Key_R && event->modifiers() == Qt::ControlModifier)) {
        // With no control, or while it is already refreshing, the key falls through to the switch
        // below, whose default hands it to the base class.
        if (m_refreshControl && !m_refreshControl->isRefreshing()) {
            m_refreshControl->trigger();
            event->accept();
            return;
        }
    }
    double target = m_offset;
    switch (event->key()) {
    case Qt::Key_Up:
        target -= WheelStep;
        break;
    case Qt::Key_Down:
        target += WheelStep;
        break;
    case Qt::Key_PageUp:
        target -= viewport()->height();
        break;
    case Qt::Key_PageDown:
        target += viewport()->height();
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = maximumContentOffsetY();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    setContentOffsetY(std::clamp(target, 0.0, maximumContentOffsetY()), false);
}

// Ends a drag or wheel pull. `pulled` is the distance the content moved, after the resistance, the
// same measure as `TriggerDistance`.
void CollectionView::endPull(double pulled) {
    if (m_refreshControl && !m_refreshControl->isRefreshing() &&
        pulled >= RefreshControl::TriggerDistance)
        m_refreshControl->trigger(); // settles through refreshingChanged
    else
        settle();
}

// Slides an offset outside the content back to the nearest valid one: -20 goes to 0.
void CollectionView::settle() {
    const double target = std::clamp(m_offset, 0.0, maximumContentOffsetY());
    if (target != m_offset)
        setContentOffsetY(target, true);
    else
        layoutCells(false);
}

// Expects the control's `isRefreshing()` to have changed already, since `topInset()` reads it. If
// the height were 60, a pull at -40 becomes 20, which draws the content in the same place, then
// slides to 0 to show the control whole. At 300 the offset becomes 360 and nothing visibly moves.
// When refreshing ends at 0, it becomes -60 and slides back to 0.
void CollectionView::refreshingChanged(bool refreshing) {
    // The room above the content opens or closes: the content first stays where it is drawn,
    // then slides to show the control (or to close its room) unless it is scrolled away.
    const double shift = RefreshControl::Height;
    const double before = m_offset;
    const double kept = refreshing ? before + shift : before - shift;
    const double target =
        refreshing && before <= 0 ? 0.0 : std::clamp(kept, 0.0, maximumContentOffsetY());
    Animation::animate(0, [&] { Animation::setProperty(this, "contentOffsetY", kept); });
    updateScrollBar();
    if (target != kept)
        setContentOffsetY(target, true);
}

} // namespace kit
