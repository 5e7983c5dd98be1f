#pragma once

#include "Essentials/View/ClassDetail/EssentialsClassDetailButtonCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailModels.h"

#include "Views/Audio/AudioDock.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/ListModel.h"
#include "kit/ui/NodeTable.h"
#include "kit/ui/ShareMenu.h"
#include "kit/ui/ViewController.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class EssentialsClass;
class EssentialsClassSummary;
class Playlist;
class QTimer;

/// The screen of one class: a node table over the blurred artwork with the header row, the
/// main button row (download, progress, play), a row per routine and the guide row. It shows
/// the stored summary at once and the stored class as soon as it has read it, and asks for
/// the class detail when the class is missing, outdated, or incomplete for a subscriber.
/// Music and videos go through `EssentialsMedia`; the detail is fetched by
/// `EssentialsSyncService`. Main thread only.
class EssentialsClassDetailController : public kit::ViewController,
                                        public EssentialsClassDetailHeaderCellDelegate,
                                        public AudioDockDelegate,
                                        public kit::NodeTableDelegate {
    Q_OBJECT
    Q_PROPERTY(QString classIdentifier READ classIdentifier WRITE setClassIdentifier)
public:
    explicit EssentialsClassDetailController(QObject* parent = nullptr);
    ~EssentialsClassDetailController() override;

    QString classIdentifier() const { return m_classIdentifier; }
    /// Set by the screen that opens this one, before the view loads.
    void setClassIdentifier(const QString& identifier) { m_classIdentifier = identifier; }

    kit::NodeTable* tableView() const { return m_tableView; }
    kit::BackdropView* backgroundNode() const { return m_backgroundNode; }
    const kit::ListModel& dataModel() const { return m_dataModel; }
    bool isLoading() const { return m_loading; }
    ProgressButton* progressButton() const { return m_progressButton; }
    /// The main button row now in the table, or null.
    EssentialsClassDetailButtonCell* buttonCell() const;
    bool isPolling() const;
    bool isObservingProgress() const { return bool(m_progressObservation); }
    /// The share menu last shown (tests read its content).
    kit::ShareMenu* shareMenu() const { return m_shareMenu; }

    // --- rows ---
    QList<kit::ListItem>
    itemsForEssentialsSummary(const std::shared_ptr<EssentialsClassSummary>& summary);
    QList<kit::ListItem> itemsForEssentialsClass(const std::shared_ptr<EssentialsClass>& cls);
    std::shared_ptr<EssentialsClassDetailHeaderCellModel>
    createHeaderModelWithClass(const std::shared_ptr<EssentialsClass>& cls);
    QList<std::shared_ptr<EssentialsClassDetailRoutineCellModel>>
    createRoutineModelsWithClass(const std::shared_ptr<EssentialsClass>& cls);
    std::shared_ptr<EssentialsClassDetailGuideCellModel>
    createGuideModelWithClass(const std::shared_ptr<EssentialsClass>& cls);
    static bool hasPlaylistForClass(const std::shared_ptr<EssentialsClass>& cls);
    static bool hasVideoForClass(const std::shared_ptr<EssentialsClass>& cls);
    static QList<QUrl> videosForClass(const std::shared_ptr<EssentialsClass>& cls);

    // --- actions ---
    EssentialsClassDetailButtonState stateForButton();
    void updateButton();
    void buttonTapped();
    void sync();
    void share() override;
    void play() override;
    void watch() override;
    void playPlaylist();
    bool checkAndShowUnlock();
    void showUnlock();
    void handleDownloadProgressUpdate();
    void startTimer();
    void stopTimer();
    void showAudioDock();
    void openAudioPlayer() override;
    void playerStateChanged() override;

    /// The share text: the translated "essentials.detail.share.without_url" with its two
    /// placeholders ("%@" or "%1$@" / "%2$@") filled once with the class title and the app
    /// name, as plain text (nothing else in the translation is read as a format).
    static QString shareTextForTemplate(const QString& translated, const QString& title,
                                        const QString& appName);

    // --- node table ---
    bool shouldHighlightRow(kit::NodeTable* table, const kit::IndexPath& path) override;
    void didSelectRow(kit::NodeTable* table, const kit::IndexPath& path) override;

    static inline const QString ShareTextKey =
        QStringLiteral("essentials.detail.share.without_url");
    static inline const QString CellularAlertStem =
        QStringLiteral("essentials.detail.sync.cellular.alert.");
    static constexpr int SyncPollMs = 2000;

signals:
    /// The detail request settled (tests).
    void detailRequestSettled(bool fulfilled);
    /// The rows were replaced by a whole reload (tests).
    void rowsReloaded();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void populateBackground();
    void populate();
    void populateForSummary(const std::shared_ptr<EssentialsClassSummary>& summary);
    void populateForClass(const std::shared_ptr<EssentialsClass>& cls);
    void apply(const QList<kit::ListItem>& items);
    void reloadIfNecessary(const kit::ListDiff& diff);
    void requestDetail(const std::shared_ptr<EssentialsClassSummary>& summary);
    void applyLastRowRule(QList<kit::ListItem>& items);
    void startDownload(const QString& playlistIdentifier,
                       const std::shared_ptr<EssentialsClass>& cls);
    void pushScreen(kit::ViewController* screen);
    void shareText(const QString& text, const QImage& image, const QUrl& url);
    void track(const QString& event, const QString& key);
    void registerCells();
    void layoutViews();

    QString m_classIdentifier;
    QPointer<kit::NodeTable> m_tableView;
    QPointer<kit::BackdropView> m_backgroundNode;
    kit::ListModel m_dataModel;
    QPointer<ProgressButton> m_progressButton;
    QTimer* m_syncTimer = nullptr;
    bool m_loading = false;
    bool m_populated = false;
    kit::Observation m_progressObservation;
    QPointer<kit::ShareMenu> m_shareMenu;
};
