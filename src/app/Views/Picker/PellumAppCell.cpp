/*
 * Draws one app row and keeps its icon download in step with the app it shows. setModel drops the
 * previous download, sets the name and starts a new one, whose callback swaps the placeholder look
 * for the real icon. The name is placed again whenever its text or the cell's size changes. The
 * progress overlay exists only between a setDownloadProgress call with a value and one without.
 */
#include "Views/Picker/PellumAppCell.h"

#include "Views/Picker/PellumAppIconView.h"

#include "kit/core/Bundle.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/CircularProgressView.h"
#include "kit/ui/Label.h"

#include <QPainter>
#include <QPointer>

namespace {
const QColor PlaceholderBorder(255, 255, 255, qRound(0.75 * 255));
const QColor HighlightedBackground(255, 255, 255, qRound(0.75 * 255));
} // namespace

// A model of another type fails the cast and counts as different. Only code, name and icon URL are
// compared, so a change in any other field of the app goes unnoticed here.
bool PellumAppCellModel::isEqual(const kit::ListCellModel& other) const {
    const auto* model = dynamic_cast<const PellumAppCellModel*>(&other);
    return model && model->app.code == app.code && model->app.name == app.name &&
           model->app.iconURL == app.iconURL;
}

PellumAppCell::PellumAppCell(const QRect& frame, QWidget* parent)
    : kit::CollectionViewCell(parent), m_icon(new PellumAppIconView(this)),
      m_name(new kit::Label(QString(), this)),
      m_progress(new kit::ActivityIndicatorView(kit::ActivityIndicatorView::Style::Gray, this)) {
    m_icon->setGeometry(IconInset, IconInset, IconSide, IconSide);
    m_name->setNumberOfLines(2); // a longer name ends in an ellipsis
    m_progress->setHidesWhenStopped(true);
    m_progress->setFixedSize(SpinnerSide, SpinnerSide);
    // The default QRect is not valid, so a cell made without a frame keeps its geometry.
    if (frame.isValid())
        setGeometry(frame);
    showPlaceholder();
    layoutViews();
}

PellumAppCell::~PellumAppCell() {
    m_iconDownload.cancel();
}

QImage PellumAppCell::placeholderImage() {
    // Loaded once and shared by all cells. If the bundle lacks the file, the null image is kept
    // and the tile shows just its background.
    static const QImage image = [] {
        const auto path =
            kit::Bundle::main().pathForResource(PlaceholderImage, QStringLiteral("png"));
        return path ? QImage(*path) : QImage();
    }();
    return image;
}

void PellumAppCell::showPlaceholder() {
    m_icon->setImage(placeholderImage());
    m_icon->setBackgroundColor(Qt::lightGray);
    m_icon->setBorderColor(PlaceholderBorder);
}

void PellumAppCell::setModel(const std::optional<CustomerApp>& app) {
    m_iconDownload.cancel();
    m_iconDownload = {};
    if (!app) {
        m_name->setText(QString());
        showPlaceholder();
        m_model.reset();
        return;
    }
    m_name->setText(app->name);
    // The name's height depends on its text, and a new text alone brings no resize event.
    layoutViews();

    QPointer<PellumAppCell> self(this);
    const QString code = app->code;
    // Set before the download starts, so the callback's code check would hold even if it ran
    // before download() returned.
    m_model = app;
    m_iconDownload = kit::ImageDownloader::shared().download(
        app->iconURL, kit::HttpPriority::High,
        [self, code](const kit::ImageDownloadResult& result) {
            // A late icon stays off a cell that shows another app by now.
            if (!self || (self->m_model && self->m_model->code != code))
                return;
            self->m_icon->setImage(result.image);
            self->m_icon->setBorderColor(Qt::transparent);
            self->m_icon->setBackgroundColor(Qt::white);
        });
}

void PellumAppCell::setHighlighted(bool highlighted) {
    kit::CollectionViewCell::setHighlighted(highlighted);
    // The background colour is picked in paintEvent, so a new state needs a repaint.
    update();
}

// Clears the spinner and the overlay only; name, icon and model stay until the next setModel.
void PellumAppCell::prepareForReuse() {
    m_progress->stopAnimating();
    setDownloadProgress(std::nullopt);
}

void PellumAppCell::setDownloadProgress(std::optional<double> fraction) {
    if (!fraction) {
        // Deleting null does nothing, so removing an absent overlay is harmless.
        delete m_downloadProgress;
        m_downloadProgress = nullptr;
        return;
    }
    if (!m_downloadProgress) {
        m_downloadProgress = new kit::CircularProgressView(this);
        m_downloadProgress->setGeometry(m_icon->geometry());
        m_downloadProgress->setCornerRadius(PellumAppIconView::CornerRadius);
        // A child added to a visible widget stays hidden until it is shown.
        m_downloadProgress->show();
    }
    m_downloadProgress->setProgress(*fraction);
}

void PellumAppCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), isHighlighted() ? HighlightedBackground : QColor(Qt::white));
}

void PellumAppCell::resizeEvent(QResizeEvent* event) {
    kit::CollectionViewCell::resizeEvent(event);
    layoutViews();
}

void PellumAppCell::layoutViews() {
    m_progress->setGeometry(width() - SpinnerInset - SpinnerSide, (height() - SpinnerSide) / 2,
                            SpinnerSide, SpinnerSide);
    // As many lines as the name needs, centred vertically beside the icon.
    const int width = std::max(0, this->width() - NameLeft);
    // The cap keeps a tall name inside the row. In a cell 320 by 100 the name is 320 - 96 = 224
    // wide; if it needs 40, it starts at y 30.
    const int fitted = std::min(height(), m_name->heightForWidth(width));
    m_name->setGeometry(NameLeft, (height() - fitted) / 2, width, fitted);
}
