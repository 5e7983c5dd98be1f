/*
 * Draws the header row as a tree of nodes and lays invisible Qt buttons over two of them to take
 * the clicks. The constructor builds the tree hidden, measuring stores the sizes, layout() turns
 * those sizes into frames, and viewDidLayout() moves the controls onto the frames and reveals the
 * nodes, so each step relies on the one before. didLoad() makes the controls and starts the
 * artwork fetch. Clicks reach the delegate only while its lifetime object exists.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailHeaderCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRoutineCell.h"
#include "Essentials/View/ClassDetail/EssentialsClassDetailRowStyle.h"

#include "kit/core/Bundle.h"
#include "kit/net/ImageDownloader.h"
#include "kit/ui/Animation.h"
#include "kit/ui/MarkdownParser.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <algorithm>

using namespace EssentialsClassDetailRowStyle;

namespace {

/// An invisible control over a header button: it takes the touches and shows the pressed
/// look on the node.
class HeaderButtonControl : public QAbstractButton {
public:
    HeaderButtonControl(EssentialsClassDetailHeaderButtonNode* node, kit::CellNode* row,
                        QWidget* parent)
        : QAbstractButton(parent), m_node(node), m_row(row) {
        setCursor(Qt::PointingHandCursor);
        // Never painted here, but Qt's accessibility support takes a button's name from its text.
        setText(node->text());
        connect(this, &QAbstractButton::pressed, this, [this] { highlight(true); });
        // Qt also emits released when the pointer is dragged off a held button, so the pressed
        // look does not stick.
        connect(this, &QAbstractButton::released, this, [this] { highlight(false); });
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it must be overridden even though the
    // node below does the drawing.
    void paintEvent(QPaintEvent*) override {}

private:
    void highlight(bool on) {
        m_node->setHighlighted(on);
        // The control paints nothing itself, so the row that draws the node has to be redrawn.
        m_row->setNeedsDisplay();
    }
    EssentialsClassDetailHeaderButtonNode* m_node;
    kit::CellNode* m_row;
};

QImage placeholderImage() {
    if (const auto path = kit::Bundle::main().pathForResource(
            QStringLiteral("essentials_discover_no_image"), QStringLiteral("png")))
        return QImage(*path);
    // A null image when the resource is missing; callers set it on the artwork without checking.
    return {};
}

} // namespace

// --- header button ---

EssentialsClassDetailHeaderButtonNode::EssentialsClassDetailHeaderButtonNode(const QString& text,
                                                                             const QString& icon)
    : m_text(text), m_icon(icon) {
    m_iconNode = addSubnode(std::make_unique<kit::TextDisplayNode>());
    m_iconNode->setAttributedText(attributedStringWithIcon(icon));
    // Themed: the icon at 23 points, the text at 19, both white.
    m_iconNode->setAttributedText(
        kit::MarkdownParser(iconFont(23), std::nullopt, std::nullopt, Qt::white)
            .plainAttributedString(icon));
    m_textNode = addSubnode(std::make_unique<kit::TextDisplayNode>());
    m_textNode->setAttributedText(
        kit::MarkdownParser(textFont(19), std::nullopt, std::nullopt, Qt::white)
            .plainAttributedString(text));
    m_line = addSubnode(std::make_unique<kit::DisplayNode>());
    QColor white(Qt::white);
    white.setAlphaF(0.7f);
    m_line->setBackgroundColor(white);
}

kit::AttributedString EssentialsClassDetailHeaderButtonNode::attributedStringWithIcon(
    const std::optional<QString>& icon) {
    if (!icon)
        return {};
    return kit::MarkdownParser(iconFont(21), std::nullopt, std::nullopt, Qt::white)
        .plainAttributedString(*icon);
}

// The text starts 40 to the right of the icon's edge, so it is measured 40 narrower and the 40 is
// added back to the width. The height is the taller of the two plus 7 below: an icon 23 high and a
// text 22 high give 30. layout() reads the sizes stored here, so this must run first.
QSizeF EssentialsClassDetailHeaderButtonNode::measure(const QSizeF& constrained) {
    const QSizeF icon = m_iconNode->measure(constrained);
    const QSizeF text = m_textNode->measure(QSizeF(constrained.width() - 40, constrained.height()));
    m_calculated = QSizeF(text.width() + 40, 7 + std::max(icon.height(), text.height()));
    return m_calculated;
}

void EssentialsClassDetailHeaderButtonNode::layout() {
    const qreal B = frame().height();
    const qreal Wb = frame().width();
    const QSizeF icon = m_iconNode->calculatedSize();
    const QSizeF text = m_textNode->calculatedSize();
    // Icon and text share a bottom edge 7 above the frame's. In a frame 30 high, an icon of 23
    // starts at 0 and a text of 22 at 1.
    m_iconNode->setFrame(QRectF(QPointF(0, B - 7 - icon.height()), icon));
    m_textNode->setFrame(QRectF(QPointF(40, B - 7 - text.height()), text));
    m_line->setFrame(QRectF(0, B, Wb, 1));
}

void EssentialsClassDetailHeaderButtonNode::setHighlighted(bool highlighted) {
    const qreal opacity = highlighted ? 0.7 : 1.0;
    // Set on the children, not on this node, whose own opacity is driven by the row's fade; the
    // two do not overwrite each other.
    m_iconNode->setOpacity(opacity);
    m_textNode->setOpacity(opacity);
}

// --- header row ---

EssentialsClassDetailHeaderCell::EssentialsClassDetailHeaderCell(
    std::shared_ptr<const EssentialsClassDetailHeaderCellModel> model,
    EssentialsClassDetailScreenSize screen)
    : m_model(std::move(model)), m_screen(screen) {
    m_artwork = addSubnode(std::make_unique<kit::ImageDisplayNode>());
    m_artwork->setContentMode(kit::ImageDisplayNode::ContentMode::AspectFill);
    m_title = addSubnode(std::make_unique<kit::TextDisplayNode>());
    applyPlainText(m_model->title, m_title, textFont(19), Qt::white);
    m_title->setMaximumNumberOfLines(EssentialsClassDetailRows::HeaderTitleLines);
    m_subtitle = addSubnode(std::make_unique<kit::TextDisplayNode>());
    applyPlainText(m_model->duration, m_subtitle, textFont(15), Qt::white);
    m_share = addSubnode(std::make_unique<EssentialsClassDetailHeaderButtonNode>(
        QStringLiteral("Share"), ShareIcon));
    m_watch = addSubnode(std::make_unique<EssentialsClassDetailHeaderButtonNode>(
        QStringLiteral("Watch"), WatchIcon));
    // Nothing shows until viewDidLayout() has placed the row. A button the model leaves out is
    // never revealed there and stays hidden.
    for (kit::DisplayNode* node :
         {static_cast<kit::DisplayNode*>(m_artwork), static_cast<kit::DisplayNode*>(m_title),
          static_cast<kit::DisplayNode*>(m_subtitle), static_cast<kit::DisplayNode*>(m_share),
          static_cast<kit::DisplayNode*>(m_watch)})
        node->setHidden(true);
}

EssentialsClassDetailHeaderCell::~EssentialsClassDetailHeaderCell() {
    // The completion handler captures a bare pointer to this row, so the download must not outlive
    // it.
    m_download.cancel();
}

void EssentialsClassDetailHeaderCell::setDelegate(EssentialsClassDetailHeaderCellDelegate* delegate,
                                                  QPointer<QObject> lifetime) {
    m_delegate = delegate;
    // The delegate is a raw pointer that cannot tell when its object dies; this weak pointer turns
    // null then, and the tap methods test both.
    m_delegateLifetime = std::move(lifetime);
}

// Width and artwork come from the screen size given at construction, not from the constrained
// width. With a screen 400 wide and A at 150, the texts get 210 and the buttons 220. The measured
// sizes stay on the nodes for layout().
QSizeF EssentialsClassDetailHeaderCell::calculateSizeThatFits(const QSizeF& constrained) {
    const qreal H = constrained.height();
    const QSizeF screen = m_screen.size();
    const qreal W = screen.width();
    const qreal A = EssentialsClassDetailRows::headerArtworkWidth(W, screen);
    const qreal th = m_title->measure(QSizeF(W - A - 40, H)).height();
    const qreal dh = m_subtitle->measure(QSizeF(W - A - 40, H)).height();
    const qreal sh = m_share->measure(QSizeF(W - A - 30, H)).height();
    const qreal wh = m_watch->measure(QSizeF(W - A - 30, H)).height();
    // The artwork needs 10 above and below it; the text column counts both buttons even if the
    // model hides one, so the height does not depend on which are shown.
    return QSizeF(W, std::max(1.5 * A + 20, th + 10 + dh + 10 + sh + wh + 10));
}

void EssentialsClassDetailHeaderCell::layout() {
    const qreal W = frame().width();
    // Must be the same function as in the measuring, or the artwork would no longer fit the height
    // computed there.
    const qreal A = EssentialsClassDetailRows::headerArtworkWidth(W, m_screen.size());
    m_artwork->setFrame(QRectF(10, 10, A, 1.5 * A));
    const qreal x = A + 20;
    const QSizeF title = m_title->calculatedSize();
    const QSizeF duration = m_subtitle->calculatedSize();
    m_title->setFrame(QRectF(QPointF(x, 10), title));
    m_subtitle->setFrame(QRectF(QPointF(x, 10 + title.height()), duration));
    qreal bottom = 1.5 * A + 10;
    const qreal free = bottom - (10 + title.height()) - duration.height();
    const qreal shareHeight = m_share->calculatedSize().height();
    const qreal watchHeight = m_watch->calculatedSize().height();
    // Each shown button needs its height plus a gap of 10. With A at 100, bottom is 160; a title
    // of 40 and a duration of 20 leave 90 free, and two buttons of 30 need 80, so they fit.
    const qreal need =
        (m_model->showShare ? shareHeight + 10 : 0) + (m_model->showWatch ? watchHeight + 10 : 0);
    const auto place = [&](EssentialsClassDetailHeaderButtonNode* node, qreal y, qreal height) {
        node->setFrame(QRectF(x, y, W - x, height));
        // The button places its children from its own frame, so the frame has to be set first.
        node->layout();
    };
    // Too tight to align with the artwork, so the buttons stack downwards from the duration. With
    // A at 100, a title of 60 and a duration of 20, only 70 is free for 80: Share goes to 100 and
    // Watch to 140, ending at 170.
    if (need > free) {
        qreal y = 10 + title.height() + duration.height() + 10;
        if (m_model->showShare) {
            place(m_share, y, shareHeight);
            y += shareHeight + 10;
        }
        if (m_model->showWatch)
            place(m_watch, y, watchHeight);
    } else {
        // Otherwise they stack upwards from the artwork's bottom edge, Watch first because it is
        // the lower one. With bottom at 160 and buttons of 30, Watch goes to 130 and Share to 90;
        // without Watch, Share takes 130.
        if (m_model->showWatch) {
            const qreal y = bottom - watchHeight;
            place(m_watch, y, watchHeight);
            bottom = y - 10;
        }
        if (m_model->showShare)
            place(m_share, bottom - shareHeight, shareHeight);
    }
}

void EssentialsClassDetailHeaderCell::didLoad(QWidget* view) {
    // The controls are children of the view and die with it, which is why the row keeps them only
    // as weak pointers.
    auto* share = new HeaderButtonControl(m_share, this, view);
    QObject::connect(share, &QAbstractButton::clicked, share, [this] { shareTapped(); });
    auto* watch = new HeaderButtonControl(m_watch, this, view);
    QObject::connect(watch, &QAbstractButton::clicked, watch, [this] { watchTapped(); });
    m_shareControl = share;
    m_watchControl = watch;

    // The artwork: fetched at high priority; the placeholder at once without one.
    const QUrl url = m_model->artworkURL;
    QPointer<QWidget> guard(view);
    if (url.isEmpty()) {
        m_artwork->setImage(placeholderImage());
        return;
    }
    // The handle is kept so that the destructor can cancel the fetch; a failed one falls back to
    // the placeholder.
    m_download = kit::ImageDownloader::shared().download(
        url, kit::HttpPriority::High, [this, guard](const kit::ImageDownloadResult& result) {
            if (!guard)
                return;
            m_artwork->setImage(result.succeeded() ? result.image : placeholderImage());
            setNeedsDisplay();
        });
}

void EssentialsClassDetailHeaderCell::viewDidLayout(QWidget* view) {
    const auto placeControl = [](QAbstractButton* control,
                                 EssentialsClassDetailHeaderButtonNode* node, bool shown) {
        if (!control)
            return;
        control->setVisible(shown);
        // The control needs whole pixels; toAlignedRect() rounds outwards, so the touch area
        // covers the whole node.
        if (shown)
            control->setGeometry(node->frame().toAlignedRect());
    };
    placeControl(m_shareControl, m_share, m_model->showShare);
    placeControl(m_watchControl, m_watch, m_model->showWatch);

    // Every layout fades the row's shown nodes in from transparent.
    QList<kit::DisplayNode*> shown{m_artwork, m_title, m_subtitle};
    if (m_model->showShare)
        shown.append(m_share);
    if (m_model->showWatch)
        shown.append(m_watch);
    for (auto* node : shown) {
        node->setHidden(false);
        // With animations off the nodes are opaque at once, since no fade will follow to raise
        // them from 0.
        node->setOpacity(kit::Animation::isInstant() ? 1 : 0);
    }
    if (kit::Animation::isInstant())
        return;
    // Owned by the view, so a fade still running ends with it; otherwise it deletes itself when
    // done.
    auto* fade = new QVariantAnimation(view);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> guard(view);
    QObject::connect(fade, &QVariantAnimation::valueChanged, view,
                     [this, shown, guard](const QVariant& value) {
                         if (!guard)
                             return;
                         for (auto* node : shown)
                             node->setOpacity(value.toReal());
                         setNeedsDisplay();
                     });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void EssentialsClassDetailHeaderCell::shareTapped() {
    if (m_delegate && m_delegateLifetime)
        m_delegate->share();
}

void EssentialsClassDetailHeaderCell::watchTapped() {
    if (m_delegate && m_delegateLifetime)
        m_delegate->watch();
}
