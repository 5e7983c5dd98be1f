/*
 * Builds the account header from four text nodes and a photo node, measures the texts, and centres
 * the shorter of text block and photo against the taller. Measuring comes before layout(), which
 * reads the measured sizes and the stored width. Once the row has a view, didLoad() requests the
 * member's photo, and its callback replaces the placeholder, at once or with a fade. The
 * destructor cancels a load that is still pending.
 */
#include "Views/Settings/SettingsHeaderCell.h"

#include "Views/Settings/SettingsRowText.h"

#include "kit/core/Bundle.h"
#include "kit/ui/Animation.h"

#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace {
// The corner radius of 54 in ProfileNode is half of this side, which is what makes the photo a
// circle; change them together.
constexpr qreal PhotoSide = 108;
} // namespace

/// The photo: aspect fill, clipped to a circle (corner radius 54) with a 1-point #eeeeee
/// border.
class SettingsHeaderCell::ProfileNode : public kit::ImageDisplayNode {
protected:
    void drawContent(QPainter& painter) const override {
        // Drawing uses the node's own coordinates, so only the size of the frame is taken and the
        // origin is zero.
        const QRectF bounds(QPointF(0, 0), frame().size());
        QPainterPath circle;
        circle.addRoundedRect(bounds, 54, 54);
        painter.save();
        painter.setClipPath(circle);
        kit::ImageDisplayNode::drawContent(painter);
        // Ends the circular clip before the border is drawn, so that the clip applies to the image
        // alone.
        painter.restore();
        painter.setPen(QPen(QColor(0xee, 0xee, 0xee), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the inset of half its width keeps the 1-point border
        // inside the bounds: on a side of 108 it covers 0 to 1 and 107 to 108.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 54, 54);
    }
};

/// Lets an animation move the photo's opacity (it is a node, not a widget).
class SettingsHeaderCell::FadeTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    // The view becomes the QObject parent and so deletes this object with itself; the pointer to
    // the node is only borrowed.
    FadeTarget(kit::DisplayNode* node, QWidget* view) : QObject(view), m_node(node), m_view(view) {}
    qreal opacity() const { return m_node->opacity(); }
    void setOpacity(qreal opacity) {
        m_node->setOpacity(opacity);
        // Changing the node's opacity is followed by a repaint request to the view, so that each
        // step of the fade is drawn.
        if (m_view)
            m_view->update();
    }

private:
    kit::DisplayNode* m_node;
    QPointer<QWidget> m_view;
};

QImage SettingsHeaderCell::placeholderImage() {
    const auto data = kit::Bundle::main().dataForResource(PlaceholderImage, QStringLiteral("png"));
    return data ? QImage::fromData(*data) : QImage();
}

SettingsHeaderCell::SettingsHeaderCell(std::shared_ptr<const SettingsHeaderCellModel> model)
    : m_model(std::move(model)) {
    setBackgroundColor(QColor(0xee, 0xee, 0xee));
    auto fullName = std::make_unique<kit::TextDisplayNode>();
    auto email = std::make_unique<kit::TextDisplayNode>();
    auto location = std::make_unique<kit::TextDisplayNode>();
    auto status = std::make_unique<kit::TextDisplayNode>();
    auto profile = std::make_unique<ProfileNode>();
    profile->setContentMode(kit::ImageDisplayNode::ContentMode::AspectFill);
    profile->setImage(placeholderImage());

    const QColor dark(0x3f, 0x3f, 0x3f);
    const auto nameParser = SettingsRowText::textParser(dark, 21);
    const auto supportParser = SettingsRowText::textParser(QColor(0x99, 0x99, 0x99), 13);
    const auto subscriptionParser = SettingsRowText::textParser(dark, 15);
    SettingsRowText::applyPlainText(m_model->name, fullName.get(), nameParser);
    SettingsRowText::applyPlainText(m_model->email, email.get(), supportParser);
    SettingsRowText::applyPlainText(m_model->location, location.get(), supportParser);
    SettingsRowText::applyText(m_model->subscriptionStatus, status.get(), subscriptionParser);
    // Long names and addresses end in an ellipsis rather than stretch the header.
    fullName->setMaximumNumberOfLines(2);
    email->setMaximumNumberOfLines(2);
    location->setMaximumNumberOfLines(2);

    // The nodes are configured before this point because the moves empty the local pointers. The
    // members keep plain pointers to nodes that are now owned through addSubnode().
    m_fullName = addSubnode(std::move(fullName));
    m_email = addSubnode(std::move(email));
    m_location = addSubnode(std::move(location));
    m_subscriptionStatus = addSubnode(std::move(status));
    m_profile = addSubnode(std::move(profile));
}

SettingsHeaderCell::~SettingsHeaderCell() {
    // The load callback captures this cell as a bare pointer, so a pending load must be cancelled
    // before the cell is gone.
    if (m_cancelLoad)
        m_cancelLoad();
}

QSizeF SettingsHeaderCell::calculateSizeThatFits(const QSizeF& constrained) {
    m_width = constrained.width();
    // Leaves 168 points for the photo and the spaces. At a width of 320 the texts get 152, from 10
    // to 162, and the photo starts at 182.
    const qreal textWidth = m_width - 20 - PhotoSide - 40;
    const qreal limit = constrained.height();
    auto height = [&](kit::TextDisplayNode* node) {
        // A node without text is measured with a height limit of 0, so that it adds no height of
        // its own.
        return node->measure(QSizeF(textWidth, node->hasText() ? limit : 0)).height();
    };
    const qreal total = height(m_fullName) + 10 + height(m_email) + 5 + height(m_location) + 10 +
                        height(m_subscriptionStatus);
    // 148 is the photo's 108 plus 20 above and below. Texts of 25, 16, 16 and 18 total 100 with
    // their gaps and give 148; a name of 50 makes the total 125 and the row 165.
    return {m_width, total > PhotoSide ? total + 40 : 148};
}

void SettingsHeaderCell::layout() {
    const qreal hn = m_fullName->calculatedSize().height();
    const qreal he = m_email->calculatedSize().height();
    const qreal hl = m_location->calculatedSize().height();
    const qreal hs = m_subscriptionStatus->calculatedSize().height();
    const qreal block =
        (hn > 0 ? hn + 10 : 0) + (he > 0 ? he + 5 : 0) + (hl > 0 ? hl + 10 : 0) + (hs > 0 ? hs : 0);
    qreal y = 20;
    qreal photoY = 20;
    // Only the shorter side is moved. A block of 125 puts the photo at 20 + 8.5 = 28.5; a block of
    // 100 starts the texts at 20 + 4 = 24 and leaves the photo at 20.
    if (block > PhotoSide)
        photoY = 20 + SettingsRowText::centerSize(PhotoSide, block);
    else
        y = 20 + SettingsRowText::centerSize(block, PhotoSide);

    // Stacks the texts downwards by advancing y. An empty text gets an empty frame and uses up no
    // gap, so the next one moves up into its place.
    auto place = [&](kit::TextDisplayNode* node, qreal measured, qreal gap) {
        if (measured > 0) {
            node->setFrame(QRectF(QPointF(10, y), node->calculatedSize()));
            y += measured + gap;
        } else {
            node->setFrame(QRectF());
        }
    };
    place(m_fullName, hn, 10);
    place(m_email, he, 5);
    place(m_location, hl, 10);
    if (hs > 0)
        m_subscriptionStatus->setFrame(
            QRectF(QPointF(10, y), m_subscriptionStatus->calculatedSize()));
    m_profile->setFrame(QRectF(m_width - 10 - 20 - PhotoSide, photoY, PhotoSide, PhotoSide));
}

void SettingsHeaderCell::didLoad(QWidget* view) {
    if (!m_model->artwork.isValid() || m_model->artwork.isEmpty())
        return;
    // The view owns the fade target, and the guarded pointer turns null if the view is destroyed
    // before the image arrives.
    QPointer<FadeTarget> fade = new FadeTarget(m_profile, view);
    m_cancelLoad = kit::ImageLoading::shared()->loadImage(
        m_model->artwork, kit::ImageLoading::Priority::Normal,
        [this, fade](const QImage& image, bool fromCache) {
            // The load has ended, so the destructor has nothing left to cancel.
            m_cancelLoad = {};
            if (image.isNull())
                return; // the placeholder stays
            // A cached image needs no fade, and without a fade target there is nothing to animate;
            // in both cases the image is set directly.
            if (fromCache || !fade) {
                m_profile->setImage(image);
                setNeedsDisplay();
                return;
            }
            // The photo is made transparent first, so that the new image starts unseen. The name
            // "opacity" below must match the Q_PROPERTY of FadeTarget.
            fade->setOpacity(0);
            kit::Animation::animate(0.5, [&] {
                m_profile->setImage(image);
                kit::Animation::setProperty(fade, "opacity", 1.0);
            });
        });
}

#include "SettingsHeaderCell.moc"
