#pragma once

#include "kit/ui/IndexPath.h"
#include "kit/ui/ListModel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QMarginsF>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kit {

class CollectionView;
class CollectionViewCell;
class CollectionViewLayout;
class RefreshControl;

/// Answers what a collection view shows.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView* view) {
        Q_UNUSED(view);
        return 1;
    }
    virtual int numberOfItems(CollectionView* view, int section) = 0;
    /// A cell for the item, usually from `dequeueReusableCell`, filled with the item's model.
    virtual CollectionViewCell* cellForItem(CollectionView* view, const IndexPath& path) = 0;
};

/// Hears touches on a collection view's items.
class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual bool shouldHighlightItem(CollectionView* view, const IndexPath& path) {
        Q_UNUSED(view);
        Q_UNUSED(path);
        return true;
    }
    virtual void didHighlightItem(CollectionView* view, const IndexPath& path) {
        Q_UNUSED(view);
        Q_UNUSED(path);
    }
    virtual void didUnhighlightItem(CollectionView* view, const IndexPath& path) {
        Q_UNUSED(view);
        Q_UNUSED(path);
    }
    virtual bool shouldSelectItem(CollectionView* view, const IndexPath& path) {
        Q_UNUSED(view);
        Q_UNUSED(path);
        return true;
    }
    virtual void didSelectItem(CollectionView* view, const IndexPath& path) {
        Q_UNUSED(view);
        Q_UNUSED(path);
    }
};

/// A scrolling view of items placed by a layout and drawn by reusable cells. Only the items
/// in view (and a screen's height around it) have cells; the others' cells go back to a
/// queue per cell identifier. The view asks its data source for counts and cells when it
/// reloads, and takes changes as batch updates in the form of a `ListDiff`: items then move,
/// fade in and fade out over `UpdateDuration` through `Animation` (at once when instant).
///
/// A press on an item highlights it; releasing it there selects it (one selection at a
/// time); dragging scrolls instead. Dragging, the wheel or the touchpad pull the content
/// past its top, where a `RefreshControl` may wait. The data source and delegate are not
/// owned and must outlive the view or be cleared. Main thread only.
class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(double contentOffsetY READ contentOffsetY WRITE setContentOffsetNow)
public:
    static constexpr double UpdateDuration = 0.3; ///< seconds
    /// Scrolling counts as fast while the content moved at least this many viewport heights a
    /// second over the last `FastScrollWindowMs`, in `FastScrollMinimumMoves` moves or more,
    /// a move counting for one viewport height at most (a jump, such as a key's to the end,
    /// is no fling): a tile then shows for a frame or two.
    static constexpr double FastScrollScreensPerSecond = 20;
    static constexpr int FastScrollWindowMs = 100;
    static constexpr int FastScrollMinimumMoves = 3;

    /// `layout` is owned by the view.
    explicit CollectionView(std::unique_ptr<CollectionViewLayout> layout,
                            QWidget* parent = nullptr);
    ~CollectionView() override;

    void setDataSource(CollectionViewDataSource* dataSource);
    void setDelegate(CollectionViewDelegate* delegate);

    CollectionViewLayout* collectionViewLayout() const { return m_layout.get(); }
    /// Replaces the layout and relays at once.
    void setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout);

    /// Cells for an identifier come from this factory.
    void registerCell(const QString& cellIdentifier, std::function<CollectionViewCell*()> factory);
    /// A cell of that identifier: from the reuse queue (after its `prepareForReuse`) or new.
    /// Null (logged) for an identifier that has no factory.
    CollectionViewCell* dequeueReusableCell(const QString& cellIdentifier, const IndexPath& path);

    /// Forgets every cell and asks the data source again; the selection is cleared.
    void reloadData();
    /// Applies changes the data source already shows. A reload takes their place when the
    /// diff asks for one, when the view showed no items, or when the counts do not add up
    /// (logged). An update without changes relays the items. Not `animated`, everything lands
    /// at once. `completion` runs on the main queue when the animations end (finished false
    /// when one was cut short).
    void performBatchUpdates(const ListDiff& updates,
                             std::function<void(bool finished)> completion = {},
                             bool animated = true);
    /// Computes the layout again; items move to their new frames at once.
    void invalidateLayout();

    int numberOfItems(int section) const;

    /// Space around the content, in points.
    QMarginsF contentInset() const { return m_contentInset; }
    void setContentInset(const QMarginsF& inset);
    /// The layout's content size (without insets).
    QSizeF contentSize() const;
    /// How far the content is scrolled: 0 at the top; below 0 while pulled past it.
    double contentOffsetY() const { return m_offset; }
    void setContentOffsetY(double offset, bool animated);
    /// The largest offset a scroll can reach.
    double maximumContentOffsetY() const;
    /// Whether the content is scrolling fast now (see `FastScrollScreensPerSecond`); when it
    /// slows down or stops, `fastScrollingEnded` follows. A data source can hold back work
    /// for the cells it fills meanwhile (loading their images) until then.
    bool isScrollingFast() const { return m_scrollingFast; }

    /// The item's frame in content coordinates (empty for an unknown item).
    QRectF frameForItem(const IndexPath& path) const;
    /// The item's frame in the viewport now.
    QRect visualRectForItem(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForItemAt(const QPoint& viewportPoint) const;
    /// The cell that shows the item now; null when it has none.
    CollectionViewCell* cellForItem(const IndexPath& path) const;
    QList<CollectionViewCell*> visibleCells() const;
    /// Every cell the view holds for an item now: those in view and those in the band around.
    QList<CollectionViewCell*> preparedCells() const;
    QList<IndexPath> indexPathsForVisibleItems() const;

    std::optional<IndexPath> indexPathForSelectedItem() const { return m_selected; }
    void selectItem(const IndexPath& path);
    void deselectItem(const IndexPath& path, bool animated);

    /// Cells made by the factories so far (reuse keeps this low; for tests).
    int createdCellCount() const { return m_createdCells; }
    /// Reloads and batch updates so far (for tests).
    int reloadCount() const { return m_reloads; }
    int batchUpdateCount() const { return m_batchUpdates; }

    /// The view's background (none: clear, the default).
    void setBackgroundColor(const std::optional<QColor>& color);

signals:
    /// Batch updates started, with the changes they apply.
    void batchUpdatesStarted(const kit::ListDiff& updates);
    /// The animations of batch updates ended.
    void batchUpdatesFinished();
    void contentOffsetChanged(double offset);
    /// Scrolling was fast and is not any more.
    void fastScrollingEnded();

protected:
    /// Called for every cell the view puts in place, after the data source filled it.
    virtual void configureCell(CollectionViewCell* cell, const IndexPath& path) {
        Q_UNUSED(cell);
        Q_UNUSED(path);
    }

    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class RefreshControl;

    void setContentOffsetNow(double offset);
    void prepareLayout();
    double topInset() const;
    QRect viewportRect(const QRectF& contentFrame) const;
    void updateScrollBar();
    /// Adds cells for items that came into view, recycles those far out of it, and puts the
    /// others at their frames.
    void layoutCells(bool animated);
    CollectionViewCell* makeCell(const IndexPath& path);
    void recycle(CollectionViewCell* cell);
    void clearCells();
    bool inView(const QRectF& contentFrame) const;
    /// The items `inView`, found through the layout's index.
    std::vector<IndexPath> itemsInView() const;
    void setHighlightedPath(std::optional<IndexPath> path);
    /// The pull of a drag or of wheel events is over: a refresh starts when it went far
    /// enough, and the content settles.
    void endPull(double pulled);
    void refreshingChanged(bool refreshing);
    void placeRefreshControl();
    void settle();
    /// Notes a move of the content by `distance` points and updates `isScrollingFast`.
    void noteScroll(double distance);
    void updateFastScrolling();

    std::unique_ptr<CollectionViewLayout> m_layout;
    CollectionViewDataSource* m_dataSource = nullptr;
    CollectionViewDelegate* m_delegate = nullptr;
    QHash<QString, std::function<CollectionViewCell*()>> m_factories;
    QHash<QString, QList<CollectionViewCell*>> m_reuseQueue;
    std::map<IndexPath, CollectionViewCell*> m_cells;
    QList<QPointer<CollectionViewCell>> m_leaving; // fading out during batch updates
    QList<int> m_counts;
    QMarginsF m_contentInset;
    double m_offset = 0;
    bool m_syncingScrollBar = false;
    int m_createdCells = 0;
    int m_reloads = 0;
    int m_batchUpdates = 0;
    int m_updatesRunning = 0;

    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_highlighted;
    std::optional<IndexPath> m_pressed;
    QPoint m_pressPoint;
    double m_pressOffset = 0;
    bool m_dragging = false;
    bool m_mouseDown = false;
    double m_wheelPull = 0;
    class QTimer* m_wheelTimer = nullptr;

    struct Move {
        qint64 atMs;
        double distance;
    };
    QElapsedTimer m_scrollClock;
    std::deque<Move> m_recentMoves; ///< within the last FastScrollWindowMs
    bool m_scrollingFast = false;
    class QTimer* m_fastScrollTimer = nullptr;

    QPointer<RefreshControl> m_refreshControl;
};

} // namespace kit
