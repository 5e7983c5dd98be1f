#pragma once

#include "Essentials/View/Exercise/EssentialsExerciseSnapshot.h"
#include "Essentials/View/Exercise/EssentialsExerciseStyle.h"

#include "kit/ui/NodeTable.h"
#include "kit/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AppRoot;

/// One page of the routine pager: the exercise sheet of one routine in a node table. When its
/// view loads it copies the routine (with its exercises and the program's template key) on
/// the main thread, builds the rows from that copy on a worker and shows them once built;
/// a build whose page is gone is dropped. The rows are not built again. Only the guide row
/// highlights; selecting it opens the routine's guide.
class EssentialsExerciseDetailController : public kit::ViewController,
                                           public kit::NodeTableDelegate {
    Q_OBJECT
public:
    EssentialsExerciseDetailController(AppRoot& root, const QString& routineIdentifier,
                                       QObject* parent = nullptr);
    ~EssentialsExerciseDetailController() override;

    quint64 index() const { return m_index; }
    void setIndex(quint64 index) { m_index = index; }
    QString routineIdentifier() const { return m_routineIdentifier; }
    kit::NodeTable* tableView() const { return m_table; }
    /// The rows shown: empty until the build has been handed over.
    const kit::ListModel& model() const;

    /// Copies the routine now and builds its rows in the background.
    void populate();
    /// The copy of the routine that a build works on: the routine as its class attaches it
    /// (with exercises and columns), and its class's program template key. Main thread.
    std::optional<EssentialsRoutineSnapshot> routineSnapshot() const;

    /// Registers the page's row classes on `table`, made with `style`.
    static void registerCells(kit::NodeTable* table,
                              std::shared_ptr<const EssentialsExerciseStyle> style);

    // NodeTableDelegate
    bool shouldHighlightRow(kit::NodeTable* table, const kit::IndexPath& path) override;
    void didSelectRow(kit::NodeTable* table, const kit::IndexPath& path) override;

signals:
    /// The built rows are shown.
    void rowsShown();

protected:
    void loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppRoot& m_root;
    quint64 m_index = 0;
    QString m_routineIdentifier;
    QPointer<kit::NodeTable> m_table;
};
