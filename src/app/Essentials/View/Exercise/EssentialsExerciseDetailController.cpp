/*
 * Turns one routine into table rows and opens its guide from the guide row. Loading the view makes
 * the table, then populate() registers the cell factories, takes a snapshot from the content
 * stores and hands it to the table's asynchronous build, whose built signal is passed on as
 * rowsShown. The table and the background build share nothing mutable with the page: the build
 * sees only the snapshot. Taps come back through the delegate methods, which read the routine
 * afresh by its identifier.
 */
#include "Essentials/View/Exercise/EssentialsExerciseDetailController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/View/Exercise/EssentialsExerciseDividerCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseGuideCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseItemBuilder.h"
#include "Essentials/View/Exercise/EssentialsExerciseQuickNotesCell.h"
#include "Essentials/View/Exercise/EssentialsExerciseTemplateCell.h"
#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Services/Programs/Program.h"
#include "Services/Programs/ProgramService.h"

#include "kit/core/Log.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"

#include <QEvent>

namespace {

// Binds a cell class to the model type it expects. The returned factory holds the style by shared
// pointer, so the cells it makes share one style, which lives at least as long as the factory.
template <class Cell, class Model>
kit::CellNodeFactory factory(std::shared_ptr<const EssentialsExerciseStyle> style) {
    return [style](const kit::ListItem& item) -> std::unique_ptr<kit::CellNode> {
        auto model = std::dynamic_pointer_cast<const Model>(item.model);
        // An item with no model, or one of another type, gets a bare node, so a cell constructor
        // may dereference its model unchecked.
        if (!model)
            return std::make_unique<kit::CellNode>();
        return std::make_unique<Cell>(model, style);
    };
}

} // namespace

EssentialsExerciseDetailController::EssentialsExerciseDetailController(
    AppRoot& root, const QString& routineIdentifier, QObject* parent)
    : kit::ViewController(parent), m_root(root), m_routineIdentifier(routineIdentifier) {}

// The table is a child of the view, not of this object, so it may still exist here. Clearing its
// delegate stops it from calling into a destroyed page; the QPointer is null if the table went
// first.
EssentialsExerciseDetailController::~EssentialsExerciseDetailController() {
    if (m_table)
        m_table->setDelegate(nullptr);
}

// The empty model is static because a reference is returned: it has to outlive the call when there
// is no table.
const kit::ListModel& EssentialsExerciseDetailController::model() const {
    static const kit::ListModel empty;
    return m_table ? m_table->model() : empty;
}

// The four template cells take the same model type, so the item's cell identifier alone decides
// which of them is made. An identifier the item builder uses must be registered here too.
void EssentialsExerciseDetailController::registerCells(
    kit::NodeTable* table, std::shared_ptr<const EssentialsExerciseStyle> style) {
    using Template = EssentialsExerciseTemplateCellModel;
    table->registerCell(EssentialsExerciseACell::cellIdentifier(),
                        factory<EssentialsExerciseACell, Template>(style));
    table->registerCell(EssentialsExerciseBCell::cellIdentifier(),
                        factory<EssentialsExerciseBCell, Template>(style));
    table->registerCell(EssentialsExerciseCCell::cellIdentifier(),
                        factory<EssentialsExerciseCCell, Template>(style));
    table->registerCell(EssentialsExerciseDCell::cellIdentifier(),
                        factory<EssentialsExerciseDCell, Template>(style));
    table->registerCell(
        EssentialsExerciseDividerCell::cellIdentifier(),
        factory<EssentialsExerciseDividerCell, EssentialsExerciseDividerCellModel>(style));
    table->registerCell(
        EssentialsExerciseQuickNotesCell::cellIdentifier(),
        factory<EssentialsExerciseQuickNotesCell, EssentialsExerciseQuickNotesCellModel>(style));
    table->registerCell(
        EssentialsExerciseGuideCell::cellIdentifier(),
        factory<EssentialsExerciseGuideCell, EssentialsExerciseGuideCellModel>(style));
}

void EssentialsExerciseDetailController::loadView() {
    auto* view = new QWidget;
    kit::setBackgroundColor(view, Qt::white);
    m_table = new kit::NodeTable(view);
    m_table->setObjectName(QStringLiteral("exerciseTable"));
    m_table->setDelegate(this);
    m_table->setBackgroundColor(QColor(Qt::white));
    connect(m_table, &kit::NodeTable::built, this, &EssentialsExerciseDetailController::rowsShown);
    // The view has no layout; the resize events caught by this filter are what give the table its
    // size.
    view->installEventFilter(this);
    setView(view);
}

void EssentialsExerciseDetailController::viewDidLoad() {
    populate();
}

bool EssentialsExerciseDetailController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize && m_table)
        m_table->setGeometry(view()->rect());
    // The resize is passed on rather than consumed, so the view still handles it itself.
    return kit::ViewController::eventFilter(watched, event);
}

std::optional<EssentialsRoutineSnapshot>
EssentialsExerciseDetailController::routineSnapshot() const {
    const auto stored =
        EssentialsRoutineService::shared().routineWithIdentifier(m_routineIdentifier);
    // populate() passes an empty result on to the item builder as it is, so the builder has to
    // accept a missing routine.
    if (!stored)
        return std::nullopt;
    std::shared_ptr<EssentialsRoutine> routine = stored;
    // Stays empty when the class or its program is not found; the snapshot is made all the same.
    std::optional<QString> templateKey;
    // The class read attaches the routine's exercises (with their columns): take the routine
    // from it, so that the copy does not depend on what the routine cache holds.
    if (auto cls =
            EssentialsClassService::shared().classWithIdentifier(stored->classIdentifier())) {
        // Null entries are skipped. If the class does not list this routine, the stored one chosen
        // above is kept.
        for (const auto& attached : cls->routines())
            if (attached && attached->identifier() == m_routineIdentifier) {
                routine = attached;
                break;
            }
        if (auto program =
                m_root.service<ProgramService>().programWithIdentifier(cls->programIdentifier()))
            templateKey = program->templateKey();
    }
    auto snapshot = EssentialsRoutineSnapshot::of(*routine, templateKey);
    // The attached routine may come without its guide, so the guide fields are then filled from
    // the stored routine. A guide already in the snapshot is not overwritten.
    if (!snapshot.hasGuide && stored->guide()) {
        snapshot.hasGuide = true;
        snapshot.guideIdentifier = stored->guide()->identifier();
        snapshot.guideTitle = stored->guide()->title();
    }
    return snapshot;
}

void EssentialsExerciseDetailController::populate() {
    // Does nothing before the view is loaded; viewDidLoad() calls this again once the table
    // exists.
    if (!m_table)
        return;
    // The factories go in before the build starts, so that they are in place when its rows need
    // cells.
    registerCells(m_table, EssentialsExerciseStyle::current());
    const auto snapshot = routineSnapshot();
    // The lambda captures the snapshot by value and not the page, so the build neither reads the
    // stores nor depends on the page's lifetime.
    m_table->buildAsync(
        [snapshot] { return EssentialsExerciseItemBuilder().itemsForRoutine(snapshot); });
}

bool EssentialsExerciseDetailController::shouldHighlightRow(kit::NodeTable* table,
                                                            const kit::IndexPath& path) {
    const auto& items = table->model().items();
    const int row = path.row;
    // The bounds check comes first because at() requires a valid index; a row outside the current
    // model is simply not highlighted.
    return row >= 0 && row < items.size() &&
           items.at(row).cellIdentifier == EssentialsExerciseGuideCell::cellIdentifier();
}

void EssentialsExerciseDetailController::didSelectRow(kit::NodeTable* table,
                                                      const kit::IndexPath& path) {
    // The highlight test also decides what can be opened, so the two cannot drift apart.
    if (!shouldHighlightRow(table, path))
        return;
    auto routine = EssentialsRoutineService::shared().routineWithIdentifier(m_routineIdentifier);
    // A page is not on the stack itself: the pager that holds it is.
    kit::NavigationController* navigation = navigationController();
    // Climbs the QObject parents and stops at the first view controller that has a navigation
    // controller. Parents that are not view controllers are stepped over.
    for (QObject* owner = parent(); !navigation && owner; owner = owner->parent())
        if (auto* screen = qobject_cast<kit::ViewController*>(owner))
            navigation = screen->navigationController();
    if (!navigation)
        return;
    // Without a loaded guide the identifier is derived from the routine's own, so the guide screen
    // can still be opened.
    const QString guideIdentifier =
        routine && routine->guide()
            ? routine->guide()->identifier()
            : EssentialsRoutineService::routineGuideIdentifier(m_routineIdentifier);
    try {
        kit::ViewController* screen =
            kit::Storyboard::storyboardWithName(AppStoryboards::Essentials)
                .instantiateViewControllerWithIdentifier(
                    EssentialsGuideViewController::SceneIdentifier);
        // The identifier is set before the push, so the screen has it by the time it is shown.
        if (auto* guide = qobject_cast<EssentialsGuideViewController*>(screen))
            guide->setGuideIdentifier(guideIdentifier);
        navigation->pushViewController(screen, true);
    } catch (const kit::StoryboardError& error) {
        // A storyboard failure is logged and leaves the user on this page.
        kit::Log::ui().error(
            QStringLiteral("Routine page: %1").arg(QString::fromUtf8(error.what())));
    }
}
