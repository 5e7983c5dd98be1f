#pragma once

#include "Services/Customer/CustomerApp.h"

#include "kit/net/ImageDownloader.h"
#include "kit/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class AppRoot;
class PellumAppCell;
class QScrollArea;

/// The list titled "Previews" of the apps a preview user may open: full-width white rows
/// 100 points high, 1 point apart on grey. Picking a row fetches and applies that customer,
/// downloads its welcome image (with a progress fill over the row's icon), hands the result
/// to the welcome screen through SharedData and makes the "Launch" storyboard's first screen
/// the only screen. A failed pick shows an alert and opens the list again.
class PellumMyAppsViewController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("Previews");
    static inline const QString UnsuccessfulKey = QStringLiteral("picker.app_list.unsuccessful");
    static constexpr int RowHeight = 100;
    static constexpr int LineSpacing = 1;
    /// The app names are set in the brand's text font at this size.
    static constexpr int NameFontSize = 17;

    /// One row of the list.
    struct Item {
        QVariant identifier; ///< the app's code
        QString sectionName; ///< none: one section
        QString cellIdentifier;
        CustomerApp data;
    };

    PellumMyAppsViewController(AppRoot& root, const QList<CustomerApp>& apps,
                               QObject* parent = nullptr);
    ~PellumMyAppsViewController() override;

    static QList<Item> itemsWithCustomerApps(const QList<CustomerApp>& apps);

    const QList<Item>& model() const { return m_model; }
    bool selectable() const { return m_selectable; }
    int numberOfItems() const { return int(m_model.size()); }
    /// The row of an item (null before the view loads).
    PellumAppCell* cellForItem(int index) const;
    bool shouldHighlightItem(int index) const;
    bool shouldSelectItem(int index) const;
    /// Picks the app of a row.
    void didSelectItem(int index);
    /// The row selected now; -1 for none.
    int selectedItem() const { return m_selected; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Ends a pick that did not open the app: the row deselected, its spinner and progress
    /// gone, the list open again, and an alert.
    void endPickUnsuccessfully(int index);
    void downloadWelcomeImage(int index, const struct CustomerFetchResult& result);
    void layoutCells();

    AppRoot& m_root;
    QList<Item> m_model;
    bool m_selectable = true;
    int m_selected = -1;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QList<PellumAppCell*> m_cells;
    kit::ImageDownload m_welcomeDownload;
};
