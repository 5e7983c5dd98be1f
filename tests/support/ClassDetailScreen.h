#pragma once

#include <QString>

class EssentialsClassDetailButtonCell;
class EssentialsClassDetailController;
class EssentialsClassDetailHeaderCell;
class ProgressButton;

namespace kit {
class BackdropView;
class CellNode;
class NodeTable;
class ShareMenu;
} // namespace kit

namespace testsupport {

/// The class detail as a member sees it: the widgets of its view, found by their object
/// names and the rows its table shows. Every answer is read anew from the screen.
class ClassDetailScreen {
public:
    explicit ClassDetailScreen(EssentialsClassDetailController* screen) : m_screen(screen) {}

    kit::NodeTable* table() const;
    kit::BackdropView* backdrop() const;
    /// The first row shown with this cell identifier, or null.
    kit::CellNode* row(const QString& cellIdentifier) const;
    EssentialsClassDetailHeaderCell* header() const;
    EssentialsClassDetailButtonCell* buttonRow() const;
    /// The main button of the row shown, once its view exists; else null.
    ProgressButton* mainButton() const;
    /// No rows yet, or the main button row shows its loading placeholder.
    bool isLoading() const;
    /// Whether the screen polls the download's progress.
    bool isPolling() const;
    /// The newest share menu over the screen, or null.
    kit::ShareMenu* shareMenu() const;
    /// Clicks the row's view at its centre, as a member does.
    static void click(kit::CellNode* row);

private:
    EssentialsClassDetailController* m_screen;
};

} // namespace testsupport
