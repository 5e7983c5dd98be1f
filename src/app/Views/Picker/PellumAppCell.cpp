#include "Views/Picker/PellumAppCell.h"

#include "Views/Picker/PellumAppIconView.h"
#include "Views/Picker/PickerActivityIndicator.h"

#include "kit/core/Bundle.h"
#include "kit/ui/CircularProgressView.h"
#include "kit/ui/Label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {
const QColor PlaceholderBorder(255, 255, 255, qRound(0.75 * 255));
const QColor HighlightedBackground(255, 255, 255, qRound(0.75 * 255));
} // namespace

PellumAppCell::PellumAppCell(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_icon(new PellumAppIconView(this)), m_name(new kit::Label(QString(), this)),
      m_progress(new PickerActivityIndicator(this)) {
    setGeometry(frame);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_icon->setGeometry(IconInset, IconInset, IconSide, IconSide);
    m_name->setNumberOfLines(0);
    m_progress->setGeometry(frame.width() - SpinnerInset - SpinnerSide,
                            (frame.height() - SpinnerSide) / 2, SpinnerSide, SpinnerSide);
    showPlaceholder();
    layoutName();
}

PellumAppCell::~PellumAppCell() {
    m_iconDownload.cancel();
}

QImage PellumAppCell::placeholderImage() {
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
    layoutName();

    QPointer<PellumAppCell> self(this);
    const QString code = app->code;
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
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void PellumAppCell::setDownloadProgress(std::optional<double> fraction) {
    if (!fraction) {
        delete m_downloadProgress;
        m_downloadProgress = nullptr;
        return;
    }
    if (!m_downloadProgress) {
        m_downloadProgress = new kit::CircularProgressView(this);
        m_downloadProgress->setGeometry(m_icon->geometry());
        m_downloadProgress->show();
    }
    m_downloadProgress->setProgress(*fraction);
}

void PellumAppCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_highlighted ? HighlightedBackground : QColor(Qt::white));
}

void PellumAppCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_progress->move(width() - SpinnerInset - SpinnerSide, (height() - SpinnerSide) / 2);
    layoutName();
}

void PellumAppCell::layoutName() {
    // As many lines as the name needs, centred vertically beside the icon.
    const int width = std::max(0, this->width() - NameLeft);
    const int fitted = std::min(height(), m_name->heightForWidth(width));
    m_name->setGeometry(NameLeft, (height() - fitted) / 2, width, fitted);
}

void PellumAppCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit pressed();
}

void PellumAppCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit released(rect().contains(event->position().toPoint()));
}
