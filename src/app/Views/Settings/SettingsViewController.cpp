/*
 * Runs one settings screen, whose numeric type picks both its title and the builder that supplies
 * its rows. loadView makes the table and registers a cell maker for each kind of row; viewDidLoad
 * then starts the build, and the table fills later. A tap goes from the table through didSelectRow
 * to the action in the row's model, which receives this controller and can call its public
 * operations. Those push a further screen, open a mail, store a choice or sign out.
 */
#include "Views/Settings/SettingsViewController.h"

#include "Views/Login/AccountValidation.h"

#include "Launch/VortelaneViewController.h"
#include "Services/Account/AccountService.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Brand/Brand.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Utilities/UserConfigService.h"
#include "Views/Settings/SettingsAboutCell.h"
#include "Views/Settings/SettingsAboutItemBuilder.h"
#include "Views/Settings/SettingsButtonCell.h"
#include "Views/Settings/SettingsContentController.h"
#include "Views/Settings/SettingsDividerCell.h"
#include "Views/Settings/SettingsHeaderCell.h"
#include "Views/Settings/SettingsItem.h"
#include "Views/Settings/SettingsPrimaryItemBuilder.h"
#include "Views/Settings/SettingsStandardCell.h"
#include "Views/Settings/SettingsSwitchCell.h"
#include "Views/Settings/SettingsVersionHistoryItemBuilder.h"

#include "kit/ui/Alert.h"
#include "kit/ui/MailComposer.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/UrlOpener.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Ties a cell class to the model class it needs. An item's cell identifier and the type of its
// model must agree, because a failed cast here yields no cell.
template <class Cell, class Model> void registerRow(kit::NodeTable* table) {
    table->registerCell(Cell::cellIdentifier(),
                        [](const kit::ListItem& item) -> std::unique_ptr<kit::CellNode> {
                            auto model = std::dynamic_pointer_cast<const Model>(item.model);
                            if (!model)
                                return nullptr; // an empty row stands in
                            return std::make_unique<Cell>(std::move(model));
                        });
}

// The type is a plain unsigned, so values outside the enum can arrive. They give null, which
// populate turns into an empty list.
std::unique_ptr<SettingsItemBuilder> builderForType(unsigned type, SettingsContext context) {
    switch (type) {
    case SettingsScreenTypeSettings:
        return std::make_unique<SettingsPrimaryItemBuilder>(std::move(context));
    case SettingsScreenTypeAbout:
        return std::make_unique<SettingsAboutItemBuilder>(std::move(context));
    case SettingsScreenTypeVersionHistory:
        return std::make_unique<SettingsVersionHistoryItemBuilder>(std::move(context));
    default:
        return nullptr;
    }
}

QString localized(const QString& key) {
    return VLTranslationService::shared().localizedStringForKey(key);
}

} // namespace

SettingsViewController::SettingsViewController(unsigned type, QObject* parent)
    : kit::ViewController(parent), m_type(type) {}

SettingsViewController::~SettingsViewController() {
    // The settings never listen for the account-invalid notice themselves: the Discover
    // screen beneath them does.
    AccountValidation::unregisterForAccountValidationNotices(this);
    // The QPointer is null if the table was destroyed first. Otherwise the table may outlive this
    // object, and clearing the delegate keeps it from calling into a dead controller.
    if (m_tableView)
        m_tableView->setDelegate(nullptr);
}

QString SettingsViewController::titleForType(unsigned type) {
    switch (type) {
    case SettingsScreenTypeSettings:
        return QStringLiteral("Settings");
    case SettingsScreenTypeAbout:
        return QStringLiteral("About");
    case SettingsScreenTypeVersionHistory:
        return QStringLiteral("Version History");
    default:
        return {};
    }
}

bool SettingsViewController::canSendMail() {
    return kit::MailComposer::canSendMail();
}

void SettingsViewController::loadView() {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new kit::NodeTable(view);
    m_tableView->setBackgroundColor(QColor(0xee, 0xee, 0xee));
    m_tableView->setDelegate(this);
    registerRow<SettingsHeaderCell, SettingsHeaderCellModel>(m_tableView);
    registerRow<SettingsStandardCell, SettingsStandardCellModel>(m_tableView);
    registerRow<SettingsButtonCell, SettingsButtonCellModel>(m_tableView);
    registerRow<SettingsDividerCell, SettingsDividerCellModel>(m_tableView);
    registerRow<SettingsSwitchCell, SettingsSwitchCellModel>(m_tableView);
    registerRow<SettingsAboutCell, SettingsAboutCellModel>(m_tableView);
    layout->addWidget(m_tableView);
    setView(view);
}

void SettingsViewController::viewDidLoad() {
    AccountValidation::unregisterForAccountValidationNotices(this);
    populate();
}

// Runs at each appearance, so coming back from a pushed screen applies the theme and title again,
// whatever that screen did to the navigation bar.
void SettingsViewController::viewWillAppear(bool animated) {
    BrandService::shared().themeNavigation(navigationController(), animated);
    setTitle(titleForType(m_type));
    m_tableView->setBackgroundColor(QColor(0xee, 0xee, 0xee));
}

void SettingsViewController::populate() {
    // SettingsContext::current runs here, before the build is handed over, so that state is
    // gathered on the calling thread. The shared_ptr keeps the lambda copyable, which a captured
    // unique_ptr would not. The lambda owns the builder and holds no pointer to this controller,
    // so the build does not depend on the screen staying alive.
    auto builder = std::shared_ptr<SettingsItemBuilder>(
        builderForType(m_type, SettingsContext::current()).release());
    m_tableView->buildAsync(
        [builder] { return kit::ListModel(builder ? builder->items() : QList<kit::ListItem>()); });
}

bool SettingsViewController::shouldHighlightRow(kit::NodeTable* table, const kit::IndexPath& path) {
    // The model is empty until the asynchronous build arrives, so the path is checked before its
    // item is fetched.
    if (!table->model().contains(path))
        return false;
    const kit::ListItem* item = &table->model().item(path);
    if (item->cellIdentifier == SettingsItem::ButtonCell)
        return true;
    if (item->cellIdentifier == SettingsItem::StandardCell) {
        const auto model = std::dynamic_pointer_cast<const SettingsStandardCellModel>(item->model);
        return model && model->shouldAllowSelection;
    }
    return false;
}

void SettingsViewController::didSelectRow(kit::NodeTable* table, const kit::IndexPath& path) {
    if (!table->model().contains(path))
        return;
    const kit::ListItem* item = &table->model().item(path);
    const auto model = std::dynamic_pointer_cast<const SettingsCellModel>(item->model);
    // Tests only for an action, not for the cell kind or shouldAllowSelection. A version history
    // row would pass here and run its empty action.
    if (model && model->action)
        model->action(this);
}

// Takes over the controller: callers pass a fresh one made with new and keep no pointer. Without a
// navigation controller nothing would own it, so it is deleted here.
void SettingsViewController::push(kit::ViewController* controller) {
    if (auto* navigation = navigationController())
        navigation->pushViewController(controller, true);
    else
        delete controller;
}

void SettingsViewController::sendFeedback() {
    if (!canSendMail()) {
        AnalyticsService::shared().track(NoEmailEvent);
        kit::Alert::showAlert(QStringLiteral("Sorry"),
                              QStringLiteral("Your device is not configured to send email"),
                              QStringLiteral("OK"));
        return;
    }
    AnalyticsService::shared().track(SendFeedbackEvent);
    const auto brand = BrandService::shared().brand();
    const auto address = brand ? brand->supportEmail.optional() : std::nullopt;
    if (!address || address->trimmed().isEmpty())
        return;
    // The earlier canSendMail check passed, yet opening the URL can still fail, so the same alert
    // is needed again.
    if (!kit::UrlOpener::open(kit::mailtoUrl(*address, FeedbackSubject, QString())))
        kit::Alert::showAlert(QStringLiteral("Sorry"),
                              QStringLiteral("Your device is not configured to send email"),
                              QStringLiteral("OK"));
}

void SettingsViewController::allowCellularDownloads(bool allow) {
    AnalyticsService::shared().track(AllowCellularEvent,
                                     QVariantMap{{QStringLiteral("enabled"), allow}});
    UserConfigService::setAllowCellularDownloads(allow);
}

void SettingsViewController::showAbout() {
    AnalyticsService::shared().track(AboutEvent);
    push(new SettingsViewController(SettingsScreenTypeAbout));
}

void SettingsViewController::showVersionHistory() {
    AnalyticsService::shared().track(VersionEvent);
    push(new SettingsViewController(SettingsScreenTypeVersionHistory));
}

void SettingsViewController::showContent(const QString& event, const QString& title,
                                         const std::optional<QString>& content) {
    AnalyticsService::shared().track(event);
    push(new SettingsContentController(title, content));
}

void SettingsViewController::showSignoutSheet() {
    // The answer may come when the screen is already gone. The QPointer is null by then, and the
    // answer is dropped.
    QPointer<SettingsViewController> self(this);
    kit::Alert::showAlert(localized(QStringLiteral("settings.action.signout.title")), QString(),
                          localized(QStringLiteral("settings.action.cancel")),
                          {localized(QStringLiteral("settings.action.signout"))},
                          [self](int index) {
                              // Index 1 is the sign-out button, listed after cancel; any other
                              // index leaves the member signed in.
                              if (index == 1 && self)
                                  self->signout();
                          });
}

void SettingsViewController::signout() {
    // The account is signed out before the launch screen is shown. This happens even without a
    // navigation controller; only the change of screen is then skipped.
    AccountService::shared().signout();
    if (auto* navigation = navigationController())
        VortelaneViewController::showLaunchStoryboard(navigation, true);
}
