#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"

#include "Services/Download/DownloadProgress.h"
#include "Views/Audio/AudioDock.h"

#include "kit/core/NotificationCenter.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

#include <memory>

class AppRoot;
class EssentialsClass;
class EssentialsClassDetailButtonCell;
class EssentialsClassSummary;
class ProgressButton;
struct EssentialsClassDetailSnapshot;
class QTimer;

namespace kit {
class BackdropView;
class ShareMenu;
struct ListDiff;
} // namespace kit

/// The screen of one class: a node table over the blurred artwork with the header row, the
/// main button row (download, progress, play), a row per routine and the guide row. It shows
/// the stored summary at once and the stored class as soon as it has read it, and asks for
/// the class detail when the class is missing, outdated, or incomplete for a subscriber.
/// The rows are made by `EssentialsClassDetailItemBuilder` from a snapshot read here, and
/// made and measured on the table's worker. Music and videos go through `EssentialsMedia`;
/// the detail is fetched by `EssentialsSyncService`. Main thread only.
///
/// Its widgets carry object names for the member's view of it: the table
/// (`TableObjectName`), the backdrop (`BackdropObjectName`) and the sync poll's timer
/// (`SyncPollObjectName`).
class EssentialsClassDetailController : public kit::ViewController,
                                        public EssentialsClassDetailHeaderCellDelegate,
                                        public AudioDockDelegate,
                                        public kit::NodeTableDelegate {
    Q_OBJECT
    Q_PROPERTY(QString classIdentifier READ classIdentifier WRITE setClassIdentifier)
public:
    /// The screens it opens are given `root` (the root that made the screen opening it).
    explicit EssentialsClassDetailController(AppRoot& root, QObject* parent = nullptr);
    ~EssentialsClassDetailController() override;

    QString classIdentifier() const { return m_classIdentifier; }
    /// Set by the screen that opens this one, before the view loads.
    void setClassIdentifier(const QString& identifier) { m_classIdentifier = identifier; }

    // --- header row ---
    void share() override;
    void play() override;
    void watch() override;

    // --- audio dock ---
    void openAudioPlayer() override;
    void playerStateChanged() override;

    // --- node table ---
    bool shouldHighlightRow(kit::NodeTable* table, const kit::IndexPath& path) override;
    void didSelectRow(kit::NodeTable* table, const kit::IndexPath& path) override;

    /// The share text: the translated "essentials.detail.share.without_url" with its two
    /// placeholders ("%@" or "%1$@" / "%2$@") filled once with the class title and the app
    /// name, as plain text (nothing else in the translation is read as a format).
    static QString shareTextForTemplate(const QString& translated, const QString& title,
                                        const QString& appName);

    static inline const QString ShareTextKey =
        QStringLiteral("essentials.detail.share.without_url");
    static inline const QString CellularAlertStem =
        QStringLiteral("essentials.detail.sync.cellular.alert.");
    static constexpr int SyncPollMs = 2000;

    static inline const QString TableObjectName = QStringLiteral("classDetailTable");
    static inline const QString BackdropObjectName = QStringLiteral("classDetailBackdrop");
    static inline const QString SyncPollObjectName = QStringLiteral("classDetailSyncPoll");

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- rows ---
    void populateBackground();
    void populate();
    void populateForSummary(const std::shared_ptr<EssentialsClassSummary>& summary);
    void populateForClass(const std::shared_ptr<EssentialsClass>& cls);
    /// Has the rows of `snapshot` made on the table's worker and shown.
    void apply(const EssentialsClassDetailSnapshot& snapshot);
    void reloadIfNecessary(const kit::ListDiff& diff);
    void requestDetail(const std::shared_ptr<EssentialsClassSummary>& summary);
    void registerCells();
    void layoutViews();
    /// Measures the header again when the screen's size changed since it was measured: its
    /// artwork follows the screen's height too, which the table does not watch.
    void fitHeaderToScreen();
    /// The main button row now in the table, or null.
    EssentialsClassDetailButtonCell* buttonCell() const;

    // --- main button ---
    EssentialsClassDetailButtonState stateForButton();
    void updateButton();
    void buttonTapped();
    void sync();
    void startDownload(const QString& playlistIdentifier,
                       const std::shared_ptr<EssentialsClass>& cls);
    void handleDownloadProgressUpdate();
    /// How much of the class's playlist is on the device, from 0 to 1.
    DownloadProgress syncProgress() const;
    void startTimer();
    void stopTimer();

    // --- actions ---
    void playPlaylist();
    bool checkAndShowUnlock();
    void showUnlock();
    void showAudioDock();
    void pushScreen(kit::ViewController* screen);
    void shareText(const QString& text, const QImage& image, const QUrl& url);
    void track(const QString& event, const QString& key);

    AppRoot& m_root;
    QString m_classIdentifier;
    QPointer<kit::NodeTable> m_tableView;
    QPointer<kit::BackdropView> m_backgroundNode;
    QPointer<ProgressButton> m_progressButton;
    QTimer* m_syncTimer = nullptr;
    bool m_loading = false;
    bool m_populated = false;
    /// The screen's size the header row was last measured for, and the one the rows of the
    /// latest build are measured for.
    QSizeF m_headerScreenSize;
    QSizeF m_buildScreenSize;
    kit::Observation m_progressObservation;
    QPointer<kit::ShareMenu> m_shareMenu;
};
