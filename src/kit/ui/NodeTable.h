#pragma once

#include "kit/ui/CellNode.h"
#include "kit/ui/IndexPath.h"
#include "kit/ui/ListModel.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class NodeTable;

/// Makes the row of a list item from the item's model. May run on a worker thread: it must
/// touch nothing but the item it is given (and read-only, thread-safe services).
using CellNodeFactory = std::function<std::unique_ptr<CellNode>(const ListItem& item)>;

/// Hears touches on a node table's rows.
class NodeTableDelegate {
public:
    virtual ~NodeTableDelegate() = default;
    /// Whether a press highlights the row (and a release on it selects it). Default: no.
    virtual bool shouldHighlightRow(NodeTable* table, const IndexPath& path) {
        Q_UNUSED(table);
        Q_UNUSED(path);
        return false;
    }
    virtual void didSelectRow(NodeTable* table, const IndexPath& path) {
        Q_UNUSED(table);
        Q_UNUSED(path);
    }
};

/// A vertically scrolling table of rows, one per item of a `ListModel`, each made by the
/// factory registered for the item's cell identifier (an item without one gets an empty
/// row) and sized by the row itself for the table's width. Rows are stacked in model order,
/// section by section, without separators.
///
/// Updates: `reloadData` makes every row again; `setModel` compares the new model with the
/// shown one and reloads in full when anything changed (or when identifiers repeat, so that
/// identities cannot be followed), else keeps the rows; `reloadRows` makes chosen rows again
/// and `relayoutRows` measures chosen rows again. `buildAsync` makes the model and its rows
/// on a worker and hands them to the table asynchronously; `setModelAsync` does the same for
/// `setModel`, making rows only when the model changed. A result is dropped when the table
/// is gone or a newer reload came first.
///
/// A press on a row highlights it (when the delegate allows) and releasing it there selects
/// it; dragging the rows (or the room below them) scrolls instead, as do the wheel and the
/// keys.
///
/// The delegate is not owned and must outlive the table or be cleared. Main thread only
/// (but for the work `buildAsync` sends to its worker).
class NodeTable : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NodeTable(QWidget* parent = nullptr);
    ~NodeTable() override;

    void registerCell(const QString& cellIdentifier, CellNodeFactory factory);
    void setDelegate(NodeTableDelegate* delegate) { m_delegate = delegate; }

    /// The colour behind the rows; none: see-through.
    void setBackgroundColor(const std::optional<QColor>& color);

    const ListModel& model() const { return m_model; }
    int numberOfRows(int section) const { return m_model.numberOfRows(section); }

    /// Shows `model`, making and measuring every row now.
    void reloadData(const ListModel& model);
    /// Shows `model`: a whole reload when the diff from the shown model has any change or
    /// cannot follow identities; otherwise the rows stay and only the items are replaced.
    /// Returns the diff.
    ListDiff setModel(const ListModel& model);
    /// Makes the rows at these paths again from the shown model's items.
    void reloadRows(const QList<IndexPath>& paths);
    /// Measures and lays out the rows at these paths again (their nodes changed).
    void relayoutRows(const QList<IndexPath>& paths);

    /// Runs `makeModel` on a worker, makes and measures its rows there at the table's
    /// present width, then shows them with a whole reload on the main thread (signal
    /// `built`). Dropped when the table is destroyed or reloaded before the hand-over.
    void buildAsync(std::function<ListModel()> makeModel);
    /// `setModel` with the model made on a worker: there it is compared with the model
    /// shown now, and only when anything changed (or identities cannot be followed) are its
    /// rows made and measured there, to replace the shown ones with a whole reload (signal
    /// `built`); otherwise the rows stay and only the items are replaced. `done` then hears
    /// the diff on the main thread. Dropped, `done` unheard, like `buildAsync`.
    void setModelAsync(std::function<ListModel()> makeModel,
                       std::function<void(const ListDiff&)> done = {});

    /// The row at a path; null when there is none.
    CellNode* nodeForRow(const IndexPath& path) const;
    /// The row's frame in content coordinates (empty for an unknown row).
    QRectF rectForRow(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForRowAt(const QPoint& viewportPoint) const;
    /// Height of every row together.
    qreal contentHeight() const;
    /// Scrolls so that the content's `y` is at the top of the view.
    void setContentOffsetY(qreal y);
    qreal contentOffsetY() const;

    /// Rows made so far and whole reloads so far (for tests).
    int createdRowCount() const { return m_createdRows; }
    int reloadCount() const { return m_reloads; }

signals:
    /// A `buildAsync` result is shown.
    void built();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class RowView;
    struct Row {
        std::unique_ptr<CellNode> node;
        RowView* view = nullptr;
        qreal y = 0;
    };
    struct BuildState;
    /// A press under way: where it started, the offset then, whether it scrolls by now and
    /// the row it started on.
    struct Drag {
        QPoint start;
        int startOffset = 0;
        bool scrolling = false;
        QPointer<RowView> row;
    };

    static std::unique_ptr<CellNode> makeRow(const QHash<QString, CellNodeFactory>& factories,
                                             const ListItem& item);
    /// The model's rows, made and measured at `width`.
    static std::vector<std::unique_ptr<CellNode>>
    makeRows(const QHash<QString, CellNodeFactory>& factories, const ListModel& model, qreal width);
    void install(const ListModel& model, std::vector<std::unique_ptr<CellNode>> nodes,
                 qreal measuredWidth);
    void clearRows();
    void retire(Row& row);
    int flatIndex(const IndexPath& path) const;
    qreal rowWidth() const;
    void restack();
    void placeRows();
    std::optional<IndexPath> indexPathForView(const QWidget* view) const;
    void updateScrollBar();
    void startDrag(const QPoint& globalPoint);
    void dragTo(const QPoint& globalPoint);
    void pressRow(RowView* view, const QPoint& globalPoint);
    void releaseRow(RowView* view, bool inside);

    QHash<QString, CellNodeFactory> m_factories;
    NodeTableDelegate* m_delegate = nullptr;
    std::optional<QColor> m_background;
    ListModel m_model;
    std::vector<Row> m_rows;
    std::shared_ptr<BuildState> m_build;
    qreal m_measuredWidth = -1;
    std::optional<Drag> m_drag;
    int m_createdRows = 0;
    int m_reloads = 0;
};

} // namespace kit
