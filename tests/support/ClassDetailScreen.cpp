/*
 * Finds the parts of a class detail screen for a test, by object name in its view or by cell
 * identifier in its table. Row look-ups go through table() and row(); the typed accessors cast
 * what row() finds, and isLoading() combines both. Nothing is cached, so a pointer is only as
 * fresh as the call that gave it. A null screen, or one whose view is not loaded, gives null.
 */
#include "support/ClassDetailScreen.h"

#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailController.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"

#include "kit/ui/BackdropView.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/ShareMenu.h"

#include <QList>
#include <QTest>
#include <QTimer>

namespace testsupport {

kit::NodeTable* ClassDetailScreen::table() const {
    if (!m_screen || !m_screen->isViewLoaded())
        return nullptr;
    return m_screen->view()->findChild<kit::NodeTable*>(
        EssentialsClassDetailController::TableObjectName);
}

kit::BackdropView* ClassDetailScreen::backdrop() const {
    if (!m_screen || !m_screen->isViewLoaded())
        return nullptr;
    return m_screen->view()->findChild<kit::BackdropView*>(
        EssentialsClassDetailController::BackdropObjectName);
}

// Scans sections and then rows in model order, so when two rows share an identifier the one nearer
// the top is returned.
kit::CellNode* ClassDetailScreen::row(const QString& cellIdentifier) const {
    kit::NodeTable* rows = table();
    if (!rows)
        return nullptr;
    const kit::ListModel& shown = rows->model();
    for (int s = 0; s < shown.numberOfSections(); ++s)
        for (int r = 0; r < shown.numberOfRows(s); ++r)
            if (shown.item({s, r}).cellIdentifier == cellIdentifier)
                return rows->nodeForRow({s, r});
    return nullptr;
}

EssentialsClassDetailHeaderCell* ClassDetailScreen::header() const {
    // The cast gives null both when no such row is shown and when its node is of another class.
    return dynamic_cast<EssentialsClassDetailHeaderCell*>(
        row(EssentialsClassDetailHeaderCell::cellIdentifier()));
}

EssentialsClassDetailButtonCell* ClassDetailScreen::buttonRow() const {
    return dynamic_cast<EssentialsClassDetailButtonCell*>(
        row(EssentialsClassDetailButtonCell::cellIdentifier()));
}

ProgressButton* ClassDetailScreen::mainButton() const {
    EssentialsClassDetailButtonCell* button = buttonRow();
    return button ? button->buttonNode()->buttonView() : nullptr;
}

bool ClassDetailScreen::isLoading() const {
    kit::NodeTable* rows = table();
    // A missing table counts as loading, so a test waiting for loading to end does not stop before
    // the view exists.
    if (!rows || rows->model().count() == 0)
        return true;
    // Rows without a button row count as loaded.
    EssentialsClassDetailButtonCell* button = buttonRow();
    return button && !button->loadingNode()->isHidden();
}

bool ClassDetailScreen::isPolling() const {
    // The timer is sought below the controller, not its view, so this needs no loaded view. A
    // missing timer reads as not polling.
    const auto* poll =
        m_screen ? m_screen->findChild<QTimer*>(EssentialsClassDetailController::SyncPollObjectName)
                 : nullptr;
    return poll && poll->isActive();
}

kit::ShareMenu* ClassDetailScreen::shareMenu() const {
    if (!m_screen || !m_screen->isViewLoaded())
        return nullptr;
    // Qt appends a new child to its parent's list, so a later sibling menu comes after an earlier
    // one.
    const QList<kit::ShareMenu*> menus = m_screen->view()->findChildren<kit::ShareMenu*>();
    return menus.isEmpty() ? nullptr : menus.last();
}

void ClassDetailScreen::click(kit::CellNode* row) {
    // A null row or one without a view is skipped silently. The centre is in the view's own
    // coordinates, as mouseClick expects.
    if (row && row->view())
        QTest::mouseClick(row->view(), Qt::LeftButton, {}, row->view()->rect().center());
}

} // namespace testsupport
