/*
 * Shows a playlist's tracks over a blurred picture and starts playback from a tapped row. Each
 * appearance runs populate, which looks the playlist up by identifier, sets a placeholder
 * backdrop, requests the artwork and compares fresh rows with m_model. The table reads its rows
 * back from m_model through the data source methods, so the model must be replaced before the
 * changes are applied. A tap hands the playlist and the row's index to the audio service and then
 * pushes the player.
 */
#include "Views/Audio/AudioPlaylistController.h"

#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/PlaylistService.h"
#include "Services/Audio/AudioService.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Audio/AudioPlaylistCell.h"

#include "kit/core/Bundle.h"
#include "kit/ui/BackdropView.h"
#include "kit/ui/BackgroundColor.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/Window.h"

#include <QResizeEvent>

namespace {

// Placeholder and artwork are blurred with the same settings; only their colouring differs.
const kit::BlurSettings kBlur{42, 8, Qt::black};

/// The backdrop lies under the bars; the table starts below the see-through bar.
class PlaylistView : public QWidget {
public:
    using QWidget::QWidget;
    // loadView fills in all three pointers before handing the view over, because resizeEvent uses
    // them unchecked.
    kit::ViewController* controller = nullptr;
    QWidget* backdrop = nullptr;
    QWidget* table = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        backdrop->setGeometry(rect());
        // In a view 600 high with a guide length of 64, the table starts at 64 and is 536 high.
        table->setGeometry(rect().adjusted(0, controller->topLayoutGuideLength(), 0, 0));
    }
};

QImage placeholderImage() {
    const auto path = kit::Bundle::main().pathForResource(AudioPlaylistController::PlaceholderImage,
                                                          QStringLiteral("png"));
    QImage image = path ? QImage(*path) : QImage();
    // True for a missing resource as well as an unreadable one; the plain grey square then makes
    // sure the backdrop has something to blur.
    if (image.isNull()) {
        image = QImage(64, 64, QImage::Format_RGB32);
        image.fill(Qt::gray);
    }
    return image;
}

} // namespace

AudioPlaylistController::AudioPlaylistController(QObject* parent) : kit::ViewController(parent) {}

AudioPlaylistController::~AudioPlaylistController() {
    // Stops a running download and detaches the table, so that neither calls back into a
    // controller that is going away. The table is null when the view was never loaded.
    m_artworkDownload.cancel();
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void AudioPlaylistController::loadView() {
    auto* view = new PlaylistView;
    kit::setBackgroundColor(view, Qt::black);
    // Created before the table, since Qt stacks later siblings on top.
    m_background = new kit::BackdropView(view);
    m_background->setContentMode(kit::ImageView::ContentMode::ScaleAspectFill);
    m_tableView = new kit::TableView(view);
    view->controller = this;
    view->backdrop = m_background;
    view->table = m_tableView;
    setView(view);
}

void AudioPlaylistController::viewDidLoad() {
    // Registered before the data source is set, so the identifier is known when the table first
    // asks for a cell.
    m_tableView->registerCell(AudioPlaylistCell::cellIdentifier(),
                              [] { return new AudioPlaylistCell; });
    // A clear table, like the clear cells, lets the backdrop show through.
    m_tableView->setBackgroundColor(std::nullopt);
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setRowHeight(RowHeight);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
}

void AudioPlaylistController::viewWillAppear(bool animated) {
    if (navigationController())
        BrandService::shared().themeNavigation(navigationController(), animated, {},
                                               QStringLiteral("transparent"));
    navigationItem()->setTitle(QString());
    showAudioDock(animated);
    // Filling on each appearance, not once on load, picks up changes made to the playlist while
    // another screen was in front.
    populate();
}

void AudioPlaylistController::populate() {
    const auto playlist = PlaylistService::shared().playlistWithIdentifier(m_playlistIdentifier);

    kit::BlurPreparation tint{QStringLiteral("tint-dddddd"), [](const QImage& image) {
                                  return VortelaneUtility::colorizeImage(image,
                                                                         QColor(0xdd, 0xdd, 0xdd));
                              }};
    // Set on every run, so an earlier picture does not stay behind when the new playlist has no
    // artwork or its download fails.
    m_background->setBlurredImage(placeholderImage(), kBlur, tint);

    // Otherwise a download begun by an earlier run could finish later and replace the newer
    // picture.
    m_artworkDownload.cancel();
    const QUrl artwork = playlist ? playlist->artworkURL() : QUrl();
    if (!artwork.isEmpty()) {
        // The result may arrive after the controller is gone; the weak pointer lets the callback
        // notice that.
        QPointer<AudioPlaylistController> self(this);
        m_artworkDownload = kit::ImageDownloader::shared().download(
            artwork, kit::HttpPriority::High, [self](const kit::ImageDownloadResult& result) {
                if (!self || !result.succeeded())
                    return; // the placeholder stays
                // Black at alpha 51 is one fifth opaque, so colorizeImage keeps four fifths of
                // each channel of an opaque picture: 200 becomes 160.
                kit::BlurPreparation darken{QStringLiteral("darken-0.2"), [](const QImage& image) {
                                                return VortelaneUtility::colorizeImage(
                                                    image, QColor(0, 0, 0, 51));
                                            }};
                self->m_background->setBlurredImage(result.image, kBlur, darken, 0.25);
            });
    }

    // The old rows are kept for the comparison, and m_model is replaced before performBatchUpdates
    // because the table asks this controller for counts and cells. Without changes the table is
    // left alone.
    const kit::ListModel old = m_model;
    m_model = kit::ListModel(itemsForPlaylist(playlist));
    const kit::ListDiff diff = kit::ListModel::diff(old, m_model);
    if (diff.hasChanges())
        m_tableView->performBatchUpdates(diff, {}, false);
}

QList<kit::ListItem>
AudioPlaylistController::itemsForPlaylist(const std::shared_ptr<Playlist>& playlist) {
    QList<kit::ListItem> items;
    // No playlist means no rows, so rows shown before come out as removed.
    if (!playlist)
        return items;
    const auto tracks = playlist->tracks();
    for (int i = 0; i < tracks.size(); ++i) {
        const auto& track = tracks[i];
        auto model = std::make_shared<AudioPlaylistCellModel>();
        model->index = unsigned(i);
        // The number shown starts at 1, while the index used for playback starts at 0.
        model->position = QStringLiteral("%1.").arg(i + 1);
        // A null track still gets a row, with empty texts. Skipping it would shift the later rows
        // away from their track's place in the playlist.
        model->title = track ? track->title() : QString();
        model->duration = VortelaneUtility::formattedDuration(track ? track->durationSeconds() : 0)
                              .value_or(QString());
        items.append(kit::ListItem{i, QString(), AudioPlaylistCell::cellIdentifier(), model});
    }
    return items;
}

int AudioPlaylistController::numberOfSections(kit::CollectionView*) {
    return m_model.numberOfSections();
}

int AudioPlaylistController::numberOfItems(kit::CollectionView*, int section) {
    return m_model.numberOfRows(section);
}

kit::CollectionViewCell* AudioPlaylistController::cellForItem(kit::CollectionView* view,
                                                              const kit::IndexPath& path) {
    const kit::ListItem& item = m_model.item(path);
    kit::CollectionViewCell* cell = view->dequeueReusableCell(item.cellIdentifier, path);
    if (auto* row = qobject_cast<AudioPlaylistCell*>(cell)) {
        row->setBackgroundColor(std::nullopt);
        // The cast holds because itemsForPlaylist puts this model type into every item it makes.
        // Background and accessory are set again along with it, as the cell may come from another
        // row.
        row->setModel(std::static_pointer_cast<const AudioPlaylistCellModel>(item.model));
        row->setAccessory(kit::TableViewCell::Accessory::DisclosureIndicator);
    } else if (auto* plain = qobject_cast<kit::TableViewCell*>(cell)) {
        plain->setBackgroundColor(Qt::white);
    }
    return cell;
}

void AudioPlaylistController::didSelectItem(kit::CollectionView*, const kit::IndexPath& path) {
    m_tableView->deselectRow(path, true);
    const auto model =
        std::static_pointer_cast<const AudioPlaylistCellModel>(m_model.item(path).model);
    // The model's index, not the table path, says which track to play.
    if (model)
        playTrackAtPosition(model->index);
}

void AudioPlaylistController::playTrackAtPosition(unsigned index) {
    const auto playlist = PlaylistService::shared().playlistWithIdentifier(m_playlistIdentifier);
    // Playback starts before the screen is looked for, so it goes ahead even when there is no
    // navigation controller to push onto.
    AudioService::shared().playPlaylist(playlist, index);
    kit::Window* window = kit::Window::keyWindow();
    kit::ViewController* root = window ? window->rootViewController() : nullptr;
    kit::NavigationController* navigation = qobject_cast<kit::NavigationController*>(root);
    // The window's root may be a navigation controller itself or sit inside one. If neither holds,
    // navigation stays null and pushAudioPlayer does nothing.
    if (!navigation && root)
        navigation = root->navigationController();
    AudioDock::pushAudioPlayer(navigation);
}

void AudioPlaylistController::showAudioDock(bool animated) {
    AudioDock::showAudioDock(this, animated);
}

void AudioPlaylistController::openAudioPlayer() {
    // A tap on the dock pushes onto this screen's own navigation controller, not the one found
    // through the key window.
    AudioDock::pushAudioPlayer(navigationController());
}

void AudioPlaylistController::playerStateChanged() {
    // Runs after each refresh of the dock. It cannot loop, because showing the dock does not call
    // updateView.
    showAudioDock();
}
