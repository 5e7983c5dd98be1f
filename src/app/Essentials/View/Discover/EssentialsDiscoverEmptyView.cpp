/*
 * Dresses the base empty view with its texts and the brand's theme, and routes the base's refresh
 * signal through `refresh` to the delegate.
 */
#include "Essentials/View/Discover/EssentialsDiscoverEmptyView.h"

#include "Services/Brand/BrandService.h"

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

EssentialsDiscoverEmptyView::EssentialsDiscoverEmptyView(QWidget* parent) : kit::EmptyView(parent) {
    setObjectName(QStringLiteral("EssentialsDiscoverEmpty"));
    setTitle(tr("No classes here yet"));
    setButtonTitle(tr("Refresh"));
    refreshButton()->setMinimumWidth(160);
    auto& brand = BrandService::shared();
    brand.themeButtonWithClass(refreshButton(), QStringLiteral("primary"));
    brand.themeLabel(titleLabel(), {}, QStringLiteral("large_title"));
    connect(this, &kit::EmptyView::refreshRequested, this, &EssentialsDiscoverEmptyView::refresh);
}

void EssentialsDiscoverEmptyView::refresh() {
    // The delegate is a raw pointer that starts out null; until one is set, a tap does nothing.
    if (m_delegate)
        m_delegate->emptyViewRefresh();
}
