/*
 * Turns a list of customer apps into collection rows and carries one picked row through to the
 * launch screen. The constructor builds the list model, and the data source methods serve cells
 * from it. A pick runs in two asynchronous stages: fetching the customer, then downloading its
 * welcome image. m_selectable is the state these steps share: it goes false when a pick starts and
 * true again when the pick succeeds or fails, and the highlight and selection methods consult it,
 * so picks do not overlap. Failures of both stages meet in endPickUnsuccessfully.
 */
#include "Views/Picker/PellumMyAppsViewController.h"

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Launch/VortelaneViewController.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Customer/CustomerFetchResult.h"
#include "Services/Customer/CustomerService.h"
#include "Views/Picker/PellumAppCell.h"
#include "Views/Picker/PellumAppsLayout.h"

#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"

#include <QPointer>

namespace {
const QColor ListBackground(0x99, 0x99, 0x99);
} // namespace

PellumMyAppsViewController::PellumMyAppsViewController(AppRoot& root,
                                                       const QList<CustomerApp>& apps,
                                                       QObject* parent)
    : kit::ViewController(parent), m_root(root) {
    setTitle(TitleText);
    m_model = itemsWithCustomerApps(apps);
}

PellumMyAppsViewController::~PellumMyAppsViewController() {
    m_welcomeDownload.cancel();
    // The view is held through a QPointer and may already be gone. If it outlives this controller,
    // clearing both pointers keeps it from calling into a destroyed object.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

// The static_casts in cellForItem and didSelectItem rely on each item carrying a
// PellumAppCellModel; a different model type here would make them undefined behaviour.
kit::ListModel PellumMyAppsViewController::itemsWithCustomerApps(const QList<CustomerApp>& apps) {
    QList<kit::ListItem> items;
    for (const CustomerApp& app : apps)
        items.append(kit::ListItem{app.code, QString(), PellumAppCell::cellIdentifer(),
                                   std::make_shared<PellumAppCellModel>(app)});
    return kit::ListModel(items);
}

void PellumMyAppsViewController::loadView() {
    m_collectionView =
        new kit::CollectionView(std::make_unique<PellumAppsLayout>(RowHeight, LineSpacing));
    m_collectionView->setBackgroundColor(ListBackground);
    // The cell type and the data source are in place before reloadData, because filling the list
    // dequeues cells by this identifier.
    m_collectionView->registerCell(PellumAppCell::cellIdentifer(),
                                   [] { return new PellumAppCell; });
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    setView(m_collectionView);
    m_collectionView->reloadData();
}

void PellumMyAppsViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
        navigationItem()->setHidesBackButton(true);
    }
    m_collectionView->invalidateLayout();
}

// Null when the row has no cell at the moment, for example before loadView. Callers test the
// result, since a row may have scrolled away while a pick was running.
PellumAppCell* PellumMyAppsViewController::cellForItem(int index) const {
    if (!m_collectionView)
        return nullptr;
    return qobject_cast<PellumAppCell*>(m_collectionView->cellForItem(kit::IndexPath{0, index}));
}

int PellumMyAppsViewController::numberOfSections(kit::CollectionView*) {
    return m_model.numberOfSections();
}

int PellumMyAppsViewController::numberOfItems(kit::CollectionView*, int section) {
    return m_model.numberOfRows(section);
}

kit::CollectionViewCell* PellumMyAppsViewController::cellForItem(kit::CollectionView* view,
                                                                 const kit::IndexPath& path) {
    auto* cell = qobject_cast<PellumAppCell*>(
        view->dequeueReusableCell(PellumAppCell::cellIdentifer(), path));
    if (!cell)
        return nullptr;
    // The brand's font is optional; without one the cell keeps the font it has.
    if (const auto font = m_root.service<BrandService>().textFontForSize(NameFontSize))
        cell->name()->setFont(*font);
    const auto* model = static_cast<const PellumAppCellModel*>(m_model.item(path).model.get());
    // A dequeued cell may still hold another app, so it passes through the empty model before it
    // gets the new one.
    cell->setModel(std::nullopt);
    cell->setModel(model->app);
    return cell;
}

bool PellumMyAppsViewController::shouldHighlightItem(kit::CollectionView*, const kit::IndexPath&) {
    return m_selectable;
}

bool PellumMyAppsViewController::shouldSelectItem(kit::CollectionView*, const kit::IndexPath&) {
    return m_selectable;
}

void PellumMyAppsViewController::didSelectItem(kit::CollectionView*, const kit::IndexPath& path) {
    // Repeats the check of shouldSelectItem, so that a selection arriving by another way cannot
    // start a second pick, and rejects a path outside the model.
    if (!m_model.contains(path) || !m_selectable)
        return;
    m_selectable = false;
    if (auto* cell = cellForItem(path.row))
        cell->progress()->startAnimating();

    const auto* model = static_cast<const PellumAppCellModel*>(m_model.item(path).model.get());
    // The callbacks capture the path, not the cell, and look the cell up again, because the row
    // may be showing through a different cell by then or through none.
    m_root.service<CustomerService>()
        .fetchAndApplyDynamicCustomer(model->app.code)
        .then(this,
              [this, path](const CustomerFetchResult& result) {
                  // A customer without a welcome image address counts as a failed pick, even
                  // though the fetch itself succeeded.
                  if (!result.welcomeURL)
                      return endPickUnsuccessfully(path);
                  downloadWelcomeImage(path, result);
              })
        .catchError(this, [this, path](const kit::Rejection&) { endPickUnsuccessfully(path); });
}

void PellumMyAppsViewController::downloadWelcomeImage(const kit::IndexPath& path,
                                                      const CustomerFetchResult& fetched) {
    QPointer<PellumMyAppsViewController> self(this);
    if (auto* cell = cellForItem(path.row))
        cell->setDownloadProgress(0.0);
    // The handle is kept in a member so that the destructor can cancel the transfer. The callbacks
    // still test the QPointer before they touch the controller.
    m_welcomeDownload = kit::ImageDownloader::shared().download(
        QUrl(*fetched.welcomeURL), kit::HttpPriority::High,
        [self, path](double fraction) {
            if (!self)
                return;
            if (auto* cell = self->cellForItem(path.row))
                cell->setDownloadProgress(fraction);
        },
        [self, path, fetched](const kit::ImageDownloadResult& download) {
            if (!self)
                return;
            if (!download.succeeded())
                return self->endPickUnsuccessfully(path);
            // The captured result is const inside the lambda, so the image goes into a copy.
            CustomerFetchResult result = fetched;
            result.welcomeImage = download.image;
            // Stored before the launch screen is shown, so that the result is already there when
            // that screen looks for it.
            self->m_root.service<SharedData>().setValue(SharedData::CustomerFetchResultKey,
                                                        QVariant::fromValue(result));
            // Reset before navigating, because replacing the stack may destroy this controller.
            self->m_selectable = true;
            if (auto* navigation = self->navigationController())
                VortelaneViewController::showLaunchStoryboard(navigation, true);
        });
}

void PellumMyAppsViewController::endPickUnsuccessfully(const kit::IndexPath& path) {
    m_collectionView->deselectItem(path, true);
    if (auto* cell = cellForItem(path.row)) {
        // An empty value takes the progress display away, whereas 0.0 starts it at nothing loaded.
        cell->setDownloadProgress(std::nullopt);
        cell->progress()->stopAnimating();
    }
    m_selectable = true;
    const auto& strings = m_root.service<VLTranslationService>();
    // Joins the stem and a suffix into one key: ".alert.title" gives
    // "picker.app_list.unsuccessful.alert.title".
    const auto text = [&](const char* suffix) {
        return strings.localizedStringForKey(UnsuccessfulKey + QLatin1String(suffix), QString());
    };
    kit::Alert::showAlert(text(".alert.title"), text(".alert.message"),
                          text(".alert.close_button"));
}
