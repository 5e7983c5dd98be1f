/*
 * Shows a list model as a vertical stack of row widgets in a scroll area, each widget painting a
 * node that a registered factory made. Nodes are made and measured on the main thread for direct
 * reloads and on a worker for the async calls; install() then swaps them in for the old rows. Rows
 * sit in one flat vector in model order, so an index path is translated by counting the rows of
 * the sections before it. Positions follow from measured heights in restack(), and placeRows()
 * turns them and the scroll value into widget geometry. A generation number shared with running
 * builds decides whether their result may still be shown. Presses on rows and on the room below
 * share one drag record, which separates scrolling from selecting.
 */
#include "kit/ui/NodeTable.h"

#include "kit/core/CpuPool.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/ui/ScrollIndicator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>

namespace kit {

namespace {
constexpr int DragThreshold = 8; ///< pixels a press moves before it scrolls
} // namespace

/// The view of one row: draws the row's nodes and passes presses to the table.
class NodeTable::RowView : public QWidget {
public:
    // While the row is in the table, its Row entry owns the node and the view only borrows it;
    // retire() reverses that.
    RowView(NodeTable* table, CellNode* node, QWidget* parent)
        : QWidget(parent), m_table(table), m_node(node) {}
    // ~QWidget would delete the children as well, but only after the member m_retired had already
    // been destroyed. Deleting a child takes it out of children(), which is what ends the loop.
    ~RowView() override {
        // The controls, timers and animations the node put on the view may call into it
        // until they are gone: they go first, the node after them.
        while (!children().isEmpty())
            delete children().constFirst();
    }

    CellNode* node() const { return m_node; }
    /// The row left the table: the view draws and reports nothing more, and keeps the
    /// node alive for as long as the view itself lives.
    void retire(std::unique_ptr<CellNode> node) {
        // A null m_node is the mark of a retired view: painting and all three mouse handlers test
        // it first.
        m_node = nullptr;
        m_retired = std::move(node);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_node)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_node->draw(painter);
    }
    // The event stays accepted, so it does not travel on to the table's own mousePressEvent(),
    // which would start the drag afresh without a row.
    void mousePressEvent(QMouseEvent* event) override {
        if (m_node && event->button() == Qt::LeftButton)
            m_table->pressRow(this, event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_node)
            m_table->dragTo(event->globalPosition().toPoint());
    }
    // The widget that took the press gets the release even when the pointer has left it, hence the
    // test against the view's own rectangle.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_node && event->button() == Qt::LeftButton)
            m_table->releaseRow(this, rect().contains(event->position().toPoint()));
    }

private:
    NodeTable* m_table;
    CellNode* m_node;
    std::unique_ptr<CellNode> m_retired;
};

/// Shared with running builds, read only on the main thread; it dies with the table.
struct NodeTable::BuildState {
    // A plain pointer is enough: the table holds the only lasting reference to this state, so a
    // successful lock on the main thread means that the table still exists.
    NodeTable* table = nullptr;
    // Raised by each whole reload and each async build. If a build takes number 5 and reloadData()
    // then raises it to 6, the build finds 6 instead of 5 and is dropped.
    quint64 generation = 0;
};

NodeTable::NodeTable(QWidget* parent)
    : QAbstractScrollArea(parent), m_build(std::make_shared<BuildState>(BuildState{this, 0})) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // Rows are as wide as the table: no scroll bar takes their right edge.
    ScrollIndicator::attach(this);
}

NodeTable::~NodeTable() {
    // A build still running on a worker finds its state gone and drops its rows.
    m_build.reset();
    // Moves each node into its view. The views are deleted with the viewport after this body, when
    // m_rows is already gone; without this step the nodes would die before the controls that use
    // them.
    clearRows();
}

// A second factory for the same identifier replaces the first. Builds already started keep the
// copy of the table of factories that they took.
void NodeTable::registerCell(const QString& cellIdentifier, CellNodeFactory factory) {
    m_factories.insert(cellIdentifier, std::move(factory));
}

void NodeTable::setBackgroundColor(const std::optional<QColor>& color) {
    m_background = color;
    QPalette palette = viewport()->palette();
    if (color) {
        palette.setColor(QPalette::Window, *color);
        palette.setColor(QPalette::Base, *color);
    }
    viewport()->setPalette(palette);
    // Without a colour the palette keeps its earlier entries; switching the fill off is what makes
    // the table see-through.
    viewport()->setAutoFillBackground(color.has_value());
    viewport()->update();
}

// Never returns null: an unknown identifier, an empty factory, a null result or a caught exception
// each give a plain CellNode. One bad item thus costs only its own row, and the rows stay in step
// with the model's items.
std::unique_ptr<CellNode> NodeTable::makeRow(const QHash<QString, CellNodeFactory>& factories,
                                             const ListItem& item) {
    const auto factory = factories.constFind(item.cellIdentifier);
    std::unique_ptr<CellNode> node;
    if (factory != factories.constEnd() && *factory) {
        try {
            node = (*factory)(item);
        } catch (const std::exception& error) {
            Log::error(QStringLiteral("Node table: the row \"%1\" failed to build: %2")
                           .arg(item.cellIdentifier, QString::fromUtf8(error.what())));
        }
    }
    return node ? std::move(node) : std::make_unique<CellNode>();
}

// Static, and given everything it needs as arguments, so that a worker can run it without touching
// the table. Returns one measured node per item, in item order.
std::vector<std::unique_ptr<CellNode>>
NodeTable::makeRows(const QHash<QString, CellNodeFactory>& factories, const ListModel& model,
                    qreal width) {
    std::vector<std::unique_ptr<CellNode>> nodes;
    nodes.reserve(model.items().size());
    for (const auto& item : model.items()) {
        nodes.push_back(makeRow(factories, item));
        nodes.back()->measureAndLayout({width, CellNode::UnboundedHeight});
    }
    return nodes;
}

qreal NodeTable::rowWidth() const {
    return viewport()->width();
}

void NodeTable::reloadData(const ListModel& model) {
    // Makes any build still running out of date, so that it cannot replace the rows shown here.
    ++m_build->generation;
    const qreal width = rowWidth();
    install(model, makeRows(m_factories, model, width), width);
}

ListDiff NodeTable::setModel(const ListModel& model) {
    ListDiff diff = ListModel::diff(m_model, model);
    // With repeated identifiers in either model, an empty diff does not prove that the rows match
    // their items, so the rows are made again.
    if (diff.hasChanges() || model.hasDuplicateIdentifiers() || m_model.hasDuplicateIdentifiers())
        reloadData(model);
    else
        m_model = model;
    return diff;
}

void NodeTable::buildAsync(std::function<ListModel()> makeModel) {
    const quint64 generation = ++m_build->generation;
    // Weak, so that a running build does not keep the state alive: a strong reference would still
    // be there after the table's end, with a dangling table pointer in it.
    std::weak_ptr<BuildState> state = m_build;
    // Factories and width are copied here, on the main thread, because the worker must not read
    // the table's members.
    const QHash<QString, CellNodeFactory> factories = m_factories;
    const qreal width = rowWidth();
    CpuPool::start([=, makeModel = std::move(makeModel)] {
        auto model = std::make_shared<ListModel>();
        // A vector of unique pointers cannot be copied, but a shared pointer to it can, which
        // keeps the closure below copyable.
        auto nodes = std::make_shared<std::vector<std::unique_ptr<CellNode>>>();
        try {
            *model = makeModel ? makeModel() : ListModel();
            *nodes = makeRows(factories, *model, width);
        } catch (const std::exception& error) {
            Log::error(QStringLiteral("Node table: building rows failed: %1")
                           .arg(QString::fromUtf8(error.what())));
            // After a failure nothing is handed over: the old rows stay and built() is not
            // emitted.
            return;
        }
        main::async([state, generation, model, nodes, width] {
            const auto alive = state.lock();
            // The check and the use run in one go on the main thread, where the table also lives,
            // so it cannot go away between them.
            if (!alive || alive->generation != generation)
                return; // the table is gone or shows something newer
            alive->table->install(*model, std::move(*nodes), width);
            emit alive->table->built();
        });
    });
}

void NodeTable::setModelAsync(std::function<ListModel()> makeModel,
                              std::function<void(const ListDiff&)> done) {
    const quint64 generation = ++m_build->generation;
    std::weak_ptr<BuildState> state = m_build;
    const QHash<QString, CellNodeFactory> factories = m_factories;
    // The diff is taken on the worker against this copy, not against m_model, which the main
    // thread may change meanwhile.
    const ListModel shown = m_model;
    const qreal width = rowWidth();
    CpuPool::start([=, makeModel = std::move(makeModel), done = std::move(done)] {
        auto model = std::make_shared<ListModel>();
        auto nodes = std::make_shared<std::vector<std::unique_ptr<CellNode>>>();
        ListDiff diff;
        bool reload = false;
        try {
            *model = makeModel ? makeModel() : ListModel();
            diff = ListModel::diff(shown, *model);
            reload = diff.hasChanges() || model->hasDuplicateIdentifiers() ||
                     shown.hasDuplicateIdentifiers();
            // When nothing changed, no rows are made at all and only the model is handed over.
            if (reload)
                *nodes = makeRows(factories, *model, width);
        } catch (const std::exception& error) {
            Log::error(QStringLiteral("Node table: building rows failed: %1")
                           .arg(QString::fromUtf8(error.what())));
            return;
        }
        main::async([state, generation, model, nodes, width, diff, reload, done] {
            const auto alive = state.lock();
            if (!alive || alive->generation != generation)
                return; // the table is gone or shows something newer
            // No reload came in between (it would have moved the generation on): the shown
            // rows are still those the diff was taken from.
            if (reload) {
                alive->table->install(*model, std::move(*nodes), width);
                emit alive->table->built();
            } else {
                // The rows stay, but later calls such as reloadRows() must read the new items.
                alive->table->m_model = *model;
            }
            if (done)
                done(diff);
        });
    });
}

void NodeTable::install(const ListModel& model, std::vector<std::unique_ptr<CellNode>> nodes,
                        qreal measuredWidth) {
    // The old rows are retired before the new model is stored, so paths are never looked up in the
    // new model against old rows.
    clearRows();
    m_model = model;
    ++m_reloads;
    m_createdRows += int(nodes.size());
    const qreal width = rowWidth();
    for (auto& node : nodes) {
        // The table may have been resized while a worker measured: rows measured at 320 are
        // measured again if it is now 400 wide. Adding 1 to both sides is needed because
        // qFuzzyCompare() does not work against zero.
        if (!qFuzzyCompare(measuredWidth + 1, width + 1))
            node->measureAndLayout({width, CellNode::UnboundedHeight});
        Row row;
        row.view = new RowView(this, node.get(), viewport());
        node->m_view = row.view;
        row.node = std::move(node);
        m_rows.push_back(std::move(row));
    }
    m_measuredWidth = width;
    restack();
    // Runs after restack(), so each view already has its final geometry when it is shown and its
    // node hears didLoad() and viewDidLayout().
    for (auto& row : m_rows) {
        row.view->show();
        row.node->didLoad(row.view);
        row.node->viewDidLayout(row.view);
    }
}

void NodeTable::clearRows() {
    for (auto& row : m_rows)
        retire(row);
    m_rows.clear();
}

void NodeTable::retire(Row& row) {
    // The view goes later: a delegate may reload from inside the row view's own mouse
    // handler, a screen from a control's signal on the row. Until then the view holds the
    // node, which the row's controls and animations still reach.
    row.node->m_view = nullptr;
    // Hidden at once, as the deletion waits for the event loop and the old view would otherwise
    // show among its replacements.
    row.view->hide();
    row.view->retire(std::move(row.node));
    row.view->deleteLater();
    row.view = nullptr;
}

// Turns a path into an index in m_rows: with sections of 3 and 2 rows, section 1, row 1 gives 1 +
// 3 = 4. Gives -1 for a path outside the model or beyond the rows that exist.
int NodeTable::flatIndex(const IndexPath& path) const {
    if (!m_model.contains(path))
        return -1;
    int index = path.row;
    for (int section = 0; section < path.section; ++section)
        index += m_model.numberOfRows(section);
    return index < int(m_rows.size()) ? index : -1;
}

void NodeTable::reloadRows(const QList<IndexPath>& paths) {
    const qreal width = rowWidth();
    for (const auto& path : paths) {
        const int index = flatIndex(path);
        if (index < 0)
            continue;
        Row& row = m_rows[size_t(index)];
        auto node = makeRow(m_factories, m_model.item(path));
        ++m_createdRows;
        node->measureAndLayout({width, CellNode::UnboundedHeight});
        // The replacement is made and measured first. From here the entry has neither node nor
        // view until both are set again below.
        retire(row);
        row.view = new RowView(this, node.get(), viewport());
        node->m_view = row.view;
        row.node = std::move(node);
        row.view->show();
        row.node->didLoad(row.view);
    }
    restack();
    // A second pass, because a row's final place is known only once all new heights have been
    // stacked.
    for (const auto& path : paths)
        if (const int index = flatIndex(path); index >= 0)
            m_rows[size_t(index)].node->viewDidLayout(m_rows[size_t(index)].view);
}

// Keeps nodes and views, unlike reloadRows(). The rows below move too when a height changes, so
// everything is stacked again; only the listed rows hear of a new layout.
void NodeTable::relayoutRows(const QList<IndexPath>& paths) {
    const qreal width = rowWidth();
    for (const auto& path : paths)
        if (const int index = flatIndex(path); index >= 0)
            m_rows[size_t(index)].node->measureAndLayout({width, CellNode::UnboundedHeight});
    restack();
    for (const auto& path : paths)
        if (const int index = flatIndex(path); index >= 0) {
            Row& row = m_rows[size_t(index)];
            row.node->viewDidLayout(row.view);
            row.view->update();
        }
}

// Must run after any change of a row's height. Heights of 44, 60 and 44 give tops of 0, 44 and 104
// and a content height of 148. The tops come first, since the scroll range is worked out from the
// last one; the range comes before the placing, since it may clamp the scroll value.
void NodeTable::restack() {
    qreal y = 0;
    for (auto& row : m_rows) {
        row.y = y;
        y += row.node->calculatedSize().height();
    }
    updateScrollBar();
    placeRows();
    for (auto& row : m_rows)
        row.view->update();
}

void NodeTable::placeRows() {
    const int offset = verticalScrollBar()->value();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        QSizeF size = row.node->calculatedSize();
        const qreal top = row.y - offset;
        // Stretches only the view: in a viewport 600 high, a last row of height 44 whose top is at
        // 500 gets 100. Its measured size, and with it the scroll range, stays as it was.
        if (i + 1 == m_rows.size() && row.node->extendsToTableBottom())
            size.setHeight(std::max(size.height(), viewport()->height() - top));
        // toAlignedRect() rounds outwards, so fractional heights make neighbours overlap by a
        // pixel rather than leave a gap.
        row.view->setGeometry(QRectF(QPointF(0, top), size).toAlignedRect());
    }
}

void NodeTable::updateScrollBar() {
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(20);
    // Rounded up so that the last fraction of a pixel can be reached: content of 148.2 on a page
    // of 100 gives a maximum of 49. Content shorter than the page gives 0, so nothing scrolls.
    verticalScrollBar()->setRange(0, std::max(0, qCeil(contentHeight()) - page));
}

CellNode* NodeTable::nodeForRow(const IndexPath& path) const {
    const int index = flatIndex(path);
    return index < 0 ? nullptr : m_rows[size_t(index)].node.get();
}

QRectF NodeTable::rectForRow(const IndexPath& path) const {
    const int index = flatIndex(path);
    if (index < 0)
        return {};
    const Row& row = m_rows[size_t(index)];
    return {QPointF(0, row.y), row.node->calculatedSize()};
}

std::optional<IndexPath> NodeTable::indexPathForRowAt(const QPoint& viewportPoint) const {
    const qreal y = viewportPoint.y() + verticalScrollBar()->value();
    int index = 0;
    for (int section = 0; section < m_model.numberOfSections(); ++section)
        for (int r = 0; r < m_model.numberOfRows(section); ++r, ++index) {
            if (index >= int(m_rows.size()))
                return std::nullopt;
            const Row& row = m_rows[size_t(index)];
            // The lower edge is excluded, so a point on the border of two rows belongs to the
            // lower one.
            if (y >= row.y && y < row.y + row.node->calculatedSize().height())
                return IndexPath{section, r};
        }
    return std::nullopt;
}

qreal NodeTable::contentHeight() const {
    return m_rows.empty() ? 0 : m_rows.back().y + m_rows.back().node->calculatedSize().height();
}

// The scroll bar clamps the value to its range, so a position past the end stops at the end.
void NodeTable::setContentOffsetY(qreal y) {
    verticalScrollBar()->setValue(qRound(y));
}

qreal NodeTable::contentOffsetY() const {
    return verticalScrollBar()->value();
}

void NodeTable::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const qreal width = rowWidth();
    // m_measuredWidth starts at -1, which no real width matches, so the first resize always
    // measures.
    if (!qFuzzyCompare(m_measuredWidth + 1, width + 1)) {
        for (auto& row : m_rows)
            row.node->measureAndLayout({width, CellNode::UnboundedHeight});
        m_measuredWidth = width;
        restack();
        for (auto& row : m_rows)
            row.node->viewDidLayout(row.view);
    } else {
        // A new height alone leaves the measurements valid but changes the scroll range and the
        // stretch of the last row.
        restack();
    }
}

// Places the rows from the scroll bar's value itself, so the deltas are not needed.
void NodeTable::scrollContentsBy(int, int) {
    placeRows();
}

std::optional<IndexPath> NodeTable::indexPathForView(const QWidget* view) const {
    int index = 0;
    for (int section = 0; section < m_model.numberOfSections(); ++section)
        for (int r = 0; r < m_model.numberOfRows(section); ++r, ++index)
            if (index < int(m_rows.size()) && m_rows[size_t(index)].view == view)
                return IndexPath{section, r};
    return std::nullopt;
}

void NodeTable::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Lets other buttons pass on to the parent widget.
        event->ignore();
        return;
    }
    startDrag(event->globalPosition().toPoint());
}

void NodeTable::mouseMoveEvent(QMouseEvent* event) {
    dragTo(event->globalPosition().toPoint());
}

void NodeTable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_drag.reset();
}

void NodeTable::startDrag(const QPoint& globalPoint) {
    m_drag = Drag{globalPoint, verticalScrollBar()->value(), false, nullptr};
}

// Follows the press from its start: pressed at y 300 with offset 100 and moved to 280, dy is -20
// and the offset becomes 120. Once scrolling, the drag stays so, even if the pointer returns to
// within the threshold.
void NodeTable::dragTo(const QPoint& globalPoint) {
    if (!m_drag)
        return;
    const int dy = globalPoint.y() - m_drag->start.y();
    if (!m_drag->scrolling && std::abs(dy) >= DragThreshold) {
        // The press becomes a drag: the row it started on is no longer pressed.
        m_drag->scrolling = true;
        // The row may have been reloaded during the press: the QPointer turns null once its view
        // is deleted, and node() is null from the moment the view is retired.
        if (m_drag->row && m_drag->row->node() && m_drag->row->node()->isHighlighted()) {
            m_drag->row->node()->setHighlighted(false);
            m_drag->row->update();
        }
    }
    if (m_drag->scrolling)
        verticalScrollBar()->setValue(m_drag->startOffset - dy);
}

void NodeTable::pressRow(RowView* view, const QPoint& globalPoint) {
    startDrag(globalPoint);
    // Set before the delegate is asked, so a press on a row that may not be highlighted can still
    // scroll.
    m_drag->row = view;
    const auto path = indexPathForView(view);
    if (!path || !m_delegate || !m_delegate->shouldHighlightRow(this, *path))
        return;
    view->node()->setHighlighted(true);
    view->update();
}

void NodeTable::releaseRow(RowView* view, bool inside) {
    const bool dragged = m_drag && m_drag->scrolling;
    m_drag.reset();
    CellNode* node = view->node();
    // The highlight is the record of an accepted press: a row that was refused it, or lost it to a
    // drag, is not selected.
    if (dragged || !node->isHighlighted())
        return;
    node->setHighlighted(false);
    view->update();
    // The delegate comes last, because it may reload the table and so retire this view; nothing
    // here uses the view or its node afterwards.
    const auto path = indexPathForView(view);
    if (inside && path && m_delegate)
        m_delegate->didSelectRow(this, *path);
}

} // namespace kit
