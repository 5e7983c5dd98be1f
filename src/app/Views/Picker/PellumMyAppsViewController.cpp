#include "Views/Picker/PellumMyAppsViewController.h"

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Launch/VortelaneViewController.h"
#include "Services/Brand/BrandService.h"
#include "Services/Brand/VLTranslationService.h"
#include "Services/Customer/CustomerFetchResult.h"
#include "Services/Customer/CustomerService.h"
#include "Views/Picker/PellumAppCell.h"
#include "Views/Picker/PickerActivityIndicator.h"

#include "kit/core/Log.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"

#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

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
}

QList<PellumMyAppsViewController::Item>
PellumMyAppsViewController::itemsWithCustomerApps(const QList<CustomerApp>& apps) {
    QList<Item> items;
    for (const CustomerApp& app : apps)
        items.append(Item{app.code, QString(), PellumAppCell::cellIdentifer(), app});
    return items;
}

void PellumMyAppsViewController::loadView() {
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, ListBackground);
    view->setPalette(palette);
    m_scroll = new QScrollArea(view);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(palette);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_content->setPalette(palette);
    m_scroll->setWidget(m_content);
    view->installEventFilter(this);
    setView(view);
}

void PellumMyAppsViewController::viewDidLoad() {
    for (int index = 0; index < m_model.size(); ++index) {
        auto* cell = new PellumAppCell(QRect(0, 0, view()->width(), RowHeight), m_content);
        if (const auto font = m_root.service<BrandService>().textFontForSize(NameFontSize))
            cell->name()->setFont(*font);
        cell->setModel(std::nullopt);
        cell->setModel(m_model.at(index).data);
        connect(cell, &PellumAppCell::pressed, this, [this, cell, index] {
            if (shouldHighlightItem(index))
                cell->setHighlighted(true);
        });
        connect(cell, &PellumAppCell::released, this, [this, cell, index](bool inside) {
            const bool wasHighlighted = cell->isHighlighted();
            cell->setHighlighted(false);
            if (inside && wasHighlighted && shouldSelectItem(index))
                didSelectItem(index);
        });
        m_cells.append(cell);
    }
    layoutCells();
}

void PellumMyAppsViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
        navigationItem()->setHidesBackButton(true);
    }
    layoutCells();
}

PellumAppCell* PellumMyAppsViewController::cellForItem(int index) const {
    return index >= 0 && index < m_cells.size() ? m_cells.at(index) : nullptr;
}

bool PellumMyAppsViewController::shouldHighlightItem(int) const {
    return m_selectable;
}

bool PellumMyAppsViewController::shouldSelectItem(int) const {
    return m_selectable;
}

void PellumMyAppsViewController::didSelectItem(int index) {
    if (index < 0 || index >= m_model.size() || !m_selectable)
        return;
    m_selectable = false;
    m_selected = index;
    if (auto* cell = cellForItem(index))
        cell->progress()->startAnimating();

    m_root.service<CustomerService>()
        .fetchAndApplyDynamicCustomer(m_model.at(index).data.code)
        .then(this,
              [this, index](const CustomerFetchResult& result) {
                  if (!result.welcomeURL)
                      return endPickUnsuccessfully(index);
                  downloadWelcomeImage(index, result);
              })
        .catchError(this, [this, index](const kit::Rejection&) { endPickUnsuccessfully(index); });
}

void PellumMyAppsViewController::downloadWelcomeImage(int index,
                                                      const CustomerFetchResult& fetched) {
    QPointer<PellumMyAppsViewController> self(this);
    if (auto* cell = cellForItem(index))
        cell->setDownloadProgress(0.0);
    m_welcomeDownload = kit::ImageDownloader::shared().download(
        QUrl(*fetched.welcomeURL), kit::HttpPriority::High,
        [self, index](double fraction) {
            if (!self)
                return;
            if (auto* cell = self->cellForItem(index))
                cell->setDownloadProgress(fraction);
        },
        [self, index, fetched](const kit::ImageDownloadResult& download) {
            if (!self)
                return;
            if (!download.succeeded())
                return self->endPickUnsuccessfully(index);
            CustomerFetchResult result = fetched;
            result.welcomeImage = download.image;
            self->m_root.service<SharedData>().setValue(SharedData::CustomerFetchResultKey,
                                                        QVariant::fromValue(result));
            self->m_selectable = true;
            if (auto* navigation = self->navigationController())
                VortelaneViewController::showLaunchStoryboard(navigation, true);
        });
}

void PellumMyAppsViewController::endPickUnsuccessfully(int index) {
    if (auto* cell = cellForItem(index)) {
        cell->setHighlighted(false);
        cell->setDownloadProgress(std::nullopt);
        cell->progress()->stopAnimating();
    }
    m_selected = -1;
    m_selectable = true;
    const auto& strings = m_root.service<VLTranslationService>();
    const auto text = [&](const char* suffix) {
        return strings.localizedStringForKey(UnsuccessfulKey + QLatin1String(suffix), QString());
    };
    kit::Alert::showAlert(text(".alert.title"), text(".alert.message"),
                          text(".alert.close_button"));
}

bool PellumMyAppsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::Resize)
        layoutCells();
    return kit::ViewController::eventFilter(watched, event);
}

void PellumMyAppsViewController::layoutCells() {
    if (!m_scroll)
        return;
    const QRect bounds = view()->rect();
    m_scroll->setGeometry(bounds);
    // The rows span the view, less the scroll bar when they do not fit.
    const int height = int(m_cells.size()) * (RowHeight + LineSpacing) - LineSpacing;
    const int width =
        bounds.width() -
        (height > bounds.height() ? m_scroll->verticalScrollBar()->sizeHint().width() : 0);
    int y = 0;
    for (PellumAppCell* cell : m_cells) {
        cell->setGeometry(0, y, width, RowHeight);
        y += RowHeight + LineSpacing;
    }
    m_content->resize(width, std::max(y - LineSpacing, bounds.height()));
}
