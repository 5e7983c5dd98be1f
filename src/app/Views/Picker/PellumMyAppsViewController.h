#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/net/ImageDownloader.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

class AppRoot;
class PellumAppCell;
struct CustomerFetchResult;

/// The list titled "Previews" of the apps a preview user may open: full-width white rows
/// 100 points high, 1 point apart on grey. Picking a row fetches and applies that customer,
/// downloads its welcome image (with a progress fill over the row's icon), hands the result
/// to the welcome screen through SharedData and makes the "Launch" storyboard's first screen
/// the only screen. A failed pick shows an alert and opens the list again.
class PellumMyAppsViewController : public kit::ViewController,
                                   public kit::CollectionViewDataSource,
                                   public kit::CollectionViewDelegate {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("Previews");
    static inline const QString UnsuccessfulKey = QStringLiteral("picker.app_list.unsuccessful");
    static constexpr int RowHeight = 100;
    static constexpr int LineSpacing = 1;
    /// The app names are set in the brand's text font at this size.
    static constexpr int NameFontSize = 17;

    PellumMyAppsViewController(AppRoot& root, const QList<CustomerApp>& apps,
                               QObject* parent = nullptr);
    ~PellumMyAppsViewController() override;

    /// One item per app, in the given order, in one section: identifier the app's code, cell
    /// identifier "PellumAppCell", the app as data.
    static kit::ListModel itemsWithCustomerApps(const QList<CustomerApp>& apps);

    const kit::ListModel& model() const { return m_model; }
    /// No pick is under way.
    bool selectable() const { return m_selectable; }
    kit::CollectionView* collectionView() const { return m_collectionView; }
    /// The row that shows an item now (null when it has none).
    PellumAppCell* cellForItem(int index) const;

    // Data source and delegate of the collection view.
    int numberOfSections(kit::CollectionView* view) override;
    int numberOfItems(kit::CollectionView* view, int section) override;
    kit::CollectionViewCell* cellForItem(kit::CollectionView* view,
                                         const kit::IndexPath& path) override;
    bool shouldHighlightItem(kit::CollectionView* view, const kit::IndexPath& path) override;
    bool shouldSelectItem(kit::CollectionView* view, const kit::IndexPath& path) override;
    /// Picks the app of the row.
    void didSelectItem(kit::CollectionView* view, const kit::IndexPath& path) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    /// Ends a pick that did not open the app: the row deselected, its spinner and progress
    /// gone, the list open again, and an alert.
    void endPickUnsuccessfully(const kit::IndexPath& path);
    void downloadWelcomeImage(const kit::IndexPath& path, const CustomerFetchResult& result);

    AppRoot& m_root;
    kit::ListModel m_model;
    bool m_selectable = true;
    QPointer<kit::CollectionView> m_collectionView;
    kit::ImageDownload m_welcomeDownload;
};
